#include "Wedge.h"

#include <chrono>
#include <cstdio>

#include "TextKeys.h"
#include "UinputKeyboard.h"
#include "XTestKeyboard.h"

namespace ovwedge {

namespace {

// How often the replaying thread looks at its stop flag while the log is quiet, ms.
const int kStopCheckMs = 50;
// How long the X server gets to hand over the clipboard, ms.
const int kOfferMs = 2000;
// How long a paste by keys waits for the application to read the clipboard, ms.
const int kPasteReadMs = 1000;

const uint8_t kVkShift = 0x10;
const uint8_t kVkControl = 0x11;
const uint8_t kVkV = 'V';

// The typing wedge the library's callback reaches, and the lock that keeps
// it alive while the callback queues a barcode on it.
std::mutex g_typingMutex;
Wedge* g_typing = nullptr;

// A prefix or suffix byte of the library as the character it types: the
// byte's Latin-1 character; 0 is none.
void AddByte(char byte, std::u32string* text)
{
    if (byte != 0)
        *text += static_cast<char32_t>(static_cast<unsigned char>(byte));
}

}  // namespace

std::unique_ptr<Wedge> Wedge::Start(const WedgeOptions& options, Report onNotice, Report onFailure,
                                    std::string* error)
{
    std::unique_ptr<Wedge> wedge(new Wedge(options, std::move(onNotice), std::move(onFailure)));
    const char* display = options.display.empty() ? nullptr : options.display.c_str();
    if (options.keys == KeysThrough::X11) {
        std::unique_ptr<XTestKeyboard> xtest = XTestKeyboard::Open(display, error);
        wedge->m_xtest = xtest.get();
        wedge->m_keyboard = std::move(xtest);
    } else {
        wedge->m_keyboard = UinputKeyboard::Create("ovscan wedge", error);
    }
    if (wedge->m_keyboard == nullptr)
        return nullptr;
    if (options.paste) {
        // The clipboard is an X selection whichever way the keys go; on a
        // Wayland desktop, Xwayland's display carries it over.
        wedge->m_clipboard = XClipboard::Open(display, error);
        if (wedge->m_clipboard == nullptr) {
            *error = "pasting needs an X display for the clipboard: " + *error;
            return nullptr;
        }
        wedge->m_replay = std::make_unique<DesktopReplay>(wedge->m_keyboard.get(), wedge->m_clipboard.get());
    } else if (options.keys == KeysThrough::Uinput) {
        // Where there is a display, a barcode that key positions cannot type
        // is pasted; without one it is refused (see DescribePlan).
        std::string noClipboard;
        wedge->m_clipboard = XClipboard::Open(display, &noClipboard);
    }
    if (!options.paste) {
        std::lock_guard<std::mutex> lock(g_typingMutex);
        g_typing = wedge.get();
    }
    wedge->m_thread = std::thread(&Wedge::Run, wedge.get());
    return wedge;
}

Wedge::Wedge(const WedgeOptions& options, Report onNotice, Report onFailure)
    : m_paste(options.paste), m_keys(options.keys), m_onNotice(std::move(onNotice)),
      m_onFailure(std::move(onFailure))
{
}

Wedge::~Wedge()
{
    {
        std::lock_guard<std::mutex> lock(g_typingMutex);
        if (g_typing == this)
            g_typing = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_queued.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    m_replay.reset();  // releases the keys still held, before the keyboard goes
    if (m_keyboard != nullptr)
        m_keyboard->ReleaseAll();
}

ScanDataCallback Wedge::Callback() const
{
    return m_paste ? nullptr : &Wedge::OnScan;
}

void Wedge::OnScan(int, const OVWCHAR* text)
{
    std::lock_guard<std::mutex> lock(g_typingMutex);
    if (g_typing != nullptr && text != nullptr)
        g_typing->TypeBarcode(text);
}

void Wedge::TypeBarcode(const OVWCHAR* text)
{
    char prefix1 = 0, prefix2 = 0, suffix1 = 0, suffix2 = 0;
    int mode = 0;
    Typing typing{std::u32string(), 0};
    OVScannerGetPrefix1(&prefix1);
    OVScannerGetPrefix2(&prefix2);
    OVScannerGetSuffix1(&suffix1);
    OVScannerGetSuffix2(&suffix2);
    if (OVScannerGetDelay(&mode, &typing.delayMs) != 1)
        typing.delayMs = 0;
    AddByte(prefix1, &typing.text);
    AddByte(prefix2, &typing.text);
    typing.text += CodePoints(reinterpret_cast<const char16_t*>(text));
    AddByte(suffix1, &typing.text);
    AddByte(suffix2, &typing.text);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(std::move(typing));
    }
    m_queued.notify_all();
}

void Wedge::Run()
{
    if (m_paste)
        ReplayUntilStopped();
    else
        TypeUntilStopped();
}

bool Wedge::Fail(const std::string& why)
{
    if (m_onFailure)
        m_onFailure(why);
    return false;
}

// Names the characters not named before.
void Wedge::NoteUntyped(const std::u32string& characters)
{
    std::u32string fresh;
    for (char32_t c : characters) {
        if (m_noted.find(c) == std::u32string::npos && fresh.find(c) == std::u32string::npos)
            fresh += c;
    }
    m_noted += fresh;
    if (!fresh.empty() && m_onNotice)
        m_onNotice("nothing typed for " + DescribeCharacters(fresh) + ": no key types it on this desktop");
}

void Wedge::ReplayUntilStopped()
{
    bool noticed[256] = {};
    OVPlatformEvent event;
    while (!m_stop) {
        if (!OVPlatformNextEvent(&event, kStopCheckMs))
            continue;
        switch (m_replay->Replay(event)) {
        case ReplayResult::Failed:
            Fail(m_replay->Error());
            return;
        case ReplayResult::NoKey: {
            const uint8_t virtualKey = m_replay->LastKeyWithoutKey();
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", virtualKey);
            if (!noticed[virtualKey] && m_onNotice)
                m_onNotice(std::string("virtual key ") + hex + " has no key on this desktop: nothing typed for it");
            noticed[virtualKey] = true;
            break;
        }
        default:
            break;
        }
    }
}

void Wedge::TypeUntilStopped()
{
    for (;;) {
        Typing typing;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_queued.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop)
                return;
            typing = std::move(m_queue.front());
            m_queue.pop_front();
        }
        if (!Type(typing))
            return;
    }
}

