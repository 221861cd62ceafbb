// Good-read and no-read feedback: a wave sound and short pulses of the
// notification LEDs. The LEDs are switched on by the caller's thread, in the
// caller's order, and switched off by the feedback thread when their time is
// up; a pulse asked for while the same LED is lit is dropped.
#ifndef OV_READ_FEEDBACK_H
#define OV_READ_FEEDBACK_H

#include "../platform/Platform.h"
#include "LedPulse.h"

class IDeliveryOwner;

enum {
    LED0 = 0,
    LED3 = 3,
    LED0_PULSE_MS = 300,
    LED3_PULSE_MS = 400,
    LED_TOTAL_CYCLE_US = 10000000
};

// The LED pulses of an open scanner and the thread that ends them: whether a
// pulse lights each LED now, when it goes off, and the event that wakes the
// thread. Both LEDs are free from construction, as the open leaves them.
//
// The scanner's m_bLedBusy and m_bLed3Busy live here, as m_bLed0Busy and
// m_bLed3Busy: each LED goes by its number throughout.
class CReadFeedback {
public:
    CReadFeedback();
    ~CReadFeedback();

    // Makes the feedback event; FALSE when it cannot be made.
    BOOL Create();
    // Starts the feedback thread with pfnEntry, which runs EndLedPulsesThread
    // on this object, itself or inside an entry of the caller's (that holds
    // the caller while it runs); FALSE when it could not be started.
    BOOL Start(LPTHREAD_START_ROUTINE pfnEntry, LPVOID pParameter);
    // The thread's body: switches LEDs off when their pulse is over and, once
    // stopping, switches off any LED still lit; returns 0.
    DWORD Run();

    // LED0 or LED3 on for dwPulseMs from now, unless a pulse lights it
    // already (the request is dropped); the thread switches it off.
    void StartPulse(int nLed, DWORD dwPulseMs);
    // TRUE while a pulse lights the LED.
    BOOL IsLit(int nLed);
    // Milliseconds from dwNow to the end of the LED's pulse: 0 once it is
    // due, INFINITE when no pulse is scheduled.
    DWORD PulseTimeLeft(int nLed, DWORD dwNow);
    // Switches off every LED whose pulse is still scheduled and frees it.
    void EndPulses();

    // The close has begun: the thread ends when it next wakes.
    void BeginStopping();
    // BeginStopping and wakes the thread; unless the thread was not started
    // here, waits up to dwMaxWaitMs for it to end, waking it again every
    // slice. TRUE when it ended (or none was started here).
    BOOL Stop(DWORD dwMaxWaitMs);
    // Closes the thread handle and the event, once the thread has ended.
    void Close();

private:
    CReadFeedback(const CReadFeedback&);
    CReadFeedback& operator=(const CReadFeedback&);

    volatile LONG& BusyFlag(int nLed);
    CLedPulse& Pulse(int nLed);
    void SwitchOff(int nLed);
    DWORD TimeToNextOff(DWORD dwNow);
    void Wake();
    static void WakeFeedback(void* pFeedback);

    volatile LONG m_bLed0Busy;  // 1 while a pulse lights LED 0
    volatile LONG m_bLed3Busy;  // 1 while a pulse lights LED 3
    CLedPulse m_led0Pulse;      // when LED 0 goes off
    CLedPulse m_led3Pulse;      // when LED 3 goes off
    HANDLE m_hFeedbackEvent;    // auto-reset; a pulse began, or the scanner is closing
    HANDLE m_hFeedbackThread;   // EndLedPulsesThread, when started here
    volatile LONG m_bStopping;  // 1 once the close has begun
};

// PlaySoundW of the good-read or no-read wave path, asynchronous.
void PlaySuccessSound(IDeliveryOwner* pOwner);
void PlayFailSound(IDeliveryOwner* pOwner);

// LED 0 on for 300 ms, unless it is lit already.
void StartLed0Pulse(IDeliveryOwner* pOwner);
// LED 3 on for 400 ms, unless it is lit already.
void StartLed3Pulse(IDeliveryOwner* pOwner);

// One NLedSetDevice call for an LED.
void SetNotificationLed(int nLed, int nOffOnBlink, int nOnTime, int nOffTime);

// Thread procedure of the feedback thread, which ends the LED pulses; the
// parameter is the CReadFeedback. Returns 0.
DWORD WINAPI EndLedPulsesThread(LPVOID pParameter);

#endif // OV_READ_FEEDBACK_H
