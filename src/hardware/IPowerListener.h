// What the power-state watcher asks of the scanner it serves: the engine's
// power again on a full resume. Whether the scanner is awake is the
// watcher's own (PowerWatcher.h).
#ifndef OV_IPOWER_LISTENER_H
#define OV_IPOWER_LISTENER_H

#include "../platform/Platform.h"

class IPowerListener {
public:
    // Switches the engine's power on after a full resume.
    virtual void PowerEngineOn() = 0;

protected:
    ~IPowerListener() {}
};

#endif // OV_IPOWER_LISTENER_H
