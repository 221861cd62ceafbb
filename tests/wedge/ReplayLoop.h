// The tests' stand-in for the wedge's thread: every event the library logs,
// replayed as it comes, until stop is set or the output breaks.
#pragma once

#include <atomic>

#include "DesktopReplay.h"

namespace ovtest {

// false when the output broke.
inline bool ReplayUntilStopped(ovwedge::DesktopReplay& replay, const std::atomic<bool>& stop)
{
    OVPlatformEvent event;
    while (!stop) {
        if (OVPlatformNextEvent(&event, 50) && replay.Replay(event) == ovwedge::ReplayResult::Failed)
            return false;
    }
    return true;
}

}  // namespace ovtest
