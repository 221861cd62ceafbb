#include "TypingWindow.h"

#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <chrono>

namespace ovtest {

namespace {

using Clock = std::chrono::steady_clock;

// Stops at 0 once the deadline has passed, because poll takes a negative time as no limit at all.
int RemainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The next event, waiting on the connection up to timeoutMs.
bool NextEventOf(Display* display, XEvent* event, int timeoutMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Xlib may already hold events it read earlier, and for those the socket shows nothing to
        // read, so its queue is asked before poll. XPending also flushes requests not yet sent,
        // without which no answer could come.
        if (XPending(display) > 0) {
            XNextEvent(display, event);
            return true;
        }
        const int left = RemainingMs(deadline);
        if (left == 0)
            return false;
        pollfd readable = {ConnectionNumber(display), POLLIN, 0};
        // The result is not needed: after data, a time-out or a signal the loop asks the queue and
        // the clock again.
        poll(&readable, 1, left);
    }
}

// Reads the property and deletes it once read to its end. Atom lists become names joined by
// spaces, other data is taken as bytes. A failed read gives empty text and leaves *type as it was.
std::string PropertyText(Display* display, Window window, Atom property, std::string* type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* bytes = nullptr;
    std::string text;
    if (XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &actualType, &format, &items,
                           &after, &bytes) == Success &&
        bytes != nullptr) {
        if (actualType == XA_ATOM && format == 32) {
            // Xlib hands 32-bit items over as longs.
            const long* atoms = reinterpret_cast<const long*>(bytes);
            for (unsigned long i = 0; i < items; ++i) {
                char* name = XGetAtomName(display, static_cast<Atom>(atoms[i]));
                text += (i == 0 ? "" : " ") + std::string(name != nullptr ? name : "?");
                if (name != nullptr)
                    XFree(name);
            }
        } else {
            // Text has format 8, one byte to an item: the UTF-8 of "caf\xE9" is 5 items and so 5
            // bytes.
            text.assign(reinterpret_cast<const char*>(bytes), items * static_cast<unsigned long>(format / 8));
        }
        if (type != nullptr && actualType != None) {
            char* name = XGetAtomName(display, actualType);
            *type = name;
            XFree(name);
        }
    }
    if (bytes != nullptr)
        XFree(bytes);
    return text;
}

Window MakeWindow(Display* display, long events)
{
    XSetWindowAttributes attributes = {};
    attributes.event_mask = events;
    return XCreateWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, CopyFromParent, InputOutput,
                         CopyFromParent, CWEventMask, &attributes);
}

}  // namespace

TypingWindow::~TypingWindow()
{
    if (m_display != nullptr)
        XCloseDisplay(m_display);
}

bool TypingWindow::Open(const std::string& display, std::string* error)
{
    // The core keyboard mapping, which MappingNotify refreshes: Xlib's XKB
    // copy of it misses changes that follow each other closely.
    XkbIgnoreExtension(True);
    m_display = XOpenDisplay(display.c_str());
    if (m_display == nullptr) {
        *error = "cannot open display " + display;
        return false;
    }
    m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
    m_utf8 = XInternAtom(m_display, "UTF8_STRING", False);
    m_pasteProperty = XInternAtom(m_display, "TEST_PASTE", False);
    m_window = MakeWindow(m_display, KeyPressMask | FocusChangeMask | StructureNotifyMask);
    XMapWindow(m_display, m_window);
    XFlush(m_display);
    if (!WaitFor([this](const std::string&) { return m_mapped; }, 10000)) {
        *error = "the window was not mapped";
        return false;
    }
    XSetInputFocus(m_display, m_window, RevertToPointerRoot, CurrentTime);
    XFlush(m_display);
    if (!WaitFor([this](const std::string&) { return m_focused; }, 10000)) {
        *error = "the window did not get the focus";
        return false;
    }
    return true;
}

bool TypingWindow::NextEvent(XEvent* event, int timeoutMs)
{
    return NextEventOf(m_display, event, timeoutMs);
}

