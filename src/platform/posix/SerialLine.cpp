// COM ports over a tty (a pseudo-terminal or a USB-serial adapter), through
// termios, in raw mode. Each handle also owns an eventfd that SetCommMask and
// CloseHandle use to release a WaitCommEvent blocked in poll().
//
// A line that hangs up (the adapter pulled, the engine's pseudo-terminal
// closed) is lost, not closed: WaitCommEvent logs it, drops the dead tty and
// from then on tries to open the same path again, so that the reader's usual
// retry brings the line back under the same handle with the settings the
// library gave it. An open that fails records why, in words for the user.
#include "PlatformInternal.h"

#include "LineSettings.h"

#include "ovplatform.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

namespace ovplatform {
namespace {

const DWORD kStrayWakePauseMs = 5;     // pause after poll() reported input that was not there
const int kReopenWaitMs = 100;         // how long a reopen waits for other calls to leave the line

// What a path was when the line opened it, to tell a pseudo-terminal made
// anew behind a link from the old one's number given to somebody else.
struct PathIdentity {
    dev_t device = 0;     // st_dev of the path itself (not followed)
    ino_t inode = 0;      // st_ino of the path itself
    int64_t changedNs = 0;  // its st_ctim, nanoseconds
    bool bPseudoTerminal = false;  // the tty behind it is a pseudo-terminal's far end
};

// The states of the COM ports for OVPlatformGetLineState, by entry ("COM2").
struct LineStates {
    std::mutex mutex;                       // guards states
    std::map<std::string, int> states;      // entry -> OVPLATFORM_LINE_ value
};

LineStates& States()
{
    static LineStates* states = new LineStates;  // never destroyed, like the handles
    return *states;
}

void SetLineState(const std::string& entry, int state)
{
    LineStates& states = States();
    std::lock_guard<std::mutex> lock(states.mutex);
    states.states[entry] = state;
}

// One open serial line. Calls on the handle mark themselves busy while they
// use the descriptors; CloseHandle wakes them and closes the descriptors only
// once none is busy, and the memory lives on while any caller holds it.
class SerialLine : public HandleObject {
public:
    SerialLine(std::string entry, std::string path, int fdLine, int fdWake, PathIdentity identity)
        : HandleObject(HandleKind::Serial), m_entry(std::move(entry)), m_path(std::move(path)),
          m_identity(identity), m_fdLine(fdLine), m_fdWake(fdWake)
    {
    }

    ~SerialLine() override { ReleaseDescriptors(); }

    // The tty; -1 while the line is lost.
    int Line() const { return m_fdLine; }
    int Wake() const { return m_fdWake; }
    const std::string& Entry() const { return m_entry; }
    const std::string& Path() const { return m_path; }
    const PathIdentity& Identity() const { return m_identity; }

    // Starts a call on the line; false once the handle is closing.
    bool BeginUse()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bClosing)
            return false;
        ++m_nBusy;
        return true;
    }

