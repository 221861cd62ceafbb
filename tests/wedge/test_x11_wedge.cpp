// The wedge's X11 outputs against a real X server (Xvfb): barcodes scanned by
// the simulated engine reach a focused X application as its own key presses,
// or through the clipboard it reads on Ctrl+V.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "DesktopReplay.h"
#include "ReplayLoop.h"
#include "ScannerFixture.h"
#include "TypingWindow.h"
#include "XClipboard.h"
#include "XTestKeyboard.h"
#include "Wedge.h"
#include "XvfbServer.h"

using namespace ovtest;

namespace {

// Generous: the machine may be loaded by other builds.
const int kArriveMs = 15000;

// Gives each test a display of its own with a focused window, and a second thread that turns the
// library's events into keys and pastes there. The test body queues a barcode, starts a scan and
// handles the window's events through WaitText, while m_pump replays. The two run side by side
// because a paste needs both: one to offer the text, the other to ask for it.
class X11Wedge : public ScannerFixture {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(m_server.Start(&error)) << error;
        // Open returns once the window has the focus. Keys go to whatever has the focus, so the
        // window must be there before anything can be replayed.
        ASSERT_TRUE(window.Open(m_server.Display(), &error)) << error;
        keyboard = ovwedge::XTestKeyboard::Open(m_server.Display().c_str(), &error);
        ASSERT_NE(keyboard, nullptr) << error;
        clipboard = ovwedge::XClipboard::Open(m_server.Display().c_str(), &error);
        ASSERT_NE(clipboard, nullptr) << error;

        simOptions.initialised = true;
        ScannerFixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the replay would start on a half-made fixture.
        if (HasFatalFailure())
            return;
        Open();
        // Done before m_pump exists, so that clearing cannot take away an event of the test
        // itself.
        OVPlatformClearEvents();
        m_replay = std::make_unique<ovwedge::DesktopReplay>(keyboard.get(), clipboard.get());
        // m_pumpOk needs no lock: the thread writes it as its last act, and StopReplay reads it
        // after the join.
        m_pump = std::thread([this] { m_pumpOk = ReplayUntilStopped(*m_replay, m_stop); });
    }

    void TearDown() override
    {
        // The thread ends before the base fixture is taken down and before the members it uses are
        // destroyed.
        StopReplay();
        ScannerFixture::TearDown();
    }

    // Ends the replay so that its counts can be read.
    void StopReplay()
    {
        m_stop = true;
        // A test may have stopped the replay itself before TearDown does so again; the second time
        // there is nothing left to join. A thread still joinable when destroyed would end the
        // program.
        if (m_pump.joinable())
            m_pump.join();
        // The message is evaluated on failure alone. When SetUp gave up early, m_replay is null
        // but m_pumpOk is still true, so the pointer is not touched.
        EXPECT_TRUE(m_pumpOk) << m_replay->Error();
    }

    // Waits for the number of bytes, not for the text itself, so that wrong text of the right
    // length ends the wait at once and the caller's comparison shows it. Sizes are of UTF-8: an e
    // with acute counts as two.
    bool WaitText(const std::string& expected)
    {
        return window.WaitFor([&](const std::string& text) { return text.size() >= expected.size(); }, kArriveMs);
    }

    const std::string& Display() const { return m_server.Display(); }
    // For use after StopReplay: until then m_pump works on the object.
    ovwedge::DesktopReplay& Replay() { return *m_replay; }

private:
    XvfbServer m_server;  // first made, last gone: the clients below need it to close cleanly

protected:
    TypingWindow window;
    std::unique_ptr<ovwedge::XTestKeyboard> keyboard;
    std::unique_ptr<ovwedge::XClipboard> clipboard;

private:
    // Holds plain pointers to keyboard and clipboard, so it is declared after them and thus
    // destroyed before them.
    std::unique_ptr<ovwedge::DesktopReplay> m_replay;  // used by m_pump alone until it ends
    std::atomic<bool> m_stop{false};                   // ends m_pump
    bool m_pumpOk = true;                              // m_pump ended without a broken output
    std::thread m_pump;                                // replays the library's events
};

