// GetTickCount on desktop Windows, where a test can choose its start: the
// count wraps at 2^32 ms as on the terminal, and OVSCANNER_TICK_START (a
// number of milliseconds below 2^32, read at the first call) puts the wrap
// where the test wants it, inside a wait for instance. Without it the
// system's count goes through unchanged.
#include "WinInternal.h"

static CStandInLock s_tickLock;   // guards the reading of the start
static BOOL s_bStartRead = FALSE; // TRUE once OVSCANNER_TICK_START was read
static DWORD s_dwOffset = 0;      // added to the system's count, ms modulo 2^32

// What to add to dwNow so that it reads as OVSCANNER_TICK_START, or 0.
static DWORD ReadOffset(DWORD dwNow)
{
    char szStart[16];
    DWORD cch = GetEnvironmentVariableA("OVSCANNER_TICK_START", szStart, sizeof szStart);
    if (cch == 0 || cch >= sizeof szStart)
        return 0;
    char* pEnd = NULL;
    unsigned long ulStart = strtoul(szStart, &pEnd, 10);
    if (pEnd == szStart || *pEnd != '\0')
        return 0;
    return (DWORD)ulStart - dwNow;
}

DWORD OvGetTickCount()
{
    DWORD dwNow = GetTickCount();
    CLockHolder holder(s_tickLock);
    if (!s_bStartRead) {
        s_dwOffset = ReadOffset(dwNow);
        s_bStartRead = TRUE;
    }
    return dwNow + s_dwOffset;
}
