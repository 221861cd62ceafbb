#include "LineRelay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "LineBytes.h"
#include "SerialPortCheck.h"

namespace ovtools {
namespace {

// Longer than any frame the library takes; past it the watcher starts over.
const size_t kFrameLimit = 4096;

// Exclusive use ends with the port: a pseudo-terminal keeps the flag while
// its other side is open, and would refuse the next program that is not root.
void CloseLine(int fd)
{
    ioctl(fd, TIOCNXCL);
    close(fd);
}

// The far ends of pseudo-terminals (/dev/pts/N) have these majors.
bool IsPseudoTerminal(dev_t device)
{
    return major(device) >= 136 && major(device) <= 143;
}

}  // namespace

bool LineRelay::Start(const std::string& port, std::string* error)
{
    m_port = port;
    if (!m_pty.Open(error))
        return false;
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    if (!Reopen(error))
        return false;
    m_thread = std::thread(&LineRelay::Run, this);
    return true;
}

void LineRelay::Stop()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        Wake();
        m_thread.join();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_real >= 0)
        CloseLine(m_real);
    m_real = -1;
    for (int& fd : m_wake) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    m_pty.Close();
}

bool LineRelay::Reopen(std::string* error)
{
    PortReport report;
    int fd = OpenLine(m_port, &report);
    if (fd < 0) {
        *error = report.message;
        return false;
    }
    ioctl(fd, TIOCEXCL);  // where allowed; the lock is what counts
    struct stat device {}, path {};
    fstat(fd, &device);
    lstat(m_port.c_str(), &path);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pseudoTerminal = IsPseudoTerminal(device.st_rdev);
        m_opened = path;
        if (m_real >= 0)
            CloseLine(m_real);
        m_real = fd;
        m_toEngine.clear();
        m_libraryMidFrame = false;
    }
    Wake();
    return true;
}

bool LineRelay::MayComeBack(std::string* why) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pseudoTerminal)
        return true;
    if (!S_ISLNK(m_opened.st_mode)) {
        *why = "a pseudo-terminal never comes back by its number (another program may get it): "
               "name the engine through a link (ovscan-sim --link)";
        return false;
    }
    struct stat path {};
    if (lstat(m_port.c_str(), &path) != 0)
        return true;  // the check that follows says it is missing
    const bool same = path.st_dev == m_opened.st_dev && path.st_ino == m_opened.st_ino &&
                      path.st_ctim.tv_sec == m_opened.st_ctim.tv_sec &&
                      path.st_ctim.tv_nsec == m_opened.st_ctim.tv_nsec;
    if (!same)
        return true;
    *why = "the link still names the pseudo-terminal that went away";
    return false;
}

bool LineRelay::Connected() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_real >= 0;
}

void LineRelay::Send(const std::string& bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_injected += bytes;
    }
    Wake();
}

void LineRelay::Wake()
{
    char one = 1;
    if (m_wake[1] >= 0 && write(m_wake[1], &one, 1) < 0) {
        // Full: the thread has a wake-up waiting already.
    }
}

void LineRelay::Run()
{
    for (;;) {
        int real;
        bool pending;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_quit)
                break;
            real = m_real;
            pending = !m_toEngine.empty();
        }
        struct pollfd fds[3] = {{m_wake[0], POLLIN, 0},
                                {m_pty.MasterFd(), POLLIN, 0},
                                {real, static_cast<short>(POLLIN | (pending ? POLLOUT : 0)), 0}};
        if (poll(fds, real >= 0 ? 3 : 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            Lose(std::string("poll: ") + std::strerror(errno));
            continue;
        }
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (read(m_wake[0], drain, sizeof drain) > 0) {
            }
        }
        if (fds[1].revents & POLLIN)
            FromLibrary();
        if (real >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
            FromEngine();
        Flush();
    }
    Flush();  // a trigger-off frame sent just before the stop still goes out
}

// What the library writes goes to the engine as it is; the tool's own frames
// wait for the end of a library frame, so that the two never interleave.
void LineRelay::FromLibrary()
{
    char bytes[1024];
    ssize_t n = read(m_pty.MasterFd(), bytes, sizeof bytes);
    if (n <= 0)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_real < 0)
        return;  // nobody to hear it: the library's transaction runs out as on a dead line
    m_toEngine.append(bytes, static_cast<size_t>(n));
    m_libraryMidFrame = static_cast<uint8_t>(bytes[n - 1]) != ovsupport::kLf;
}

void LineRelay::FromEngine()
{
    char bytes[1024];
    ssize_t n = read(m_real, bytes, sizeof bytes);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        Lose(n == 0 ? "the line hung up" : std::strerror(errno));
        return;
    }
    for (ssize_t i = 0; i < n; ++i)
        Watch(static_cast<uint8_t>(bytes[i]));
    // A full buffer on our side of the pseudo-terminal would only mean a
    // library that stopped reading; what does not fit is dropped, as a line would.
    ssize_t written = write(m_pty.MasterFd(), bytes, static_cast<size_t>(n));
    (void)written;
}

// Follows the engine's side in frames: a reply ends at its status byte, a
// barcode at ETX, and the '.' that may follow a status byte is no frame.
void LineRelay::Watch(uint8_t byte)
{
    if (m_afterStatus && m_frame.empty() && byte == '.') {
        m_afterStatus = false;
        return;
    }
    m_afterStatus = false;
    if (ovsupport::IsReplyStatus(byte)) {
        m_frame.clear();
        m_afterStatus = true;
        if (m_listener.reply)
            m_listener.reply(byte);
        return;
    }
    m_frame += static_cast<char>(byte);
    if (byte == ovsupport::kEtx) {
        if (m_listener.data)
            m_listener.data(m_frame);
        m_frame.clear();
    } else if (m_frame.size() > kFrameLimit) {
        m_frame.clear();
    }
}

void LineRelay::Flush()
{
    std::string why;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_real < 0)
            return;
        if (!m_libraryMidFrame && !m_injected.empty()) {
            m_toEngine += m_injected;
            m_injected.clear();
        }
        if (m_toEngine.empty())
            return;
        ssize_t n = write(m_real, m_toEngine.data(), m_toEngine.size());
        if (n > 0)
            m_toEngine.erase(0, static_cast<size_t>(n));
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            why = std::strerror(errno);
    }
    if (!why.empty())
        Lose(why);
}

void LineRelay::Lose(const std::string& why)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_real < 0)
            return;
        CloseLine(m_real);
        m_real = -1;
        m_toEngine.clear();
        m_injected.clear();
    }
    m_frame.clear();
    if (m_listener.lost)
        m_listener.lost(why);
}

}  // namespace ovtools
