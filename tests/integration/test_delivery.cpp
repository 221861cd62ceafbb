// Barcodes scanned by the simulated engine reaching the application in each
// receive type: window message or callback, keystrokes, clipboard paste.
#include "ScannerFixture.h"

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace ovtest;

namespace {

// One key event as keybd_event received it (extra information is always 0).
struct Key {
    uint32_t vk;
    uint32_t scan;
    uint32_t flags;
    // Found by EXPECT_EQ when it compares whole key lists, so order, count and each of the three
    // fields must match.
    bool operator==(const Key& o) const { return vk == o.vk && scan == o.scan && flags == o.flags; }
};

// GoogleTest prints a failed comparison through this. The hex setting sticks to a stream, so it is
// set back to decimal at the end. The flags come out in hex too, which reads the same for 2, 4 and
// 6.
std::ostream& operator<<(std::ostream& out, const Key& k)
{
    return out << "{vk 0x" << std::hex << k.vk << ", scan 0x" << k.scan << ", flags " << k.flags << std::dec << "}";
}

const uint32_t kDown = 4;       // KEYEVENTF_SILENT
const uint32_t kUp = 2;         // KEYEVENTF_KEYUP
// Typed keys go up with flag 2 alone, while the keys of a paste go up with 6. The two are not
// interchangeable in an expected list.
const uint32_t kPasteUp = 6;    // KEYEVENTF_KEYUP | KEYEVENTF_SILENT
const uint32_t kShift = 0x10;

// A key typed without Shift, as down then up. Typed keys carry scan code 0, unlike the paste keys
// below.
std::vector<Key> Plain(uint32_t vk)
{
    return {{vk, 0, kDown}, {vk, 0, kUp}};
}

// Shift encloses the whole key: it goes down first and up last, so one shifted character counts as
// four key events and a plain one as two.
std::vector<Key> Shifted(uint32_t vk)
{
    return {{kShift, 0, kDown}, {vk, 0, kDown}, {vk, 0, kUp}, {kShift, 0, kUp}};
}

std::vector<Key> Concat(const std::vector<std::vector<Key>>& parts)
{
    std::vector<Key> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Ctrl+V and Enter, with the scan codes of a United States keyboard.
const std::vector<Key> kPasteKeys = {
    {0x11, 0x1D, kDown}, {0x56, 0x2F, kDown}, {0x56, 0x2F, kPasteUp},
    {0x11, 0x1D, kPasteUp}, {0x0D, 0x1C, kDown}, {0x0D, 0x1C, kPasteUp},
};

// Reduces an event log to its key events in order. Times are dropped so that a list can be
// compared with an expected one, and other kinds of event are skipped.
std::vector<Key> KeysOf(const std::vector<Event>& events)
{
    std::vector<Key> keys;
    for (const Event& e : EventsOfKind(events, OVPLATFORM_EVENT_KEY)) {
        EXPECT_EQ(e.arg[3], 0u) << "extra information";
        keys.push_back({e.arg[0], e.arg[1], e.arg[2]});
    }
    return keys;
}

// Events until the n-th key event (or 5 s).
std::vector<Event> EventsUntilKeys(size_t n)
{
    // The count lives outside the lambda and is captured by reference, so it carries over from
    // event to event. The kind is tested first, so other events do not raise it. With n = 6, a
    // clipboard event and five keys do not end the wait, but the sixth key does.
    size_t seen = 0;
    return EventsUntil([&](const Event& e) { return e.kind == OVPLATFORM_EVENT_KEY && ++seen == n; }, 5000);
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    // Goes by the length of the string, not by a terminator, so a zero byte in a frame would be
    // kept.
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The message parameter is a pointer to zero-terminated text in the library's memory. The copy
// made here is good only if the text has not been overwritten by the time of the call.
std::u16string TextAt(intptr_t lParam)
{
    return std::u16string(reinterpret_cast<const char16_t*>(lParam));
}

// What the callback received; it runs on the library's reader thread.
struct Call {
    int symbology;
    std::u16string text;
    bool operator==(const Call& o) const { return symbology == o.symbology && text == o.text; }
};

// Guards g_calls, which the reader thread fills and the test thread reads. The list only grows, so
// an expected list has to name every call so far, not just the latest.
std::mutex g_callsLock;
std::condition_variable g_called;
std::vector<Call> g_calls;

void RecordCall(int symbology, const OVWCHAR* text)
{
    std::lock_guard<std::mutex> lock(g_callsLock);
    g_calls.push_back({symbology, text});  // copied here: the ring reuses the text in time
    g_called.notify_all();
}

// Returns a copy of the list once it holds n calls or the time is up. Running out of time is not
// reported, so the caller must check the result. A timeout of 0 gives a snapshot, which is how
// tests show that no further call came.
std::vector<Call> WaitCalls(size_t n, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(g_callsLock);
    // The condition is tested before the first wait, so calls that arrived earlier count and a
    // notification sent before this point is not missed.
    g_called.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return g_calls.size() >= n; });
    return g_calls;
}

class Delivery : public ScannerFixture {
protected:
    // The options are set before the base SetUp runs. The log is cleared last, so what opening the
    // scanner logged does not count as part of a delivery.
    void SetUp() override
    {
        simOptions.initialised = true;
        ScannerFixture::SetUp();
        Open();
        OVPlatformClearEvents();
    }