    void EndUse()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_nBusy;
        m_idle.notify_all();  // CloseHandle waits for none busy, a reopen for only itself
    }

    // Drops the tty of a line that hung up, once the calling one is the only
    // call using it (the others fail at once on a hung-up tty); false when the
    // handle is closing or the line was already lost.
    bool DropLine()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_idle.wait(lock, [this] { return m_nBusy == 1 || m_bClosing; });
        if (m_bClosing || m_fdLine < 0)
            return false;
        ioctl(m_fdLine, TIOCNXCL);
        close(m_fdLine);  // frees the device, so that an adapter plugged in again gets its old name
        m_fdLine = -1;
        return true;
    }

    // Puts a freshly opened tty in place of a lost one; false (fd left to the
    // caller) when the handle is closing or other calls keep using the line.
    bool AdoptLine(int fdLine, PathIdentity identity)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_idle.wait_for(lock, std::chrono::milliseconds(kReopenWaitMs),
                             [this] { return m_nBusy == 1 || m_bClosing; }) ||
            m_bClosing || m_fdLine >= 0)
            return false;
        m_fdLine = fdLine;
        m_identity = identity;
        return true;
    }

    // The line settings SetCommState last applied, which a reopen applies again.
    void KeepSettings(const DCB& dcb)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dcb = dcb;
        m_bHaveDcb = true;
    }

    bool KeptSettings(DCB* pDcb)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        *pDcb = m_dcb;
        return m_bHaveDcb;
    }

    bool IsClosing()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bClosing;
    }

    BOOL OnClose() override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_bClosing = true;
        Signal();
        // Every busy call returns promptly: its poll() also watches m_fdWake.
        m_idle.wait(lock, [this] { return m_nBusy == 0; });
        ReleaseDescriptors();
        SetLineState(m_entry, OVPLATFORM_LINE_CLOSED);
        return TRUE;
    }

    void SetMask(DWORD dwMask)
    {
        m_dwMask.store(dwMask);
        m_maskGeneration.fetch_add(1);
        Signal();
    }

    DWORD Mask() const { return m_dwMask.load(); }

    // Claims the line's one waiter place; false while another thread waits.
    bool BeginWait() { return !m_bWaiting.exchange(true); }
    void EndWait() { m_bWaiting.store(false); }
    uint32_t MaskGeneration() const { return m_maskGeneration.load(); }

    // Empties the wake-up counter after poll() reported it.
    void DrainWake()
    {
        uint64_t count;
        while (read(m_fdWake, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) {
        }
    }

    // DTR and RTS as last asked for, reported by GetCommState on a line
    // without modem lines.
    std::atomic<DWORD> m_dwDtrControl{DTR_CONTROL_DISABLE};  // last DTR_CONTROL_ value applied
    std::atomic<DWORD> m_dwRtsControl{RTS_CONTROL_DISABLE};  // last RTS_CONTROL_ value applied
    DWORD m_dwShareMode = 0;  // CreateFileW's share mode, which a reopen takes again; set before the handle is given out

private:
    void Signal()
    {
        uint64_t one = 1;
        ssize_t written = write(m_fdWake, &one, sizeof one);
        (void)written;  // a full counter is already a wake-up
    }

    void ReleaseDescriptors()
    {
        if (m_fdLine >= 0) {
            ioctl(m_fdLine, TIOCNXCL);  // the tty outlives this handle when another side holds it
            close(m_fdLine);            // also releases the flock
            m_fdLine = -1;
        }
        if (m_fdWake >= 0) {
            close(m_fdWake);
            m_fdWake = -1;
        }
    }

    const std::string m_entry;                   // the port's name, "COM2"
    const std::string m_path;                    // the path the tty was opened by
    PathIdentity m_identity;                     // what that path was at the last (re)open; reader thread only
    DCB m_dcb{};                                 // the settings SetCommState last applied; guarded by m_mutex
    bool m_bHaveDcb = false;                     // m_dcb holds settings; guarded by m_mutex
    int m_fdLine;                                // the tty, non-blocking; -1 once released or while lost
    int m_fdWake;                                // eventfd that releases blocked calls; -1 once released
    std::mutex m_mutex;                          // guards m_bClosing and m_nBusy
    std::condition_variable m_idle;              // signalled when m_nBusy drops to 0
    bool m_bClosing = false;                     // CloseHandle has begun
    int m_nBusy = 0;                             // calls now using the descriptors
    std::atomic<DWORD> m_dwMask{0};              // SetCommMask's events
    std::atomic<uint32_t> m_maskGeneration{0};   // counts SetCommMask calls
    std::atomic<bool> m_bWaiting{false};         // a thread is in WaitCommEvent
};

// The line behind a handle, marked busy for the length of one call.
class LineUse {
public:
    explicit LineUse(HANDLE hFile) : m_line(Lookup<SerialLine>(hFile, HandleKind::Serial))
    {
        if (m_line && !m_line->BeginUse()) {
            m_line.reset();
            SetLastError(ERROR_INVALID_HANDLE);
        }
    }
    ~LineUse()
    {
        if (m_line)
            m_line->EndUse();
    }
    LineUse(const LineUse&) = delete;
    LineUse& operator=(const LineUse&) = delete;

    explicit operator bool() const { return m_line != nullptr; }
    SerialLine* operator->() const { return m_line.get(); }

private:
    std::shared_ptr<SerialLine> m_line;  // null when the handle is not a usable line
};

DWORD OpenError(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case ENXIO:
    case ENODEV:
        return ERROR_FILE_NOT_FOUND;
    case EBUSY:
    case EWOULDBLOCK:
        return ERROR_SHARING_VIOLATION;
    default:
        return ERROR_ACCESS_DENIED;
    }
}

