/*
 * Receives system power notifications through a message queue and keeps one flag that says whether
 * the terminal is awake. The watcher thread runs Run, which registers the queue, blocks on it and
 * passes each record on to the suspend or full-resume step. Other threads meet it only through the
 * shared flags and the registration, so a blocked read is ended by cancelling that registration.
 * The thread must have ended through Stop before the object goes, since the destructor closes
 * nothing but the thread handle.
 */
#include "PowerWatcher.h"

#include "IPowerListener.h"
#include "../common/ThreadEnd.h"

enum {
    READ_RETRY_PAUSE_MS = 100,  // after a failed read while not stopping
    RECORD_FLAGS_OFFSET = 4     // POWER_BROADCAST Flags, after Message
};

static HANDLE CreatePowerQueue()
{
    MSGQUEUEOPTIONS options;
    memset(&options, 0, sizeof(options));
    options.dwSize = sizeof(options);
    options.dwFlags = 0;
    options.dwMaxMessages = POWER_QUEUE_MESSAGES;
    options.cbMaxMessage = POWER_QUEUE_MESSAGE_BYTES;
    options.bReadAccess = TRUE;
    return CreateMsgQueue(NULL, &options);
}

CPowerWatcher::CPowerWatcher(IPowerListener* pListener)
    : m_pListener(pListener),
      m_hPowerThread(NULL),
      m_bPowerThreadStop(0),
      m_hPowerNotify(NULL),
      m_bAwake(0)
{
}

CPowerWatcher::~CPowerWatcher()
{
    Close();
}

BOOL CPowerWatcher::Start(LPTHREAD_START_ROUTINE pfnEntry, LPVOID pParameter)
{
    // On failure the handle stays NULL, which Stop takes as no thread to wait for.
    m_hPowerThread = CreateThread(NULL, 0, pfnEntry, pParameter, 0, NULL);
    return m_hPowerThread != NULL;
}

void CPowerWatcher::MarkAwake()
{
    SharedWrite(&m_bAwake, 1);
}

BOOL CPowerWatcher::IsAwake()
{
    return SharedRead(&m_bAwake) != 0;
}

BOOL CPowerWatcher::IsStopRequested()
{
    return SharedRead(&m_bPowerThreadStop) != 0;
}

HANDLE CPowerWatcher::Registration()
{
    return SharedReadPointer(&m_hPowerNotify);
}

// Cancels the registration unless someone else has already taken it out.
void CPowerWatcher::CancelRegistration()
{
    HANDLE hNotify = SharedTakePointer(&m_hPowerNotify);
    if (hNotify != NULL)
        StopPowerNotifications(hNotify);
}

void CPowerWatcher::OnSuspend()
{
    // Only the flag changes: the engine's lines are left as they are.
    if (SharedRead(&m_bAwake) == 1)
        SharedWrite(&m_bAwake, 0);
}

void CPowerWatcher::OnFullResume()
{
    // A full-on record that arrives while awake is ignored, so the engine is not powered a second
    // time.
    if (SharedRead(&m_bAwake) != 0)
        return;
    m_pListener->PowerEngineOn();
    Sleep(POWER_RESUME_WAIT_MS);
    // Set only after the pause, so IsAwake stays FALSE until the engine has had its 100 ms.
    SharedWrite(&m_bAwake, 1);
}

// Acts on one power record of cbRecord bytes.
void CPowerWatcher::HandlePowerRecord(const BYTE* pRecord, DWORD cbRecord)
{
    if (cbRecord < POWER_RECORD_MIN_BYTES)
        return;
    DWORD dwMessage = 0;
    DWORD dwFlags = 0;
    memcpy(&dwMessage, pRecord, sizeof(dwMessage));
    memcpy(&dwFlags, pRecord + RECORD_FLAGS_OFFSET, sizeof(dwFlags));
    if (dwMessage != PBT_TRANSITION)
        return;

    // The upper 16 bits must match whole: flags 0x12010004 give 0x12010000, a full resume, while
    // 0x10010000 is not one.
    DWORD dwState = dwFlags & POWER_STATE_MASK;
    if (dwState == POWER_STATE_SUSPEND)
        OnSuspend();
    else if (dwState == POWER_STATE_FULL_ON)
        OnFullResume();
}

void CPowerWatcher::WatchPowerRecords(HANDLE hQueue)
{
    BYTE record[POWER_RECEIVE_BYTES];
    while (!IsStopRequested()) {
        memset(record, 0, sizeof(record));
        DWORD cbRead = 0;
        DWORD dwFlags = 0;
        if (ReadMsgQueue(hQueue, record, sizeof(record), &cbRead, INFINITE, &dwFlags)) {
            HandlePowerRecord(record, cbRead);
        } else if (!IsStopRequested()) {
            Sleep(READ_RETRY_PAUSE_MS);
        }
    }
}

DWORD CPowerWatcher::Run()
{
    HANDLE hQueue = CreatePowerQueue();
    SharedWrite(&m_bPowerThreadStop, 0);
    // A failed setup raises the stop flag instead of returning, so the read loop is skipped and
    // the cleanup below still runs.
    if (hQueue == NULL)
        SharedWrite(&m_bPowerThreadStop, 1);
    HANDLE hNotify = RequestPowerNotifications(hQueue, POWER_NOTIFY_ALL);
    SharedWritePointer(&m_hPowerNotify, hNotify);
    if (hNotify == NULL)
        SharedWrite(&m_bPowerThreadStop, 1);

    // A close that came before the registration was stored finds nothing to
    // cancel; its stop flag is seen here instead.
    WatchPowerRecords(hQueue);

    CancelRegistration();
    if (hQueue != NULL)
        CloseMsgQueue(hQueue);
    return 0;
}

void CPowerWatcher::Release()
{
    // The flag goes first: the cancel wakes the read, and the loop must then find the stop request
    // rather than pause and read again.
    SharedWrite(&m_bPowerThreadStop, 1);
    CancelRegistration();
}

void CPowerWatcher::ReleaseWatcher(void* pWatcher)
{
    static_cast<CPowerWatcher*>(pWatcher)->Release();
}

BOOL CPowerWatcher::Stop(DWORD dwMaxWaitMs)
{
    if (m_hPowerThread == NULL)
        return TRUE;
    Release();
    // The release is repeated during the wait because Run clears the stop flag as it starts, which
    // can wipe out an early request.
    return WaitForThreadEnd(m_hPowerThread, dwMaxWaitMs, ReleaseWatcher, this);
}

void CPowerWatcher::Close()
{
    CloseHandleOnce(&m_hPowerThread);
}

DWORD WINAPI CheckPowerStateThread(LPVOID pParameter)
{
    return static_cast<CPowerWatcher*>(pParameter)->Run();
}
