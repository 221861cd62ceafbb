// What delivery sees of the scanner whose barcodes it hands out: how the
// application wants them (its choices, and the prefix and suffix characters
// of the settings), the trigger line, the scanner's LED pulses, and whether
// it may still show anything.
#ifndef OV_IDELIVERY_OWNER_H
#define OV_IDELIVERY_OWNER_H

#include "../platform/Platform.h"

class CDeliveryChoices;
class CReadFeedback;

// The values delivery passes to and reads from its view, in its own terms;
// the scanner, which implements the view, checks that they are the engine
// module's (BarcodeScanner.cpp).
enum {
    DELIVERY_LED3_MODEL_CLASS = 4        // a ModelClass that pulses LED 3 on every good read
};

class IDeliveryOwner {
public:
    // What the application chose: receive type, window, callback mode,
    // feedback, inter-key delay; each read at the moment of use.
    virtual CDeliveryChoices& Choices() = 0;
    // The prefix and suffix characters, each read at the moment of the call.
    virtual BYTE Prefix1() = 0;               // 0: none
    virtual BYTE Prefix2() = 0;
    virtual BYTE Suffix1() = 0;
    virtual BYTE Suffix2() = 0;

    // The wave path of OVSCANNER_SOUND_GOODREAD or OVSCANNER_SOUND_NOREAD,
    // copied as it stands.
    virtual void CopyWavePath(int nKind, WCHAR* pszDest, int cchDest) = 0;

    // The engine module's ModelClass, and the release of its trigger line
    // after each frame. The release does not wait for the line to settle:
    // the next assertion does, so the frames behind this one go out at once.
    virtual int ModelClass() = 0;
    virtual void ReleaseTrigger() = 0;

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
