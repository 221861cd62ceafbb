// Keys typed through a virtual keyboard of the kernel (/dev/uinput), which
// every reader of input devices sees: the console, Wayland compositors and
// X servers alike. The device lives as long as the object.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KeyOutput.h"

struct libevdev;
struct libevdev_uinput;

namespace ovwedge {

class UinputKeyboard : public KeyOutput {
public:
    // Creates the device named name; nullptr with *error set when /dev/uinput
    // is missing or not writable. Desktops take a moment to open a new
    // device: keys sent in its first instants may reach nobody.
    static std::unique_ptr<UinputKeyboard> Create(const std::string& name, std::string* error);
    ~UinputKeyboard() override;

    KeyResult Key(uint8_t virtualKey, bool down) override;
    void ReleaseAll() override;
    std::string Error() const override { return m_error; }

    // The device's event node (/dev/input/eventN), empty when the system does not show it.
    std::string DeviceNode() const;

private:
    UinputKeyboard(libevdev* device, libevdev_uinput* uinput);
    bool Send(unsigned code, int value);

    libevdev* m_device;           // the description the device was made from
    libevdev_uinput* m_uinput;    // the device itself
    std::vector<unsigned> m_held; // KEY_ codes pressed and not yet released
    std::string m_error;          // why the last Failed happened
};

}  // namespace ovwedge
