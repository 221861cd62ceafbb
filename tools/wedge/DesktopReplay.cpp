#include "DesktopReplay.h"

#include <string>
#include <thread>

namespace ovwedge {

namespace {

const uint8_t kVkReturn = 0x0D;
const uint8_t kVkControl = 0x11;
const uint8_t kVkV = 'V';
const uint32_t kKeyUpFlag = 0x0002;  // KEYEVENTF_KEYUP

// Gaps between the library's key events that a late reader keeps, µs. The
// inter-key delay is at most a second unless the application asks for more;
// longer gaps lie between barcodes, where a reader that fell behind catches up.
const uint64_t kKeptGapUs = 1000 * 1000;
// How long the Enter after a paste waits for the application to read the clipboard, ms.
const int kPasteReadMs = 1000;
// How long the X server gets to hand over the clipboard, ms.
const int kOfferMs = 2000;
// Room for the longest barcode text and its terminator.
const uint32_t kClipboardChars = 1100;

}  // namespace

DesktopReplay::DesktopReplay(KeyOutput* keyboard, XClipboard* clipboard)
    : m_keyboard(keyboard), m_clipboard(clipboard)
{
    if (OVPlatformEventCapacity() < kEventCapacity)
        OVPlatformSetEventCapacity(kEventCapacity);
}

DesktopReplay::~DesktopReplay()
{
    m_keyboard->ReleaseAll();
}

ReplayResult DesktopReplay::Replay(const OVPlatformEvent& event)
{
    switch (event.kind) {
    case OVPLATFORM_EVENT_KEY: return ReplayKey(event);
    case OVPLATFORM_EVENT_CLIPBOARD: return ReplayClipboard(event);
    default: return ReplayResult::Ignored;
    }
}

// The desktop gets no two keys closer together than the library sent them,
// even when this reader was held up and finds several waiting: the inter-key
// delay is there for applications that lose keys coming too fast.
void DesktopReplay::KeepSpacing(uint64_t eventUs)
{
    if (!m_replayedAny || eventUs <= m_lastEventUs)
        return;
    const uint64_t gapUs = eventUs - m_lastEventUs;
    if (gapUs > kKeptGapUs)
        return;
    std::this_thread::sleep_until(m_lastReplay + std::chrono::microseconds(gapUs));
}

ReplayResult DesktopReplay::ReplayKey(const OVPlatformEvent& event)
{
    const uint8_t virtualKey = static_cast<uint8_t>(event.arg[0]);
    const bool down = (event.arg[2] & kKeyUpFlag) == 0;

    if (virtualKey == kVkControl)
        m_controlDown = down;
    if (virtualKey == kVkV && down && m_controlDown && m_clipboardFresh && m_clipboard != nullptr) {
        m_servedBeforePaste = m_clipboard->TextRequestsServed();
        m_clipboardFresh = false;
        m_pasteKeyed = true;
    }
    // The library's paste ends in Enter, and on the terminal the paste is done
    // by then; an X application asks for the text only on Ctrl+V, so the Enter
    // waits until it has had it.
    if (virtualKey == kVkReturn && down && m_pasteKeyed) {
        m_clipboard->WaitTextRequestAfter(m_servedBeforePaste, kPasteReadMs);
        m_pasteKeyed = false;
    }

    KeepSpacing(event.timeUs);
    const KeyResult result = m_keyboard->Key(virtualKey, down);
    m_replayedAny = true;
    m_lastEventUs = event.timeUs;
    m_lastReplay = Clock::now();
    switch (result) {
    case KeyResult::Sent: return ReplayResult::Replayed;
    case KeyResult::NoKey:
        if (down) {
            ++m_keysWithoutKey;
            m_lastKeyWithoutKey = virtualKey;
        }
        return ReplayResult::NoKey;
    case KeyResult::Failed: break;
    }
    m_error = m_keyboard->Error();
    return ReplayResult::Failed;
}

ReplayResult DesktopReplay::ReplayClipboard(const OVPlatformEvent& event)
{
    if (m_clipboard == nullptr) {
        m_error = "pasting needs a clipboard, and there is no X display";
        return ReplayResult::Failed;
    }
    std::u16string text;
    const size_t logChars = sizeof event.text / sizeof event.text[0];
    for (size_t i = 0; i < logChars && event.text[i] != 0; ++i)
        text += static_cast<char16_t>(event.text[i]);
    // The log keeps the first 511 characters of a text; the library's own
    // clipboard has all of it, unless the next barcode already replaced it.
    if (text.size() == logChars - 1) {
        OVWCHAR whole[kClipboardChars];
        if (OVPlatformGetClipboardText(whole, kClipboardChars) == 1 &&
            std::char_traits<char16_t>::compare(text.data(), reinterpret_cast<const char16_t*>(whole),
                                                text.size()) == 0)
            text = reinterpret_cast<const char16_t*>(whole);
    }
    if (!m_clipboard->Offer(text, kOfferMs)) {
        m_error = m_clipboard->Error();
        return ReplayResult::Failed;
    }
    m_clipboardFresh = true;
    return ReplayResult::Replayed;
}

}  // namespace ovwedge
