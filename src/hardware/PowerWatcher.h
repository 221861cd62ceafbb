// Follows the terminal through suspend and resume: marks the scanner asleep
// on a suspend and powers the engine again on the full resume.
#ifndef OV_POWER_WATCHER_H
#define OV_POWER_WATCHER_H

#include "../platform/Platform.h"

class IPowerListener;

enum {
    POWER_QUEUE_MESSAGES = 16,
    POWER_QUEUE_MESSAGE_BYTES = 80,
    POWER_RECEIVE_BYTES = 1280,
    POWER_RECORD_MIN_BYTES = 16,
    POWER_RESUME_WAIT_MS = 100,
    POWER_STATE_MASK = 0xFFFF0000u,
    POWER_STATE_FULL_ON = 0x12010000u   // password, backlight and on
};

// Thread procedure; the parameter is the IPowerListener. Returns 0.
DWORD WINAPI CheckPowerStateThread(LPVOID pParameter);

// Asks the watcher to end and releases its blocking read by cancelling the
// registration (once, whoever gets to it first). Safe to repeat.
void ReleasePowerWatcher(IPowerListener* pListener);

#endif // OV_POWER_WATCHER_H
