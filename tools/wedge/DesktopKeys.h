// The desktop keys of the library's virtual keys, on the United States layout:
// the X keysym (column 0 of the key, that is without shift) and the evdev key
// code. Shift is a key of its own here, pressed and released as the library
// asks, so every entry names the unshifted key.
#pragma once

#include <cstdint>

namespace ovwedge {

struct DesktopKey {
    uint8_t virtualKey;  // as keybd_event receives it
    uint32_t keysym;     // the X keysym of the key without shift
    uint16_t evdevCode;  // KEY_ code of the kernel's input layer
};

// The key of a virtual key; nullptr when the desktop has none (mouse
// buttons, reserved codes: the control characters that type nothing).
const DesktopKey* FindDesktopKey(uint8_t virtualKey);

// Every key of the table, for a device that must declare its keys up front.
const DesktopKey* DesktopKeysBegin();
const DesktopKey* DesktopKeysEnd();

}  // namespace ovwedge
