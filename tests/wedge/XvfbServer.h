// A virtual X server of the test's own: Xvfb on the first free display
// number, reachable only through its local socket, ended with the object.
#pragma once

#include <sys/types.h>

#include <string>

namespace ovtest {

class XvfbServer {
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts the server and waits until it takes connections; false with *error set when it does not.
    bool Start(std::string* error);
    // Ends the server and waits for it; clients of it see their connection close.
    void Stop();
    // ":N", once started.
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;       // the server process; -1 when none runs
    std::string m_display;  // its display name
};

}  // namespace ovtest