    // The dispatcher releases the trigger line that the scan start asserted.
    bool WaitReleased()
    {
        // Level 1 is released and 0 is asserted. This is a fair sign of a finished dispatch only
        // after a scan start, since a line that was never asserted also reads 1.
        return WaitUntil([this] { return sim->TriggerLevel() == 1; }, 3000);
    }

    // For what must not happen: time for the rest of a dispatch whose
    // trigger release has been seen.
    void SettleAfterRelease()
    {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(WaitReleased());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
};

// ---------------------------------------------------------------- receive type 0

TEST_F(Delivery, TextArrivesInTheCodePageTheHostChose)
{
    struct Case {
        const char* codePage;
        std::string data;
        std::u16string text;
    };
    // The same bytes under different code pages: 0xE9 is é in both single-byte pages but an
    // incomplete sequence in UTF-8, so it becomes U+FFFD. 0x80 is a control character in
    // ISO-8859-1 and the euro sign in Windows-1252.
    const Case cases[] = {
        {"UTF-8", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", u"\u00E9t\u00E9 \u20AC"},
        {"UTF-8", "caf\xE9", u"caf\uFFFD"},  // Latin-1 from an engine said to send UTF-8
        {"ISO-8859-1", "caf\xE9 \x80", u"caf\u00E9 \u0080"},
        {"Windows-1252", "caf\xE9 \x80", u"caf\u00E9 \u20AC"},
    };
    HostWindow window;
    ASSERT_EQ(OVScannerSetWindow(window.Handle()), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        // Set while the scanner is already open, so each new choice has to take effect with the
        // next barcode and without a reopen.
        ASSERT_EQ(OVPlatformSetCodePage(c.codePage), 1);
        sim->QueueRawBarcode('d', "]E3", c.data);
        ASSERT_EQ(OVScannerScanStart(nullptr), 1);
        Message m;
        ASSERT_TRUE(WaitMessage(window.Handle(), &m, 3000));
        EXPECT_EQ(m.msg, unsigned(WM_SCAN_DATA));
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(m.lParam)), c.text);
    }
}

// The symbology number comes from the Code ID and the AIM identifier together. 'E' gives 44 with
// ]E0 but 45 with ]X0, and 'f' gives 127 with ]R0 but 128 with ]S0. A pair that does not fit, such
// as 'a' with ]A0, gives 0, and its text is delivered all the same.
TEST_F(Delivery, MessageCarriesTheSymbologyAndTheTextOfEachBarcode)
{
    struct Case {
        uint8_t codeId;
        std::string aim;
        std::string data;
        uintptr_t symbology;
        std::u16string text;
    };
    const std::vector<Case> cases = {
        {'b', "]A0", "CODE39-1", 12, u"CODE39-1"},
        {'j', "]C0", "Code 128 text", 9, u"Code 128 text"},
        {'E', "]E0", "0123456", 44, u"0123456"},
        {'E', "]X0", "1234567", 45, u"1234567"},
        {'f', "]R0", "IATA", 127, u"IATA"},
        {'f', "]S0", "INDUSTRIAL", 128, u"INDUSTRIAL"},
        {'d', "]E3", "caf\xE9 \x80", 20, u"caf\u00E9 \u20AC"},  // the ANSI code page
        {'b', "]A0", std::string("AB\0CD", 5), 12, u"AB"},       // a zero byte ends the text
        {'b', "]A0", "", 12, u""},                                // header only
        {'Z', "]X0", "unknown Code ID", 0, u"unknown Code ID"},
        {'a', "]A0", "Codabar ID, Code 39 AIM", 0, u"Codabar ID, Code 39 AIM"},
    };
    HostWindow window;
    ASSERT_EQ(OVScannerSetWindow(window.Handle()), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        // The raw form takes the Code ID and AIM identifier as given, which allows pairs that
        // contradict each other. The data is a counted string, so "AB\0CD" goes out with all five
        // bytes although only AB arrives as text.
        sim->QueueRawBarcode(c.codeId, c.aim, c.data);
        ASSERT_EQ(OVScannerScanStart(nullptr), 1);
        Message m;
        ASSERT_TRUE(WaitMessage(window.Handle(), &m, 3000));
        EXPECT_EQ(m.msg, unsigned(WM_SCAN_DATA));
        EXPECT_EQ(m.wParam, c.symbology);
        // Nothing else is scanned before the next case: the text is still this one's.
        EXPECT_EQ(TextAt(m.lParam), c.text);
        // Read at once, without waiting. It holds because the trigger is released before the
        // message is posted.
        EXPECT_EQ(sim->TriggerLevel(), 1) << "released by the delivery";
    }
}

TEST_F(Delivery, TheLargestBarcodeArrivesWhole)
{
    // 1023 bytes of frame: the header and 1019 characters, then ETX.
    std::string data;
    // The digits repeat from 0 to 9, so a lost, doubled or shifted byte would show in the
    // comparison, not only in the length. The header is four bytes, the Code ID and three of AIM
    // identifier: 4 + 1019 = 1023.
    for (int i = 0; i < 1019; ++i)
        data.push_back(static_cast<char>('0' + i % 10));
    HostWindow window;
    ASSERT_EQ(OVScannerSetWindow(window.Handle()), 1);
    ASSERT_TRUE(sim->QueueBarcode(OVSYM_CODE128, data));
    ASSERT_EQ(OVScannerScanStart(nullptr), 1);
    Message m;
    ASSERT_TRUE(WaitMessage(window.Handle(), &m, 3000));
    EXPECT_EQ(m.wParam, 9u);
    EXPECT_EQ(Narrow(TextAt(m.lParam)), data);
}

// The function given to a scan start stays in force until the next scan start, and passing null
// there goes back to messages. The window is registered throughout, so the callback alone keeps
// the first barcode from it.
TEST_F(Delivery, TheCallbackOfTheScanReplacesTheMessageUntilAScanWithout)
{
    HostWindow window;
    ASSERT_EQ(OVScannerSetWindow(window.Handle()), 1);
    ASSERT_TRUE(sim->QueueBarcode(OVSYM_CODE39, "TO CALLBACK"));
    ASSERT_EQ(OVScannerScanStart(RecordCall), 1);
    EXPECT_EQ(WaitCalls(1, 3000), (std::vector<Call>{{12, u"TO CALLBACK"}}));

    ASSERT_TRUE(sim->QueueBarcode(OVSYM_CODE128, "TO WINDOW"));
    ASSERT_EQ(OVScannerScanStart(nullptr), 1);
    Message m;
    ASSERT_TRUE(WaitMessage(window.Handle(), &m, 3000));
    EXPECT_EQ(m.msg, unsigned(WM_SCAN_DATA));
    EXPECT_EQ(m.wParam, 9u) << "the first message is the second barcode's";
    EXPECT_EQ(TextAt(m.lParam), u"TO WINDOW");
    EXPECT_EQ(WaitCalls(1, 0).size(), 1u) << "the stored function is not called any more";
}

// A registered window is the condition for delivery in receive type 0, even when a callback is to
// take the text. The test goes through never registered, registered then withdrawn, and registered
// again.
TEST_F(Delivery, WithoutAWindowNothingIsDeliveredEvenToACallback)
{
    ASSERT_TRUE(sim->QueueBarcode(OVSYM_CODE39, "NEVER REGISTERED"));
    ASSERT_EQ(OVScannerScanStart(RecordCall), 1);
    SettleAfterRelease();
    EXPECT_TRUE(WaitCalls(1, 0).empty());

    HostWindow window;
    ASSERT_EQ(OVScannerSetWindow(window.Handle()), 1);
    // Null withdraws the registration and still answers 1.
    ASSERT_EQ(OVScannerSetWindow(nullptr), 1);
    ASSERT_TRUE(sim->QueueBarcode(OVSYM_CODE39, "UNREGISTERED"));
    ASSERT_EQ(OVScannerScanStart(nullptr), 1);
    SettleAfterRelease();
    EXPECT_TRUE(window.Drain(0).empty());

    ASSERT_EQ(OVScannerSetWindow(window.Handle()), 1);
    ASSERT_TRUE(sim->QueueBarcode(OVSYM_CODE39, "REGISTERED"));
    ASSERT_EQ(OVScannerScanStart(RecordCall), 1);
    // The list holds this one call only, so the barcodes scanned without a window were dropped and
    // not kept for later delivery.
    EXPECT_EQ(WaitCalls(1, 3000), (std::vector<Call>{{12, u"REGISTERED"}}));
}

// Each posted message points to text that is read much later. If the barcodes shared one buffer,
// all the messages would show the last text, so each of the forty needs a slot that stays
// untouched until the window is drained.
TEST_F(Delivery, AWindowThreadThatDrainsLateReadsEachBarcodesOwnText)
{
    HostWindow window;
    ASSERT_EQ(OVScannerSetWindow(window.Handle()), 1);
    // Forty barcodes and a no-read arrive while nobody reads the window.
    std::string line;
    // Even numbers are sent as Code 39 and odd ones as Code 128, so a message paired with another
    // barcode's text or symbology would show. Frames sent raw need no scan start.
    for (int i = 0; i < 40; ++i)
        line += (i % 2 ? "j]C0" : "b]A0") + std::string("LATE-") + std::to_string(i) + "\x03";
    // A frame with Code ID 0x9C is reported as a no-read. It comes last and must add a message
    // without disturbing the forty texts.
    line += "\x9c]A0NR\x03";
    sim->SendRaw(Bytes(line));
    // Gives the reader thread time to take in the whole burst before the first message is read,
    // since reading earlier would hide a slot that is reused too soon.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::vector<Message> messages = window.Drain(1000);
    ASSERT_EQ(messages.size(), 41u);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(messages[i].msg, unsigned(WM_SCAN_DATA));
        EXPECT_EQ(messages[i].wParam, i % 2 ? 9u : 12u);
        EXPECT_EQ(TextAt(messages[i].lParam), U16("LATE-" + std::to_string(i)));
    }
    EXPECT_EQ(messages[40].msg, unsigned(WM_SCAN_NOREAD));
}

