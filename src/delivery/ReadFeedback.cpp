#include "ReadFeedback.h"

#include "IDeliveryOwner.h"
#include "../common/CoreSizes.h"
#include "../common/ThreadEnd.h"

enum {
    LED_OFF = 0,
    LED_ON = 1
};

// ---------------------------------------------------------------- the LED pulses

CReadFeedback::CReadFeedback()
    : m_bLed0Busy(0),
      m_bLed3Busy(0),
      m_hFeedbackEvent(NULL),
      m_hFeedbackThread(NULL),
      m_bStopping(0)
{
}

CReadFeedback::~CReadFeedback()
{
    Close();
}

BOOL CReadFeedback::Create()
{
    if (m_hFeedbackEvent == NULL)
        m_hFeedbackEvent = CreateEventW(NULL, FALSE, FALSE, NULL);
    return m_hFeedbackEvent != NULL;
}

BOOL CReadFeedback::Start(LPTHREAD_START_ROUTINE pfnEntry, LPVOID pParameter)
{
    m_hFeedbackThread = CreateThread(NULL, 0, pfnEntry, pParameter, 0, NULL);
    return m_hFeedbackThread != NULL;
}

volatile LONG& CReadFeedback::BusyFlag(int nLed)
{
    return nLed == LED3 ? m_bLed3Busy : m_bLed0Busy;
}

CLedPulse& CReadFeedback::Pulse(int nLed)
{
    return nLed == LED3 ? m_led3Pulse : m_led0Pulse;
}

void CReadFeedback::Wake()
{
    if (m_hFeedbackEvent != NULL)
        EventModify(m_hFeedbackEvent, EVENT_SET);
}

// The LED lights on the caller's thread, in the order the caller asks; the
// pulse counts from when it is lit, however long that took.
void CReadFeedback::StartPulse(int nLed, DWORD dwPulseMs)
{
    if (InterlockedCompareExchange(&BusyFlag(nLed), 1, 0) != 0)
        return;
    SetNotificationLed(nLed, LED_ON, 0, 0);
    Pulse(nLed).Start(GetTickCount(), dwPulseMs);
    Wake();
}

BOOL CReadFeedback::IsLit(int nLed)
{
    return SharedRead(&BusyFlag(nLed)) != 0;
}

DWORD CReadFeedback::PulseTimeLeft(int nLed, DWORD dwNow)
{
    return Pulse(nLed).TimeLeft(dwNow);
}

// Switches the LED off and frees it for the next pulse; the busy flag goes
// last, so that a new pulse never has its off time cleared under it.
void CReadFeedback::SwitchOff(int nLed)
{
    SetNotificationLed(nLed, LED_OFF, 0, 0);
    SharedWrite(&BusyFlag(nLed), 0);
}

void CReadFeedback::EndPulses()
{
    if (m_led0Pulse.EndIfScheduled())
        SwitchOff(LED0);
    if (m_led3Pulse.EndIfScheduled())
        SwitchOff(LED3);
}

// How long the thread may sleep: up to the nearest off time, or until it is
// woken when no pulse is scheduled.
DWORD CReadFeedback::TimeToNextOff(DWORD dwNow)
{
    DWORD dwLed0 = m_led0Pulse.TimeLeft(dwNow);
    DWORD dwLed3 = m_led3Pulse.TimeLeft(dwNow);
    return dwLed0 < dwLed3 ? dwLed0 : dwLed3;
}

DWORD CReadFeedback::Run()
{
    // Without its event nothing could wake the thread to end it.
    if (m_hFeedbackEvent == NULL)
        return 0;

    while (SharedRead(&m_bStopping) == 0) {
        DWORD dwNow = GetTickCount();
        if (m_led0Pulse.EndIfDue(dwNow))
            SwitchOff(LED0);
        if (m_led3Pulse.EndIfDue(dwNow))
            SwitchOff(LED3);
        DWORD dwWait = TimeToNextOff(GetTickCount());
        if (WaitForSingleObject(m_hFeedbackEvent, dwWait) == WAIT_FAILED)
            break;  // a wait that cannot block would only spin
    }

    EndPulses();
    return 0;
}

void CReadFeedback::BeginStopping()
{
    SharedWrite(&m_bStopping, 1);
}

void CReadFeedback::WakeFeedback(void* pFeedback)
{
    static_cast<CReadFeedback*>(pFeedback)->Wake();
}

BOOL CReadFeedback::Stop(DWORD dwMaxWaitMs)
{
    BeginStopping();
    Wake();
    if (m_hFeedbackThread == NULL)
        return TRUE;
    return WaitForThreadEnd(m_hFeedbackThread, dwMaxWaitMs, WakeFeedback, this);
}

void CReadFeedback::Close()
{
    CloseHandleOnce(&m_hFeedbackThread);
    CloseHandleOnce(&m_hFeedbackEvent);
}

DWORD WINAPI EndLedPulsesThread(LPVOID pParameter)
{
    return static_cast<CReadFeedback*>(pParameter)->Run();
}

// ---------------------------------------------------------------- what the dispatcher asks for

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

void SetNotificationLed(int nLed, int nOffOnBlink, int nOnTime, int nOffTime)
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

// Once the scanner is closing no LED is lit: the feedback thread may have
// switched off the last one already.
static void StartGuardedPulse(IDeliveryOwner* pOwner, int nLed, DWORD dwPulseMs)
{
    if (!pOwner->BeginOutput())
        return;
    pOwner->Feedback().StartPulse(nLed, dwPulseMs);
    pOwner->EndOutput();
}

void StartLed0Pulse(IDeliveryOwner* pOwner)
{
    StartGuardedPulse(pOwner, LED0, LED0_PULSE_MS);
}

void StartLed3Pulse(IDeliveryOwner* pOwner)
{
    StartGuardedPulse(pOwner, LED3, LED3_PULSE_MS);
}
