#include "Wedge.h"

#include <cstdio>

#include "UinputKeyboard.h"
#include "XTestKeyboard.h"

namespace ovwedge {

namespace {

// How often the thread looks at its stop flag while the log is quiet, ms.
const int kStopCheckMs = 50;

std::string Hex(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

}  // namespace

std::unique_ptr<Wedge> Wedge::Start(const WedgeOptions& options, Report onNotice, Report onFailure,
                                    std::string* error)
{
    std::unique_ptr<Wedge> wedge(new Wedge(options.paste, std::move(onNotice), std::move(onFailure)));
    const char* display = options.display.empty() ? nullptr : options.display.c_str();
    if (options.keys == KeysThrough::X11)
        wedge->m_keyboard = XTestKeyboard::Open(display, error);
    else
        wedge->m_keyboard = UinputKeyboard::Create("ovscan wedge", error);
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
    }
    wedge->m_replay = std::make_unique<DesktopReplay>(wedge->m_keyboard.get(), wedge->m_clipboard.get());
    wedge->m_thread = std::thread(&Wedge::Run, wedge.get());
    return wedge;
}

Wedge::Wedge(bool paste, Report onNotice, Report onFailure)
    : m_paste(paste), m_onNotice(std::move(onNotice)), m_onFailure(std::move(onFailure))
{
}

Wedge::~Wedge()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    m_replay.reset();  // releases the keys still held, before the keyboard goes
}

void Wedge::Run()
{
    bool noticed[256] = {};
    OVPlatformEvent event;
    while (!m_stop) {
        if (!OVPlatformNextEvent(&event, kStopCheckMs))
            continue;
        switch (m_replay->Replay(event)) {
        case ReplayResult::Failed:
            if (m_onFailure)
                m_onFailure(m_replay->Error());
            return;
        case ReplayResult::NoKey: {
            const uint8_t virtualKey = m_replay->LastKeyWithoutKey();
            if (!noticed[virtualKey] && m_onNotice)
                m_onNotice("virtual key " + Hex(virtualKey) + " has no key on this desktop: nothing typed for it");
            noticed[virtualKey] = true;
            break;
        }
        default:
            break;
        }
    }
}

}  // namespace ovwedge
