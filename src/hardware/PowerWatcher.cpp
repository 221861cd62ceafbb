#include "PowerWatcher.h"

#include "../api/BarcodeScanner.h"

enum {
    READ_RETRY_PAUSE_MS = 100,  // after a failed read while not stopping
    RECORD_FLAGS_OFFSET = 4     // POWER_BROADCAST Flags, after Message
};

static BOOL IsStopRequested(CBarcodeScanner* pScanner)
{
    return SharedRead(&pScanner->m_bPowerThreadStop) != 0;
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
static void CancelRegistration(CBarcodeScanner* pScanner)
{
    HANDLE hNotify = SharedTakePointer(&pScanner->m_hPowerNotify);
    if (hNotify != NULL)
        StopPowerNotifications(hNotify);
}

static void OnSuspend(CBarcodeScanner* pScanner)
{
    // Only the flag changes: the engine's lines are left as they are.
    if (SharedRead(&pScanner->m_bAwake) == 1)
        SharedWrite(&pScanner->m_bAwake, 0);
}

static void OnFullResume(CBarcodeScanner* pScanner)
{
    if (SharedRead(&pScanner->m_bAwake) != 0)
        return;
    pScanner->m_module.SetEnginePower(TRUE);
    Sleep(POWER_RESUME_WAIT_MS);
    SharedWrite(&pScanner->m_bAwake, 1);
}

// Acts on one power record of cbRecord bytes.
static void HandlePowerRecord(CBarcodeScanner* pScanner, const BYTE* pRecord, DWORD cbRecord)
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
        OnSuspend(pScanner);
    else if (dwState == POWER_STATE_FULL_ON)
        OnFullResume(pScanner);
}

static void WatchPowerRecords(CBarcodeScanner* pScanner, HANDLE hQueue)
{
    BYTE record[POWER_RECEIVE_BYTES];
    while (!IsStopRequested(pScanner)) {
        memset(record, 0, sizeof(record));
        DWORD cbRead = 0;
        DWORD dwFlags = 0;
        if (ReadMsgQueue(hQueue, record, sizeof(record), &cbRead, INFINITE, &dwFlags)) {
            HandlePowerRecord(pScanner, record, cbRead);
        } else if (!IsStopRequested(pScanner)) {
            Sleep(READ_RETRY_PAUSE_MS);
        }
    }
}

DWORD WINAPI CheckPowerStateThread(LPVOID pParameter)
{
    CBarcodeScanner* pScanner = (CBarcodeScanner*)pParameter;

    HANDLE hQueue = CreatePowerQueue();
    SharedWrite(&pScanner->m_bPowerThreadStop, 0);
    if (hQueue == NULL)
        SharedWrite(&pScanner->m_bPowerThreadStop, 1);
    HANDLE hNotify = RequestPowerNotifications(hQueue, POWER_NOTIFY_ALL);
    SharedWritePointer(&pScanner->m_hPowerNotify, hNotify);
    if (hNotify == NULL)
        SharedWrite(&pScanner->m_bPowerThreadStop, 1);

    // A close that came before the registration was stored finds nothing to
    // cancel; its stop flag is seen here instead.
    WatchPowerRecords(pScanner, hQueue);

    CancelRegistration(pScanner);
    if (hQueue != NULL)
        CloseMsgQueue(hQueue);
    return 0;
}

void ReleasePowerWatcher(CBarcodeScanner* pScanner)
{
    SharedWrite(&pScanner->m_bPowerThreadStop, 1);
    CancelRegistration(pScanner);
}
