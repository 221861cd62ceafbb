// The serial calls of the core on a COM port over a tty (a pseudo-terminal
// or a USB-serial adapter), in raw mode: the open behind CreateFileW, reading
// and writing, the line settings, and the waits, which also release on
// SetCommMask and CloseHandle. The handle is SerialLine.h's; a line that
// hangs up is lost and brought back by LineReconnect.h.
#include "SerialLine.h"

#include "LineReconnect.h"
#include "LineSettings.h"
#include "OpenDiagnosis.h"

#include "ovplatform.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace ovplatform {
namespace {

const DWORD kStrayWakePauseMs = 5;  // pause after poll() reported input that was not there

// The tty's termios, where Get/SetCommState start; false (the last error
// set) without a DCB to work on, or when the tty does not tell (a lost line).
bool CurrentTermios(int fd, const DCB* pDcb, struct termios* pSettings)
{
    if (pDcb == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (tcgetattr(fd, pSettings) != 0) {
        SetLastError(ERROR_GEN_FAILURE);
        return false;
    }
    return true;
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
        ReceiveQueue& received = pLine->Received();
        // Input already received is an event at once; otherwise poll(), and
        // the read that follows it fills the queue for the reader's
        // ClearCommError and ReadFile.
        ReceiveQueue::Fill fill = ReceiveQueue::Fill::Bytes;
        if (!bWantInput || !received.Holds()) {
            LineWait result = WaitOnLine(pLine, bWantInput);
            if (result == LineWait::Woken)
                continue;
            fill = result == LineWait::HungUp ? ReceiveQueue::Fill::HungUp : received.FillIfEmpty(pLine->Line());
        }
        if (fill == ReceiveQueue::Fill::HungUp) {
            LoseLine(pLine);
            SetLastError(ERROR_GEN_FAILURE);
            return FALSE;
        }
        if (fill == ReceiveQueue::Fill::Bytes) {
            if (pdwEvents != nullptr)
                *pdwEvents = EV_RXCHAR;
            return TRUE;
        }
        // Readable with nothing to read (input purged meanwhile): pause
        // briefly so that a line that keeps doing this cannot spin.
        Sleep(kStrayWakePauseMs);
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
        const OpenRefusal& refusal = opened.refusal;
        RecordOpenFailure(refusal.reason, name + " " + refusal.text + " (" + port.path + ", from " + port.origin + ")");
        SetLastError(refusal.error);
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
    return RegisterHandle(
        std::make_shared<SerialLine>(entry, port.path, dwShareMode, opened.fd, fdWake, opened.identity));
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
    DWORD cbRead = 0;
    if (!line->Received().Take(line->Line(), static_cast<BYTE*>(pBuffer), cbToRead, &cbRead)) {
        SetLastError(ERROR_GEN_FAILURE);  // the other side hung up
        return FALSE;
    }
    if (pcbRead != nullptr)
        *pcbRead = cbRead;
    return TRUE;  // with nothing queued, none read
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
    if (cbToWrite > 0)
        line->Notes().Wrote();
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
            if (WaitWritable(line.Get(), deadline))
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
    struct termios settings;
    if (!line || !CurrentTermios(line->Line(), pDcb, &settings))
        return FALSE;
    DcbOfTermios(settings, pDcb);
    // Where the tty has modem lines they tell the truth; otherwise the last request.
    int lines = 0;
    bool bModem = ioctl(line->Line(), TIOCMGET, &lines) == 0;
    pDcb->fDtrControl = bModem ? ((lines & TIOCM_DTR) ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE)
                               : line->RequestedDtrControl();
    if (pDcb->fRtsControl != RTS_CONTROL_HANDSHAKE)
        pDcb->fRtsControl = bModem ? ((lines & TIOCM_RTS) ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE)
                                   : line->RequestedRtsControl();
    return TRUE;
}

BOOL SetCommState(HANDLE hFile, DCB* pDcb)
{
    LineUse line(hFile);
    struct termios settings;
    if (!line || !CurrentTermios(line->Line(), pDcb, &settings))
        return FALSE;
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
    line->ApplyModemControls(line->Line(), *pDcb);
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
    BOOL bResult = WaitForEvent(line.Get(), pdwEvents);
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
    if (line->Line() < 0) {
        SetLastError(ERROR_GEN_FAILURE);  // lost: nothing to report
        return FALSE;
    }
    if (pStat == nullptr)
        return TRUE;  // the errors alone, and the tty records none
    // The tty is asked only for what the line has not just seen itself.
    QueueNotes& notes = line->Notes();
    DWORD cbIn = 0;
    if (!line->Received().Count(line->Line(), &cbIn)) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    int cbOut = 0;
    if (!notes.OutputEmpty()) {
        const uint32_t writes = notes.Writes();
        if (ioctl(line->Line(), TIOCOUTQ, &cbOut) != 0 || cbOut < 0)
            cbOut = 0;
        notes.SawOutput(writes, static_cast<DWORD>(cbOut));
    }
    pStat->fFlags = 0;
    pStat->cbInQue = cbIn;
    pStat->cbOutQue = static_cast<DWORD>(cbOut);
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
    bool bFlushed = bInput ? line->Received().Purge(line->Line(), queue) : tcflush(line->Line(), queue) == 0;
    if (!bFlushed) {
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
