// The handle of an open COM port, and the states of the lines for the host.
// Each handle owns, beside its tty, an eventfd that SetCommMask and
// CloseHandle use to release a WaitCommEvent blocked in poll().
#include "SerialLine.h"

#include "ovplatform.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <map>

namespace ovplatform {
namespace {

const int kReopenWaitMs = 100;  // how long a reopen waits for other calls to leave the line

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

}  // namespace

void SetLineState(const std::string& entry, int state)
{
    LineStates& states = States();
    std::lock_guard<std::mutex> lock(states.mutex);
    states.states[entry] = state;
}

bool SetModemLine(int fd, int line, bool bOn)
{
    return ioctl(fd, bOn ? TIOCMBIS : TIOCMBIC, &line) == 0;
}

// ---------------------------------------------------------------- SerialLine

SerialLine::SerialLine(std::string entry, std::string path, DWORD dwShareMode, int fdLine, int fdWake,
                       PathIdentity identity)
    : HandleObject(HandleKind::Serial), m_entry(std::move(entry)), m_path(std::move(path)),
      m_dwShareMode(dwShareMode), m_identity(identity), m_fdLine(fdLine), m_fdWake(fdWake)
{
}

SerialLine::~SerialLine()
{
    ReleaseDescriptors();
}

bool SerialLine::BeginUse()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bClosing)
        return false;
    ++m_nBusy;
    return true;
}

void SerialLine::EndUse()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_nBusy;
    m_idle.notify_all();  // CloseHandle waits for none busy, a reopen for only itself
}

bool SerialLine::DropLine()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return m_nBusy == 1 || m_bClosing; });
    if (m_bClosing || m_fdLine < 0)
        return false;
    ioctl(m_fdLine, TIOCNXCL);
    close(m_fdLine);  // frees the device, so that an adapter plugged in again gets its old name
    m_fdLine = -1;
    m_notes.Forget();
    m_received.ForgetLook();
    return true;
}

bool SerialLine::AdoptLine(int fdLine, PathIdentity identity)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_idle.wait_for(lock, std::chrono::milliseconds(kReopenWaitMs),
                         [this] { return m_nBusy == 1 || m_bClosing; }) ||
        m_bClosing || m_fdLine >= 0)
        return false;
    m_fdLine = fdLine;
    m_identity = identity;
    m_notes.Forget();
    m_received.ForgetLook();
    return true;
}

void SerialLine::KeepSettings(const DCB& dcb)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dcb = dcb;
    m_bHaveDcb = true;
}

bool SerialLine::KeptSettings(DCB* pDcb)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    *pDcb = m_dcb;
    return m_bHaveDcb;
}

void SerialLine::ApplyModemControls(int fd, const DCB& dcb)
{
    if (dcb.fDtrControl != DTR_CONTROL_HANDSHAKE)
        SetModemLine(fd, TIOCM_DTR, dcb.fDtrControl == DTR_CONTROL_ENABLE);
    if (dcb.fRtsControl == RTS_CONTROL_ENABLE || dcb.fRtsControl == RTS_CONTROL_DISABLE)
        SetModemLine(fd, TIOCM_RTS, dcb.fRtsControl == RTS_CONTROL_ENABLE);
    m_dwDtrControl.store(dcb.fDtrControl);
    m_dwRtsControl.store(dcb.fRtsControl);
}

bool SerialLine::IsClosing()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bClosing;
}

BOOL SerialLine::OnClose()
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

void SerialLine::SetMask(DWORD dwMask)
{
    m_dwMask.store(dwMask);
    m_maskGeneration.fetch_add(1);
    Signal();
}

void SerialLine::DrainWake()
{
    uint64_t count;
    while (read(m_fdWake, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) {
    }
}

void SerialLine::Signal()
{
    uint64_t one = 1;
    ssize_t written = write(m_fdWake, &one, sizeof one);
    (void)written;  // a full counter is already a wake-up
}

void SerialLine::ReleaseDescriptors()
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

// ---------------------------------------------------------------- LineUse

LineUse::LineUse(HANDLE hFile) : m_line(Lookup<SerialLine>(hFile, HandleKind::Serial))
{
    if (m_line && !m_line->BeginUse()) {
        m_line.reset();
        SetLastError(ERROR_INVALID_HANDLE);
    }
}

LineUse::~LineUse()
{
    if (m_line)
        m_line->EndUse();
}

}  // namespace ovplatform

using namespace ovplatform;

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