TEST_F(Delivery, TheCallbackStillGetsEachBarcodesText)
{
    HostWindow window;
    ASSERT_EQ(OVScannerSetWindow(window.Handle()), 1);
    ASSERT_TRUE(sim->QueueBarcode(OVSYM_CODE39, "FIRST"));
    ASSERT_EQ(OVScannerScanStart(RecordCall), 1);
    ASSERT_EQ(WaitCalls(1, 3000).size(), 1u);
    // Neither frame has a scan start of its own, so both go to the function stored by the scan of
    // FIRST. All three calls must come in the order sent.
    sim->SendRaw(Bytes("b]A0SECOND\x03j]C0THIRD\x03"));
    EXPECT_EQ(WaitCalls(3, 3000), (std::vector<Call>{{12, u"FIRST"}, {12, u"SECOND"}, {9, u"THIRD"}}));
}

// ---------------------------------------------------------------- engine calls from the callback

// What a callback that talks to the engine saw; it runs on the reader thread.
struct EngineCallsFromTheCallback {
    // The plain fields are written during the call for FIRST. The test reads them after the third
    // call is recorded, which comes after the first has returned as long as calls do not nest. The
    // lock in RecordCall and WaitCalls then makes the values visible to the test thread.
    ovsim::Simulator* sim = nullptr;
    std::atomic<int> depth{0};
    std::atomic<int> deepest{0};
    std::string version;
    int versionResult = 0;
    int code39[6] = {-1, -1, -1, -1, -1, -1};
    int code39Result = 0;
    int scanResult = 0;
    double callMs = 0;
};
EngineCallsFromTheCallback g_engineCalls;

