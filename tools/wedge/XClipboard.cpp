/*
 * Hands a text to other X programs through the clipboard, split between the caller's threads and
 * one serving thread. Offer stores the text, numbers the offer and wakes the thread through an
 * eventfd, then waits on the condition variable. The thread has the server stamp a property
 * change, claims the selection with that time and reports the outcome; from then on it converts
 * the text for whoever requests it. Once that thread runs, it alone talks to the X connection
 * until the destructor has joined it. Everything both sides touch sits behind m_mutex, which is
 * released around round trips to the server.
 */
#include "XClipboard.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ovwedge {

namespace {

// The 0 asks the server to create the atom if it does not exist yet, so XCB_NONE comes back only
// when the request itself got no reply.
xcb_atom_t Intern(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    if (reply == nullptr)
        return XCB_NONE;
    xcb_atom_t atom = reply->atom;
    free(reply);
    return atom;
}

// The lead byte tells the length and each further byte carries six bits. U+20AC takes the
// three-byte branch: 0xE0 | 2, 0x80 | 0x02, 0x80 | 0x2C, giving E2 82 AC.
void AppendUtf8(char32_t c, std::string* out)
{
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | (c >> 6));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += static_cast<char>(0xE0 | (c >> 12));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (c >> 18));
        *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Half a surrogate pair becomes U+FFFD.
std::string Utf8Of(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = U+1F600. The extra step of i keeps the low half from being read again as a
            // lone one.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(c, &out);
    }
    return out;
}

// STRING is Latin-1: what it cannot hold becomes '?'.
std::string Latin1Of(const std::string& utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        // Relies on the input being well formed, as Utf8Of makes it: the lead byte alone decides
        // how far to step, so one character yields exactly one output byte.
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (length == 1)
            out += static_cast<char>(lead);
        else if (length == 2 && i + 1 < utf8.size() && lead <= 0xC3)
            out += static_cast<char>(((lead & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
        else
            out += '?';
        i += length;
    }
    return out;
}

}  // namespace

std::unique_ptr<XClipboard> XClipboard::Open(const char* display, std::string* error)
{
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    // xcb_connect returns a connection object even when it fails, and that object still has to be
    // released with xcb_disconnect.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        const char* name = display != nullptr ? display : std::getenv("DISPLAY");
        *error = std::string("cannot connect to the X display ") + (name != nullptr ? name : "(DISPLAY is not set)");
        return nullptr;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    // Without this mask the server would not report the property change that carries its time, and
    // no offer would ever complete. Selection requests and clears arrive without being selected.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    // From here the object owns connection and window, so the early return below releases both
    // through the destructor, which skips the join because no thread has started.
    std::unique_ptr<XClipboard> clipboard(new XClipboard(connection, window));
    if (clipboard->m_clipboard == XCB_NONE || clipboard->m_wakeFd < 0) {
        *error = "cannot set up the X clipboard";
        return nullptr;
    }
    // Started last, since the thread reads the atoms and the eventfd without a lock; they must not
    // change after this.
    clipboard->m_thread = std::thread(&XClipboard::Run, clipboard.get());
    return clipboard;
}

XClipboard::XClipboard(xcb_connection_t* connection, xcb_window_t window)
    : m_connection(connection), m_window(window)
{
    m_clipboard = Intern(connection, "CLIPBOARD");
    m_targets = Intern(connection, "TARGETS");
    m_timestamp = Intern(connection, "TIMESTAMP");
    m_utf8 = Intern(connection, "UTF8_STRING");
    m_text = Intern(connection, "TEXT");
    m_stamp = Intern(connection, "_OVSCAN_WEDGE_TIME");
    // Non-blocking, so that neither raising nor emptying the counter can stall a thread.
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

// The quit flag is set before the wake, so the thread finds it when poll returns. The join must
// come before the eventfd and the connection go, as the thread uses both. Destroying the window
// also gives up the selection.
XClipboard::~XClipboard()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        Wake();
        m_thread.join();
    }
    if (m_wakeFd >= 0)
        close(m_wakeFd);
    xcb_destroy_window(m_connection, m_window);
    xcb_disconnect(m_connection);
}

