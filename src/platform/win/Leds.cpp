// Notification LEDs on desktop Windows: each switch is recorded in the device
// block, with the state of every LED, so that tests can watch the pulses.
#include "WinInternal.h"

static void RecordSwitch(OvDeviceBlock* pBlock, const NLED_SETTINGS_INFO& info)
{
    OvLedSwitch& entry = pBlock->ledLog[(DWORD)pBlock->nLedSwitches % LED_LOG_SWITCHES];
    entry.dwLed = info.LedNum;
    entry.dwOffOnBlink = (DWORD)info.OffOnBlink;
    entry.dwTotalCycleTime = (DWORD)info.TotalCycleTime;
    entry.dwTick = GetTickCount();
    ++pBlock->nLedSwitches;
    if (info.LedNum < LED_COUNT)
        pBlock->ledState[info.LedNum] = (DWORD)info.OffOnBlink;
}

BOOL NLedSetDevice(UINT nDeviceId, void* pInput)
{
    if (nDeviceId != NLED_SETTINGS_INFO_ID || pInput == NULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    NLED_SETTINGS_INFO info;
    memcpy(&info, pInput, sizeof(info));
    const OvDeviceBlockView* pView = GetDeviceBlock();
    if (pView != NULL) {
        CBlockLock lock(pView);
        RecordSwitch(pView->pBlock, info);
    }
    return TRUE;
}
