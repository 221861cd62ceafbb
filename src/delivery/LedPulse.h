// When a lit notification LED is due to go off. The caller's thread starts a
// pulse and the feedback thread ends it; every call takes the current
// GetTickCount, so that the tick's wrap at 2^32 ms is ordinary arithmetic.
#ifndef OV_LED_PULSE_H
#define OV_LED_PULSE_H

#include "../platform/Platform.h"

class CLedPulse {
public:
    CLedPulse();

    // Schedules the end dwLengthMs after dwNow.
    void Start(DWORD dwNow, DWORD dwLengthMs);
    // TRUE, leaving nothing scheduled, when a pulse is scheduled and its end
    // has come at dwNow.
    BOOL EndIfDue(DWORD dwNow);
    // TRUE, leaving nothing scheduled, when any pulse is scheduled (closing).
    BOOL EndIfScheduled();
    // Milliseconds from dwNow to the end: 0 once it is due, INFINITE when
    // nothing is scheduled.
    DWORD TimeLeft(DWORD dwNow);

private:
    volatile LONG m_dwOffTick;  // GetTickCount at which the LED goes off, 0 when none is scheduled
};

#endif // OV_LED_PULSE_H
