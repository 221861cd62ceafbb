/*
 * Waits for a thread in slices, repeating its release between them, and closes handles at most
 * once.
 */
#include "ThreadEnd.h"

BOOL WaitForThreadEnd(HANDLE hThread, DWORD dwTotalMs, ThreadRelease pfnRelease, void* pContext)
{
    for (DWORD dwWaited = 0; dwWaited < dwTotalMs; dwWaited += THREAD_END_SLICE_MS) {
        if (WaitForSingleObject(hThread, THREAD_END_SLICE_MS) == WAIT_OBJECT_0)
            return TRUE;
        pfnRelease(pContext);
    }
    // Catches an end that followed the last release; with dwTotalMs 0 it is the only look.
    return WaitForSingleObject(hThread, 0) == WAIT_OBJECT_0;
}

void CloseHandleOnce(HANDLE* phObject)
{
    if (*phObject != NULL) {
        CloseHandle(*phObject);
        *phObject = NULL;
    }
}
