#include "ReadFeedback.h"

#include "IDeliveryOwner.h"
#include "../common/CoreSizes.h"

enum {
    LED_OFF = 0,
    LED_ON = 1
};

// The application may change the path while it plays, so playback takes a
// copy. An empty path is passed on all the same.
static void PlayWave(IDeliveryOwner* pOwner, int nKind)
{
    WCHAR szPath[PATH_UNITS];
    pOwner->CopyWavePath(nKind, szPath, PATH_UNITS);
    if (!pOwner->BeginOutput())
        return;
    PlaySoundW(szPath, NULL, SND_ASYNC | SND_FILENAME);
    pOwner->EndOutput();
}

void PlaySuccessSound(IDeliveryOwner* pOwner)
{
    PlayWave(pOwner, OVSCANNER_SOUND_GOODREAD);
}

void PlayFailSound(IDeliveryOwner* pOwner)
{
    PlayWave(pOwner, OVSCANNER_SOUND_NOREAD);
}

void SetNotificationLed(IDeliveryOwner*, int nLed, int nOffOnBlink, int nOnTime, int nOffTime)
{
    NLED_SETTINGS_INFO info;
    memset(&info, 0, sizeof(info));
    info.LedNum = (UINT)nLed;
    info.OffOnBlink = nOffOnBlink;
    info.TotalCycleTime = LED_TOTAL_CYCLE_US;
    info.OnTime = nOnTime;
    info.OffTime = nOffTime;
    info.MetaCycleOn = 0;
    info.MetaCycleOff = 0;
    NLedSetDevice(NLED_SETTINGS_INFO_ID, &info);
}

// Switches an LED on for dwPulseMs on the caller's thread, so that it lights
// in the order the caller asks; the feedback thread switches it off. A pulse
// asked for while the LED is lit is dropped.
// Once the scanner is closing no LED is lit: the feedback thread may have
// switched off the last one already.
static void StartPulse(IDeliveryOwner* pOwner, int nLed, DWORD dwPulseMs)
{
    if (!pOwner->BeginOutput())
        return;
    if (InterlockedCompareExchange(&pOwner->LedBusyFlag(nLed), 1, 0) == 0) {
        // The pulse counts from when the LED is lit, however long that took.
        SetNotificationLed(pOwner, nLed, LED_ON, 0, 0);
        pOwner->LedPulse(nLed).Start(GetTickCount(), dwPulseMs);
        if (pOwner->FeedbackEvent() != NULL)
            EventModify(pOwner->FeedbackEvent(), EVENT_SET);
    }
    pOwner->EndOutput();
}

void StartLedPulse(IDeliveryOwner* pOwner)
{
    StartPulse(pOwner, LED_READ, LED_READ_PULSE_MS);
}

void StartLed3Pulse(IDeliveryOwner* pOwner)
{
    StartPulse(pOwner, LED_EXTRA, LED_EXTRA_PULSE_MS);
}

// Switches the LED off and frees it for the next pulse; the busy flag goes
// last, so that a new pulse never has its off time cleared under it.
static void SwitchOff(IDeliveryOwner* pOwner, int nLed)
{
    SetNotificationLed(pOwner, nLed, LED_OFF, 0, 0);
    SharedWrite(&pOwner->LedBusyFlag(nLed), 0);
}

static void EndPulseIfDue(IDeliveryOwner* pOwner, int nLed, DWORD dwNow)
{
    if (pOwner->LedPulse(nLed).EndIfDue(dwNow))
        SwitchOff(pOwner, nLed);
}

static void EndPulseIfLit(IDeliveryOwner* pOwner, int nLed)
{
    if (pOwner->LedPulse(nLed).EndIfScheduled())
        SwitchOff(pOwner, nLed);
}

// How long the feedback thread may sleep: up to the nearest off time, or
// until it is woken when no pulse is scheduled.
static DWORD TimeToNextOff(IDeliveryOwner* pOwner, DWORD dwNow)
{
    DWORD dwRead = pOwner->LedPulse(LED_READ).TimeLeft(dwNow);
    DWORD dwExtra = pOwner->LedPulse(LED_EXTRA).TimeLeft(dwNow);
    return dwRead < dwExtra ? dwRead : dwExtra;
}

DWORD WINAPI FeedbackThread(LPVOID pParameter)
{
    IDeliveryOwner* pOwner = static_cast<IDeliveryOwner*>(pParameter);
    // Without its event nothing could wake the thread to end it.
    if (pOwner->FeedbackEvent() == NULL)
        return 0;

    while (!pOwner->IsStopping()) {
        DWORD dwNow = GetTickCount();
        EndPulseIfDue(pOwner, LED_READ, dwNow);
        EndPulseIfDue(pOwner, LED_EXTRA, dwNow);
        DWORD dwWait = TimeToNextOff(pOwner, GetTickCount());
        if (WaitForSingleObject(pOwner->FeedbackEvent(), dwWait) == WAIT_FAILED)
            break;  // a wait that cannot block would only spin
    }

    EndPulseIfLit(pOwner, LED_READ);
    EndPulseIfLit(pOwner, LED_EXTRA);
    return 0;
}
