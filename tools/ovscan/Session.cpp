#include "Session.h"

#include <chrono>
#include <cstdio>

#include "ovplatform.h"

namespace ovscan {
namespace {

// Barcode frames seen on the line and not yet handed over by the library, at most.
const size_t kFramesKept = 64;
// How long the message pump waits for one message before it looks at its stop flag, ms.
const int kPumpWaitMs = 50;

}  // namespace

Session g_session;
std::atomic<bool> g_desktopFailed{false};

bool Complain(const std::string& message)
{
    std::fprintf(stderr, "ovscan: %s\n", message.c_str());
    return false;
}

int Fail(int code, const std::string& message)
{
    Complain(message);
    return code;
}

std::string Printable(const OVWCHAR* text)
{
    return ovtools::EscapedText(text);
}

void RequestStop()
{
    std::lock_guard<std::mutex> lock(g_session.mutex);
    g_session.stop = true;
    g_session.changed.notify_all();
}

bool StopRequested()
{
    std::lock_guard<std::mutex> lock(g_session.mutex);
    return g_session.stop;
}

bool Lost()
{
    std::lock_guard<std::mutex> lock(g_session.mutex);
    return g_session.lost;
}

ovtools::LineRelay::Listener RelayListener()
{
    ovtools::LineRelay::Listener listener;
    listener.reply = [](uint8_t status) {
        std::lock_guard<std::mutex> lock(g_session.mutex);
        g_session.status = status;
    };
    listener.data = [](const std::string& frame) {
        std::lock_guard<std::mutex> lock(g_session.mutex);
        if (g_session.frames.size() >= kFramesKept)
            g_session.frames.pop_front();
        g_session.frames.push_back(frame);
    };
    listener.lost = [](const std::string& why) {
        std::lock_guard<std::mutex> lock(g_session.mutex);
        g_session.lost = true;
        g_session.lostWhy = why;
        g_session.changed.notify_all();
    };
    return listener;
}

std::string TakeFrameLocked(const OVWCHAR* text)
{
    // Frames the library never handed over (those that came before it
    // opened the port) are passed by.
    std::string frame;
    while (!g_session.frames.empty() && frame.empty()) {
        if (ovtools::FrameCarries(g_session.frames.front(), text))
            frame = g_session.frames.front();
        g_session.frames.pop_front();
    }
    return frame;
}

void OnBarcode(int symbologyId, const OVWCHAR* text)
{
    const auto now = std::chrono::system_clock::now();
    std::lock_guard<std::mutex> lock(g_session.mutex);
    ++g_session.eventsSinceTrigger;
    g_session.changed.notify_all();
    const std::string frame = TakeFrameLocked(text);
    if (g_session.sink) {
        // Taken after a stop too: a barcode the engine sent is never dropped here.
        g_session.sink({now, symbologyId, text, frame});
        return;
    }
    if (g_session.stop || (g_session.wanted != 0 && g_session.printed >= g_session.wanted))
        return;
    const std::string line = ovtools::FormatBarcode({now, symbologyId, text, frame}, g_session.format);
    bool written = std::fwrite(line.data(), 1, line.size(), stdout) == line.size() && std::fflush(stdout) == 0;
    ++g_session.printed;
    if (!written)
        g_session.stop = true;  // nobody reads any more
}

MessagePump::MessagePump(void* window) : m_window(window), m_thread(&MessagePump::Run, this) {}

MessagePump::~MessagePump()
{
    m_quit = true;
    m_thread.join();
}

void MessagePump::Run()
{
    while (!m_quit) {
        uint32_t message = 0;
        uintptr_t wParam = 0;
        intptr_t lParam = 0;
        if (!OVPlatformGetMessage(m_window, &message, &wParam, &lParam, kPumpWaitMs) || message != WM_SCAN_NOREAD)
            continue;
        std::fprintf(stderr, "ovscan: no read\n");
        std::lock_guard<std::mutex> lock(g_session.mutex);
        ++g_session.eventsSinceTrigger;
        g_session.changed.notify_all();
    }
}

}  // namespace ovscan
