// COM ports over a tty (a pseudo-terminal or a USB-serial adapter), through
// termios, in raw mode. Each handle also owns an eventfd that SetCommMask and
// CloseHandle use to release a WaitCommEvent blocked in poll().
#include "PlatformInternal.h"

#include "LineSettings.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace ovplatform {
namespace {

const DWORD kStrayWakePauseMs = 5;     // pause after poll() reported input that was not there

// One open serial line. Calls on the handle mark themselves busy while they
// use the descriptors; CloseHandle wakes them and closes the descriptors only
// once none is busy, and the memory lives on while any caller holds it.
class SerialLine : public HandleObject {
public:
    SerialLine(int fdLine, int fdWake) : HandleObject(HandleKind::Serial), m_fdLine(fdLine), m_fdWake(fdWake) {}

    ~SerialLine() override { ReleaseDescriptors(); }

    int Line() const { return m_fdLine; }
    int Wake() const { return m_fdWake; }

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
        if (--m_nBusy == 0)
            m_idle.notify_all();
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

    int m_fdLine;                                // the tty, non-blocking; -1 once released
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

void ApplyModemControls(SerialLine* pLine, const DCB& dcb)
{
    // Missing modem lines (a pseudo-terminal) are not an error here.
    if (dcb.fDtrControl != DTR_CONTROL_HANDSHAKE)
        SetModemLine(pLine->Line(), TIOCM_DTR, dcb.fDtrControl == DTR_CONTROL_ENABLE);
    if (dcb.fRtsControl == RTS_CONTROL_ENABLE || dcb.fRtsControl == RTS_CONTROL_DISABLE)
        SetModemLine(pLine->Line(), TIOCM_RTS, dcb.fRtsControl == RTS_CONTROL_ENABLE);
    pLine->m_dwDtrControl.store(dcb.fDtrControl);
    pLine->m_dwRtsControl.store(dcb.fRtsControl);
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

HANDLE OpenSerialLine(const std::string& path, DWORD dwShareMode)
{
    struct stat info;
    if (path.empty() || stat(path.c_str(), &info) != 0) {
        SetLastError(path.empty() ? ERROR_FILE_NOT_FOUND : OpenError(errno));
        return INVALID_HANDLE_VALUE;
    }
    if (!S_ISCHR(info.st_mode)) {
        SetLastError(ERROR_FILE_NOT_FOUND);  // not a serial device at all
        return INVALID_HANDLE_VALUE;
    }
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SetLastError(OpenError(errno));
        return INVALID_HANDLE_VALUE;
    }
    if (!isatty(fd)) {
        close(fd);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Share mode 0 keeps every other opener out, in this process or another.
    if (flock(fd, (dwShareMode == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        close(fd);
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    if (!MakeRaw(fd)) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (dwShareMode == 0)
        ioctl(fd, TIOCEXCL);  // where allowed; the lock above is what counts
    int fdWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fdWake < 0) {
        ioctl(fd, TIOCNXCL);
        close(fd);
        SetLastError(ERROR_OUTOFMEMORY);
        return INVALID_HANDLE_VALUE;
    }
    return RegisterHandle(std::make_shared<SerialLine>(fd, fdWake));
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
    if (dwRefused != ERROR_SUCCESS) {
        SetLastError(dwRefused);
        return FALSE;
    }
    struct termios applied;
    if (tcsetattr(line->Line(), TCSANOW, &settings) != 0 || tcgetattr(line->Line(), &applied) != 0 ||
        !TermiosTaken(settings, applied)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ApplyModemControls(line.operator->(), *pDcb);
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