// For failure messages: control characters as \xNN.
std::string Shown(const std::string& text)
{
    std::string out;
    // Taken as unsigned char because a byte of a UTF-8 sequence may be negative as a char and
    // would pass for a control character. Such bytes stay as they are; a carriage return becomes
    // \x0D.
    for (unsigned char c : text) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += (c < 0x20 || c == 0x7F) ? std::string(hex) : std::string(1, static_cast<char>(c));
    }
    return out;
}

// The 95 characters from space (0x20) to tilde (0x7E). The loop's counter stops at 0x7F, which
// still fits a signed char.
std::string EveryPrintableCharacter()
{
    std::string text;
    for (char c = ' '; c <= '~'; ++c)
        text += c;
    return text;
}

// ---------------------------------------------------------------- keystrokes

TEST_F(X11Wedge, EveryPrintableCharacterArrivesAsTypedBetweenPrefixAndSuffix)
{
    ASSERT_EQ(OVScannerSetReceiveType(1), 1);
    ASSERT_EQ(OVScannerSetDelay(0, 0), 1);
    ASSERT_EQ(OVScannerSetPrefix1('{'), 1);
    // A zero prefix adds no key: the expected text goes straight from the brace to the barcode's
    // first character, the space.
    ASSERT_EQ(OVScannerSetPrefix2(0), 1);
    ASSERT_EQ(OVScannerSetSuffix1('\r'), 1);
    ASSERT_EQ(OVScannerSetSuffix2('}'), 1);
    sim->QueueRawBarcode('b', "]A0", EveryPrintableCharacter());
    ASSERT_EQ(OVScannerScanStart(nullptr), 1);
    // 98 bytes: the prefix, 95 characters and the two suffixes in their order. Neither the 'b' nor
    // the "]A0" given with the barcode is part of what is typed.
    const std::string expected = "{" + EveryPrintableCharacter() + "\r}";
    ASSERT_TRUE(WaitText(expected)) << Shown(window.Text());
    EXPECT_EQ(window.Text(), expected);
}

// Control characters are typed as the virtual key of their value: those
// with a key type it (Escape, Backspace, Tab), the others nothing. (DEL is
// F16, which common X keymaps leave without a key.)
TEST_F(X11Wedge, ControlCharactersTypeTheKeysOfTheirVirtualKeys)
{
    ASSERT_EQ(OVScannerSetReceiveType(1), 1);
    ASSERT_EQ(OVScannerSetDelay(0, 0), 1);
    ASSERT_EQ(OVScannerSetSuffix1('\n'), 1);
    // The full stop comes after the line feed that types nothing. Once it arrives, the line feed
    // has been dealt with, so the counts read below are complete.
    ASSERT_EQ(OVScannerSetSuffix2('.'), 1);
    // The literal is split because a hex escape takes every hex digit that follows: \x1Db would be
    // read as one number.
    sim->QueueRawBarcode('b', "]A0", "A\x1B\b\t\x1D" "b");
    ASSERT_EQ(OVScannerScanStart(nullptr), 1);
    // Eight characters are sent and six arrive: 0x1D drops out between the tab and the b, the line
    // feed between the b and the full stop.
    const std::string expected = "A\x1B\b\tb.";
    ASSERT_TRUE(WaitText(expected)) << Shown(window.Text());
    EXPECT_EQ(window.Text(), expected);
    // The counts belong to the replay thread until it has been joined.
    StopReplay();
    EXPECT_EQ(Replay().KeysWithoutKey(), 2u) << "the group separator and the line feed have no key";
    EXPECT_EQ(Replay().LastKeyWithoutKey(), 0x0A);
}

TEST_F(X11Wedge, TheInterKeyDelayReachesTheApplication)
{
    const unsigned long kDelayMs = 60;
    ASSERT_EQ(OVScannerSetReceiveType(1), 1);
    // No suffix key, so that the barcode's three characters are the presses to be timed.
    ASSERT_EQ(OVScannerSetSuffix1(0), 1);
    ASSERT_EQ(OVScannerSetDelay(4, static_cast<int>(kDelayMs)), 1);
    // The capital brings Shift into the sequence. PressTimes leaves modifiers out, so three times
    // are expected, not four.
    ASSERT_TRUE(sim->QueueBarcode(OVSYM_CODE39, "aBc"));
    ASSERT_EQ(OVScannerScanStart(nullptr), 1);
    ASSERT_TRUE(WaitText("aBc")) << Shown(window.Text());
    EXPECT_EQ(window.Text(), "aBc");
    // The gaps are checked from below, with no upper limit: a loaded machine may stretch a delay,
    // but must not shorten it.
    const std::vector<unsigned long>& times = window.PressTimes();
    ASSERT_EQ(times.size(), 3u);
    // The server's clock counts whole milliseconds.
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], kDelayMs - 1) << "between key " << i - 1 << " and key " << i;
}