bool TypingWindow::WaitFor(const std::function<bool(const std::string&)>& done, int timeoutMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done(m_text)) {
        XEvent event;
        // When time runs out the condition is asked once more and decides the result.
        if (!NextEvent(&event, RemainingMs(deadline)))
            return done(m_text);
        Handle(&event);
    }
    return true;
}

bool TypingWindow::Handle(XEvent* event)
{
    switch (event->type) {
    case MapNotify: m_mapped = true; break;
    case FocusIn: m_focused = true; break;
    case KeyPress: OnKeyPress(&event->xkey); break;
    case SelectionNotify: OnPasted(event->xselection); break;
    case MappingNotify: XRefreshKeyboardMapping(&event->xmapping); break;
    default: return false;
    }
    return true;
}

void TypingWindow::OnKeyPress(XKeyEvent* key)
{
    char buffer[16];
    KeySym keysym = NoSymbol;
    const int length = XLookupString(key, buffer, sizeof buffer, &keysym, nullptr);
    if ((key->state & ControlMask) && (keysym == XK_v || keysym == XK_V)) {
        XConvertSelection(m_display, m_clipboard, m_utf8, m_pasteProperty, m_window, key->time);
        XFlush(m_display);
        return;
    }
    if (IsModifierKey(keysym))
        return;
    // As a Unicode application reads a key: a Unicode keysym is its
    // character, and XLookupString's Latin-1 (the C locale's) is UTF-8 here.
    if (keysym >= 0x01000100 && keysym <= 0x0110FFFF) {
        AppendUtf8(static_cast<unsigned long>(keysym - 0x01000000));
    } else if (length > 0) {
        for (int i = 0; i < length; ++i)
            AppendUtf8(static_cast<unsigned char>(buffer[i]));
    } else {
        const char* name = XKeysymToString(keysym);
        m_text += std::string("<") + (name != nullptr ? name : "?") + ">";
    }
    m_pressTimes.push_back(key->time);
}

void TypingWindow::AppendUtf8(unsigned long c)
{
    if (c < 0x80) {
        m_text += static_cast<char>(c);
    } else if (c < 0x800) {
        m_text += static_cast<char>(0xC0 | (c >> 6));
        m_text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        m_text += static_cast<char>(0xE0 | (c >> 12));
        m_text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        m_text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        m_text += static_cast<char>(0xF0 | (c >> 18));
        m_text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        m_text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        m_text += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void TypingWindow::OnPasted(const XSelectionEvent& selection)
{
    if (selection.property == None) {
        m_text += "[paste refused]";
        return;
    }
    m_text += "[paste:" + PropertyText(m_display, m_window, selection.property, nullptr) + "]";
}

bool ReadClipboard(const std::string& display, const char* target, std::string* data, std::string* type,
                   int timeoutMs)
{
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr)
        return false;
    // The window stays unmapped and selects no events: it merely names the requestor, and
    // SelectionNotify is sent to it regardless.
    const Window window = MakeWindow(connection, NoEventMask);
    const Atom property = XInternAtom(connection, "TEST_READ", False);
    XConvertSelection(connection, XInternAtom(connection, "CLIPBOARD", False), XInternAtom(connection, target, False),
                      property, window, CurrentTime);
    XFlush(connection);
    bool answered = false;
    XEvent event;
    // The wait starts anew after each unrelated event, so timeoutMs bounds the gap between events.
    while (NextEventOf(connection, &event, timeoutMs)) {
        if (event.type != SelectionNotify)
            continue;
        answered = event.xselection.property != None;
        if (answered)
            *data = PropertyText(connection, window, event.xselection.property, type);
        break;
    }
    XCloseDisplay(connection);
    return answered;
}

bool TakeClipboardElsewhere(const std::string& display)
{
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr)
        return false;
    const Window window = MakeWindow(connection, NoEventMask);
    const Atom clipboard = XInternAtom(connection, "CLIPBOARD", False);
    XSetSelectionOwner(connection, clipboard, window, CurrentTime);
    // XSetSelectionOwner has no reply. Asking for the owner makes a round trip, which shows
    // whether the server took the request before the connection closes.
    const bool taken = XGetSelectionOwner(connection, clipboard) == window;
    XCloseDisplay(connection);
    return taken;
}

}  // namespace ovtest
