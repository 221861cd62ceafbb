#include "TurnLock.h"

CTurnLock::CTurnLock(TurnEventMaker pfnMakeEvent)
    : m_pfnMakeEvent(pfnMakeEvent),
      m_bHeld(FALSE),
      m_pOldest(NULL),
      m_pNewest(NULL),
      m_nWaiters(0),
      m_nIdleEvents(0)
{
    InitializeCriticalSection(&m_csQueue);
    memset(m_idleEvents, 0, sizeof(m_idleEvents));
}

CTurnLock::~CTurnLock()
{
    for (int i = 0; i < m_nIdleEvents; ++i)
        CloseHandle(m_idleEvents[i]);
    DeleteCriticalSection(&m_csQueue);
}

// Under m_csQueue.
HANDLE CTurnLock::TakeEvent()
{
    if (m_nIdleEvents > 0)
        return m_idleEvents[--m_nIdleEvents];
    if (m_pfnMakeEvent != NULL)
        return m_pfnMakeEvent();
    return CreateEventW(NULL, FALSE, FALSE, NULL);
}

// Under m_csQueue. The event has been waited on once for each time it was
// set, so it goes back non-signalled.
void CTurnLock::GiveBackEvent(HANDLE hEvent)
{
    if (hEvent == NULL)
        return;
    if (m_nIdleEvents < TURN_LOCK_IDLE_EVENTS)
        m_idleEvents[m_nIdleEvents++] = hEvent;
    else
        CloseHandle(hEvent);
}

void CTurnLock::Enter()
{
    EnterCriticalSection(&m_csQueue);
    if (!m_bHeld) {
        // Leave hands the lock on while anyone waits, so a free lock has no queue.
        m_bHeld = TRUE;
        LeaveCriticalSection(&m_csQueue);
        return;
    }
    Waiter self;
    self.pNext = NULL;
    self.hEvent = TakeEvent();
    self.bGranted = 0;
    if (m_pNewest != NULL)
        m_pNewest->pNext = &self;
    else
        m_pOldest = &self;
    m_pNewest = &self;
    InterlockedIncrement(&m_nWaiters);
    LeaveCriticalSection(&m_csQueue);

    BOOL bEventClean = WaitForTurn(self);

    // Under the lock of the queue, so that Leave has finished with the event.
    EnterCriticalSection(&m_csQueue);
    if (bEventClean)
        GiveBackEvent(self.hEvent);
    else if (self.hEvent != NULL)
        CloseHandle(self.hEvent);  // a failed wait leaves it in a state nobody knows
    LeaveCriticalSection(&m_csQueue);
}

// The event is waited on exactly once, whether or not the turn came before
// the wait began, so that it is never handed back still set. Without a usable
// event the waiter sleeps in short slices until its turn: still served in
// order, only woken later. TRUE when the event may be used again.
BOOL CTurnLock::WaitForTurn(Waiter& self)
{
    if (self.hEvent != NULL && WaitForSingleObject(self.hEvent, INFINITE) == WAIT_OBJECT_0)
        return TRUE;
    while (SharedRead(&self.bGranted) == 0)
        Sleep(TURN_LOCK_SLICE_MS);
    return FALSE;
}

void CTurnLock::Leave()
{
    EnterCriticalSection(&m_csQueue);
    Waiter* pNext = m_pOldest;
    if (pNext == NULL) {
        m_bHeld = FALSE;
        LeaveCriticalSection(&m_csQueue);
        return;
    }
    m_pOldest = pNext->pNext;
    if (m_pOldest == NULL)
        m_pNewest = NULL;
    InterlockedDecrement(&m_nWaiters);
    // The lock stays held: it passes to pNext. Its event is read before the
    // grant, since a waiter without one may return, and take its node away,
    // as soon as it sees the grant; one with an event gives it back only
    // under m_csQueue, after this has set it.
    HANDLE hEvent = pNext->hEvent;
    SharedWrite(&pNext->bGranted, 1);
    if (hEvent != NULL)
        EventModify(hEvent, EVENT_SET);
    LeaveCriticalSection(&m_csQueue);
}

LONG CTurnLock::Waiters()
{
    return SharedRead(&m_nWaiters);
}