// ---------------------------------------------------------------- the clipboard

TEST_F(X11Wedge, PasteHandsTheApplicationTheTextBeforeTheEnter)
{
    ASSERT_EQ(OVScannerSetReceiveType(2), 1);
    ASSERT_EQ(OVScannerSetPrefix1('>'), 1);  // not used when pasting
    sim->QueueRawBarcode('j', "]C0", "Paste me \xE9");
    ASSERT_EQ(OVScannerScanStart(nullptr), 1);
    // The order is the point: an Enter that reached the window before the pasted text would stand
    // in front of "[paste:". The Latin-1 byte 0xE9 of the barcode arrives as the two bytes of its
    // UTF-8 form.
    const std::string expected = "[paste:Paste me \xC3\xA9]\r";
    ASSERT_TRUE(WaitText(expected)) << Shown(window.Text());
    EXPECT_EQ(window.Text(), expected);
}

TEST_F(X11Wedge, TheLongestBarcodeIsPastedWhole)
{
    std::string data;
    // Digits in a cycle of ten, so that a piece lost or moved shows in the comparison unless it is
    // a multiple of ten long. The last of the 1019 is '8', which marks the end.
    for (int i = 0; i < 1019; ++i)
        data.push_back(static_cast<char>('0' + i % 10));
    ASSERT_EQ(OVScannerSetReceiveType(2), 1);
    ASSERT_TRUE(sim->QueueBarcode(OVSYM_CODE128, data));
    ASSERT_EQ(OVScannerScanStart(nullptr), 1);
    const std::string expected = "[paste:" + data + "]\r";
    ASSERT_TRUE(WaitText(expected)) << Shown(window.Text());
    EXPECT_EQ(window.Text(), expected);
}

// Reads one pasted text again and again from clients of their own, which shows that the
// application's paste does not use it up.
TEST_F(X11Wedge, TheClipboardAnswersEveryClientUntilAnotherProgramTakesIt)
{
    ASSERT_EQ(OVScannerSetReceiveType(2), 1);
    sim->QueueRawBarcode('j', "]C0", "caf\xE9");
    ASSERT_EQ(OVScannerScanStart(nullptr), 1);
    // The paste has to be complete before others ask: from then on the wedge is known to own the
    // clipboard.
    ASSERT_TRUE(WaitText("[paste:caf\xC3\xA9]\r")) << Shown(window.Text());

    struct Case {
        const char* target;
        std::string data;
        const char* type;
    };
    // The same text in each form offered. TEXT leaves the encoding to the owner, so its answer
    // comes with the type UTF8_STRING; STRING is Latin-1, where the accented letter is the single
    // byte 0xE9. For TARGETS the atoms are compared as names with spaces between them.
    const Case cases[] = {
        {"UTF8_STRING", "caf\xC3\xA9", "UTF8_STRING"},
        {"TEXT", "caf\xC3\xA9", "UTF8_STRING"},
        {"STRING", "caf\xE9", "STRING"},  // Latin-1
        {"TARGETS", "TARGETS TIMESTAMP UTF8_STRING TEXT STRING", "ATOM"},
    };
    for (const Case& c : cases) {
        std::string data;
        std::string type;
        ASSERT_TRUE(ReadClipboard(Display(), c.target, &data, &type, kArriveMs)) << c.target;
        EXPECT_EQ(data, c.data) << c.target;
        EXPECT_EQ(type, c.type) << c.target;
    }
    std::string data;
    std::string type;
    EXPECT_FALSE(ReadClipboard(Display(), "image/png", &data, &type, kArriveMs)) << "a target the text has not";

    ASSERT_TRUE(TakeClipboardElsewhere(Display()));
    // The server tells the former owner of its loss by an event, so Owned() may turn false a
    // little after the other program has taken the selection.
    EXPECT_TRUE(WaitUntil([&] { return !clipboard->Owned(); }, kArriveMs)) << "the wedge let the clipboard go";
}

// ---------------------------------------------------------------- the keyboard on its own

