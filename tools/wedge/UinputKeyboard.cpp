/*
 * Types virtual keys through a kernel input device made with libevdev. Create declares the keys of
 * the desktop key table and builds the device; Key translates a virtual key through the same table
 * and sends it. Codes that went down are remembered in m_held, so that ReleaseAll, which the
 * destructor also calls, can let them go.
 */
#include "UinputKeyboard.h"

#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "DesktopKeys.h"

namespace ovwedge {

std::unique_ptr<UinputKeyboard> UinputKeyboard::Create(const std::string& name, std::string* error)
{
    const int fd = open("/dev/uinput", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        *error = std::string("cannot open /dev/uinput: ") + std::strerror(errno) +
                 (errno == ENOENT ? " (load the uinput module)" : errno == EACCES ? " (not allowed for this user)" : "");
        return nullptr;
    }
    libevdev* device = libevdev_new();
    libevdev_set_name(device, name.c_str());
    libevdev_set_id_bustype(device, BUS_VIRTUAL);
    libevdev_enable_event_type(device, EV_KEY);
    // A uinput device can send only the keys declared before it is created, so the whole table is
    // enabled here.
    for (const DesktopKey* key = DesktopKeysBegin(); key != DesktopKeysEnd(); ++key)
        libevdev_enable_event_code(device, EV_KEY, key->evdevCode, nullptr);
    libevdev_uinput* uinput = nullptr;
    const int result = libevdev_uinput_create_from_device(device, fd, &uinput);
    if (result != 0) {
        close(fd);
        libevdev_free(device);
        *error = std::string("cannot create a uinput keyboard: ") + std::strerror(-result);
        return nullptr;
    }
    // From here the object owns the device, its description and, through the device, the
    // descriptor.
    return std::unique_ptr<UinputKeyboard>(new UinputKeyboard(device, uinput));
}

UinputKeyboard::UinputKeyboard(libevdev* device, libevdev_uinput* uinput) : m_device(device), m_uinput(uinput) {}

UinputKeyboard::~UinputKeyboard()
{
    // The releases need a live device, and the descriptor must be fetched before the destroy frees
    // the structure that holds it.
    ReleaseAll();
    const int fd = libevdev_uinput_get_fd(m_uinput);
    libevdev_uinput_destroy(m_uinput);  // leaves the descriptor to us, as we opened it
    close(fd);
    libevdev_free(m_device);
}

std::string UinputKeyboard::DeviceNode() const
{
    const char* node = libevdev_uinput_get_devnode(m_uinput);
    return node != nullptr ? node : "";
}

// One key event and its report: readers act on the report.
bool UinputKeyboard::Send(unsigned code, int value)
{
    int result = libevdev_uinput_write_event(m_uinput, EV_KEY, code, value);
    if (result == 0)
        result = libevdev_uinput_write_event(m_uinput, EV_SYN, SYN_REPORT, 0);
    // libevdev returns a negative errno value, hence the sign change for strerror.
    if (result != 0) {
        m_error = std::string("the uinput keyboard failed: ") + std::strerror(-result);
        return false;
    }
    return true;
}

KeyResult UinputKeyboard::Key(uint8_t virtualKey, bool down)
{
    const DesktopKey* key = FindDesktopKey(virtualKey);
    if (key == nullptr)
        return KeyResult::NoKey;
    if (!Send(key->evdevCode, down ? 1 : 0))
        return KeyResult::Failed;
    // m_held changes only after a successful send and holds a code once, however often its press
    // repeats, so one release clears it.
    auto held = std::find(m_held.begin(), m_held.end(), key->evdevCode);
    if (down && held == m_held.end())
        m_held.push_back(key->evdevCode);
    else if (!down && held != m_held.end())
        m_held.erase(held);
    return KeyResult::Sent;
}

void UinputKeyboard::ReleaseAll()
{
    // Calls Send and not Key, which would erase from m_held during this loop. After a failed send
    // the rest are not tried, and the list is emptied either way.
    for (unsigned code : m_held) {
        if (!Send(code, 0))
            break;
    }
    m_held.clear();
}

}  // namespace ovwedge