// Runs three engine calls from inside the delivery of FIRST while another barcode comes in. The
// reader thread is busy in here, yet replies must still arrive, and SECOND must wait until this
// call returns.
void CallTheEngine(int symbology, const OVWCHAR* text)
{
    EngineCallsFromTheCallback& c = g_engineCalls;
    // Goes to 1 on entry and back to 0 on return. A delivery made from inside the callback would
    // raise it to 2, and deepest would keep that value.
    int depth = ++c.depth;
    if (depth > c.deepest)
        c.deepest = depth;
    // Recorded before the engine calls, so the list shows the order in which the calls began.
    RecordCall(symbology, text);
    // Only FIRST talks to the engine. Without this test each barcode would send another SECOND and
    // start another scan, without end.
    if (std::u16string(text) == u"FIRST") {
        // A barcode comes while the transactions wait for their replies.
        c.sim->SendRaw(Bytes("b]A0SECOND\x03"));
        auto start = Clock::now();
        OVWCHAR version[OVSCANNER_REPLY_CHARS] = {};
        c.versionResult = OVScannerGetVersion(version);
        c.version = Narrow(version);
        int* p = c.code39;
        c.code39Result = OVScannerGetSetupCode39(&p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
        // Names this function again, because a scan start with null would send THIRD to the window
        // as a message.
        c.scanResult = OVScannerScanStart(CallTheEngine);  // the queued barcode THIRD follows
        c.callMs = ElapsedMs(start);
    }
    --c.depth;
}

TEST_F(Delivery, EngineCallsFromTheCallbackWorkAndBarcodesMeanwhileFollowInOrder)
{
    // Has to be set before the scan start, since the callback uses the pointer on the reader
    // thread.
    g_engineCalls.sim = sim;
    sim->SetVersionText("OV-ENGINE 3.04");
    ASSERT_TRUE(sim->SetValue("C39MIN", "3"));
    ASSERT_TRUE(sim->SetValue("C39MAX", "48"));
    HostWindow window;
    ASSERT_EQ(OVScannerSetWindow(window.Handle()), 1);
    // Each scan start takes one queued barcode: the one below brings FIRST and the one inside the
    // callback brings THIRD. SECOND is sent raw in between.
    ASSERT_TRUE(sim->QueueBarcode(OVSYM_CODE39, "FIRST"));
    ASSERT_TRUE(sim->QueueBarcode(OVSYM_CODE128, "THIRD"));
    ASSERT_EQ(OVScannerScanStart(CallTheEngine), 1);

    EXPECT_EQ(WaitCalls(3, 10000), (std::vector<Call>{{12, u"FIRST"}, {12, u"SECOND"}, {9, u"THIRD"}}));
    EXPECT_EQ(g_engineCalls.deepest.load(), 1) << "the callback is never entered again from inside itself";
    EXPECT_EQ(g_engineCalls.versionResult, 1);
    EXPECT_EQ(g_engineCalls.version, "OV-ENGINE 3.04");
    EXPECT_EQ(g_engineCalls.code39Result, 1);
    // The last two of the six outputs are the shortest and longest length, here the 3 and 48
    // stored as C39MIN and C39MAX.
    EXPECT_EQ(g_engineCalls.code39[4], 3);
    EXPECT_EQ(g_engineCalls.code39[5], 48);
    EXPECT_EQ(g_engineCalls.scanResult, 1);
    // Nine transactions that each time out would take 13 s or more.
    EXPECT_LT(g_engineCalls.callMs, 6000.0) << "every reply came in time";
    EXPECT_TRUE(window.Drain(0).empty());

    // The scanner works as before afterwards.
    OVWCHAR version[OVSCANNER_REPLY_CHARS] = {};
    EXPECT_EQ(OVScannerGetVersion(version), 1);
    EXPECT_EQ(Narrow(version), "OV-ENGINE 3.04");
}

TEST_F(Delivery, NoReadPostsItsMessageAndDeliversNothingInAnyReceiveType)
{
    // With this setting on, a scan start with nothing queued ends in a no-read, so the loop below
    // queues no barcodes.
    ASSERT_TRUE(sim->SetValue("SHWNRD", "1"));
    HostWindow window;
    ASSERT_EQ(OVScannerSetWindow(window.Handle()), 1);
    // A good read first: its text outlives the no-reads, which take no text slot.
    ASSERT_TRUE(sim->QueueBarcode(OVSYM_CODE39, "GOOD"));
    ASSERT_EQ(OVScannerScanStart(nullptr), 1);
    Message good;
    ASSERT_TRUE(WaitMessage(window.Handle(), &good, 3000));

    for (int type : {0, 1, 2}) {
        SCOPED_TRACE(type);
        ASSERT_EQ(OVScannerSetReceiveType(type), 1);
        OVPlatformClearEvents();
        // Receive type 0 gets a callback here to show that a no-read bypasses it and goes to the
        // window as a message.
        ASSERT_EQ(OVScannerScanStart(type == 0 ? RecordCall : nullptr), 1);
        Message m;
        ASSERT_TRUE(WaitMessage(window.Handle(), &m, 3000));
        EXPECT_EQ(m.msg, unsigned(WM_SCAN_NOREAD));
        EXPECT_EQ(m.wParam, 0u);
        EXPECT_EQ(m.lParam, 0);
        ASSERT_TRUE(WaitReleased()) << "the no-read's last step";
        std::vector<Event> events = DrainEvents(0);
        EXPECT_TRUE(EventsOfKind(events, OVPLATFORM_EVENT_KEY).empty());
        EXPECT_TRUE(EventsOfKind(events, OVPLATFORM_EVENT_CLIPBOARD).empty());
        EXPECT_TRUE(window.Drain(0).empty());
        EXPECT_TRUE(WaitCalls(1, 0).empty());
        // The same pointer is read again after each no-read. If a no-read took a text slot or
        // cleared one, the old text could be gone.
        EXPECT_EQ(TextAt(good.lParam), u"GOOD");
    }
    EXPECT_EQ(sim->NoReadsSent(), 3);
}

// ---------------------------------------------------------------- receive type 1

TEST_F(Delivery, KeystrokesTypePrefixesDataAndSuffixesIntoTheFocus)
{
    ASSERT_EQ(OVScannerSetReceiveType(1), 1);
    ASSERT_EQ(OVScannerSetDelay(0, 0), 1);
    ASSERT_EQ(OVScannerSetPrefix1('['), 1);
    ASSERT_EQ(OVScannerSetPrefix2(0), 1);
    ASSERT_EQ(OVScannerSetSuffix1('\r'), 1);
    ASSERT_EQ(OVScannerSetSuffix2('~'), 1);
    // No window is registered: keystrokes need none.
    sim->QueueRawBarcode('b', "]A0", std::string("aZ!\0\xE9", 5));
    ASSERT_EQ(OVScannerScanStart(nullptr), 1);
    const std::vector<Key> expected = Concat({
        Plain(0xDB),    // prefix 1 '['; prefix 2 is none
        Plain(0x41),    // a
        Shifted(0x5A),  // Z
        Shifted(0x31),  // !
        Plain(0x00),    // the zero byte is typed
                        // 0xE9 is not
        Plain(0x0D),    // suffix 1, carriage return
        Shifted(0xC0),  // suffix 2 '~'
    });
    // The wait ends at exactly the expected number of keys, so surplus keys would go unseen here.
    // The drain after the trigger release looks for those.
    std::vector<Event> events = EventsUntilKeys(expected.size());
    EXPECT_EQ(KeysOf(events), expected);
    ASSERT_TRUE(WaitReleased());
    events = DrainEvents(100);
    EXPECT_TRUE(EventsOfKind(events, OVPLATFORM_EVENT_KEY).empty()) << "nothing typed after the suffixes";
    EXPECT_TRUE(EventsOfKind(events, OVPLATFORM_EVENT_CLIPBOARD).empty());
}

TEST_F(Delivery, KeystrokesAfterAFreshOpenEndWithALineFeed)
{
    ASSERT_EQ(OVScannerSetReceiveType(1), 1);
    ASSERT_TRUE(sim->QueueBarcode(OVSYM_EAN13, "42"));
    ASSERT_EQ(OVScannerScanStart(nullptr), 1);
    // Nothing sets a suffix in this test, so the line feed is the stored default. For digits the
    // virtual key code equals the character code, so '4' can stand for its key.
    const std::vector<Key> expected = Concat({Plain('4'), Plain('2'), Plain(0x0A)});
    EXPECT_EQ(KeysOf(EventsUntilKeys(expected.size())), expected);
}

TEST_F(Delivery, TheInterKeyDelayFollowsEachKeyUpAndEachShiftUp)
{
    const uint64_t kDelayUs = 80 * 1000;
    ASSERT_EQ(OVScannerSetReceiveType(1), 1);
    // Switches off the default line feed, so the log holds exactly six keys: two for a and four
    // for A.
    ASSERT_EQ(OVScannerSetSuffix1(0), 1);
    ASSERT_EQ(OVScannerSetDelay(4, 80), 1);
    ASSERT_TRUE(sim->QueueBarcode(OVSYM_CODE39, "aA"));
    ASSERT_EQ(OVScannerScanStart(nullptr), 1);
    std::vector<Event> keys = EventsOfKind(EventsUntilKeys(6), OVPLATFORM_EVENT_KEY);
    ASSERT_EQ(keys.size(), 6u);
    // a down, a up | shift down, A down, A up | shift up
    EXPECT_GE(keys[2].timeUs - keys[1].timeUs, kDelayUs) << "after the key up of a";
    EXPECT_GE(keys[5].timeUs - keys[4].timeUs, kDelayUs) << "after the key up of A, before its shift up";
}

// ---------------------------------------------------------------- receive type 2

TEST_F(Delivery, PastePutsTheTextOnTheClipboardThenCtrlVAndEnter)
{
    HostWindow window;
    // Registered so that the empty window at the end means something: without a window no message
    // could come anyway.
    ASSERT_EQ(OVScannerSetWindow(window.Handle()), 1);
    ASSERT_EQ(OVScannerSetReceiveType(2), 1);
    ASSERT_EQ(OVScannerSetPrefix1('>'), 1);  // not used when pasting
    sim->QueueRawBarcode('j', "]C0", "Paste me \xE9");
    ASSERT_EQ(OVScannerScanStart(nullptr), 1);
    std::vector<Event> events = EventsUntilKeys(kPasteKeys.size());
    ASSERT_FALSE(events.empty());
    std::vector<Event> clipboard = EventsOfKind(events, OVPLATFORM_EVENT_CLIPBOARD);
    ASSERT_EQ(clipboard.size(), 1u);
    EXPECT_EQ(clipboard[0].text, u"Paste me \u00E9");
    EXPECT_EQ(KeysOf(events), kPasteKeys) << "the prefix and the stored line-feed suffix are not typed";
    // The log's order is the order of the calls. Its times have microsecond
    // steps, so the clipboard and the Ctrl key may share one.
    bool bClipboardSeen = false;
    for (const Event& e : events) {
        // The flag is updated before the key test, so a clipboard event counts for the keys after
        // it in the log. A key logged earlier would find it still false.
        bClipboardSeen = bClipboardSeen || e.kind == OVPLATFORM_EVENT_CLIPBOARD;
        if (e.kind == OVPLATFORM_EVENT_KEY) {
            EXPECT_TRUE(bClipboardSeen) << "the text is on the clipboard before Ctrl+V";
            EXPECT_GE(e.timeUs, clipboard[0].timeUs);
        }
    }
    OVWCHAR text[64] = {};
    // Reads the clipboard itself as well, so the check does not rest on the event log alone.
    ASSERT_EQ(OVPlatformGetClipboardText(text, 64), 1);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text)), u"Paste me \u00E9");
    EXPECT_TRUE(window.Drain(100).empty()) << "no message in this receive type";
}