bool Wedge::Type(const Typing& typing)
{
    if (m_xtest == nullptr)
        return TypeWithKeyPositions(typing);
    std::u32string untyped;
    if (m_xtest->TypeText(typing.text, typing.delayMs, &untyped) == KeyResult::Failed)
        return Fail(m_xtest->Error());
    NoteUntyped(untyped);
    return true;
}

bool Wedge::TypeWithKeyPositions(const Typing& typing)
{
    const KeyPositionsPlan plan = PlanKeyPositions(typing.text, m_clipboard != nullptr);
    switch (plan.method) {
    case KeyPositionsMethod::Refuse:
        if (m_onNotice)
            m_onNotice(DescribePlan(plan));
        return true;
    case KeyPositionsMethod::Paste:
        if (m_onNotice)
            m_onNotice(DescribePlan(plan));
        return PasteByKeys(typing.text);
    case KeyPositionsMethod::Keys:
        break;
    }
    for (size_t i = 0; i < typing.text.size(); ++i) {
        if (i > 0 && typing.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(typing.delayMs));
        if (!PressKeyPosition(typing.text[i]))
            return false;
    }
    return true;
}

// One character by its key position, Shift around it where the layout wants it.
bool Wedge::PressKeyPosition(char32_t character)
{
    uint8_t virtualKey = 0;
    bool shifted = false;
    if (!KeyPositionOf(character, &virtualKey, &shifted))
        return true;  // the plan let through only characters with a key position
    const bool sent = (!shifted || m_keyboard->Key(kVkShift, true) != KeyResult::Failed) &&
                      m_keyboard->Key(virtualKey, true) != KeyResult::Failed &&
                      m_keyboard->Key(virtualKey, false) != KeyResult::Failed &&
                      (!shifted || m_keyboard->Key(kVkShift, false) != KeyResult::Failed);
    return sent || Fail(m_keyboard->Error());
}

// The text on the X clipboard, then Ctrl+V; returns once the application
// has read it (or a second has gone), so that the next barcode's offer does
// not replace the text before it is read.
bool Wedge::PasteByKeys(const std::u32string& text)
{
    std::u16string utf16;
    for (char32_t c : text) {
        if (c >= 0x10000) {
            utf16 += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            utf16 += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            utf16 += static_cast<char16_t>(c);
        }
    }
    // The keys still work without the display: this barcode is refused, the wedge goes on.
    if (!m_clipboard->Offer(utf16, kOfferMs)) {
        if (m_onNotice)
            m_onNotice("the X clipboard failed (" + m_clipboard->Error() + "): this barcode was not typed");
        return true;
    }
    const uint64_t served = m_clipboard->TextRequestsServed();
    const bool sent = m_keyboard->Key(kVkControl, true) != KeyResult::Failed &&
                      m_keyboard->Key(kVkV, true) != KeyResult::Failed &&
                      m_keyboard->Key(kVkV, false) != KeyResult::Failed &&
                      m_keyboard->Key(kVkControl, false) != KeyResult::Failed;
    if (!sent)
        return Fail(m_keyboard->Error());
    m_clipboard->WaitTextRequestAfter(served, kPasteReadMs);
    return true;
}

}  // namespace ovwedge