class X11Keyboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(server.Start(&error)) << error;
    }

    // Checks with EXPECT because an ASSERT needs a function that returns void. The caller gets
    // null on failure and has to ASSERT that itself before using the keyboard.
    std::unique_ptr<ovwedge::XTestKeyboard> OpenKeyboard()
    {
        std::string error;
        std::unique_ptr<ovwedge::XTestKeyboard> keyboard =
            ovwedge::XTestKeyboard::Open(server.Display().c_str(), &error);
        EXPECT_NE(keyboard, nullptr) << error;
        return keyboard;
    }

    // Outlives the windows and keyboards the tests hold as local variables, so those close their
    // connections while the server still runs.
    XvfbServer server;
};

// Held keys are state of the server, not of the client that pressed them: a shift left down would
// turn the next keyboard's letters into capitals.
TEST_F(X11Keyboard, AKeyboardThatGoesReleasesTheShiftItHeld)
{
    TypingWindow window;
    std::string error;
    ASSERT_TRUE(window.Open(server.Display(), &error)) << error;
    {
        // Pressed and not released; the end of the block destroys the keyboard with the key still
        // down.
        std::unique_ptr<ovwedge::XTestKeyboard> stopped = OpenKeyboard();
        ASSERT_NE(stopped, nullptr);
        ASSERT_EQ(stopped->Key(0x10, true), ovwedge::KeyResult::Sent);
    }
    std::unique_ptr<ovwedge::XTestKeyboard> keyboard = OpenKeyboard();
    ASSERT_NE(keyboard, nullptr);
    ASSERT_EQ(keyboard->Key('A', true), ovwedge::KeyResult::Sent);
    ASSERT_EQ(keyboard->Key('A', false), ovwedge::KeyResult::Sent);
    ASSERT_TRUE(window.WaitFor([](const std::string& text) { return !text.empty(); }, kArriveMs));
    // A capital here would mean that the first keyboard's shift was still held.
    EXPECT_EQ(window.Text(), "a");
}

// Each character of a barcode's text reaches a focused client as itself:
// those the keyboard mapping has (shifted or not), and the others through a
// spare keycode lent to their keysym. The mapping is the server's own again
// once the keyboard goes.
TEST_F(X11Keyboard, TypesEveryCharacterTheServerCanBeMadeToProduce)
{
    TypingWindow window;
    std::string error;
    ASSERT_TRUE(window.Open(server.Display(), &error)) << error;
    std::unique_ptr<ovwedge::XTestKeyboard> keyboard = OpenKeyboard();
    ASSERT_NE(keyboard, nullptr);
    const struct {
        std::u32string text;
        std::string arrives;  // UTF-8
    } cases[] = {
        {U"\u00E9t\u00E9", "\xC3\xA9t\xC3\xA9"},
        {U"\u20AC\u00DF", "\xE2\x82\xAC\xC3\x9F"},
        {U"\U0001F600", "\xF0\x9F\x98\x80"},
        {U"0123456789", "0123456789"},
        {U"ABCxyz", "ABCxyz"},
        {U"a\tb\\c", "a\tb\\c"},
        {U"\u0141\u00E9\u20AC\u00DFA", "\xC5\x81\xC3\xA9\xE2\x82\xAC\xC3\x9F" "A"},  // lent keycodes again
    };
    // Grows with each case, since one window collects them all: 5 bytes after the first, 10 after
    // the second. Text that arrives late or twice therefore upsets the next comparison too.
    std::string expected;
    for (const auto& c : cases) {
        ASSERT_EQ(keyboard->TypeText(c.text), ovwedge::KeyResult::Sent) << expected;
        expected += c.arrives;
        // A '<' opens the name of a key that typed no character. None of the cases contains one,
        // so it means a wrong key, and the wait ends without using up its time.
        ASSERT_TRUE(window.WaitFor([&](const std::string& text) { return text.size() >= expected.size() || text.find('<') != std::string::npos; }, kArriveMs))
            << Shown(window.Text());
        EXPECT_EQ(window.Text(), expected);
    }
    EXPECT_EQ(keyboard->TypeCharacter(U'\n'), ovwedge::KeyResult::NoKey) << "no key types a line feed";

    // Gone, it leaves no keycode bound to what it lent.
    keyboard.reset();
    // A connection of the test's own, since the keyboard is gone: it sees the mapping as the
    // server now holds it.
    xcb_connection_t* connection = xcb_connect(server.Display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    const xcb_setup_t* setup = xcb_get_setup(connection);
    // Asks for the whole range, both ends included. The X protocol lets keycodes run from 8 to
    // 255, so the count is at most 248 and fits the byte it is passed in.
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        connection,
        xcb_get_keyboard_mapping(connection, setup->min_keycode,
                                 static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1)),
        nullptr);
    ASSERT_NE(reply, nullptr);
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply);
    // The reply is one flat list with keysyms_per_keycode entries for each keycode. With 7 of them
    // and a lowest keycode of 8, entry 15 belongs to keycode 8 + 15 / 7 = 10. A Unicode keysym is
    // 0x01000000 plus the code point, as 0x010020AC for U+20AC; the range begins after Latin-1,
    // whose keysyms are the code points themselves.
    for (int i = 0; i < xcb_get_keyboard_mapping_keysyms_length(reply); ++i)
        EXPECT_FALSE(keysyms[i] >= 0x01000100u && keysyms[i] <= 0x0110FFFFu)
            << "a Unicode keysym left at keycode " << setup->min_keycode + i / reply->keysyms_per_keycode;
    // xcb leaves the reply to its caller to free. keysyms points into it and ends with it.
    free(reply);
    xcb_disconnect(connection);
}

