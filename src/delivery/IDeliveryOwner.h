// What delivery sees of the scanner whose barcodes it hands out: how the
// application wants them (receive type, window, callback mode, prefix and
// suffix characters, inter-key delay), the feedback it asked for, the trigger
// line, and the scanner's LED pulses.
#ifndef OV_IDELIVERY_OWNER_H
#define OV_IDELIVERY_OWNER_H

#include "../platform/Platform.h"

class CReadFeedback;

// The values delivery passes to and reads from its view, in its own terms;
// the scanner, which implements the view, checks that they are the engine
// module's (BarcodeScanner.cpp).
enum {
    DELIVERY_TRIGGER_RELEASED = 1,       // the trigger line's idle level
    DELIVERY_TRIGGER_SETTLE_MS = 5,      // the line settles this long after a release
    DELIVERY_LED3_MODEL_CLASS = 4        // a ModelClass that pulses LED 3 on every good read
};

class IDeliveryOwner {
public:
    // Each read at the moment of the call.
    virtual LONG ReceiveType() = 0;           // OVSCANNER_RECEIVE_…
    virtual HWND TargetWindow() = 0;          // NULL when none is registered
    virtual BOOL IsCallbackMode() = 0;        // the last scan start passed a callback
    virtual LONG SuccessSoundFlag() = 0;      // good-read feedback enabled (only an exact 1)
    virtual LONG SuccessSoundType() = 0;      // OVSCANNER_FEEDBACK_… of a good read
    virtual LONG FailSoundType() = 0;         // OVSCANNER_FEEDBACK_… of a no-read
    virtual LONG KeyDelay() = 0;              // inter-key delay, milliseconds
    virtual BYTE Prefix1() = 0;               // 0: none
    virtual BYTE Prefix2() = 0;
    virtual BYTE Suffix1() = 0;
    virtual BYTE Suffix2() = 0;

    // The wave path of OVSCANNER_SOUND_GOODREAD or OVSCANNER_SOUND_NOREAD,
    // copied as it stands.
    virtual void CopyWavePath(int nKind, WCHAR* pszDest, int cchDest) = 0;

    // The engine module's ModelClass and trigger line: SetTrigger settles the
    // line after writing it, WriteTrigger leaves that to the caller.
    virtual int ModelClass() = 0;
    virtual void SetTrigger(int nLevel) = 0;
    virtual void WriteTrigger(int nLevel) = 0;

    // The scanner's LED pulses and the thread that ends them.
    virtual CReadFeedback& Feedback() = 0;

    // Auto-reset; set when the scanner closes, cutting a key delay short. NULL when none.
    virtual HANDLE StopEvent() = 0;
    // Nonzero once the close sequence has begun.
    virtual BOOL IsStopping() = 0;

    // Brackets each thing delivery does that the application or the user
    // sees (a message, a key, the clipboard, a sound, a lit LED). FALSE once
    // the scanner is closing: nothing is done, and EndOutput is not called.
    // Close waits for an output in progress, so none comes after it returns.
    virtual BOOL BeginOutput() = 0;
    virtual void EndOutput() = 0;

protected:
    ~IDeliveryOwner() {}
};

#endif // OV_IDELIVERY_OWNER_H
