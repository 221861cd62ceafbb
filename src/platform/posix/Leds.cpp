// Notification LEDs: each switch goes to the event log for the host.
#include "PlatformInternal.h"

#include "ovplatform.h"

using namespace ovplatform;

BOOL NLedSetDevice(UINT nDeviceId, void* pInput)
{
    if (nDeviceId != NLED_SETTINGS_INFO_ID || pInput == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    NLED_SETTINGS_INFO info;
    memcpy(&info, pInput, sizeof info);
    LogEvent(OVPLATFORM_EVENT_LED, info.LedNum, static_cast<uint32_t>(info.OffOnBlink),
             static_cast<uint32_t>(info.TotalCycleTime), 0);
    return TRUE;
}