bool MakeRaw(int fd)
{
    struct termios settings;
    if (tcgetattr(fd, &settings) != 0)
        return false;
    SetRawMode(&settings);
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

// Sets or clears one modem line; false when the tty has no modem lines.
bool SetModemLine(int fd, int line, bool bOn)
{
    return ioctl(fd, bOn ? TIOCMBIS : TIOCMBIC, &line) == 0;
}

bool QueuedInput(int fd, DWORD* pcbQueued)
{
    int n = 0;
    if (ioctl(fd, FIONREAD, &n) != 0)
        return false;
    *pcbQueued = n > 0 ? static_cast<DWORD>(n) : 0;
    return true;
}

void ApplyModemControls(int fd, SerialLine* pLine, const DCB& dcb)
{
    // Missing modem lines (a pseudo-terminal) are not an error here.
    if (dcb.fDtrControl != DTR_CONTROL_HANDSHAKE)
        SetModemLine(fd, TIOCM_DTR, dcb.fDtrControl == DTR_CONTROL_ENABLE);
    if (dcb.fRtsControl == RTS_CONTROL_ENABLE || dcb.fRtsControl == RTS_CONTROL_DISABLE)
        SetModemLine(fd, TIOCM_RTS, dcb.fRtsControl == RTS_CONTROL_ENABLE);
    pLine->m_dwDtrControl.store(dcb.fDtrControl);
    pLine->m_dwRtsControl.store(dcb.fRtsControl);
}

// "9600 baud, 8 data bits, no parity, 1 stop bit", for the log and the reasons.
std::string DescribeSettings(const DCB& dcb)
{
    static const char* const kParity[] = {"no parity", "odd parity", "even parity", "mark parity", "space parity"};
    static const char* const kStopBits[] = {"1 stop bit", "1.5 stop bits", "2 stop bits"};
    return std::to_string(dcb.BaudRate) + " baud, " + std::to_string(dcb.ByteSize) + " data bits, " +
           (dcb.Parity < 5 ? kParity[dcb.Parity] : "parity " + std::to_string(dcb.Parity)) + ", " +
           (dcb.StopBits < 3 ? kStopBits[dcb.StopBits] : "stop bits " + std::to_string(dcb.StopBits));
}

// Result of one poll() in WaitCommEvent.
enum class LineWait { Input, Woken, HungUp };

LineWait WaitOnLine(SerialLine* pLine, bool bWantInput)
{
    struct pollfd fds[2];
    fds[0].fd = pLine->Line();
    fds[0].events = bWantInput ? POLLIN : 0;  // without EV_RXCHAR only a hang-up ends the wait
    fds[1].fd = pLine->Wake();
    fds[1].events = POLLIN;
    for (;;) {
        fds[0].revents = 0;
        fds[1].revents = 0;
        if (poll(fds, 2, -1) >= 0)
            break;
        if (errno != EINTR)
            return LineWait::HungUp;
    }
    if (fds[1].revents != 0) {
        pLine->DrainWake();
        return LineWait::Woken;
    }
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))
        return LineWait::HungUp;
    return LineWait::Input;
}

// Blocks until the line can take more output, the handle closes, the line
// hangs up or the deadline passes; true when output may go on.
bool WaitWritable(SerialLine* pLine, Clock::time_point deadline)
{
    struct pollfd fds[2];
    fds[0].fd = pLine->Line();
    fds[0].events = POLLOUT;
    fds[1].fd = pLine->Wake();
    fds[1].events = POLLIN;
    for (;;) {
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (remaining <= 0) {
            SetLastError(ERROR_TIMEOUT);
            return false;
        }
        fds[0].revents = 0;
        fds[1].revents = 0;
        int n = poll(fds, 2, static_cast<int>(remaining) + 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
            SetLastError(ERROR_GEN_FAILURE);
            return false;
        }
        if (fds[1].revents != 0) {
            if (pLine->IsClosing()) {
                SetLastError(ERROR_INVALID_HANDLE);
                return false;
            }
            // A SetCommMask wake-up meant for WaitCommEvent: leave it pending
            // and watch the line alone from now on.
            fds[1].events = 0;
        }
        if (fds[0].revents & POLLOUT)
            return true;
    }
}

std::string SystemReason(const char* pszCall, int error)
{
    return std::string(pszCall) + " failed: " + strerror(error);
}

