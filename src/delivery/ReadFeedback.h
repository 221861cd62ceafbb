// Good-read and no-read feedback: a wave sound and short pulses of the
// notification LEDs. The LEDs are switched on by the caller's thread, in the
// caller's order, and switched off by the scanner's feedback thread when their
// time is up; a pulse asked for while the same LED is lit is dropped.
#ifndef OV_READ_FEEDBACK_H
#define OV_READ_FEEDBACK_H

#include "../platform/Platform.h"

class IDeliveryOwner;

enum {
    LED_READ = 0,
    LED_EXTRA = 3,
    LED_READ_PULSE_MS = 300,
    LED_EXTRA_PULSE_MS = 400,
    LED_TOTAL_CYCLE_US = 10000000
};

// PlaySoundW of the good-read or no-read wave path, asynchronous.
void PlaySuccessSound(IDeliveryOwner* pOwner);
void PlayFailSound(IDeliveryOwner* pOwner);

// LED 0 on for 300 ms, unless it is lit already.
void StartLedPulse(IDeliveryOwner* pOwner);
// LED 3 on for 400 ms, unless it is lit already.
void StartLed3Pulse(IDeliveryOwner* pOwner);

// One NLedSetDevice call for an LED.
void SetNotificationLed(IDeliveryOwner* pOwner, int nLed, int nOffOnBlink, int nOnTime, int nOffTime);

// Thread procedure of the feedback thread; the parameter is the IDeliveryOwner. It
// switches LEDs off when their pulse is over and, once the scanner is
// closing, switches off any LED still lit and returns 0.
DWORD WINAPI FeedbackThread(LPVOID pParameter);

#endif // OV_READ_FEEDBACK_H
