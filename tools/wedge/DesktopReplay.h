// The library's keyboard emulation and clipboard paste, played on the real
// desktop. On Linux the library logs the key events and the clipboard text
// that a terminal would send to its focused window (include/ovplatform.h);
// replaying them gives the desktop exactly what the terminal would type:
// the same key map, prefix and suffix, and inter-key delay.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "KeyOutput.h"
#include "XClipboard.h"
#include "ovplatform.h"

namespace ovwedge {

enum class ReplayResult {
    Replayed,  // a key or the clipboard text reached the desktop
    Ignored,   // not a key or clipboard event (sounds, LEDs, board calls)
    NoKey,     // a virtual key this desktop has no key for: nothing typed
    Failed     // the desktop output broke; see Error()
};

class DesktopReplay {
public:
    // keyboard takes the key events; clipboard the paste text (nullptr: a
    // paste fails, there being no clipboard to put it on). Neither is owned.
    // Grows the event log to kEventCapacity if it is smaller.
    DesktopReplay(KeyOutput* keyboard, XClipboard* clipboard);

    // Events the log must hold while the desktop catches up: the library
    // types a barcode of up to 1024 characters at no delay, up to four key
    // events each, faster than an X server or uinput takes them.
    static constexpr uint32_t kEventCapacity = 4 * 1024 + 64;
    // Releases the keys still held.
    ~DesktopReplay();

    ReplayResult Replay(const OVPlatformEvent& event);

    std::string Error() const { return m_error; }
    uint32_t KeysWithoutKey() const { return m_keysWithoutKey; }
    uint8_t LastKeyWithoutKey() const { return m_lastKeyWithoutKey; }

private:
    using Clock = std::chrono::steady_clock;

    ReplayResult ReplayKey(const OVPlatformEvent& event);
    ReplayResult ReplayClipboard(const OVPlatformEvent& event);
    void KeepSpacing(uint64_t eventUs);

    KeyOutput* m_keyboard;                 // where the keys go
    XClipboard* m_clipboard;               // where the paste text goes; may be null
    bool m_replayedAny = false;            // m_lastEventUs and m_lastReplay are set
    uint64_t m_lastEventUs = 0;            // log time of the last key replayed, µs
    Clock::time_point m_lastReplay;        // when the desktop took it
    bool m_controlDown = false;            // the library holds Ctrl (a paste is under way)
    bool m_pasteKeyed = false;             // Ctrl+V went out after a clipboard text
    bool m_clipboardFresh = false;         // a clipboard text came and no Ctrl+V yet
    uint64_t m_servedBeforePaste = 0;      // text requests answered before that Ctrl+V
    uint32_t m_keysWithoutKey = 0;         // NoKey results so far
    uint8_t m_lastKeyWithoutKey = 0;       // the virtual key of the last of them
    std::string m_error;                   // why the last Failed happened
};

}  // namespace ovwedge
