#include "SerialPortCheck.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "LineBytes.h"

namespace ovtools {
namespace {

using ovsupport::kCr;
using ovsupport::kLf;
using ovsupport::kSyn;

// SYN 'M' CR "PWRMOD?" '.' CR LF: a query that changes nothing in the engine.
const uint8_t kProbeFrame[] = {kSyn, 'M', kCr, 'P', 'W', 'R', 'M', 'O', 'D', '?', '.', kCr, kLf};

PortReport Report(PortState state, const std::string& message)
{
    return PortReport{state, message};
}

// Serves both stat and open, so the errno must be passed in before another call can change it.
PortReport OpenFailure(const std::string& path, int error)
{
    switch (error) {
    case ENOENT:
        return Report(PortState::Missing, "no such port: " + path);
    case ENXIO:
    case ENODEV:
        return Report(PortState::Missing, path + " has no device behind it (" + std::string(std::strerror(error)) +
                                              "): the adapter is unplugged or the driver has let go of it");
    case EACCES:
    case EPERM:
        return Report(PortState::NoAccess,
                      "no permission to open " + path + " (is this user in the port's group, e.g. dialout?)");
    case EBUSY:
        return Report(PortState::Busy, path + " is in use by another program");
    default:
        return Report(PortState::Failed, "cannot open " + path + ": " + std::strerror(error));
    }
}

// Raw 9600 8N1 without flow control, as the library sets the line.
bool SetLine(int fd)
{
    struct termios line;
    if (tcgetattr(fd, &line) != 0)
        return false;
    // Also turns off echo, line editing and the translation of CR and LF, which would alter the
    // frames.
    cfmakeraw(&line);
    cfsetispeed(&line, B9600);
    cfsetospeed(&line, B9600);
    line.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    line.c_cflag |= CLOCAL | CREAD | CS8;
    line.c_iflag &= ~(IXON | IXOFF);
    // With VMIN and VTIME both 0 a read returns what is there at once; the waiting is left to poll
    // in EngineAnswers.
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &line) != 0)
        return false;
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIC, &lines);  // held off, as the library holds them; a pty has none
    // Drops bytes left from an earlier user of the line, so that an old status byte is not taken
    // for the answer to the probe.
    tcflush(fd, TCIOFLUSH);
    return true;
}

// True once a status byte arrived within probeMs.
bool EngineAnswers(int fd, int probeMs)
{
    ssize_t written = write(fd, kProbeFrame, sizeof kProbeFrame);
    if (written != static_cast<ssize_t>(sizeof kProbeFrame))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(probeMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        struct pollfd wait = {fd, POLLIN, 0};
        int ready = poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || (wait.revents & POLLIN) == 0)
            return false;
        uint8_t bytes[256];
        ssize_t got = read(fd, bytes, sizeof bytes);
        for (ssize_t i = 0; i < got; ++i) {
            if (ovsupport::IsReplyStatus(bytes[i]))
                return true;
        }
        if (got < 0 && errno != EAGAIN && errno != EINTR)
            return false;
    }
}

PortReport CheckOpen(int fd, const std::string& path)
{
    if (!isatty(fd))
        return Report(PortState::NotATty, path + " is not a serial port (not a terminal)");
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting for the other
    // program. The lock is advisory, so it shows only programs that use flock too.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return Report(PortState::Busy, path + " is in use by another program");
        return Report(PortState::Failed, "cannot lock " + path + ": " + std::strerror(errno));
    }
    if (!SetLine(fd))
        return Report(PortState::Failed, "cannot set " + path + " to 9600 8N1: " + std::strerror(errno));
    return Report(PortState::Ready, "");
}

}  // namespace

int OpenLine(const std::string& path, PortReport* report)
{
    // Looking before opening keeps regular files and the two special terminals below from being
    // opened at all. stat follows links, so a link is judged by the device it names.
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        *report = OpenFailure(path, errno);
        return -1;
    }
    if (!S_ISCHR(info.st_mode)) {
        *report = Report(PortState::NotATty, path + " is not a serial port (not a character device)");
        return -1;
    }
    // Terminals of the kernel's own that open without being a line to a device.
    if (info.st_rdev == makedev(5, 0) || info.st_rdev == makedev(5, 2)) {
        *report = Report(PortState::NotATty, path + " is not a serial port (" +
                                                 (info.st_rdev == makedev(5, 0) ? "it is this program's controlling terminal"
                                                                                : "it is the pseudo-terminal multiplexer") +
                                                 "; name the engine's port, e.g. /dev/ttyUSB0)");
        return -1;
    }
    // O_NONBLOCK keeps the open from waiting for a carrier, since CLOCAL is set only later in
    // SetLine; O_NOCTTY keeps the port from becoming the controlling terminal.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *report = OpenFailure(path, errno);
        return -1;
    }
    *report = CheckOpen(fd, path);
    if (report->state != PortState::Ready) {
        close(fd);
        return -1;
    }
    return fd;
}

PortReport CheckPort(const std::string& path, int probeMs)
{
    PortReport report;
    int fd = OpenLine(path, &report);
    // Without a probe, Ready means only that the port opened, was free and took its settings.
    if (fd < 0 || probeMs <= 0) {
        if (fd >= 0)
            close(fd);
        return report;
    }
    if (!EngineAnswers(fd, probeMs)) {
        char seconds[32];
        // %g drops trailing zeros: 1500 ms prints as 1.5 and 2000 ms as 2.
        std::snprintf(seconds, sizeof seconds, "%g", probeMs / 1000.0);
        report = Report(PortState::Silent, "the engine on " + path + " does not answer (no reply within " + seconds +
                                               " s at 9600 8N1): check its power, its cable and its baud rate");
    }
    tcflush(fd, TCIOFLUSH);  // the rest of the reply is of no use to the library
    close(fd);
    return report;
}

}  // namespace ovtools