// When a window of this class is in front, each paste first sends it an activation message. The
// next text may go on the clipboard only after the set delay, or it could replace the first before
// the client has fetched it.
TEST_F(Delivery, PasteIntoTheRemoteDesktopClientActivatesItAndWaitsTheDelay)
{
    const uint64_t kDelayUs = 300 * 1000;
    HostWindow remote(u"TSSHELLWND");
    OVPlatformSetForegroundWindow(remote.Handle());
    ASSERT_EQ(OVScannerSetReceiveType(2), 1);
    ASSERT_EQ(OVScannerSetDelay(4, 300), 1);
    // The literal is split because b is a hex digit: unsplit, the escape would read \x03b and
    // swallow the start of the second frame.
    sim->SendRaw(Bytes("b]A0ONE\x03" "b]A0TWO\x03"));
    std::vector<Event> events = EventsUntilKeys(2 * kPasteKeys.size());
    std::vector<Event> clipboard = EventsOfKind(events, OVPLATFORM_EVENT_CLIPBOARD);
    std::vector<Event> keys = EventsOfKind(events, OVPLATFORM_EVENT_KEY);
    ASSERT_EQ(clipboard.size(), 2u);
    ASSERT_EQ(keys.size(), 2 * kPasteKeys.size());
    EXPECT_EQ(clipboard[1].text, u"TWO");
    // With six keys a paste, index 5 is the last key of ONE. The text TWO must follow it by at
    // least 300 ms.
    EXPECT_GE(clipboard[1].timeUs - keys[kPasteKeys.size() - 1].timeUs, kDelayUs)
        << "the client gets the delay to take the first paste";
    for (int i = 0; i < 2; ++i) {
        Message m;
        ASSERT_TRUE(WaitMessage(remote.Handle(), &m, 1000));
        EXPECT_EQ(m.msg, 6u);  // WM_ACTIVATE
        EXPECT_EQ(m.wParam, 1u);  // WA_ACTIVE
        EXPECT_EQ(m.lParam, 0);
    }
}

