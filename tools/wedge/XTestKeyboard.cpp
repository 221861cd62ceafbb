#include "XTestKeyboard.h"

#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdlib>

#include <X11/keysym.h>

#include "DesktopKeys.h"
#include "TextKeys.h"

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
    const size_t columns = keyboard->m_keysymsPerKeycode;
    for (size_t row = 0; columns != 0 && row < keyboard->m_keysyms.size() / columns; ++row) {
        bool empty = true;
        for (size_t column = 0; column < columns; ++column)
            empty = empty && keyboard->m_keysyms[row * columns + column] == XCB_NO_SYMBOL;
        if (empty)
            keyboard->m_spare.push_back(static_cast<xcb_keycode_t>(keyboard->m_minKeycode + row));
    }
    keyboard->m_lent.assign(keyboard->m_spare.size(), 0);
    return keyboard;
}

XTestKeyboard::XTestKeyboard(xcb_connection_t* connection) : m_connection(connection) {}

XTestKeyboard::~XTestKeyboard()
{
    ReleaseAll();
    UnbindSpares();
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

namespace ovwedge {

// Our copy of the mapping only; SendRows gives it to the server.
void XTestKeyboard::SetRow(xcb_keycode_t keycode, uint32_t keysym)
{
    // Shifted or not, the keycode gives the keysym.
    const size_t at = static_cast<size_t>(keycode - m_minKeycode) * m_keysymsPerKeycode;
    for (size_t column = 0; column < m_keysymsPerKeycode; ++column)
        m_keysyms[at + column] = column < 2 ? keysym : XCB_NO_SYMBOL;
}

// One request for the rows first to last: one MappingNotify, which clients
// read as a whole (Xlib keeps only the last of several it has not handled).
bool XTestKeyboard::SendRows(xcb_keycode_t first, xcb_keycode_t last)
{
    const size_t at = static_cast<size_t>(first - m_minKeycode) * m_keysymsPerKeycode;
    xcb_generic_error_t* failure = xcb_request_check(
        m_connection, xcb_change_keyboard_mapping_checked(m_connection, static_cast<uint8_t>(last - first + 1), first,
                                                          m_keysymsPerKeycode, m_keysyms.data() + at));
    if (failure != nullptr) {
        free(failure);
        return false;
    }
    return true;
}

// Lends the spare lent longest ago to keysym; send false leaves the request
// to the caller. 0 when there is no spare.
xcb_keycode_t XTestKeyboard::BindSpare(uint32_t keysym, bool send)
{
    if (m_spare.empty())
        return 0;
    const size_t i = m_nextSpare;
    SetRow(m_spare[i], keysym);
    if (send && !SendRows(m_spare[i], m_spare[i]))
        return 0;
    m_lent[i] = keysym;
    m_nextSpare = (i + 1) % m_spare.size();
    return m_spare[i];
}

// The server's keyboard as we found it.
void XTestKeyboard::UnbindSpares()
{
    if (xcb_connection_has_error(m_connection) || m_spare.empty())
        return;
    for (size_t i = 0; i < m_spare.size(); ++i) {
        SetRow(m_spare[i], XCB_NO_SYMBOL);
        m_lent[i] = 0;
    }
    SendRows(m_spare.front(), m_spare.back());
}

bool XTestKeyboard::Tap(xcb_keycode_t keycode, bool shifted)
{
    const xcb_keycode_t shift = shifted ? KeycodeOf(XK_Shift_L) : 0;
    if (shifted && shift == 0)
        return false;
    bool sent = (shift == 0 || Fake(XCB_KEY_PRESS, shift)) && Fake(XCB_KEY_PRESS, keycode);
    sent = Fake(XCB_KEY_RELEASE, keycode) && sent;
    if (shift != 0)
        sent = Fake(XCB_KEY_RELEASE, shift) && sent;
    return sent;
}

// A lent keycode first (a character typed before goes the same way), else
// the key of the server's mapping that has the keysym; 0 for none.
xcb_keycode_t XTestKeyboard::MappedKeycode(uint32_t keysym, bool* shifted) const
{
    *shifted = false;
    for (size_t i = 0; i < m_spare.size(); ++i) {
        if (m_lent[i] == keysym)
            return m_spare[i];
    }
    const size_t columns = m_keysymsPerKeycode;
    for (size_t row = 0; columns >= 2 && row < m_keysyms.size() / columns; ++row) {
        if (m_keysyms[row * columns] == keysym || m_keysyms[row * columns + 1] == keysym) {
            *shifted = m_keysyms[row * columns] != keysym;
            return static_cast<xcb_keycode_t>(m_minKeycode + row);
        }
    }
    return 0;
}

KeyResult XTestKeyboard::TypeText(const std::u32string& text, int delayMs, std::u32string* untyped)
{
    TakeEvents();
    // The spares this text needs, lent in one request that spans them.
    size_t lentNow = 0;
    xcb_keycode_t first = 0;
    xcb_keycode_t last = 0;
    for (char32_t character : text) {
        const uint32_t keysym = KeysymOfCharacter(character);
        bool shifted = false;
        if (keysym == 0 || MappedKeycode(keysym, &shifted) != 0)
            continue;
        if (++lentNow > m_spare.size())
            break;
        const xcb_keycode_t keycode = BindSpare(keysym, false);
        first = first == 0 || keycode < first ? keycode : first;
        last = keycode > last ? keycode : last;
    }
    if (first != 0 && !SendRows(first, last)) {
        m_error = "the X server refused a change of its keyboard mapping";
        return KeyResult::Failed;
    }
    KeyResult result = KeyResult::Sent;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i > 0 && delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        const KeyResult typed = TypeCharacter(text[i]);
        if (typed == KeyResult::Failed)
            return typed;
        if (typed == KeyResult::NoKey && untyped != nullptr)
            *untyped += text[i];
        if (result == KeyResult::Sent)
            result = typed;
    }
    return result;
}

KeyResult XTestKeyboard::TypeCharacter(char32_t character)
{
    if (xcb_connection_has_error(m_connection)) {
        m_error = "the connection to the X display was lost";
        return KeyResult::Failed;
    }
    m_error.clear();
    TakeEvents();
    const uint32_t keysym = KeysymOfCharacter(character);
    if (keysym == 0)
        return KeyResult::NoKey;
    bool shifted = false;
    xcb_keycode_t keycode = MappedKeycode(keysym, &shifted);
    if (keycode == 0)
        keycode = BindSpare(keysym, true);
    if (keycode == 0)
        return KeyResult::NoKey;
    if (!Tap(keycode, shifted))
        return m_error.empty() ? KeyResult::NoKey : KeyResult::Failed;
    return KeyResult::Sent;
}

}  // namespace ovwedge