void XClipboard::Wake()
{
    const uint64_t one = 1;
    ssize_t written = write(m_wakeFd, &one, sizeof one);
    (void)written;  // a counter already raised wakes the thread all the same
}

// The offer's number serves as a ticket. If offers 4 and 5 arrive before the thread looks, it
// handles only the text of 5 and sets m_offersDone to 5, which ends both waits. A timeout does not
// withdraw the offer: the thread may still take the selection afterwards.
bool XClipboard::Offer(const std::u16string& text, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_broken)
        return false;
    m_pending = Utf8Of(text);
    const uint64_t mine = ++m_offersAsked;
    lock.unlock();
    Wake();
    lock.lock();
    const bool done = m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                         [&] { return m_offersDone >= mine || m_broken; });
    if (!done)
        m_error = "the X server did not hand over the clipboard in time";
    return done && !m_broken && m_isOwner;
}

bool XClipboard::Owned() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_isOwner;
}

uint64_t XClipboard::TextRequestsServed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_served;
}

// The caller reads TextRequestsServed before it triggers a paste and passes that count here. If it
// read 7 and the request was answered before this call, m_served is already 8 and the wait ends at
// once.
bool XClipboard::WaitTextRequestAfter(uint64_t served, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_served > served; });
}

std::string XClipboard::Error() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

// Called on the serving thread just before it ends. m_broken is not reset, so waiting offers fail
// now and later ones fail immediately.
void XClipboard::Lost(const std::string& why)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_broken = true;
    m_isOwner = false;
    m_error = why;
    m_changed.notify_all();
}

// Owning a selection takes a real server time, not CurrentTime: appending
// nothing to a property of our window makes the server tell us its time.
void XClipboard::AskForTimestamp()
{
    xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_window, m_stamp, XCB_ATOM_STRING, 8, 0, nullptr);
    // No reply is awaited here, so without the flush the request could stay in xcb's buffer while
    // the thread sleeps in poll.
    xcb_flush(m_connection);
}

void XClipboard::TakeOwnership(xcb_timestamp_t time)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Number and text are copied under one lock so that they belong together. An offer made during
    // the round trip below keeps a higher number and gets its own turn from Run.
    const uint64_t offer = m_offersAsked;
    std::string text = m_pending;
    lock.unlock();

    xcb_set_selection_owner(m_connection, m_window, m_clipboard, time);
    // Setting the owner has no reply, and the server ignores it when the time is older than the
    // current owner's. Only asking for the owner shows whether it took effect.
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_clipboard), nullptr);
    const bool owner = reply != nullptr && reply->owner == m_window;
    free(reply);

    lock.lock();
    m_isOwner = owner;
    if (owner) {
        m_owned = std::move(text);
        m_ownedSince = time;
    } else {
        m_error = "another program holds the X clipboard";
    }
    // A refusal completes the offer too; Offer then tells the two apart by m_isOwner.
    m_offersDone = offer;
    m_changed.notify_all();
}

// Fills the requestor's property with what the target asks for; false for a
// target we do not have, or for a request older than our ownership.
bool XClipboard::Convert(const xcb_selection_request_event_t& request, xcb_atom_t property, bool* textServed)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_isOwner || request.selection != m_clipboard ||
        (request.time != XCB_CURRENT_TIME && request.time < m_ownedSince))
        return false;
    const std::string text = m_owned;
    const xcb_timestamp_t since = m_ownedSince;
    lock.unlock();

    const xcb_window_t to = request.requestor;
    if (request.target == m_targets) {
        // Requestors choose a format from this list, so it has to match the targets handled in
        // this method.
        const xcb_atom_t targets[] = {m_targets, m_timestamp, m_utf8, m_text, XCB_ATOM_STRING};
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, to, property, XCB_ATOM_ATOM, 32,
                            sizeof targets / sizeof targets[0], targets);
        return true;
    }
    if (request.target == m_timestamp) {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, to, property, XCB_ATOM_INTEGER, 32, 1, &since);
        return true;
    }
    // A text larger than one request would need the incremental protocol;
    // barcodes are far below the smallest server's limit.
    const size_t limit = static_cast<size_t>(xcb_get_maximum_request_length(m_connection)) * 4 - 64;
    if ((request.target == m_utf8 || request.target == m_text || request.target == XCB_ATOM_STRING) &&
        text.size() > limit)
        return false;
    if (request.target == m_utf8 || request.target == m_text) {
        // The property's type is UTF8_STRING for TEXT as well, because that target leaves the
        // encoding to the owner and the type tells the requestor which one it got.
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, to, property, m_utf8, 8, text.size(), text.data());
    } else if (request.target == XCB_ATOM_STRING) {
        const std::string latin1 = Latin1Of(text);
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, to, property, XCB_ATOM_STRING, 8, latin1.size(),
                            latin1.data());
    } else {
        return false;
    }
    *textServed = true;
    return true;
}