// A remote desktop window merely exists here and another window is in front. The paste must go out
// as usual, with no activation message to either.
TEST_F(Delivery, PasteLeavesTheRemoteDesktopClientAloneWhenItIsNotInFront)
{
    HostWindow remote(u"TSSHELLWND");
    HostWindow editor(u"Notepad");
    OVPlatformSetForegroundWindow(editor.Handle());
    ASSERT_EQ(OVScannerSetReceiveType(2), 1);
    ASSERT_TRUE(sim->QueueBarcode(OVSYM_CODE128, "ELSEWHERE"));
    ASSERT_EQ(OVScannerScanStart(nullptr), 1);
    EXPECT_EQ(KeysOf(EventsUntilKeys(kPasteKeys.size())), kPasteKeys);
    EXPECT_TRUE(remote.Drain(100).empty());
    EXPECT_TRUE(editor.Drain(0).empty());
}

// ---------------------------------------------------------------- other receive types

TEST_F(Delivery, OtherReceiveTypesDeliverNothingButStillGiveFeedback)
{
    HostWindow window;
    ASSERT_EQ(OVScannerSetWindow(window.Handle()), 1);
    ASSERT_EQ(OVScannerSetSoundType(1, 1), 1);
    // Setting an unknown type is accepted with 1 and not refused. Delivery then does nothing,
    // while the sound and the trigger release still happen.
    for (int type : {3, 7, -1}) {
        SCOPED_TRACE(type);
        ASSERT_EQ(OVScannerSetReceiveType(type), 1);
        ASSERT_TRUE(sim->QueueBarcode(OVSYM_CODE39, "LOST"));
        ASSERT_EQ(OVScannerScanStart(nullptr), 1);
        std::vector<Event> events =
            EventsUntil([](const Event& e) { return e.kind == OVPLATFORM_EVENT_SOUND; }, 3000);
        EXPECT_EQ(EventsOfKind(events, OVPLATFORM_EVENT_SOUND).size(), 1u);
        SettleAfterRelease();
        events = DrainEvents(0);
        EXPECT_TRUE(EventsOfKind(events, OVPLATFORM_EVENT_KEY).empty());
        EXPECT_TRUE(EventsOfKind(events, OVPLATFORM_EVENT_CLIPBOARD).empty());
        EXPECT_TRUE(window.Drain(0).empty());
    }
}

