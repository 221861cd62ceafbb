#include "ReadFeedback.h"

#include "../api/BarcodeScanner.h"
#include "../api/Globals.h"

enum {
    LED_OFF = 0,
    LED_ON = 1,
    NO_PULSE = 0,  // an off time of 0: no pulse scheduled
    WAVE_GOOD_READ = 1,
    WAVE_NO_READ = 0
};

// The application may change the path while it plays, so playback takes a
// copy. An empty path is passed on all the same.
static void PlayWave(int nKind)
{
    WCHAR szPath[WAVE_PATH_UNITS];
    CopyWavePath(nKind, szPath, WAVE_PATH_UNITS);
    PlaySoundW(szPath, NULL, SND_ASYNC | SND_FILENAME);
}

void PlaySuccessSound(CBarcodeScanner* pScanner)
{
    PlayWave(WAVE_GOOD_READ);
}

void PlayFailSound(CBarcodeScanner* pScanner)
{
    PlayWave(WAVE_NO_READ);
}

void SetNotificationLed(CBarcodeScanner* pScanner, int nLed, int nOffOnBlink, int nOnTime, int nOffTime)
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
static void StartPulse(CBarcodeScanner* pScanner, volatile LONG* pbBusy, volatile LONG* pdwOffTick, int nLed,
                       DWORD dwPulseMs)
{
    if (InterlockedCompareExchange(pbBusy, 1, 0) != 0)
        return;
    DWORD dwOffTick = GetTickCount() + dwPulseMs;
    if (dwOffTick == NO_PULSE)
        dwOffTick = 1;
    SharedWrite(pdwOffTick, (LONG)dwOffTick);
    SetNotificationLed(pScanner, nLed, LED_ON, 0, 0);
    if (pScanner->m_hFeedbackEvent != NULL)
        EventModify(pScanner->m_hFeedbackEvent, EVENT_SET);
}

void StartLedPulse(CBarcodeScanner* pScanner)
{
    StartPulse(pScanner, &pScanner->m_bLedBusy, &pScanner->m_dwLedOffTick, LED_READ, LED_READ_PULSE_MS);
}

void StartLed3Pulse(CBarcodeScanner* pScanner)
{
    StartPulse(pScanner, &pScanner->m_bLed3Busy, &pScanner->m_dwLed3OffTick, LED_EXTRA, LED_EXTRA_PULSE_MS);
}

// Switches the LED off and frees it for the next pulse; the busy flag goes
// last, so that a new pulse never has its off time cleared under it.
static void EndPulse(CBarcodeScanner* pScanner, volatile LONG* pbBusy, volatile LONG* pdwOffTick, int nLed)
{
    SetNotificationLed(pScanner, nLed, LED_OFF, 0, 0);
    SharedWrite(pdwOffTick, NO_PULSE);
    SharedWrite(pbBusy, 0);
}

// Tick arithmetic wraps at 2^32: a time has come when the signed distance
// from it is not negative.
static BOOL IsDue(DWORD dwNow, DWORD dwOffTick)
{
    return (LONG)(dwNow - dwOffTick) >= 0;
}

static void EndPulseIfDue(CBarcodeScanner* pScanner, volatile LONG* pbBusy, volatile LONG* pdwOffTick, int nLed,
                          DWORD dwNow)
{
    DWORD dwOffTick = (DWORD)SharedRead(pdwOffTick);
    if (dwOffTick != NO_PULSE && IsDue(dwNow, dwOffTick))
        EndPulse(pScanner, pbBusy, pdwOffTick, nLed);
}

static void EndPulseIfLit(CBarcodeScanner* pScanner, volatile LONG* pbBusy, volatile LONG* pdwOffTick, int nLed)
{
    if (SharedRead(pdwOffTick) != NO_PULSE)
        EndPulse(pScanner, pbBusy, pdwOffTick, nLed);
}

// Milliseconds until a scheduled pulse ends, folded into *pdwWait.
static void FoldWait(volatile LONG* pdwOffTick, DWORD dwNow, DWORD* pdwWait)
{
    DWORD dwOffTick = (DWORD)SharedRead(pdwOffTick);
    if (dwOffTick == NO_PULSE)
        return;
    DWORD dwLeft = IsDue(dwNow, dwOffTick) ? 0 : dwOffTick - dwNow;
    if (dwLeft < *pdwWait)
        *pdwWait = dwLeft;
}

// How long the feedback thread may sleep: up to the nearest off time, or
// until it is woken when no pulse is scheduled.
static DWORD TimeToNextOff(CBarcodeScanner* pScanner, DWORD dwNow)
{
    DWORD dwWait = INFINITE;
    FoldWait(&pScanner->m_dwLedOffTick, dwNow, &dwWait);
    FoldWait(&pScanner->m_dwLed3OffTick, dwNow, &dwWait);
    return dwWait;
}

DWORD WINAPI FeedbackThread(LPVOID pParameter)
{
    CBarcodeScanner* pScanner = static_cast<CBarcodeScanner*>(pParameter);
    // Without its event nothing could wake the thread to end it.
    if (pScanner->m_hFeedbackEvent == NULL)
        return 0;

    while (!pScanner->IsStopping()) {
        DWORD dwNow = GetTickCount();
        EndPulseIfDue(pScanner, &pScanner->m_bLedBusy, &pScanner->m_dwLedOffTick, LED_READ, dwNow);
        EndPulseIfDue(pScanner, &pScanner->m_bLed3Busy, &pScanner->m_dwLed3OffTick, LED_EXTRA, dwNow);
        DWORD dwWait = TimeToNextOff(pScanner, GetTickCount());
        if (WaitForSingleObject(pScanner->m_hFeedbackEvent, dwWait) == WAIT_FAILED)
            break;  // a wait that cannot block would only spin
    }

    EndPulseIfLit(pScanner, &pScanner->m_bLedBusy, &pScanner->m_dwLedOffTick, LED_READ);
    EndPulseIfLit(pScanner, &pScanner->m_bLed3Busy, &pScanner->m_dwLed3OffTick, LED_EXTRA);
    return 0;
}
