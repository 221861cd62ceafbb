// Keys typed into the X server's focused window through the XTest extension,
// as if from its core keyboard. Each virtual key becomes the keycode that
// carries its keysym in the server's current keyboard mapping.
#pragma once

#include <xcb/xcb.h>

#include <memory>
#include <string>
#include <vector>

#include "KeyOutput.h"

namespace ovwedge {

class XTestKeyboard : public KeyOutput {
public:
    // Connects to display (nullptr: $DISPLAY); nullptr with *error set when
    // there is no display or it lacks XTest.
    static std::unique_ptr<XTestKeyboard> Open(const char* display, std::string* error);
    ~XTestKeyboard() override;

    KeyResult Key(uint8_t virtualKey, bool down) override;
    void ReleaseAll() override;
    std::string Error() const override { return m_error; }

private:
    explicit XTestKeyboard(xcb_connection_t* connection);
    bool LoadMapping();
    void TakeEvents();
    xcb_keycode_t KeycodeOf(uint32_t keysym) const;
    bool Fake(uint8_t type, xcb_keycode_t keycode);

    xcb_connection_t* m_connection;        // our own connection to the server
    xcb_keycode_t m_minKeycode = 0;        // first keycode of m_keysyms
    uint8_t m_keysymsPerKeycode = 0;       // columns of m_keysyms
    std::vector<uint32_t> m_keysyms;       // the server's keyboard mapping, row by keycode
    std::vector<xcb_keycode_t> m_held;     // keycodes pressed and not yet released
    std::string m_error;                   // why the last Failed happened
};

}  // namespace ovwedge
