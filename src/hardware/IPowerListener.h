// What the power-state watcher sees of the scanner it serves: its stop
// request, the slot of its notification registration, the awake flag it
// follows, and the engine it powers again on a full resume.
#ifndef OV_IPOWER_LISTENER_H
#define OV_IPOWER_LISTENER_H

#include "../platform/Platform.h"

class IPowerListener {
public:
    // 1 asks the watcher to end.
    virtual volatile LONG& PowerStopFlag() = 0;
    // The power-notification registration, NULL when none.
    virtual void* volatile& PowerNotifySlot() = 0;
    // 1 awake, 0 from a suspend to the next full resume.
    virtual volatile LONG& AwakeFlag() = 0;
    // Switches the engine's power on after a full resume.
    virtual void PowerEngineOn() = 0;

protected:
    ~IPowerListener() {}
};

#endif // OV_IPOWER_LISTENER_H
