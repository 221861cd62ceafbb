// EventModify, the terminal's one call for setting, resetting and pulsing events.
#include "WinInternal.h"

BOOL EventModify(HANDLE hEvent, DWORD dwFunction)
{
    switch (dwFunction) {
    case EVENT_SET:
        return SetEvent(hEvent);
    case EVENT_RESET:
        return ResetEvent(hEvent);
    case EVENT_PULSE:
        return PulseEvent(hEvent);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
}
