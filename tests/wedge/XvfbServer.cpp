#include "XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ovtest {

namespace {

// Xvfb needs a moment on a loaded machine: it compiles its keymap first.
const int kStartMs = 30000;

}  // namespace

XvfbServer::~XvfbServer()
{
    Stop();
}

// -displayfd makes Xvfb choose a free display number itself and write it
// once it accepts connections, so neither a guessed number nor a sleep is needed.
bool XvfbServer::Start(std::string* error)
{
    int fds[2];
    if (pipe(fds) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        *error = std::string("fork: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // no server outlives a test that crashed
        close(fds[0]);
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(devNull, 1);
        dup2(devNull, 2);
        const std::string fd = std::to_string(fds[1]);
        execlp(XVFB_PATH, "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    m_pid = pid;
    std::string number;
    for (;;) {
        pollfd readable = {fds[0], POLLIN, 0};
        if (poll(&readable, 1, kStartMs) <= 0)
            break;
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        Stop();
        *error = "Xvfb did not start (" XVFB_PATH ")";
        return false;
    }
    m_display = ":" + number;
    return true;
}

void XvfbServer::Stop()
{
    if (m_pid < 0)
        return;
    kill(m_pid, SIGTERM);
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

}  // namespace ovtest
