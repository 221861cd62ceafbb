// What the application chose for the barcodes of the open scanner: the
// receive type in force, the window, whether the last scan passed a
// callback, the feedback of a good read and of a no-read, and the inter-key
// delay. The exports set them while the reader thread reads them, so each is
// one shared word, written whole and read at the moment of use.
//
// The scanner's m_recvType, m_hTargetWnd, m_bCallbackMode, m_bSuccessSound,
// m_bFailSound, m_successSoundType, m_failSoundType, m_delayMode and m_delay
// live here.
#ifndef OV_DELIVERY_CHOICES_H
#define OV_DELIVERY_CHOICES_H

#include "../platform/Platform.h"

class CDeliveryChoices {
public:
    // Every choice 0 and no window, as a new scanner object has them.
    CDeliveryChoices();

    void SetReceiveType(int nType);
    // NULL unregisters the window.
    void SetTargetWindow(HWND hWnd);
    void SetCallbackMode(BOOL bCallback);
    // OVSCANNER_SOUND_GOODREAD or OVSCANNER_SOUND_NOREAD: whether the kind's
    // feedback is enabled, and its type. Any other kind changes nothing.
    void SetFeedback(int nKind, LONG bEnabled, LONG nType);
    // The delay mode as the application gave it, and the delay it gives.
    void SetDelay(int nMode, int nDelayMs);

    LONG ReceiveType();         // OVSCANNER_RECEIVE_…
    HWND TargetWindow();        // NULL when none is registered
    BOOL IsCallbackMode();      // the last scan start passed a callback
    LONG SuccessSoundFlag();    // good-read feedback enabled (only an exact 1 counts)
    LONG SuccessSoundType();    // OVSCANNER_FEEDBACK_… of a good read
    LONG FailSoundType();       // OVSCANNER_FEEDBACK_… of a no-read
    LONG DelayMode();           // as set
    LONG KeyDelay();            // inter-key delay, milliseconds

private:
    volatile LONG m_recvType;          // ReceiveType in force
    void* volatile m_hTargetWnd;       // window for WM_SCAN_DATA and WM_SCAN_NOREAD, NULL none
    volatile LONG m_bCallbackMode;     // 1 when the last scan start passed a callback
    volatile LONG m_bSuccessSound;     // good-read feedback enabled
    volatile LONG m_bFailSound;        // no-read feedback enabled as set; kept as a record, no-read feedback goes by m_failSoundType alone
    volatile LONG m_successSoundType;  // good-read feedback type 0..3
    volatile LONG m_failSoundType;     // no-read feedback type 0..3
    volatile LONG m_delayMode;         // inter-key delay mode as set
    volatile LONG m_delay;             // inter-key delay, milliseconds, never negative
};

#endif // OV_DELIVERY_CHOICES_H
