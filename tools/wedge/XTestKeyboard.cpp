#include "XTestKeyboard.h"

#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>

#include "DesktopKeys.h"

namespace ovwedge {

std::unique_ptr<XTestKeyboard> XTestKeyboard::Open(const char* display, std::string* error)
{
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        const char* name = display != nullptr ? display : std::getenv("DISPLAY");
        *error = std::string("cannot connect to the X display ") + (name != nullptr ? name : "(DISPLAY is not set)");
        return nullptr;
    }
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection, &xcb_test_id);
    if (xtest == nullptr || !xtest->present) {
        xcb_disconnect(connection);
        *error = "the X server has no XTest extension";
        return nullptr;
    }
    std::unique_ptr<XTestKeyboard> keyboard(new XTestKeyboard(connection));
    if (!keyboard->LoadMapping()) {
        *error = "cannot read the X server's keyboard mapping";
        return nullptr;
    }
    return keyboard;
}

XTestKeyboard::XTestKeyboard(xcb_connection_t* connection) : m_connection(connection) {}

XTestKeyboard::~XTestKeyboard()
{
    ReleaseAll();
    xcb_disconnect(m_connection);
}

bool XTestKeyboard::LoadMapping()
{
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count), nullptr);
    if (reply == nullptr)
        return false;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply);
    m_keysyms.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(reply));
    m_keysymsPerKeycode = reply->keysyms_per_keycode;
    m_minKeycode = setup->min_keycode;
    free(reply);
    return true;
}

// Nobody else reads this connection's events; a mapping change makes us read
// the mapping again, everything else is dropped so that nothing piles up.
void XTestKeyboard::TakeEvents()
{
    bool remapped = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        remapped = remapped || (event->response_type & 0x7F) == XCB_MAPPING_NOTIFY;
        free(event);
    }
    if (remapped)
        LoadMapping();
}

// The key whose first column is the keysym, that is the key that gives it
// without shift, as the library's own shift expects. A layout that has the
// keysym only shifted (the digits of some European layouts) has no key for
// it here: a different character typed in its place would go unnoticed.
xcb_keycode_t XTestKeyboard::KeycodeOf(uint32_t keysym) const
{
    if (m_keysymsPerKeycode == 0)
        return 0;
    const size_t rows = m_keysyms.size() / m_keysymsPerKeycode;
    for (size_t row = 0; row < rows; ++row) {
        if (m_keysyms[row * m_keysymsPerKeycode] == keysym)
            return static_cast<xcb_keycode_t>(m_minKeycode + row);
    }
    return 0;
}

// The checked request waits for the server's answer: the event is in the
// server's queue when it returns, in order with the clipboard's requests.
bool XTestKeyboard::Fake(uint8_t type, xcb_keycode_t keycode)
{
    xcb_generic_error_t* failure = xcb_request_check(
        m_connection, xcb_test_fake_input_checked(m_connection, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0));
    if (failure != nullptr) {
        m_error = "the X server refused a key event (error " + std::to_string(failure->error_code) + ")";
        free(failure);
        return false;
    }
    if (xcb_connection_has_error(m_connection)) {
        m_error = "the connection to the X display was lost";
        return false;
    }
    return true;
}

KeyResult XTestKeyboard::Key(uint8_t virtualKey, bool down)
{
    if (xcb_connection_has_error(m_connection)) {
        m_error = "the connection to the X display was lost";
        return KeyResult::Failed;
    }
    TakeEvents();
    const DesktopKey* key = FindDesktopKey(virtualKey);
    const xcb_keycode_t keycode = key != nullptr ? KeycodeOf(key->keysym) : 0;
    if (keycode == 0)
        return KeyResult::NoKey;
    if (!Fake(down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode))
        return KeyResult::Failed;
    auto held = std::find(m_held.begin(), m_held.end(), keycode);
    if (down && held == m_held.end())
        m_held.push_back(keycode);
    else if (!down && held != m_held.end())
        m_held.erase(held);
    return KeyResult::Sent;
}

void XTestKeyboard::ReleaseAll()
{
    for (xcb_keycode_t keycode : m_held) {
        if (!Fake(XCB_KEY_RELEASE, keycode))
            break;
    }
    m_held.clear();
}

}  // namespace ovwedge
