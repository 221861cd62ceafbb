#include "LedPulse.h"

enum {
    NO_PULSE = 0  // an off time of 0: nothing scheduled
};

// A time has come when the signed distance from it is not negative: true
// across the wrap as long as the two are less than 2^31 ms apart.
static BOOL IsDue(DWORD dwNow, DWORD dwOffTick)
{
    return (LONG)(dwNow - dwOffTick) >= 0;
}

CLedPulse::CLedPulse()
    : m_dwOffTick(NO_PULSE)
{
}

void CLedPulse::Start(DWORD dwNow, DWORD dwLengthMs)
{
    DWORD dwOffTick = dwNow + dwLengthMs;
    if (dwOffTick == NO_PULSE)
        dwOffTick = 1;  // one millisecond late rather than never
    SharedWrite(&m_dwOffTick, (LONG)dwOffTick);
}

BOOL CLedPulse::EndIfDue(DWORD dwNow)
{
    DWORD dwOffTick = (DWORD)SharedRead(&m_dwOffTick);
    if (dwOffTick == NO_PULSE || !IsDue(dwNow, dwOffTick))
        return FALSE;
    SharedWrite(&m_dwOffTick, NO_PULSE);
    return TRUE;
}

BOOL CLedPulse::EndIfScheduled()
{
    if (SharedRead(&m_dwOffTick) == NO_PULSE)
        return FALSE;
    SharedWrite(&m_dwOffTick, NO_PULSE);
    return TRUE;
}

DWORD CLedPulse::TimeLeft(DWORD dwNow)
{
    DWORD dwOffTick = (DWORD)SharedRead(&m_dwOffTick);
    if (dwOffTick == NO_PULSE)
        return INFINITE;
    return IsDue(dwNow, dwOffTick) ? 0 : dwOffTick - dwNow;
}
