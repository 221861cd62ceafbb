// A desktop keyboard that presses and releases the library's virtual keys:
// the X server through XTest, or a kernel uinput device.
#pragma once

#include <cstdint>
#include <string>

namespace ovwedge {

enum class KeyResult {
    Sent,    // the desktop has the event
    NoKey,   // this desktop has no key for the virtual key; nothing was sent
    Failed   // the output broke (display gone, device removed); see Error()
};

class KeyOutput {
public:
    virtual ~KeyOutput() = default;

    // Returns once the desktop has taken the event, so that the time between
    // two calls is the time between the two events on the desktop.
    virtual KeyResult Key(uint8_t virtualKey, bool down) = 0;

    // Releases every key this output holds down (a stop between a shift's
    // press and its release must not leave the desktop shifted).
    virtual void ReleaseAll() = 0;

    // Why the last Failed happened, for people.
    virtual std::string Error() const = 0;
};

}  // namespace ovwedge
