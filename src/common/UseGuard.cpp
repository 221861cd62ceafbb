#include "UseGuard.h"

CUseGuard::CUseGuard()
    : m_nUsers(0),
      m_bClosed(0)
{
}

// The count goes up before the flag is read, and Close sets the flag before
// it reads the count: a use either sees the flag or is counted by Close.
BOOL CUseGuard::Enter()
{
    InterlockedIncrement(&m_nUsers);
    if (SharedRead(&m_bClosed) != 0) {
        InterlockedDecrement(&m_nUsers);
        return FALSE;
    }
    return TRUE;
}

void CUseGuard::Leave()
{
    InterlockedDecrement(&m_nUsers);
}

BOOL CUseGuard::Close(DWORD dwMaxWaitMs)
{
    SharedWrite(&m_bClosed, 1);
    for (DWORD dwWaited = 0; dwWaited < dwMaxWaitMs; dwWaited += USE_GUARD_SLICE_MS) {
        if (SharedRead(&m_nUsers) == 0)
            return TRUE;
        Sleep(USE_GUARD_SLICE_MS);
    }
    return SharedRead(&m_nUsers) == 0;
}
