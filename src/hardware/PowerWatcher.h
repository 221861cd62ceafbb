// Follows the terminal through suspend and resume for one scanner: marks it
// asleep on a suspend and powers the engine again on the full resume. The
// watcher thread blocks on the power-notification queue; the awake flag it
// keeps is what the exports' guard and the reader consult.
//
// The scanner's m_hPowerThread, m_bPowerThreadStop, m_hPowerNotify and
// m_bAwake live here.
#ifndef OV_POWER_WATCHER_H
#define OV_POWER_WATCHER_H

#include "../platform/Platform.h"

class IPowerListener;

enum {
    POWER_QUEUE_MESSAGES = 16,
    POWER_QUEUE_MESSAGE_BYTES = 80,
    POWER_RECEIVE_BYTES = 1280,
    POWER_RECORD_MIN_BYTES = 16,
    POWER_RESUME_WAIT_MS = 100,
    POWER_STATE_MASK = 0xFFFF0000u,
    POWER_STATE_FULL_ON = 0x12010000u   // password, backlight and on
};

class CPowerWatcher {
public:
    // Asleep (the open marks it awake); pListener powers the engine on.
    explicit CPowerWatcher(IPowerListener* pListener);
    ~CPowerWatcher();

    // Starts the watcher thread with pfnEntry, which runs
    // CheckPowerStateThread on this watcher, itself or inside an entry of the
    // caller's (that holds the caller while it runs); FALSE when it could not
    // be started.
    BOOL Start(LPTHREAD_START_ROUTINE pfnEntry, LPVOID pParameter);
    // The thread's body: registers for power notifications and follows them
    // until asked to end; returns 0.
    DWORD Run();

    // 1 from the open to the next suspend, and from each full resume on.
    void MarkAwake();
    BOOL IsAwake();

    // Asks the watcher to end and releases its blocking read by cancelling
    // the registration (once, whoever gets to it first). Safe to repeat.
    void Release();
    // Unless the thread was not started here: Release, then wait up to
    // dwMaxWaitMs for it to end, releasing it again every slice. TRUE when
    // it ended (or none was started here).
    BOOL Stop(DWORD dwMaxWaitMs);
    // Closes the thread handle, once the thread has ended.
    void Close();

    // The watcher was asked to end, or could not set itself up.
    BOOL IsStopRequested();
    // The power-notification registration, NULL when there is none.
    HANDLE Registration();

private:
    CPowerWatcher(const CPowerWatcher&);
    CPowerWatcher& operator=(const CPowerWatcher&);

    void CancelRegistration();
    void OnSuspend();
    void OnFullResume();
    void HandlePowerRecord(const BYTE* pRecord, DWORD cbRecord);
    void WatchPowerRecords(HANDLE hQueue);
    static void ReleaseWatcher(void* pWatcher);

    IPowerListener* m_pListener;       // powers the engine on after a full resume
    HANDLE m_hPowerThread;             // CheckPowerStateThread, when started here
    volatile LONG m_bPowerThreadStop;  // 1 asks the watcher to end
    void* volatile m_hPowerNotify;     // power-notification registration, NULL when none
    volatile LONG m_bAwake;            // 1 awake, 0 from a suspend to the next full resume
};

// Thread procedure of the watcher; the parameter is the CPowerWatcher. Returns 0.
DWORD WINAPI CheckPowerStateThread(LPVOID pParameter);

#endif // OV_POWER_WATCHER_H
