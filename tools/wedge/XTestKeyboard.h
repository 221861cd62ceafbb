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

    // Presses and releases what types the character in the focused window:
    // the key that has its keysym (with shift where the keysym is shifted),
    // else a spare keycode bound to it (see m_spare). NoKey for a control
    // character no key types, or when the server has no spare keycode.
    KeyResult TypeCharacter(char32_t character);

    // Types text with TypeCharacter, first lending spare keycodes to all its
    // characters that need one (as many as there are spares): a client that
    // reads the mapping while a later character changes it could miss the
    // earlier one. The first result that is not Sent, else Sent; it goes on
    // past a NoKey. delayMs is the pause between two characters; untyped,
    // when given, gets each character that came out NoKey.
    KeyResult TypeText(const std::u32string& text, int delayMs = 0, std::u32string* untyped = nullptr);
    std::string Error() const override { return m_error; }

private:
    explicit XTestKeyboard(xcb_connection_t* connection);
    bool LoadMapping();
    void TakeEvents();
    xcb_keycode_t KeycodeOf(uint32_t keysym) const;
    bool Fake(uint8_t type, xcb_keycode_t keycode);
    bool Tap(xcb_keycode_t keycode, bool shifted);
    xcb_keycode_t BindSpare(uint32_t keysym, bool send);
    xcb_keycode_t MappedKeycode(uint32_t keysym, bool* shifted) const;
    void UnbindSpares();
    void SetRow(xcb_keycode_t keycode, uint32_t keysym);
    bool SendRows(xcb_keycode_t first, xcb_keycode_t last);

    xcb_connection_t* m_connection;        // our own connection to the server
    xcb_keycode_t m_minKeycode = 0;        // first keycode of m_keysyms
    uint8_t m_keysymsPerKeycode = 0;       // columns of m_keysyms
    std::vector<uint32_t> m_keysyms;       // the server's keyboard mapping, row by keycode
    std::vector<xcb_keycode_t> m_held;     // keycodes pressed and not yet released
    // Keycodes without a keysym when we connected, lent to characters no key
    // has. A client reads the mapping only when it handles the press, maybe
    // after we return: a keycode keeps its keysym until every other spare has
    // been lent since (or we go), so that the client still finds it.
    std::vector<xcb_keycode_t> m_spare;
    std::vector<uint32_t> m_lent;          // keysym each spare carries now, 0 for none
    size_t m_nextSpare = 0;                // the spare lent next: the one lent longest ago
    std::string m_error;                   // why the last Failed happened
};

}  // namespace ovwedge
