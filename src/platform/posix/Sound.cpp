// Sounds: nothing is played; the host reads the path and flags from the event log.
#include "PlatformInternal.h"

#include "ovplatform.h"

using namespace ovplatform;

BOOL PlaySoundW(LPCWSTR pszSound, HMODULE, DWORD dwFlags)
{
    LogEvent(OVPLATFORM_EVENT_SOUND, dwFlags, 0, 0, 0, pszSound);
    return TRUE;
}