// Requestors that name no property are answered in the target's own (an old convention).
void XClipboard::Answer(const xcb_selection_request_event_t& request)
{
    const xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;
    xcb_selection_notify_event_t notify;
    std::memset(&notify, 0, sizeof notify);
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    bool textServed = false;
    // Convert writes the property before the notice goes out, since the requestor reads it on
    // receiving the notice. XCB_NONE as the property tells it that the request was refused.
    notify.property = Convert(request, property, &textServed) ? property : static_cast<xcb_atom_t>(XCB_NONE);
    xcb_send_event(m_connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    if (!textServed) {
        xcb_flush(m_connection);
        return;
    }
    // Whoever waits for the text to be read (the Enter after a paste, on
    // another connection) goes on only once the server has sent the notice:
    // the round trip makes sure it has.
    free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_served;
    m_changed.notify_all();
}

// Each round drains the events, checks the connection, then looks for a quit or a new offer, and
// only then sleeps. A wake that comes after the look is not lost: the eventfd stays raised and
// poll returns at once.
void XClipboard::Run()
{
    uint64_t asked = 0;  // the last offer whose timestamp we asked for
    for (;;) {
        // Drained until empty because xcb may have queued events while waiting for a reply; poll
        // on the socket would not report those.
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            // The top bit only marks events sent by another client, so it is masked off before
            // comparing.
            switch (event->response_type & 0x7F) {
            case XCB_PROPERTY_NOTIFY: {
                const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                if (change->window == m_window && change->atom == m_stamp)
                    TakeOwnership(change->time);
                break;
            }
            case XCB_SELECTION_REQUEST:
                Answer(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
                break;
            case XCB_SELECTION_CLEAR: {
                const auto* clear = reinterpret_cast<const xcb_selection_clear_event_t*>(event);
                std::lock_guard<std::mutex> lock(m_mutex);
                // A clear older than our ownership belongs to an earlier loss that a newer offer
                // has already made good, and must not drop the new text.
                if (clear->selection == m_clipboard && clear->time >= m_ownedSince) {
                    m_isOwner = false;
                    m_owned.clear();
                }
                break;
            }
            default:
                break;  // errors from requestors that went away meanwhile, and the like
            }
            free(event);
        }
        // xcb_poll_for_event returns null for an empty queue and for a broken connection alike;
        // this tells them apart.
        if (xcb_connection_has_error(m_connection)) {
            Lost("the connection to the X display was lost");
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_quit)
                return;
            if (m_offersAsked != asked) {
                asked = m_offersAsked;
                AskForTimestamp();
            }
        }
        pollfd fds[2] = {{xcb_get_file_descriptor(m_connection), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        // A signal merely starts another round; revents begin at 0, so nothing is taken as ready.
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            Lost(std::string("poll failed: ") + std::strerror(errno));
            return;
        }
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            // Reading resets the counter to 0; left raised, it would make every poll return at
            // once. Several wakes may merge into one, which is harmless because the loop compares
            // offer numbers instead of counting wakes.
            ssize_t taken = read(m_wakeFd, &count, sizeof count);
            (void)taken;
        }
    }
}

}  // namespace ovwedge
