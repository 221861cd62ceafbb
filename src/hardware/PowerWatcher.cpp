#include "PowerWatcher.h"

#include "IPowerListener.h"

enum {
    READ_RETRY_PAUSE_MS = 100,  // after a failed read while not stopping
    RECORD_FLAGS_OFFSET = 4     // POWER_BROADCAST Flags, after Message
};

static BOOL IsStopRequested(IPowerListener* pListener)
{
    return SharedRead(&pListener->PowerStopFlag()) != 0;
}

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

// Cancels the registration unless someone else has already taken it out.
static void CancelRegistration(IPowerListener* pListener)
{
    HANDLE hNotify = SharedTakePointer(&pListener->PowerNotifySlot());
    if (hNotify != NULL)
        StopPowerNotifications(hNotify);
}

static void OnSuspend(IPowerListener* pListener)
{
    // Only the flag changes: the engine's lines are left as they are.
    if (SharedRead(&pListener->AwakeFlag()) == 1)
        SharedWrite(&pListener->AwakeFlag(), 0);
}

static void OnFullResume(IPowerListener* pListener)
{
    if (SharedRead(&pListener->AwakeFlag()) != 0)
        return;
    pListener->PowerEngineOn();
    Sleep(POWER_RESUME_WAIT_MS);
    SharedWrite(&pListener->AwakeFlag(), 1);
}

// Acts on one power record of cbRecord bytes.
static void HandlePowerRecord(IPowerListener* pListener, const BYTE* pRecord, DWORD cbRecord)
{
    if (cbRecord < POWER_RECORD_MIN_BYTES)
        return;
    DWORD dwMessage = 0;
    DWORD dwFlags = 0;
    memcpy(&dwMessage, pRecord, sizeof(dwMessage));
    memcpy(&dwFlags, pRecord + RECORD_FLAGS_OFFSET, sizeof(dwFlags));
    if (dwMessage != PBT_TRANSITION)
        return;

    DWORD dwState = dwFlags & POWER_STATE_MASK;
    if (dwState == POWER_STATE_SUSPEND)
        OnSuspend(pListener);
    else if (dwState == POWER_STATE_FULL_ON)
        OnFullResume(pListener);
}

static void WatchPowerRecords(IPowerListener* pListener, HANDLE hQueue)
{
    BYTE record[POWER_RECEIVE_BYTES];
    while (!IsStopRequested(pListener)) {
        memset(record, 0, sizeof(record));
        DWORD cbRead = 0;
        DWORD dwFlags = 0;
        if (ReadMsgQueue(hQueue, record, sizeof(record), &cbRead, INFINITE, &dwFlags)) {
            HandlePowerRecord(pListener, record, cbRead);
        } else if (!IsStopRequested(pListener)) {
            Sleep(READ_RETRY_PAUSE_MS);
        }
    }
}

DWORD WINAPI CheckPowerStateThread(LPVOID pParameter)
{
    IPowerListener* pListener = static_cast<IPowerListener*>(pParameter);

    HANDLE hQueue = CreatePowerQueue();
    SharedWrite(&pListener->PowerStopFlag(), 0);
    if (hQueue == NULL)
        SharedWrite(&pListener->PowerStopFlag(), 1);
    HANDLE hNotify = RequestPowerNotifications(hQueue, POWER_NOTIFY_ALL);
    SharedWritePointer(&pListener->PowerNotifySlot(), hNotify);
    if (hNotify == NULL)
        SharedWrite(&pListener->PowerStopFlag(), 1);

    // A close that came before the registration was stored finds nothing to
    // cancel; its stop flag is seen here instead.
    WatchPowerRecords(pListener, hQueue);

    CancelRegistration(pListener);
    if (hQueue != NULL)
        CloseMsgQueue(hQueue);
    return 0;
}

void ReleasePowerWatcher(IPowerListener* pListener)
{
    SharedWrite(&pListener->PowerStopFlag(), 1);
    CancelRegistration(pListener);
}