// The group that owns a device, by name ("dialout"); its number when it has none.
std::string GroupName(gid_t gid)
{
    struct group entry;
    struct group* pFound = nullptr;
    char buffer[1024];
    if (getgrgid_r(gid, &entry, buffer, sizeof buffer, &pFound) == 0 && pFound != nullptr)
        return pFound->gr_name;
    return std::to_string(gid);
}

bool InGroup(gid_t gid)
{
    gid_t groups[256];
    int n = getgroups(256, groups);
    for (int i = 0; i < n; ++i)
        if (groups[i] == gid)
            return true;
    return getegid() == gid;
}

// Who else has the device open, from /proc: "pid 1234 (minicom)", or empty.
std::string HolderOf(dev_t device)
{
    std::string holders;
    DIR* processes = opendir("/proc");
    if (processes == nullptr)
        return holders;
    while (struct dirent* process = readdir(processes)) {
        if (process->d_name[0] < '1' || process->d_name[0] > '9' || atoi(process->d_name) == getpid())
            continue;
        std::string fdDir = std::string("/proc/") + process->d_name + "/fd";
        DIR* fds = opendir(fdDir.c_str());
        if (fds == nullptr)
            continue;  // another user's process: not ours to look into
        bool bHolds = false;
        while (struct dirent* fd = readdir(fds)) {
            struct stat info;
            if (fd->d_name[0] != '.' && stat((fdDir + "/" + fd->d_name).c_str(), &info) == 0 &&
                S_ISCHR(info.st_mode) && info.st_rdev == device) {
                bHolds = true;
                break;
            }
        }
        closedir(fds);
        if (!bHolds)
            continue;
        std::string command;
        if (FILE* comm = fopen((std::string("/proc/") + process->d_name + "/comm").c_str(), "r")) {
            char text[64] = {0};
            if (fgets(text, sizeof text, comm) != nullptr)
                command = std::string(text, strcspn(text, "\n"));
            fclose(comm);
        }
        holders += std::string(holders.empty() ? "" : ", ") + "pid " + process->d_name + " (" + command + ")";
    }
    closedir(processes);
    return holders;
}

// The far ends of pseudo-terminals (/dev/pts/N) have these majors.
bool IsPseudoTerminal(dev_t device)
{
    return major(device) >= 136 && major(device) <= 143;
}

PathIdentity IdentityOf(const std::string& path, const struct stat& target)
{
    PathIdentity identity;
    struct stat info;
    if (lstat(path.c_str(), &info) == 0) {
        identity.device = info.st_dev;
        identity.inode = info.st_ino;
        identity.changedNs = static_cast<int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    }
    identity.bPseudoTerminal = IsPseudoTerminal(target.st_rdev);
    return identity;
}

// One attempt to open a path as a serial line: the descriptor (raw mode,
// locked by the share mode), or -1 with the core's error and the user's reason.
struct TtyOpen {
    int fd = -1;                           // the open tty; -1 when it failed
    DWORD error = ERROR_SUCCESS;           // what GetLastError reports to the core
    uint32_t reason = OVPLATFORM_OPEN_OK;  // the OVPLATFORM_OPEN_ value
    std::string text;                      // what failed and what to do
    PathIdentity identity;                 // what the path was when opened
};

TtyOpen Refused(DWORD error, uint32_t reason, const std::string& text)
{
    TtyOpen result;
    result.error = error;
    result.reason = reason;
    result.text = text;
    return result;
}

