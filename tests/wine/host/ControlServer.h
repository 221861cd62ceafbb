// The sim host's control channel: a TCP listener on the loopback address,
// reading command lines from any number of clients and answering each line
// with one reply line, until it is told to stop.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ovwine {

class ControlServer {
public:
    using Handler = std::function<std::string(const std::string& line)>;

    ControlServer() = default;
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;
    ~ControlServer();

    // Listens on 127.0.0.1 at a port the system chooses; false with the reason in *error.
    bool Listen(std::string* error);
    int Port() const { return m_port; }
    // Serves clients until stopFd becomes readable.
    void Serve(int stopFd, const Handler& handler);

private:
    struct Client {
        int fd;              // the connection
        std::string input;   // bytes received that end no line yet
    };

    void Accept();
    // false when the client has gone.
    bool Receive(Client& client, const Handler& handler);
    void CloseAll();

    int m_listenFd = -1;           // the listening socket
    int m_port = 0;                // its port
    std::vector<Client> m_clients; // connected clients
};

}  // namespace ovwine