// The receive type is kept in two places: the stored one, which the read-back reports, and the one
// in force, which starts as message delivery at each open.
TEST_F(Delivery, EveryOpenDeliversByMessageWhateverReceiveTypeIsStored)
{
    ASSERT_EQ(OVScannerSetReceiveType(1), 1);
    ASSERT_TRUE(sim->QueueBarcode(OVSYM_CODE39, "K"));
    ASSERT_EQ(OVScannerScanStart(nullptr), 1);
    // Waits for the four keys of K only. The default line feed is typed after them and is not part
    // of this list.
    EXPECT_EQ(KeysOf(EventsUntilKeys(4)), Shifted('K'));

    ASSERT_EQ(OVScannerClose(0), 1);
    Open();
    int stored = -1;
    ASSERT_EQ(OVScannerGetReceiveType(&stored), 1);
    EXPECT_EQ(stored, 1);
    HostWindow window;
    ASSERT_EQ(OVScannerSetWindow(window.Handle()), 1);
    // Removes the keys logged before the reopen, which would otherwise fail the last check.
    OVPlatformClearEvents();
    ASSERT_TRUE(sim->QueueBarcode(OVSYM_CODE39, "M"));
    ASSERT_EQ(OVScannerScanStart(nullptr), 1);
    Message m;
    ASSERT_TRUE(WaitMessage(window.Handle(), &m, 3000));
    EXPECT_EQ(m.msg, unsigned(WM_SCAN_DATA));
    EXPECT_EQ(TextAt(m.lParam), u"M");
    EXPECT_TRUE(EventsOfKind(DrainEvents(0), OVPLATFORM_EVENT_KEY).empty());
}

}  // namespace