TtyOpen OpenTty(const std::string& path, DWORD dwShareMode)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        int error = errno;
        char target[512];
        ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (error == ENOENT && n > 0)
            return Refused(ERROR_FILE_NOT_FOUND, OVPLATFORM_OPEN_NO_SUCH_FILE,
                           "is a link to " + std::string(target, static_cast<size_t>(n)) +
                               ", which does not exist: is the adapter plugged in, is the engine running?");
        if (error == ENOENT)
            return Refused(ERROR_FILE_NOT_FOUND, OVPLATFORM_OPEN_NO_SUCH_FILE,
                           "no such file: is the adapter plugged in? ls /dev/serial/by-id lists the serial "
                           "adapters by stable names");
        if (error == EACCES)
            return Refused(ERROR_ACCESS_DENIED, OVPLATFORM_OPEN_PERMISSION_DENIED,
                           "permission denied on a directory of the path");
        return Refused(OpenError(error), OVPLATFORM_OPEN_NO_SUCH_FILE, SystemReason("stat", error));
    }
    if (S_ISDIR(info.st_mode))
        return Refused(ERROR_FILE_NOT_FOUND, OVPLATFORM_OPEN_NOT_A_TERMINAL,
                       "is a directory, not a serial port: name the tty itself, such as /dev/ttyUSB0");
    if (S_ISREG(info.st_mode))
        return Refused(ERROR_FILE_NOT_FOUND, OVPLATFORM_OPEN_NOT_A_TERMINAL,
                       "is a regular file, not a serial port: name the tty itself, such as /dev/ttyUSB0");
    if (!S_ISCHR(info.st_mode))
        return Refused(ERROR_FILE_NOT_FOUND, OVPLATFORM_OPEN_NOT_A_TERMINAL,
                       "is not a device, not a serial port: name the tty itself, such as /dev/ttyUSB0");
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        if ((error == EACCES || error == EPERM) && (info.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
            return Refused(ERROR_ACCESS_DENIED, OVPLATFORM_OPEN_PERMISSION_DENIED,
                           "permission denied: only its owner may open the tty (mode " +
                               std::to_string((info.st_mode >> 6) & 7) + std::to_string((info.st_mode >> 3) & 7) +
                               std::to_string(info.st_mode & 7) +
                               "); give it to the dialout group (a udev rule) or run as its owner");
        if (error == EACCES || error == EPERM) {
            std::string group = GroupName(info.st_gid);
            return Refused(ERROR_ACCESS_DENIED, OVPLATFORM_OPEN_PERMISSION_DENIED,
                           "permission denied: the tty belongs to the group " + group +
                               (InGroup(info.st_gid) ? "; you joined it, but this session started before: log in again"
                                                     : "; join it (sudo usermod -aG " + group +
                                                           " $USER) and log in again"));
        }
        if (error == EBUSY) {
            std::string holder = HolderOf(info.st_rdev);
            return Refused(ERROR_SHARING_VIOLATION, OVPLATFORM_OPEN_PORT_BUSY,
                           "is held by another program" + (holder.empty() ? std::string() : " (" + holder + ")") +
                               ": close it, or find it with fuser");
        }
        if (error == ENXIO || error == ENODEV || error == ENOENT)
            return Refused(ERROR_FILE_NOT_FOUND, OVPLATFORM_OPEN_NO_SUCH_FILE,
                           "has no device behind it: is the adapter plugged in?");
        return Refused(OpenError(error), OVPLATFORM_OPEN_OTHER, SystemReason("open", error));
    }
    if (!isatty(fd)) {
        close(fd);
        return Refused(ERROR_FILE_NOT_FOUND, OVPLATFORM_OPEN_NOT_A_TERMINAL,
                       "is a device but not a terminal: name the engine's serial port, such as /dev/ttyUSB0");
    }
    // Share mode 0 keeps every other opener out, in this process or another.
    if (flock(fd, (dwShareMode == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        close(fd);
        std::string holder = HolderOf(info.st_rdev);
        return Refused(ERROR_SHARING_VIOLATION, OVPLATFORM_OPEN_PORT_BUSY,
                       "is held by another program" + (holder.empty() ? std::string() : " (" + holder + ")") +
                           ": close it, or find it with fuser");
    }
    if (!MakeRaw(fd)) {
        int error = errno;
        close(fd);
        return Refused(ERROR_ACCESS_DENIED, OVPLATFORM_OPEN_LINE_SETTINGS,
                       "refused raw mode (" + std::string(strerror(error)) + "): is it a serial port?");
    }
    if (dwShareMode == 0)
        ioctl(fd, TIOCEXCL);  // where allowed; the lock above is what counts
    TtyOpen result;
    result.fd = fd;
    result.identity = IdentityOf(path, info);
    return result;
}

// A line that hung up: its tty is dropped, and the host learns it.
void LoseLine(SerialLine* pLine)
{
    if (!pLine->DropLine())
        return;
    SetLineState(pLine->Entry(), OVPLATFORM_LINE_LOST);
    std::u16string text = FromUtf8(pLine->Entry() + ": " + pLine->Path() +
                                   " hung up; it is opened again when the path is back");
    LogEvent(OVPLATFORM_EVENT_LINE, OVPLATFORM_LINE_LOST, 0, 0, 0, text.c_str());
}

// One try at bringing a lost line back under its handle: the same path
// opened again, with the settings the library gave the line. A
// pseudo-terminal's number goes to whichever program makes the next one, so
// such a line only comes back through a link made anew, never by its own
// /dev/pts name.
bool ReopenLine(SerialLine* pLine)
{
    const PathIdentity& was = pLine->Identity();
    struct stat link;
    if (lstat(pLine->Path().c_str(), &link) != 0)
        return false;
    int64_t changedNs = static_cast<int64_t>(link.st_ctim.tv_sec) * 1000000000 + link.st_ctim.tv_nsec;
    const bool bSameLink = link.st_dev == was.device && link.st_ino == was.inode && changedNs == was.changedNs;
    if (was.bPseudoTerminal && (!S_ISLNK(link.st_mode) || bSameLink))
        return false;
    TtyOpen opened = OpenTty(pLine->Path(), pLine->m_dwShareMode);
    if (opened.fd < 0)
        return false;
    DCB dcb;
    struct termios settings;
    bool bSettled = true;
    if (pLine->KeptSettings(&dcb)) {
        bSettled = tcgetattr(opened.fd, &settings) == 0 && TermiosOfDcb(dcb, &settings) == ERROR_SUCCESS &&
                   tcsetattr(opened.fd, TCSANOW, &settings) == 0;
        if (bSettled)
            ApplyModemControls(opened.fd, pLine, dcb);
    }
    if (!bSettled || !pLine->AdoptLine(opened.fd, opened.identity)) {
        ioctl(opened.fd, TIOCNXCL);
        close(opened.fd);
        return false;
    }
    SetLineState(pLine->Entry(), OVPLATFORM_LINE_OPEN);
    std::u16string text = FromUtf8(pLine->Entry() + ": " + pLine->Path() + " is back" +
                                   (pLine->KeptSettings(&dcb) ? ", at " + DescribeSettings(dcb) : std::string()));
    LogEvent(OVPLATFORM_EVENT_LINE, OVPLATFORM_LINE_OPEN, 0, 0, 0, text.c_str());
    return true;
}

// WaitCommEvent once the line's waiter place is taken.
BOOL WaitForEvent(SerialLine* pLine, LPDWORD pdwEvents)
{
    const uint32_t generation = pLine->MaskGeneration();
    const DWORD dwMask = pLine->Mask();
    if (dwMask == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const bool bWantInput = (dwMask & EV_RXCHAR) != 0;
    // Lost: the caller (the reader) comes back after a pause of its own.
    if (pLine->Line() < 0 && !ReopenLine(pLine)) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    for (;;) {
        if (pLine->IsClosing()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (pLine->MaskGeneration() != generation)
            return TRUE;  // SetCommMask released the wait: no event
        DWORD cbQueued = 0;
        if (bWantInput && QueuedInput(pLine->Line(), &cbQueued) && cbQueued > 0) {
            if (pdwEvents != nullptr)
                *pdwEvents = EV_RXCHAR;
            return TRUE;
        }
        LineWait result = WaitOnLine(pLine, bWantInput);
        if (result == LineWait::HungUp) {
            LoseLine(pLine);
            SetLastError(ERROR_GEN_FAILURE);
            return FALSE;
        }
        if (result == LineWait::Input && QueuedInput(pLine->Line(), &cbQueued) && cbQueued == 0) {
            // Readable with nothing queued (input purged meanwhile): pause
            // briefly so that a line that keeps doing this cannot spin.
            Sleep(kStrayWakePauseMs);
        }
    }
}

}  // namespace

HANDLE OpenSerialLine(const std::string& entry, const PortPath& port, DWORD dwShareMode)
{
    const std::string name = entry + ":";
    if (RefreshCodePage() == 0 && CurrentCodePage() == 0) {
        const char* chosen = getenv("OVSCANNER_CODEPAGE");
        RecordOpenFailure(OVPLATFORM_OPEN_CODE_PAGE,
                          name + " OVSCANNER_CODEPAGE=" + (chosen != nullptr ? chosen : "") +
                              " names no code page; use UTF-8, ISO-8859-1 or Windows-1252");
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (port.path.empty()) {
        RecordOpenFailure(OVPLATFORM_OPEN_NO_PORT,
                          name + " no port configured: set OVSCANNER_" + entry +
                              " to the engine's tty (for example /dev/serial/by-id/usb-..., or /dev/ttyUSB0), "
                              "or call OVPlatformSetPort before the open");
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    TtyOpen opened = OpenTty(port.path, dwShareMode);
    if (opened.fd < 0) {
        RecordOpenFailure(opened.reason, name + " " + opened.text + " (" + port.path + ", from " + port.origin + ")");
        SetLastError(opened.error);
        return INVALID_HANDLE_VALUE;
    }
    int fdWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fdWake < 0) {
        ioctl(opened.fd, TIOCNXCL);
        close(opened.fd);
        RecordOpenFailure(OVPLATFORM_OPEN_OTHER, name + " " + SystemReason("eventfd", errno));
        SetLastError(ERROR_OUTOFMEMORY);
        return INVALID_HANDLE_VALUE;
    }
    ClearOpenFailure();
    SetLineState(entry, OVPLATFORM_LINE_OPEN);
    auto line = std::make_shared<SerialLine>(entry, port.path, opened.fd, fdWake, opened.identity);
    line->m_dwShareMode = dwShareMode;
    return RegisterHandle(line);
}

}  // namespace ovplatform

using namespace ovplatform;

BOOL ReadFile(HANDLE hFile, LPVOID pBuffer, DWORD cbToRead, LPDWORD pcbRead, LPOVERLAPPED)
{
    if (pcbRead != nullptr)
        *pcbRead = 0;
    LineUse line(hFile);
    if (!line)
        return FALSE;
    if (cbToRead == 0)
        return TRUE;
    if (pBuffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (;;) {
        ssize_t n = read(line->Line(), pBuffer, cbToRead);
        if (n > 0) {
            if (pcbRead != nullptr)
                *pcbRead = static_cast<DWORD>(n);
            return TRUE;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return TRUE;  // nothing queued
        // End of file or EIO: the other side hung up.
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
}

BOOL WriteFile(HANDLE hFile, LPCVOID pBuffer, DWORD cbToWrite, LPDWORD pcbWritten, LPOVERLAPPED)
{
    if (pcbWritten != nullptr)
        *pcbWritten = 0;
    LineUse line(hFile);
    if (!line)
        return FALSE;
    if (cbToWrite > 0 && pBuffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const BYTE* pData = static_cast<const BYTE*>(pBuffer);
    DWORD cbDone = 0;
    BOOL bResult = TRUE;
    Clock::time_point deadline = Deadline(SERIAL_WRITE_STALL_MS);
    while (cbDone < cbToWrite) {
        ssize_t n = write(line->Line(), pData + cbDone, cbToWrite - cbDone);
        if (n > 0) {
            cbDone += static_cast<DWORD>(n);
            deadline = Deadline(SERIAL_WRITE_STALL_MS);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (WaitWritable(line.operator->(), deadline))
                continue;
        } else {
            SetLastError(ERROR_GEN_FAILURE);
        }
        bResult = FALSE;
        break;
    }
    if (pcbWritten != nullptr)
        *pcbWritten = cbDone;
    return bResult;
}

BOOL GetCommState(HANDLE hFile, DCB* pDcb)
{
    LineUse line(hFile);
    if (!line)
        return FALSE;
    struct termios settings;
    if (pDcb == nullptr || tcgetattr(line->Line(), &settings) != 0) {
        SetLastError(pDcb == nullptr ? ERROR_INVALID_PARAMETER : ERROR_GEN_FAILURE);
        return FALSE;
    }
    DcbOfTermios(settings, pDcb);
    // Where the tty has modem lines they tell the truth; otherwise the last request.
    int lines = 0;
    bool bModem = ioctl(line->Line(), TIOCMGET, &lines) == 0;
    pDcb->fDtrControl = bModem ? ((lines & TIOCM_DTR) ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE)
                               : line->m_dwDtrControl.load();
    if (pDcb->fRtsControl != RTS_CONTROL_HANDSHAKE)
        pDcb->fRtsControl = bModem ? ((lines & TIOCM_RTS) ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE)
                                   : line->m_dwRtsControl.load();
    return TRUE;
}

BOOL SetCommState(HANDLE hFile, DCB* pDcb)
{
    LineUse line(hFile);
    if (!line)
        return FALSE;
    struct termios settings;
    if (pDcb == nullptr || tcgetattr(line->Line(), &settings) != 0) {
        SetLastError(pDcb == nullptr ? ERROR_INVALID_PARAMETER : ERROR_GEN_FAILURE);
        return FALSE;
    }
    DWORD dwRefused = TermiosOfDcb(*pDcb, &settings);
    struct termios applied;
    if (dwRefused == ERROR_SUCCESS &&
        (tcsetattr(line->Line(), TCSANOW, &settings) != 0 || tcgetattr(line->Line(), &applied) != 0 ||
         !TermiosTaken(settings, applied)))
        dwRefused = ERROR_INVALID_PARAMETER;
    if (dwRefused != ERROR_SUCCESS) {
        RecordOpenFailure(OVPLATFORM_OPEN_LINE_SETTINGS,
                          line->Entry() + ": " + line->Path() + " refused the line settings " +
                              DescribeSettings(*pDcb) + ": is it the engine's serial port?");
        SetLastError(dwRefused);
        return FALSE;
    }
    ApplyModemControls(line->Line(), line.operator->(), *pDcb);
    line->KeepSettings(*pDcb);
    return TRUE;
}

BOOL SetupComm(HANDLE hFile, DWORD, DWORD)
{
    LineUse line(hFile);
    return line ? TRUE : FALSE;
}

BOOL SetCommMask(HANDLE hFile, DWORD dwEventMask)
{
    LineUse line(hFile);
    if (!line)
        return FALSE;
    line->SetMask(dwEventMask);
    return TRUE;
}

BOOL WaitCommEvent(HANDLE hFile, LPDWORD pdwEvents, LPOVERLAPPED)
{
    if (pdwEvents != nullptr)
        *pdwEvents = 0;
    LineUse line(hFile);
    if (!line)
        return FALSE;
    if (!line->BeginWait()) {
        SetLastError(ERROR_BUSY);
        return FALSE;
    }
    BOOL bResult = WaitForEvent(line.operator->(), pdwEvents);
    line->EndWait();
    return bResult;
}

BOOL ClearCommError(HANDLE hFile, LPDWORD pdwErrors, COMSTAT* pStat)
{
    LineUse line(hFile);
    if (!line)
        return FALSE;
    if (pdwErrors != nullptr)
        *pdwErrors = 0;
    DWORD cbIn = 0;
    if (!QueuedInput(line->Line(), &cbIn)) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    int cbOut = 0;
    if (ioctl(line->Line(), TIOCOUTQ, &cbOut) != 0 || cbOut < 0)
        cbOut = 0;
    if (pStat != nullptr) {
        pStat->fFlags = 0;
        pStat->cbInQue = cbIn;
        pStat->cbOutQue = static_cast<DWORD>(cbOut);
    }
    return TRUE;
}

BOOL PurgeComm(HANDLE hFile, DWORD dwFlags)
{
    LineUse line(hFile);
    if (!line)
        return FALSE;
    const DWORD kKnown = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
    if ((dwFlags & ~kKnown) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool bInput = (dwFlags & PURGE_RXCLEAR) != 0;
    bool bOutput = (dwFlags & PURGE_TXCLEAR) != 0;
    if (!bInput && !bOutput)
        return TRUE;  // only aborts, and nothing here is overlapped
    int queue = bInput && bOutput ? TCIOFLUSH : bInput ? TCIFLUSH : TCOFLUSH;
    if (tcflush(line->Line(), queue) != 0) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    return TRUE;
}

BOOL EscapeCommFunction(HANDLE hFile, DWORD dwFunction)
{
    LineUse line(hFile);
    if (!line)
        return FALSE;
    int modemLine;
    bool bOn;
    switch (dwFunction) {
    case SETDTR:
    case CLRDTR:
        modemLine = TIOCM_DTR;
        bOn = dwFunction == SETDTR;
        break;
    case SETRTS:
    case CLRRTS:
        modemLine = TIOCM_RTS;
        bOn = dwFunction == SETRTS;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!SetModemLine(line->Line(), modemLine, bOn)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    return TRUE;
}

extern "C" {

OVPLATFORM_API int OVPlatformGetLineState(const char* pszPort)
{
    if (pszPort == nullptr)
        return OVPLATFORM_LINE_CLOSED;
    std::string entry;
    for (const char* p = pszPort; *p != 0 && *p != ':'; ++p)
        entry.push_back(*p >= 'a' && *p <= 'z' ? static_cast<char>(*p - 32) : *p);
    LineStates& states = States();
    std::lock_guard<std::mutex> lock(states.mutex);
    auto it = states.states.find(entry);
    return it == states.states.end() ? OVPLATFORM_LINE_CLOSED : it->second;
}

}  // extern "C"
