// What `ovscan wedge` needs from the desktop, in one piece: the chosen
// outputs opened, and a thread that types each barcode the library hands
// over (or replays the library's clipboard paste) until the object goes.
//
//   ovwedge::WedgeOptions options;               // keys through X11, typed
//   auto wedge = ovwedge::Wedge::Start(options, onNotice, onFailure, &error);
//   if (!wedge) ... error says why (no display, no XTest, no /dev/uinput)
//   OVScannerSetWindow(window);                  // receive type 0 delivers only with one
//   OVScannerSetReceiveType(wedge->ReceiveType());  // after OVScannerOpen: an open resets it
//   OVScannerScanStart(wedge->Callback());       // typing: the barcodes come to the wedge
//   ... scan; the prefix, suffix and delay set in the library apply ...
//   wedge.reset();                               // ends the thread, releases any key still held
//
// Typing does not replay the library's own keyboard emulation: that has the
// terminal's United States key map, ASCII alone. The wedge types each
// character of the text itself, the library's prefix and suffix around it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "DesktopReplay.h"
#include "KeyOutput.h"
#include "XClipboard.h"
#include "ovscanner.h"

namespace ovwedge {

class XTestKeyboard;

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
    // wedge (a character that could not be typed, named once; a barcode
    // pasted or refused instead of typed, each time); onFailure gets why
    // the output broke, once, after which nothing more is typed. Both run
    // on the wedge's thread.
    using Report = std::function<void(const std::string&)>;

    // nullptr with *error set when an output cannot be opened. One typing
    // wedge at a time: Callback reaches the latest one started.
    static std::unique_ptr<Wedge> Start(const WedgeOptions& options, Report onNotice, Report onFailure,
                                        std::string* error);
    ~Wedge();
    Wedge(const Wedge&) = delete;
    Wedge& operator=(const Wedge&) = delete;

    // The library's receive type that hands this wedge its barcodes: the
    // scan's callback when typing, the clipboard paste otherwise.
    int ReceiveType() const { return m_paste ? OVSCANNER_RECEIVE_CLIPBOARD : OVSCANNER_RECEIVE_MESSAGE; }

    // The function to start the scan with (nullptr when pasting).
    ScanDataCallback Callback() const;

    // Queues a barcode's text for typing, with the prefix, suffix and delay
    // the library has now; returns at once (on the library's reader thread).
    void TypeBarcode(const OVWCHAR* text);

private:
    // A barcode waiting to be typed.
    struct Typing {
        std::u32string text;  // prefix, barcode, suffix
        int delayMs;          // between two characters
    };

    Wedge(const WedgeOptions& options, Report onNotice, Report onFailure);
    static void OnScan(int symbologyId, const OVWCHAR* text);
    void Run();
    void ReplayUntilStopped();
    void TypeUntilStopped();
    bool Type(const Typing& typing);
    bool TypeWithKeyPositions(const Typing& typing);
    bool PressKeyPosition(char32_t character);
    bool PasteByKeys(const std::u32string& text);
    void NoteUntyped(const std::u32string& characters);
    bool Fail(const std::string& why);

    const bool m_paste;                       // paste rather than type
    const KeysThrough m_keys;                 // which keyboard m_keyboard is
    Report m_onNotice;                        // see Start
    Report m_onFailure;                       // see Start
    std::unique_ptr<KeyOutput> m_keyboard;    // where the keys go
    XTestKeyboard* m_xtest = nullptr;         // m_keyboard when it is the X server's, for typing any character
    std::unique_ptr<XClipboard> m_clipboard;  // the paste text's owner; when typing, the uinput fallback (may be null)
    std::unique_ptr<DesktopReplay> m_replay;  // used by the thread alone, when pasting
    std::u32string m_noted;                   // characters already named in a notice (the thread's)
    std::mutex m_mutex;                       // guards m_queue
    std::condition_variable m_queued;         // a barcode was queued, or m_stop was set
    std::deque<Typing> m_queue;               // barcodes not yet typed, oldest first
    std::atomic<bool> m_stop{false};          // asks the thread to end
    std::thread m_thread;                     // runs Run
};

}  // namespace ovwedge
