// The sim host of the Windows test suite: the simulated engine on a
// pseudo-terminal behind a stable link (<devices>/COM2, which Wine's COM2
// points to), driven by the Windows tests through a control channel on the
// loopback address. The port is written to the port file once the engine
// runs; SIGTERM or SIGINT ends the host, removing the link and the file.
//
// Usage: ovwine-simhost --devices DIR --port-file FILE
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

#include "ControlServer.h"
#include "SimCommands.h"

namespace {

int g_stopFd = -1;  // made readable by the signal handler

void OnStopSignal(int)
{
    uint64_t one = 1;
    ssize_t written = write(g_stopFd, &one, sizeof one);
    (void)written;
}

bool WritePortFile(const std::string& path, int port)
{
    std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << port << "\n";
        if (!out)
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

int Fail(const std::string& reason)
{
    std::fprintf(stderr, "ovwine-simhost: %s\n", reason.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string devicesDir, portFile;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--devices") == 0)
            devicesDir = argv[i + 1];
        else if (std::strcmp(argv[i], "--port-file") == 0)
            portFile = argv[i + 1];
    }
    if (devicesDir.empty() || portFile.empty())
        return Fail("usage: ovwine-simhost --devices DIR --port-file FILE");

    g_stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (g_stopFd < 0)
        return Fail("eventfd failed");
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    ovwine::SimCommands commands(devicesDir);
    std::string error;
    if (!commands.Start(&error))
        return Fail("engine: " + error);
    ovwine::ControlServer server;
    if (!server.Listen(&error))
        return Fail(error);
    if (!WritePortFile(portFile, server.Port()))
        return Fail("cannot write " + portFile);

    server.Serve(g_stopFd, [&commands](const std::string& line) { return commands.Execute(line); });

    commands.Stop();
    std::remove(portFile.c_str());
    return 0;
}
