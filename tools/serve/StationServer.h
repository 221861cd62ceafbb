// The station's web server: the page, its JSON API and the event stream,
// each request first past the guard.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EventHub.h"
#include "RequestGuard.h"
#include "Station.h"

namespace httplib {
class Server;
}

namespace ovserve {

struct ServerConfig {
    std::string address = "127.0.0.1";    // where it listens
    int port = 0;                         // 0: a free port, which Port() then gives
    std::string certFile;                 // with keyFile: HTTPS; both empty: HTTP
    std::string keyFile;                  // the certificate's private key
    std::vector<std::string> serverNames; // more names clients may reach it by (Host)
    std::string token;                    // what every change must carry
    size_t maxBody = 64 * 1024;           // largest request body taken, bytes
    int maxChanges = 2;                   // changes running at once; one more is refused
    int maxStreams = 8;                   // event streams open at once
};

class StationServer {
public:
    StationServer(Station& station, EventHub& hub, ServerConfig config);
    ~StationServer();
    StationServer(const StationServer&) = delete;
    StationServer& operator=(const StationServer&) = delete;

    // Binds and starts serving on a thread of its own; false after putting why into error.
    bool Start(std::string* error);
    // Ends every event stream and stops serving; also done by the destructor.
    void Stop();

    int Port() const { return m_port; }
    // http://127.0.0.1:8470/#token=..., what a user opens.
    std::string Url() const;

private:
    void Route();

    Station& m_station;                        // the engine behind the page
    EventHub& m_hub;                           // what the event streams carry
    const ServerConfig m_config;               // as given
    std::unique_ptr<httplib::Server> m_server; // plain or TLS
    std::unique_ptr<RequestGuard> m_guard;     // made once the port is known
    Slots m_changes;                           // changes running at once
    Slots m_streams;                           // event streams open
    int m_port = 0;                            // the port bound
    std::thread m_thread;                      // runs the server's accept loop
};

}  // namespace ovserve
