// An X application as a user has it in front: a focused window that turns
// the key presses it receives into text as Xlib translates them, and pastes
// the clipboard on Ctrl+V by asking its owner for UTF8_STRING. Events are
// handled in the order they arrive, as an application does.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <vector>

namespace ovtest {

class TypingWindow {
public:
    TypingWindow() = default;
    ~TypingWindow();
    TypingWindow(const TypingWindow&) = delete;
    TypingWindow& operator=(const TypingWindow&) = delete;

    // Connects, maps the window and waits until it has the keyboard focus.
    bool Open(const std::string& display, std::string* error);

    // Handles events until done(Text()) holds; false after timeoutMs without it.
    bool WaitFor(const std::function<bool(const std::string&)>& done, int timeoutMs);

    // What arrived, in order: typed characters as UTF-8 (a keyboard mapping
    // changed on the way is read again, as applications do), keys that type no
    // character as <KeysymName> (modifiers left out), and each paste as
    // [paste:TEXT], or [paste refused] when the owner had nothing.
    const std::string& Text() const { return m_text; }

    // Server time of each key press that added to Text(), ms.
    const std::vector<unsigned long>& PressTimes() const { return m_pressTimes; }

private:
    bool Handle(XEvent* event);
    void OnKeyPress(XKeyEvent* key);
    void OnPasted(const XSelectionEvent& selection);
    void AppendUtf8(unsigned long codePoint);
    bool NextEvent(XEvent* event, int timeoutMs);

    Display* m_display = nullptr;            // our connection
    Window m_window = 0;                     // the focused window
    Atom m_clipboard = 0;                    // CLIPBOARD
    Atom m_utf8 = 0;                         // UTF8_STRING
    Atom m_pasteProperty = 0;                // where the owner puts the pasted text
    bool m_mapped = false;                   // MapNotify came
    bool m_focused = false;                  // FocusIn came
    std::string m_text;                      // see Text()
    std::vector<unsigned long> m_pressTimes; // see PressTimes()
};

// The CLIPBOARD converted to target by a client of its own; false when the
// owner refused or did not answer within timeoutMs. *type gets the type of
// the property the owner wrote.
bool ReadClipboard(const std::string& display, const char* target, std::string* data, std::string* type,
                   int timeoutMs);

// Takes the CLIPBOARD for a window of a client that goes right after, as
// another program would; false when the server did not give it.
bool TakeClipboardElsewhere(const std::string& display);

}  // namespace ovtest
