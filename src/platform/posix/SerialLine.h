// One open COM port: the handle over its tty, the calls that use it, its
// close, and the state of the line that the host reads.
#ifndef OV_SERIAL_LINE_H
#define OV_SERIAL_LINE_H

#include "PlatformInternal.h"
#include "QueueNotes.h"
#include "ReceiveQueue.h"
#include "TtyOpen.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace ovplatform {

// Records a COM port's state ("COM2", an OVPLATFORM_LINE_ value) for
// OVPlatformGetLineState.
void SetLineState(const std::string& entry, int state);

// Sets or clears one modem line (TIOCM_DTR, TIOCM_RTS) of a tty; false when
// the tty has no modem lines.
bool SetModemLine(int fd, int line, bool bOn);

// One open serial line. Calls on the handle mark themselves busy while they
// use the descriptors; CloseHandle wakes them and closes the descriptors only
// once none is busy, and the memory lives on while any caller holds it.
class SerialLine : public HandleObject {
public:
    SerialLine(std::string entry, std::string path, DWORD dwShareMode, int fdLine, int fdWake,
               PathIdentity identity);
    ~SerialLine() override;

    // The tty; -1 while the line is lost.
    int Line() const { return m_fdLine; }
    int Wake() const { return m_fdWake; }
    const std::string& Entry() const { return m_entry; }
    const std::string& Path() const { return m_path; }
    DWORD ShareMode() const { return m_dwShareMode; }
    const PathIdentity& Identity() const { return m_identity; }

    // Starts a call on the line; false once the handle is closing.
    bool BeginUse();
    void EndUse();

    // Drops the tty of a line that hung up, once the calling one is the only
    // call using it (the others fail at once on a hung-up tty); false when the
    // handle is closing or the line was already lost.
    bool DropLine();

    // Puts a freshly opened tty in place of a lost one; false (fd left to the
    // caller) when the handle is closing or other calls keep using the line.
    bool AdoptLine(int fdLine, PathIdentity identity);

    // The line settings SetCommState last applied, which a reopen applies again.
    void KeepSettings(const DCB& dcb);
    bool KeptSettings(DCB* pDcb);

    // Sets DTR and RTS on the tty fd as the settings ask, and remembers the
    // request for a tty without modem lines (a pseudo-terminal), where that
    // is not an error.
    void ApplyModemControls(int fd, const DCB& dcb);
    // DTR and RTS as last asked for, reported by GetCommState on a line
    // without modem lines.
    DWORD RequestedDtrControl() const { return m_dwDtrControl.load(); }
    DWORD RequestedRtsControl() const { return m_dwRtsControl.load(); }

    bool IsClosing();
    BOOL OnClose() override;

    void SetMask(DWORD dwMask);
    DWORD Mask() const { return m_dwMask.load(); }
    uint32_t MaskGeneration() const { return m_maskGeneration.load(); }

    // Claims the line's one waiter place; false while another thread waits.
    bool BeginWait() { return !m_bWaiting.exchange(true); }
    void EndWait() { m_bWaiting.store(false); }

    // Empties the wake-up counter after poll() reported it.
    void DrainWake();

    // What the calls on the line have seen of its output queue.
    QueueNotes& Notes() { return m_notes; }
    // The bytes received and not yet read.
    ReceiveQueue& Received() { return m_received; }

private:
    void Signal();
    void ReleaseDescriptors();

    const std::string m_entry;                   // the port's name, "COM2"
    const std::string m_path;                    // the path the tty was opened by
    const DWORD m_dwShareMode;                   // CreateFileW's share mode, which a reopen takes again
    PathIdentity m_identity;                     // what that path was at the last (re)open; reader thread only
    DCB m_dcb{};                                 // the settings SetCommState last applied; guarded by m_mutex
    bool m_bHaveDcb = false;                     // m_dcb holds settings; guarded by m_mutex
    int m_fdLine;                                // the tty, non-blocking; -1 once released or while lost
    int m_fdWake;                                // eventfd that releases blocked calls; -1 once released
    std::mutex m_mutex;                          // guards m_bClosing and m_nBusy
    std::condition_variable m_idle;              // signalled when m_nBusy drops to 0
    bool m_bClosing = false;                     // CloseHandle has begun
    int m_nBusy = 0;                             // calls now using the descriptors
    std::atomic<DWORD> m_dwDtrControl{DTR_CONTROL_DISABLE};  // last DTR_CONTROL_ value applied
    std::atomic<DWORD> m_dwRtsControl{RTS_CONTROL_DISABLE};  // last RTS_CONTROL_ value applied
    std::atomic<DWORD> m_dwMask{0};              // SetCommMask's events
    std::atomic<uint32_t> m_maskGeneration{0};   // counts SetCommMask calls
    std::atomic<bool> m_bWaiting{false};         // a thread is in WaitCommEvent
    QueueNotes m_notes;                          // the output queue as last seen, for ClearCommError
    ReceiveQueue m_received;                     // input read from the tty that no ReadFile has taken
};

// The line behind a handle, marked busy for the length of one call.
class LineUse {
public:
    explicit LineUse(HANDLE hFile);
    ~LineUse();
    LineUse(const LineUse&) = delete;
    LineUse& operator=(const LineUse&) = delete;

    explicit operator bool() const { return m_line != nullptr; }
    SerialLine* operator->() const { return m_line.get(); }
    SerialLine* Get() const { return m_line.get(); }

private:
    std::shared_ptr<SerialLine> m_line;  // null when the handle is not a usable line
};

}  // namespace ovplatform

#endif  // OV_SERIAL_LINE_H
