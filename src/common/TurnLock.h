// A lock that serves the threads waiting for it in the order they came.
// Neither a critical section nor a desktop mutex promises any order: a thread
// that leaves and enters again at once may overtake the waiters without end.
// Here a thread that finds the lock held joins the back of a queue (a node on
// its own stack) and blocks on an event; Leave hands the lock straight to the
// oldest waiter, so that nobody can slip in between. Not recursive: a thread
// that enters twice waits for itself for ever.
#ifndef OV_TURN_LOCK_H
#define OV_TURN_LOCK_H

#include "../platform/Platform.h"

enum {
    TURN_LOCK_IDLE_EVENTS = 4,  // wait events kept for reuse; a crowd beyond makes and closes its own
    TURN_LOCK_SLICE_MS = 10     // a waiter without an event looks at its turn this often
};

// Makes a new auto-reset event for a waiter; NULL when none can be made.
typedef HANDLE (*TurnEventMaker)();

class CTurnLock {
public:
    // pfnMakeEvent: where wait events come from; NULL for CreateEventW.
    explicit CTurnLock(TurnEventMaker pfnMakeEvent = NULL);
    ~CTurnLock();

    // Returns once the lock is the caller's; after every thread that was
    // waiting when it came.
    void Enter();
    // Hands the lock to the oldest waiter, or frees it when none waits.
    // Only the thread that holds the lock calls it.
    void Leave();
    // Threads queued behind the holder now (a test watches its waiters line up).
    LONG Waiters();

private:
    // One waiting thread: lives on its stack from queueing to its turn.
    struct Waiter {
        Waiter* pNext;           // the next younger waiter, NULL for the newest
        HANDLE hEvent;           // set once at its turn; NULL when none could be made
        volatile LONG bGranted;  // 1 once the lock is its own
    };

    // A wait event from the idle ones, or a new one. NULL when none can be
    // made: that waiter is still served in its turn, looking at it every
    // TURN_LOCK_SLICE_MS instead of being woken.
    HANDLE TakeEvent();
    // Keeps a waited-on event for reuse, or closes it when enough are kept.
    void GiveBackEvent(HANDLE hEvent);
    // Blocks until the node's turn; TRUE when its event may be used again.
    static BOOL WaitForTurn(Waiter& self);

    TurnEventMaker m_pfnMakeEvent;                 // where wait events come from, NULL: CreateEventW
    CRITICAL_SECTION m_csQueue;                    // guards every member below, held only briefly
    BOOL m_bHeld;                                  // a thread holds the lock
    Waiter* m_pOldest;                             // the next to be served, NULL when none waits
    Waiter* m_pNewest;                             // where a newcomer joins
    volatile LONG m_nWaiters;                      // waiters queued, also read outside the lock
    HANDLE m_idleEvents[TURN_LOCK_IDLE_EVENTS];    // events no waiter uses, non-signalled
    int m_nIdleEvents;                             // how many of m_idleEvents are there

    // Not copyable: waiters point into it.
    CTurnLock(const CTurnLock&);
    CTurnLock& operator=(const CTurnLock&);
};

#endif // OV_TURN_LOCK_H
