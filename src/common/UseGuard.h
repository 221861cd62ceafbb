// Lets threads use a resource (the port, the board, the application's
// outputs) only until it is closed: a use that begins after Close has begun is
// refused, and Close waits, for a bounded time, for the uses in progress, so
// that once it succeeds the resource may be released under any thread.
#ifndef OV_USE_GUARD_H
#define OV_USE_GUARD_H

#include "../platform/Platform.h"

enum {
    USE_GUARD_SLICE_MS = 10  // Close looks again at the uses in progress this often
};

class CUseGuard {
public:
    CUseGuard();

    // TRUE: the resource may be used until Leave. FALSE once Close has begun.
    BOOL Enter();
    void Leave();
    // Refuses every later use and waits up to dwMaxWaitMs for those in
    // progress; TRUE when none is left. Safe to repeat.
    BOOL Close(DWORD dwMaxWaitMs);

private:
    volatile LONG m_nUsers;   // uses in progress (and refused ones backing out)
    volatile LONG m_bClosed;  // 1 once Close has begun
};

#endif // OV_USE_GUARD_H