// Has no TypingWindow, because Xlib would end the test program when the server goes.
TEST_F(X11Keyboard, ALostDisplayFailsTheKeyInsteadOfHanging)
{
    std::unique_ptr<ovwedge::XTestKeyboard> keyboard = OpenKeyboard();
    ASSERT_NE(keyboard, nullptr);
    std::string error;
    std::unique_ptr<ovwedge::XClipboard> clipboard = ovwedge::XClipboard::Open(server.Display().c_str(), &error);
    ASSERT_NE(clipboard, nullptr) << error;
    // Stop waits until the process has ended, so both connections are already cut when the calls
    // below use them. The fixture's own Stop later finds nothing to do.
    server.Stop();
    EXPECT_EQ(keyboard->Key('A', true), ovwedge::KeyResult::Failed);
    EXPECT_NE(keyboard->Error(), "");
    EXPECT_FALSE(clipboard->Offer(u"gone", kArriveMs));
    EXPECT_NE(clipboard->Error(), "");
}

// ---------------------------------------------------------------- the wedge as the tool starts it

// The piece ovscan starts: its receive type, its own thread, and a report
// when the desktop goes away under it.
class WedgeOnXvfb : public ScannerFixture {
protected:
    // Makes no keyboard, clipboard or replay thread, unlike X11Wedge: the tests get these from
    // Wedge::Start.
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(server.Start(&error)) << error;
        simOptions.initialised = true;
        ScannerFixture::SetUp();
        if (HasFatalFailure())
            return;
        Open();
        OVPlatformClearEvents();
    }

    XvfbServer server;
    HostWindow host;  // receive type 0 delivers only with a window registered
    // Guards notices and failures, which the wedge's callbacks fill while the test waits. The
    // wedge is a local variable of each test, so it is gone before these members are.
    std::mutex mutex;
    std::condition_variable reported;
    std::vector<std::string> notices;
    std::vector<std::string> failures;
};

