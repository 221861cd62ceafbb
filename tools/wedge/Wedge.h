// What `ovscan wedge` needs from the desktop, in one piece: the chosen
// outputs opened, and a thread that replays the library's key and clipboard
// events to them until the object goes.
//
//   ovwedge::WedgeOptions options;               // keys through X11, typed
//   auto wedge = ovwedge::Wedge::Start(options, onNotice, onFailure, &error);
//   if (!wedge) ... error says why (no display, no XTest, no /dev/uinput)
//   OVScannerSetReceiveType(wedge->ReceiveType());  // after OVScannerOpen: an open resets it
//   ... scan; the prefix, suffix and delay set in the library apply ...
//   wedge.reset();                               // ends the thread, releases any key still held
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "DesktopReplay.h"
#include "KeyOutput.h"
#include "XClipboard.h"

namespace ovwedge {

enum class KeysThrough {
    X11,    // the X server's XTest extension ($DISPLAY)
    Uinput  // a kernel keyboard: the console, Wayland and X alike
};

struct WedgeOptions {
    KeysThrough keys = KeysThrough::X11;
    bool paste = false;   // the clipboard, then Ctrl+V and Enter; else each character typed
    std::string display;  // the X display; empty: $DISPLAY
};

class Wedge {
public:
    // onNotice gets what a user should know but that does not stop the
    // wedge (a character with no key on this desktop), once per virtual key;
    // onFailure gets why the output broke, once, after which nothing more is
    // replayed. Both run on the wedge's thread.
    using Report = std::function<void(const std::string&)>;

    // nullptr with *error set when an output cannot be opened.
    static std::unique_ptr<Wedge> Start(const WedgeOptions& options, Report onNotice, Report onFailure,
                                        std::string* error);
    ~Wedge();
    Wedge(const Wedge&) = delete;
    Wedge& operator=(const Wedge&) = delete;

    // The library's receive type that produces the events this wedge replays.
    int ReceiveType() const { return m_paste ? 2 : 1; }

private:
    Wedge(bool paste, Report onNotice, Report onFailure);
    void Run();

    const bool m_paste;                       // paste rather than type
    Report m_onNotice;                        // see Start
    Report m_onFailure;                       // see Start
    std::unique_ptr<KeyOutput> m_keyboard;    // where the keys go
    std::unique_ptr<XClipboard> m_clipboard;  // the paste text's owner; null when typing
    std::unique_ptr<DesktopReplay> m_replay;  // used by the thread alone
    std::atomic<bool> m_stop{false};          // asks the thread to end
    std::thread m_thread;                     // runs Run
};

}  // namespace ovwedge
