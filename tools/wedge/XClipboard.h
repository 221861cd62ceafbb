// The X clipboard (the CLIPBOARD selection) owned by this program: a hidden
// window of its own connection takes the selection with a text and answers
// every request for it (TARGETS, TIMESTAMP, UTF8_STRING, TEXT, STRING) on a
// thread of its own, until another program takes the selection or the
// object goes. On Wayland desktops Xwayland hands the selection on.
#pragma once

#include <xcb/xcb.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ovwedge {

class XClipboard {
public:
    // Connects to display (nullptr: $DISPLAY); nullptr with *error set when it cannot.
    static std::unique_ptr<XClipboard> Open(const char* display, std::string* error);
    ~XClipboard();
    XClipboard(const XClipboard&) = delete;
    XClipboard& operator=(const XClipboard&) = delete;

    // Takes the selection with text; returns once the server names this
    // program its owner (false after timeoutMs, or when the display is gone).
    bool Offer(const std::u16string& text, int timeoutMs);

    // Whether the selection is still ours (no other program took it since).
    bool Owned() const;

    // Requests for the text (not for its targets or time) answered so far.
    uint64_t TextRequestsServed() const;

    // Waits until more than served text requests have been answered; false after timeoutMs.
    bool WaitTextRequestAfter(uint64_t served, int timeoutMs) const;

    std::string Error() const;

private:
    XClipboard(xcb_connection_t* connection, xcb_window_t window);
    void Run();
    void Wake();
    void AskForTimestamp();
    void TakeOwnership(xcb_timestamp_t time);
    void Answer(const xcb_selection_request_event_t& request);
    bool Convert(const xcb_selection_request_event_t& request, xcb_atom_t property, bool* textServed);
    void Lost(const std::string& why);

    xcb_connection_t* const m_connection;  // used by the serving thread only, once it runs
    const xcb_window_t m_window;           // the hidden window that owns the selection
    xcb_atom_t m_clipboard = XCB_NONE;     // CLIPBOARD
    xcb_atom_t m_targets = XCB_NONE;       // TARGETS
    xcb_atom_t m_timestamp = XCB_NONE;     // TIMESTAMP
    xcb_atom_t m_utf8 = XCB_NONE;          // UTF8_STRING
    xcb_atom_t m_text = XCB_NONE;          // TEXT
    xcb_atom_t m_stamp = XCB_NONE;         // property of our window touched to learn the server's time
    int m_wakeFd = -1;                     // eventfd that wakes the serving thread

    mutable std::mutex m_mutex;               // guards the fields below
    mutable std::condition_variable m_changed; // an offer completed, a request was served, or the display went
    std::string m_pending;                 // UTF-8 text of the latest offer not yet owned
    uint64_t m_offersAsked = 0;            // Offer calls so far
    uint64_t m_offersDone = 0;             // offers the serving thread completed (owned or refused)
    std::string m_owned;                   // UTF-8 text served while we own the selection
    bool m_isOwner = false;                // the server names our window the owner
    xcb_timestamp_t m_ownedSince = 0;      // server time of our ownership, ms
    uint64_t m_served = 0;                 // text requests answered, their notices sent
    bool m_quit = false;                   // the destructor asks the thread to end
    bool m_broken = false;                 // the display went away
    std::string m_error;                   // why, for people

    std::thread m_thread;                  // answers the server's events
};

}  // namespace ovwedge
