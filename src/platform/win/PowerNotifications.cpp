// The power manager on desktop Windows: queues register for power records,
// and a test gives records through the device block (DeviceBlock.h). A read
// of a registered queue that is waiting takes the record and hands it to
// every registered queue, so no thread of its own is needed.
#include "WinInternal.h"

enum {
    REGISTRATION_SLOTS = 16
};

struct Registration {
    HANDLE hRegistration;  // the handle given out: an event of the system, so that its value is unique; NULL when free
    MsgQueue* pQueue;      // the queue it feeds, holding one reference
};

// Guarded by PowerLock.
static Registration s_registrations[REGISTRATION_SLOTS];

static int CountRegistrationsLocked()
{
    int n = 0;
    for (int i = 0; i < REGISTRATION_SLOTS; ++i) {
        if (s_registrations[i].hRegistration != NULL)
            ++n;
    }
    return n;
}

// Shows the number of registrations in the device block, so that a poster
// knows whether anyone will take its record.
static void PublishRegistrations(int nRegistrations)
{
    const OvDeviceBlockView* pView = GetDeviceBlock();
    if (pView == NULL)
        return;
    CBlockLock lock(pView);
    pView->pBlock->nPowerRegistrations = nRegistrations;
}

static BOOL IsPowerUnavailable()
{
    const OvDeviceBlockView* pView = GetDeviceBlock();
    if (pView == NULL)
        return TRUE;
    CBlockLock lock(pView);
    return pView->pBlock->bPowerUnavailable != 0;
}

HANDLE RequestPowerNotifications(HANDLE hQueue, DWORD)
{
    if (IsPowerUnavailable()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return NULL;
    }
    HANDLE hRegistration = CreateEventW(NULL, TRUE, FALSE, NULL);
    if (hRegistration == NULL)
        return NULL;

    DWORD dwError = ERROR_SUCCESS;
    int nRegistrations = 0;
    {
        CLockHolder holder(PowerLock());
        int nSlot = -1;
        for (int i = 0; i < REGISTRATION_SLOTS && nSlot < 0; ++i) {
            if (s_registrations[i].hRegistration == NULL)
                nSlot = i;
        }
        MsgQueue* pQueue = nSlot >= 0 ? AcquireQueueLocked(hQueue) : NULL;
        if (nSlot < 0) {
            dwError = ERROR_TOO_MANY_OPEN_FILES;
        } else if (pQueue == NULL) {
            dwError = ERROR_INVALID_HANDLE;
        } else {
            s_registrations[nSlot].hRegistration = hRegistration;
            s_registrations[nSlot].pQueue = pQueue;
        }
        nRegistrations = CountRegistrationsLocked();
    }
    if (dwError != ERROR_SUCCESS) {
        CloseHandle(hRegistration);
        SetLastError(dwError);
        return NULL;
    }
    PublishRegistrations(nRegistrations);
    return hRegistration;
}

DWORD StopPowerNotifications(HANDLE hRegistration)
{
    MsgQueue* pQueue = NULL;
    int nRegistrations = 0;
    {
        CLockHolder holder(PowerLock());
        for (int i = 0; i < REGISTRATION_SLOTS && pQueue == NULL; ++i) {
            if (hRegistration != NULL && s_registrations[i].hRegistration == hRegistration) {
                pQueue = s_registrations[i].pQueue;
                s_registrations[i].hRegistration = NULL;
                s_registrations[i].pQueue = NULL;
            }
        }
        if (pQueue != NULL)
            MarkWriterGoneLocked(pQueue);
        nRegistrations = CountRegistrationsLocked();
    }
    if (pQueue == NULL)
        return ERROR_INVALID_HANDLE;
    ReleaseQueue(pQueue);
    CloseHandle(hRegistration);
    PublishRegistrations(nRegistrations);
    return ERROR_SUCCESS;
}

HANDLE GetPowerPostedEvent()
{
    const OvDeviceBlockView* pView = GetDeviceBlock();
    return pView != NULL ? pView->hPosted : NULL;
}

// Hands one record to every registered queue; how many took it.
static int Broadcast(const BYTE* pRecord, DWORD cbRecord)
{
    CLockHolder holder(PowerLock());
    int nDelivered = 0;
    for (int i = 0; i < REGISTRATION_SLOTS; ++i) {
        if (s_registrations[i].hRegistration != NULL &&
            DeliverToQueueLocked(s_registrations[i].pQueue, pRecord, cbRecord))
            ++nDelivered;
    }
    return nDelivered;
}

void TakePostedPowerRecord()
{
    const OvDeviceBlockView* pView = GetDeviceBlock();
    if (pView == NULL)
        return;
    BYTE record[POWER_RECORD_MAX_BYTES];
    DWORD cbRecord;
    {
        CBlockLock lock(pView);
        cbRecord = (DWORD)pView->pBlock->cbPowerRecord;
        if (cbRecord > POWER_RECORD_MAX_BYTES)
            cbRecord = POWER_RECORD_MAX_BYTES;
        memcpy(record, pView->pBlock->powerRecord, cbRecord);
        pView->pBlock->cbPowerRecord = 0;
    }
    if (cbRecord == 0)
        return;  // taken already by another reader
    int nDelivered = Broadcast(record, cbRecord);
    {
        CBlockLock lock(pView);
        pView->pBlock->nPowerDelivered = nDelivered;
    }
    SetEvent(pView->hTaken);
}
