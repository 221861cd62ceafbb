// Message queues for power records, in this process. A queue is read by the
// power-state watcher; records reach it from the power manager of
// PowerNotifications.cpp, which takes them from the device block while a read
// waits.
#include "WinInternal.h"

enum {
    QUEUE_SLOTS = 16,
    QUEUE_MAX_MESSAGES = 256,       // also what dwMaxMessages 0 (no limit) gets
    QUEUE_MAX_MESSAGE_BYTES = 4096
};

struct MsgQueue {
    HANDLE hQueue;          // the handle given out: an auto-reset event of the system, set when a
                            // record arrives or the queue ends, so that its value is unique
    LONG nRefs;             // the open handle, each registration and each read in progress
    BOOL bClosed;           // CloseMsgQueue was called
    BOOL bWriterGone;       // its registration was stopped
    DWORD dwMaxMessages;    // records it holds at most
    DWORD cbMaxMessage;     // bytes of its largest record
    DWORD nHeld;            // records held
    DWORD nFirst;           // slot of the oldest record held
    DWORD* pcbHeld;         // bytes of the record in each slot
    BYTE* pData;            // dwMaxMessages slots of cbMaxMessage bytes
};

static CStandInLock s_lock;               // guards the table and every queue
static MsgQueue* s_queues[QUEUE_SLOTS];   // open queues; NULL for a free slot

CStandInLock& PowerLock()
{
    return s_lock;
}

static int FindLocked(HANDLE hQueue)
{
    for (int i = 0; i < QUEUE_SLOTS; ++i) {
        if (hQueue != NULL && s_queues[i] != NULL && s_queues[i]->hQueue == hQueue)
            return i;
    }
    return -1;
}

MsgQueue* AcquireQueueLocked(HANDLE hQueue)
{
    int nSlot = FindLocked(hQueue);
    if (nSlot < 0)
        return NULL;
    ++s_queues[nSlot]->nRefs;
    return s_queues[nSlot];
}

static void FreeQueue(MsgQueue* pQueue)
{
    if (pQueue->hQueue != NULL)
        CloseHandle(pQueue->hQueue);
    free(pQueue->pcbHeld);
    free(pQueue->pData);
    free(pQueue);
}

void ReleaseQueue(MsgQueue* pQueue)
{
    BOOL bLast;
    {
        CLockHolder holder(s_lock);
        bLast = --pQueue->nRefs == 0;
    }
    if (bLast)
        FreeQueue(pQueue);
}

BOOL DeliverToQueueLocked(MsgQueue* pQueue, const BYTE* pRecord, DWORD cbRecord)
{
    if (pQueue->bClosed || cbRecord > pQueue->cbMaxMessage || pQueue->nHeld >= pQueue->dwMaxMessages)
        return FALSE;
    DWORD nSlot = (pQueue->nFirst + pQueue->nHeld) % pQueue->dwMaxMessages;
    memcpy(pQueue->pData + nSlot * pQueue->cbMaxMessage, pRecord, cbRecord);
    pQueue->pcbHeld[nSlot] = cbRecord;
    ++pQueue->nHeld;
    SetEvent(pQueue->hQueue);
    return TRUE;
}

void MarkWriterGoneLocked(MsgQueue* pQueue)
{
    pQueue->bWriterGone = TRUE;
    SetEvent(pQueue->hQueue);
}

// ---------------------------------------------------------------- creation

static BOOL AreOptionsUsable(LPCWSTR pszName, const MSGQUEUEOPTIONS* pOptions)
{
    return pszName == NULL && pOptions != NULL && pOptions->dwSize >= sizeof(MSGQUEUEOPTIONS) &&
           pOptions->bReadAccess && pOptions->cbMaxMessage > 0 &&
           pOptions->cbMaxMessage <= QUEUE_MAX_MESSAGE_BYTES && pOptions->dwMaxMessages <= QUEUE_MAX_MESSAGES;
}