TEST_F(WedgeOnXvfb, TypesIntoTheFocusTellsOfKeylessCharactersAndReportsALostDisplay)
{
    std::string error;
    auto window = std::make_unique<TypingWindow>();  // goes before the server: Xlib ends a program whose display dies
    ASSERT_TRUE(window->Open(server.Display(), &error)) << error;
    ovwedge::WedgeOptions options;
    options.display = server.Display();
    // Makes a callback that adds to the given list. The inner lambda copies the pointer, because
    // the parameter no longer exists when the wedge calls. Both lists share one condition
    // variable, so each wait tests the list it is about.
    auto note = [this](std::vector<std::string>* list) {
        return [this, list](const std::string& text) {
            std::lock_guard<std::mutex> lock(mutex);
            list->push_back(text);
            reported.notify_all();
        };
    };
    std::unique_ptr<ovwedge::Wedge> wedge = ovwedge::Wedge::Start(options, note(&notices), note(&failures), &error);
    ASSERT_NE(wedge, nullptr) << error;
    ASSERT_EQ(OVScannerSetWindow(host.Handle()), 1);
    ASSERT_EQ(OVScannerSetReceiveType(wedge->ReceiveType()), 1);
    ASSERT_EQ(OVScannerSetSuffix2('\n'), 1);  // after the line feed of suffix 1: told of once
    // Two barcodes with two line feeds each give four occasions for the same notice; one is
    // expected at the end.
    ASSERT_TRUE(sim->QueueBarcode(OVSYM_CODE39, "OK"));
    ASSERT_TRUE(sim->QueueBarcode(OVSYM_CODE39, "OK"));
    ASSERT_EQ(OVScannerScanStart(wedge->Callback()), 1);
    ASSERT_EQ(OVScannerScanStart(wedge->Callback()), 1);
    ASSERT_TRUE(window->WaitFor([](const std::string& text) { return text.size() >= 4; }, kArriveMs));
    EXPECT_EQ(window->Text(), "OKOK");
    {
        // The text and the notice come by different ways, so the window may be done first. The
        // block gives the mutex back afterwards, or the callback that reports the failure could
        // not get in.
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(reported.wait_for(lock, std::chrono::milliseconds(kArriveMs), [&] { return !notices.empty(); }));
    }

    window.reset();
    server.Stop();
    ASSERT_TRUE(sim->QueueBarcode(OVSYM_CODE39, "LOST"));
    // The scan itself still succeeds: the library delivers the barcode, and the loss shows when
    // the wedge tries to type it.
    ASSERT_EQ(OVScannerScanStart(wedge->Callback()), 1);
    // Declared after the wedge, so it is released before the wedge is destroyed, and a callback
    // still waiting for the mutex can finish. The lists are compared while it is held.
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(reported.wait_for(lock, std::chrono::milliseconds(kArriveMs), [&] { return !failures.empty(); }));
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_EQ(notices, std::vector<std::string>{"nothing typed for U+000A: no key types it on this desktop"});
}

// The wedge types the barcode's own text, not the terminal's key map: every
// character arrives, between the library's prefix and suffix.
TEST_F(WedgeOnXvfb, TypesEveryCharacterOfTheBarcodeBetweenPrefixAndSuffix)
{
    ASSERT_EQ(OVPlatformSetCodePage("UTF-8"), 1);  // a character beyond the BMP needs it
    std::string error;
    auto window = std::make_unique<TypingWindow>();
    ASSERT_TRUE(window->Open(server.Display(), &error)) << error;
    ovwedge::WedgeOptions options;
    options.display = server.Display();
    std::unique_ptr<ovwedge::Wedge> wedge = ovwedge::Wedge::Start(options, nullptr, nullptr, &error);
    ASSERT_NE(wedge, nullptr) << error;
    ASSERT_EQ(OVScannerSetWindow(host.Handle()), 1);
    ASSERT_EQ(OVScannerSetReceiveType(wedge->ReceiveType()), 1);
    ASSERT_EQ(OVScannerSetPrefix1('#'), 1);
    ASSERT_EQ(OVScannerSetPrefix2(0xE9), 1);  // a prefix byte types its Latin-1 character
    ASSERT_EQ(OVScannerSetSuffix1('\t'), 1);
    ASSERT_EQ(OVScannerSetSuffix2('\r'), 1);
    ASSERT_EQ(OVScannerSetDelay(4, 2), 1);
    // Mixes characters of one to four UTF-8 bytes, with and without a key of their own, and a tab
    // inside the data that must not be taken for the suffix.
    const std::string barcode = "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC\xC3\x9F \xF0\x9F\x98\x80 0123 ABCxyz\ta\\b";
    ASSERT_TRUE(sim->QueueBarcode(OVSYM_CODE128, barcode));
    ASSERT_EQ(OVScannerScanStart(wedge->Callback()), 1);
    // 37 bytes: '#', two for the prefix 0xE9 as UTF-8, 32 of the barcode and the two suffixes. The
    // wait below counts these bytes, not characters.
    const std::string expected = "#\xC3\xA9" + barcode + "\t\r";
    ASSERT_TRUE(window->WaitFor([&](const std::string& text) { return text.size() >= expected.size(); }, kArriveMs))
        << window->Text();
    EXPECT_EQ(window->Text(), expected);
}

}  // namespace
