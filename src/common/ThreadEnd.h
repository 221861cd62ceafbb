// Waiting for a thread of the scanner to end at close. A thread may be
// blocked in a wait that its stop request came too early for (the request
// was made before the thread entered it), so the request is made again every
// slice rather than once.
#ifndef OV_THREAD_END_H
#define OV_THREAD_END_H

#include "../platform/Platform.h"

enum {
    THREAD_END_SLICE_MS = 50  // a thread's waits are released again at this interval
};

// Asks a thread to end again: sets its events, cancels its registrations.
typedef void (*ThreadRelease)(void* pContext);

// Waits up to dwTotalMs for hThread to end, calling pfnRelease(pContext)
// after every slice it is still running. TRUE when it ended.
BOOL WaitForThreadEnd(HANDLE hThread, DWORD dwTotalMs, ThreadRelease pfnRelease, void* pContext);

// Closes a handle and clears it; a NULL handle is skipped.
void CloseHandleOnce(HANDLE* phObject);

#endif // OV_THREAD_END_H