// Only unnamed queues for reading, which is what power records need.
HANDLE CreateMsgQueue(LPCWSTR pszName, MSGQUEUEOPTIONS* pOptions)
{
    if (!AreOptionsUsable(pszName, pOptions)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    MsgQueue* pQueue = (MsgQueue*)calloc(1, sizeof(MsgQueue));
    if (pQueue == NULL) {
        SetLastError(ERROR_OUTOFMEMORY);
        return NULL;
    }
    pQueue->nRefs = 1;
    pQueue->dwMaxMessages = pOptions->dwMaxMessages != 0 ? pOptions->dwMaxMessages : (DWORD)QUEUE_MAX_MESSAGES;
    pQueue->cbMaxMessage = pOptions->cbMaxMessage;
    pQueue->pcbHeld = (DWORD*)calloc(pQueue->dwMaxMessages, sizeof(DWORD));
    pQueue->pData = (BYTE*)calloc(pQueue->dwMaxMessages, pQueue->cbMaxMessage);
    pQueue->hQueue = CreateEventW(NULL, FALSE, FALSE, NULL);
    if (pQueue->pcbHeld == NULL || pQueue->pData == NULL || pQueue->hQueue == NULL) {
        FreeQueue(pQueue);
        SetLastError(ERROR_OUTOFMEMORY);
        return NULL;
    }

    CLockHolder holder(s_lock);
    int nSlot = -1;
    for (int i = 0; i < QUEUE_SLOTS && nSlot < 0; ++i) {
        if (s_queues[i] == NULL)
            nSlot = i;
    }
    if (nSlot < 0) {
        FreeQueue(pQueue);
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return NULL;
    }
    s_queues[nSlot] = pQueue;
    return pQueue->hQueue;
}

BOOL CloseMsgQueue(HANDLE hQueue)
{
    MsgQueue* pQueue;
    {
        CLockHolder holder(s_lock);
        int nSlot = FindLocked(hQueue);
        if (nSlot < 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        pQueue = s_queues[nSlot];
        s_queues[nSlot] = NULL;
        pQueue->bClosed = TRUE;
        SetEvent(pQueue->hQueue);
    }
    ReleaseQueue(pQueue);
    return TRUE;
}

// ---------------------------------------------------------------- reading

// The oldest record into the caller's buffer, or why there is none. FALSE in
// *pbDone when the caller must wait.
static BOOL TakeRecordLocked(MsgQueue* pQueue, LPVOID pBuffer, DWORD cbBuffer, LPDWORD pcbRead, BOOL* pbDone)
{
    *pbDone = TRUE;
    if (pQueue->nHeld > 0) {
        DWORD nSlot = pQueue->nFirst;
        DWORD cbRecord = pQueue->pcbHeld[nSlot];
        pQueue->nFirst = (pQueue->nFirst + 1) % pQueue->dwMaxMessages;
        --pQueue->nHeld;
        if (cbRecord > cbBuffer || pBuffer == NULL) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);  // the record is dropped
            return FALSE;
        }
        memcpy(pBuffer, pQueue->pData + nSlot * pQueue->cbMaxMessage, cbRecord);
        if (pcbRead != NULL)
            *pcbRead = cbRecord;
        return TRUE;
    }
    if (pQueue->bClosed || pQueue->bWriterGone) {
        SetLastError(ERROR_PIPE_NOT_CONNECTED);
        return FALSE;
    }
    *pbDone = FALSE;
    return FALSE;
}

// Milliseconds left of dwTimeout since dwStart; INFINITE stays INFINITE.
static DWORD TimeLeft(DWORD dwStart, DWORD dwTimeout)
{
    if (dwTimeout == INFINITE)
        return INFINITE;
    DWORD dwElapsed = OvGetTickCount() - dwStart;
    return dwElapsed >= dwTimeout ? 0 : dwTimeout - dwElapsed;
}

// Waits for a record of this queue, taking posted power records meanwhile.
// FALSE when the time is up or the wait failed.
static BOOL WaitForRecord(MsgQueue* pQueue, DWORD dwTimeLeft)
{
    HANDLE handles[2] = { pQueue->hQueue, GetPowerPostedEvent() };
    DWORD nHandles = handles[1] != NULL ? 2 : 1;
    DWORD dwWoken = WaitForMultipleObjects(nHandles, handles, FALSE, dwTimeLeft);
    if (dwWoken == WAIT_OBJECT_0 + 1)
        TakePostedPowerRecord();
    if (dwWoken == WAIT_TIMEOUT)
        SetLastError(ERROR_TIMEOUT);
    return dwWoken == WAIT_OBJECT_0 || dwWoken == WAIT_OBJECT_0 + 1;
}

BOOL ReadMsgQueue(HANDLE hQueue, LPVOID pBuffer, DWORD cbBuffer, LPDWORD pcbRead, DWORD dwTimeout,
                  DWORD* pdwFlags)
{
    if (pcbRead != NULL)
        *pcbRead = 0;
    if (pdwFlags != NULL)
        *pdwFlags = 0;
    MsgQueue* pQueue;
    {
        CLockHolder holder(s_lock);
        pQueue = AcquireQueueLocked(hQueue);
    }
    if (pQueue == NULL) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }

    DWORD dwStart = OvGetTickCount();
    BOOL bRead = FALSE;
    for (;;) {
        BOOL bDone;
        {
            CLockHolder holder(s_lock);
            bRead = TakeRecordLocked(pQueue, pBuffer, cbBuffer, pcbRead, &bDone);
        }
        if (bDone)
            break;
        DWORD dwTimeLeft = TimeLeft(dwStart, dwTimeout);
        if (dwTimeLeft == 0) {
            SetLastError(ERROR_TIMEOUT);
            break;
        }
        if (!WaitForRecord(pQueue, dwTimeLeft))
            break;
    }
    DWORD dwError = GetLastError();
    ReleaseQueue(pQueue);
    SetLastError(dwError);
    return bRead;
}
