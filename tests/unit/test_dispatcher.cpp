// The dispatch of decoded frames: no-read, trigger release, feedback,
// symbology and the three receive types.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "EventLog.h"
#include "FakeDeliveryOwner.h"
#include "TempDir.h"
#include "Utf16Text.h"
#include "delivery/DeliveryState.h"
#include "delivery/Dispatcher.h"
#include "ovplatform.h"
#include "CodePageScope.h"

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time during a test cannot distort the delay
// checks.
double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}
using Bytes = std::vector<uint8_t>;

using ovsupport::Event;
using ovsupport::TakeEvents;
// The events of one kind, in their order.
constexpr auto& OfKind = ovsupport::EventsOfKind;

// Index of the first event of a kind (and LED number, for LED events); -1 if none.
int IndexOf(const std::vector<Event>& events, uint32_t kind, int led = -1)
{
    // A negative led switches the LED filter off; otherwise arg[0] must match as well. Since the
    // result is a position in the recorded order, comparing two results shows which event came
    // first.
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].kind == kind && (led < 0 || events[i].arg[0] == uint32_t(led)))
            return int(i);
    }
    return -1;
}

struct Message {
    uint32_t msg;
    uintptr_t wParam;
    intptr_t lParam;
};

// Empties the window's queue, so a second call returns only what was posted in between. Several
// tests rely on this to count the messages of a single dispatch.
std::vector<Message> TakeMessages(void* hWnd)
{
    std::vector<Message> messages;
    Message m;
    while (OVPlatformGetMessage(hWnd, &m.msg, &m.wParam, &m.lParam, 0))
        messages.push_back(m);
    return messages;
}

// A good-read frame: Code ID, AIM identifier, data.
Bytes Frame(const std::string& header, const Bytes& data)
{
    // The header is four bytes long, as in "b]A0", so the data starts at offset 4 of the frame.
    Bytes frame(header.begin(), header.end());
    frame.insert(frame.end(), data.begin(), data.end());
    return frame;
}

// A string literal passed here ends at its first zero byte. Data that contains zeros has to go
// through the Bytes overload.
Bytes Frame(const std::string& header, const std::string& data)
{
    return Frame(header, Bytes(data.begin(), data.end()));
}

void* CreateHostWindow(const char16_t* className)
{
    return OVPlatformCreateWindow(className);
}

// The dispatcher takes a frame for a no-read only if the length and all six bytes match, as the
// test with the altered copies shows.
const Bytes kNoRead = {0x9C, ']', 'A', '0', 'N', 'R'};

// Copies up to the first zero, so the returned text does not change when a later barcode reuses
// the slot.
std::u16string ScanText()
{
    return std::u16string(LastScanText());
}

struct CallbackRecord {
    int calls = 0;
    int symbology = -1;
    // Keeps the pointer itself, not a copy of the text, so a test can check that the callback
    // received the very slot LastScanText returns.
    const OVWCHAR* text = nullptr;
};
// Global because the callback is a plain function without a context argument. SetUp resets it so
// that calls do not carry over between tests.
CallbackRecord g_callback;

void RecordCallback(int nSymbologyId, const OVWCHAR* pszData)
{
    ++g_callback.calls;
    g_callback.symbology = nSymbologyId;
    g_callback.text = pszData;
}

class DispatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = ovsupport::MakeTempDir("ovdispatch");
        ASSERT_FALSE(m_dir.empty());
        // Gives the test a registry file of its own, so a device name stored by one test cannot
        // change the model class in the next.
        setenv("OVSCANNER_REGISTRY", (m_dir + "/registry.reg").c_str(), 1);
        unsetenv("OVSCANNER_DEVICES");  // the built-in board
        target = CreateHostWindow(u"OVTestTarget");
        ASSERT_NE(nullptr, target);
        g_callback = CallbackRecord();
        // The callback and the clipboard are not part of the scanner object and would outlast it,
        // so both are cleared before the test starts.
        SetScanDataCallback(NULL);
        ClearClipboard();
    }

    void TearDown() override
    {
        // Null if SetUp failed or the test never called MakeScanner. The driver is closed while
        // the owner still exists, and the owner goes before the windows it may point to.
        if (scanner) {
            scanner->module.CloseDriver();
            scanner.reset();
        }
        // The foreground window is reset before the windows are destroyed, so a destroyed one is
        // not left in front for the next test.
        OVPlatformSetForegroundWindow(nullptr);
        for (void* hWnd : {target, remote, other}) {
            if (hWnd != nullptr)
                OVPlatformDestroyWindow(hWnd);
        }
        SetScanDataCallback(NULL);
        ovsupport::RemoveTempDir(m_dir);
    }

    // The scanner as an open would leave it for delivery: the board open and
    // the trigger asserted as during a scan, no feedback, no delay.
    void MakeScanner(const char16_t* deviceName = nullptr)
    {
        if (deviceName != nullptr)
            SetDeviceName(deviceName);
        scanner.reset(new deliverytest::FakeDeliveryOwner());
        ASSERT_TRUE(scanner->module.OpenDriver());
        scanner->module.SetTrigger(0);
        scanner->SetKeyDelay(0);
        scanner->choices.SetTargetWindow(static_cast<HWND>(target));
        OVPlatformClearEvents();
    }

    void SetDeviceName(const std::u16string& name)
    {
        HKEY hKey = NULL;
        DWORD disposition = 0;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Ident", 0, NULL, 0, 0, NULL, &hKey, &disposition));
        // The size is in bytes and includes the terminating zero: "VI5" takes (3 + 1) * 2 = 8.
        RegSetValueExW(hKey, u"OrigName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                       DWORD((name.size() + 1) * 2));
        RegCloseKey(hKey);
    }

    static void ClearClipboard()
    {
        OpenClipboard(NULL);
        EmptyClipboard();
        CloseClipboard();
    }

    // Runs the dispatch on the test's own thread, so its messages and events can be checked as
    // soon as it returns. An empty frame is passed as a null pointer with length 0.
    void Dispatch(const Bytes& frame)
    {
        ProcessScanData(scanner.get(), frame.empty() ? nullptr : frame.data(), int(frame.size()));
    }

    void SetFeedback(int successFlag, int successType, int failType)
    {
        scanner->choices.SetFeedback(OVSCANNER_SOUND_GOODREAD, successFlag, successType);
        scanner->choices.SetFeedback(OVSCANNER_SOUND_NOREAD, failType != 0 ? 1 : 0, failType);
    }

    void SetReceiveType(int type) { scanner->choices.SetReceiveType(type); }

    // Reads the level the board has now, whereas the recorded control events show when it changed.
    uint32_t TriggerLine() const
    {
        uint32_t power = 0, trigger = 0, wake = 0;
        OVPlatformGetBoardLines(&power, &trigger, &wake);
        return trigger;
    }

    std::unique_ptr<deliverytest::FakeDeliveryOwner> scanner;
    void* target = nullptr;
    void* remote = nullptr;
    void* other = nullptr;
    std::string m_dir;
};

// ---------------------------------------------------------------- receive type 0

TEST_F(DispatcherTest, MessageCarriesTheSymbologyAndThePointerToTheText)
{
    MakeScanner();
    Dispatch(Frame("b]A0", "CODE-39"));
    std::vector<Message> messages = TakeMessages(target);
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(uint32_t(WM_SCAN_DATA), messages[0].msg);
    // 12 is the symbology number for the Code ID 'b', the first byte of the header.
    EXPECT_EQ(12u, messages[0].wParam);
    // The message carries the address of the text slot, not a copy. The text behind it lasts until
    // the ring of slots comes round to it again.
    EXPECT_EQ(reinterpret_cast<intptr_t>(LastScanText()), messages[0].lParam);
    EXPECT_EQ(u"CODE-39", ScanText());
    EXPECT_EQ(TRIGGER_RELEASED, int(TriggerLine()));
}

TEST_F(DispatcherTest, AnUnknownSymbologyIsDeliveredAsZero)
{
    MakeScanner();
    Dispatch(Frame("Z]Z0", "x"));
    std::vector<Message> messages = TakeMessages(target);
    ASSERT_EQ(1u, messages.size());
    // An unknown Code ID does not hold the barcode back: the message still arrives, with symbology
    // 0.
    EXPECT_EQ(0u, messages[0].wParam);
}

TEST_F(DispatcherTest, TheCallbackOfTheScanReplacesTheMessage)
{
    MakeScanner();
    SetScanDataCallback(RecordCallback);
    scanner->choices.SetCallbackMode(1);
    Dispatch(Frame("j]C0", "128"));
    EXPECT_EQ(1, g_callback.calls);
    EXPECT_EQ(9, g_callback.symbology);
    EXPECT_EQ(LastScanText(), g_callback.text);
    EXPECT_TRUE(TakeMessages(target).empty());

    // A scan started without a function posts again; the stored one is not called.
    scanner->choices.SetCallbackMode(0);
    Dispatch(Frame("j]C0", "128"));
    EXPECT_EQ(1, g_callback.calls);
    EXPECT_EQ(1u, TakeMessages(target).size());
}

TEST_F(DispatcherTest, WithoutAWindowNothingIsDeliveredEvenToACallback)
{
    MakeScanner();
    scanner->choices.SetTargetWindow(NULL);
    SetScanDataCallback(RecordCallback);
    scanner->choices.SetCallbackMode(1);
    Dispatch(Frame("b]A0", "123"));
    EXPECT_EQ(0, g_callback.calls);
    EXPECT_TRUE(TakeMessages(target).empty());
    EXPECT_EQ(u"123", ScanText());  // the text is written all the same
}

// ---------------------------------------------------------------- text of a frame

TEST_F(DispatcherTest, TextOfAFrame)
{
    // The high bytes in the cases have a fixed meaning only under a fixed code page: here 0x80
    // becomes U+20AC and 0xE9 becomes U+00E9.
    const CodePageScope terminal("Windows-1252");
    struct Case {
        const char* what;
        Bytes frame;
        std::u16string text;
    };
    const Case cases[] = {
        {"header only", Frame("b]A0", ""), u""},
        {"shorter than a header", Bytes{'b', ']'}, u""},
        {"empty", Bytes{}, u""},
        {"zero byte ends the text", Frame("b]A0", Bytes{'1', '2', 0, '3'}), u"12"},
        {"bytes of the code page", Frame("b]A0", Bytes{'A', 0xE9, 0x80, 'b'}), u"A\u00E9\u20ACb"},
    };
    MakeScanner();
    for (const Case& c : cases) {
        // Every slot holds leftovers of a longer text, whichever the frame takes.
        for (auto& slot : g_tcScanText) {
            // Marks the start and a position far beyond the longest text in the table. Index 600
            // reads 0 afterwards only if the slot was cleared that far, not just terminated after
            // the new text.
            slot[0] = u'?';
            slot[600] = u'?';
        }
        Dispatch(c.frame);
        EXPECT_EQ(c.text, ScanText()) << c.what;
        EXPECT_EQ(0, LastScanText()[600]) << c.what << ": the slot is filled with zeros first";
    }
}

TEST_F(DispatcherTest, TheLargestFrameFillsTheTextAndStaysTerminated)
{
    MakeScanner();
    // With the four header bytes the frame is 1023 bytes long. The text comes to 1019 characters,
    // and the element at index 1023 must still be zero.
    Bytes data(1019, 'x');
    Dispatch(Frame("b]A0", data));
    EXPECT_EQ(std::u16string(1019, u'x'), ScanText());
    EXPECT_EQ(0, LastScanText()[1023]);
}

TEST_F(DispatcherTest, EachBarcodeKeepsItsOwnTextForAsManyBarcodesAsThereAreSlots)
{
    MakeScanner();
    // One barcode more than the slots: the first one's text is the only one reused.
    for (int i = 0; i <= OVSCANNER_TEXT_SLOTS; ++i)
        Dispatch(Frame("b]A0", "barcode " + std::to_string(i)));
    std::vector<Message> messages = TakeMessages(target);
    ASSERT_EQ(size_t(OVSCANNER_TEXT_SLOTS + 1), messages.size());
    // Starts at 1 because the last barcode has taken over the slot of message 0. The others must
    // still read as they did when they were posted.
    for (int i = 1; i <= OVSCANNER_TEXT_SLOTS; ++i)
        EXPECT_EQ(ovsupport::U16("barcode " + std::to_string(i)), std::u16string(reinterpret_cast<const char16_t*>(messages[i].lParam)));
    EXPECT_EQ(messages[0].lParam, messages[OVSCANNER_TEXT_SLOTS].lParam) << "the ring came round";
}

TEST_F(DispatcherTest, ANoReadTakesNoTextSlot)
{
    MakeScanner();
    Dispatch(Frame("b]A0", "before"));
    // The pointer is compared as well as the text. A no-read that moved the ring on would use up a
    // slot and shorten the life of earlier texts.
    const WCHAR* before = LastScanText();
    Dispatch(kNoRead);
    EXPECT_EQ(before, LastScanText());
    EXPECT_EQ(u"before", ScanText());
}

TEST_F(DispatcherTest, OnceTheOutputsAreClosedNothingIsDeliveredLitPlayedOrTyped)
{
    MakeScanner();
    // Sound and LED are switched on for both outcomes, so silence afterwards can only come from
    // the closed outputs.
    SetFeedback(1, OVSCANNER_FEEDBACK_LED_WAVE, OVSCANNER_FEEDBACK_LED_WAVE);
    ASSERT_TRUE(scanner->outputs.Close(0));
    for (int type : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << "receive type " << type);
        SetReceiveType(type);
        OVPlatformClearEvents();
        Dispatch(Frame("b]A0", "AFTER CLOSE"));
        Dispatch(kNoRead);
        // The board is the scanner's to refuse (its trigger view); the rest is delivery's.
        std::vector<Event> events = TakeEvents();
        for (uint32_t kind : {OVPLATFORM_EVENT_LED, OVPLATFORM_EVENT_SOUND, OVPLATFORM_EVENT_KEY, OVPLATFORM_EVENT_CLIPBOARD})
            EXPECT_TRUE(ovsupport::EventsOfKind(events, kind).empty()) << "event kind " << kind;
        EXPECT_TRUE(TakeMessages(target).empty());
    }
}

// ---------------------------------------------------------------- no-read

TEST_F(DispatcherTest, NoReadPostsItsMessageAndDeliversNothingInAnyReceiveType)
{
    MakeScanner();
    SetScanDataCallback(RecordCallback);
    scanner->choices.SetCallbackMode(1);
    scanner->prefix1 = 'P';
    for (int type : {0, 1, 2, 5}) {
        SCOPED_TRACE(testing::Message() << "receive type " << type);
        SetReceiveType(type);
        scanner->module.SetTrigger(0);
        OVPlatformClearEvents();
        Dispatch(kNoRead);
        std::vector<Message> messages = TakeMessages(target);
        ASSERT_EQ(1u, messages.size());
        EXPECT_EQ(uint32_t(WM_SCAN_NOREAD), messages[0].msg);
        EXPECT_EQ(0u, messages[0].wParam);
        EXPECT_EQ(0, messages[0].lParam);
        std::vector<Event> events = TakeEvents();
        EXPECT_TRUE(OfKind(events, OVPLATFORM_EVENT_KEY).empty());
        EXPECT_TRUE(OfKind(events, OVPLATFORM_EVENT_CLIPBOARD).empty());
        EXPECT_EQ(0, g_callback.calls);
        EXPECT_EQ(TRIGGER_RELEASED, int(TriggerLine()));
    }
}

TEST_F(DispatcherTest, AlmostTheNoReadFrameIsAGoodRead)
{
    MakeScanner();
    // The first two frames differ from the no-read in length, one byte more and one byte less. The
    // loop then flips the lowest bit of one byte at a time, for example 0x9C to 0x9D or 'N' to
    // 'O', so a comparison that skipped a byte would be caught.
    std::vector<Bytes> frames = {{0x9C, ']', 'A', '0', 'N', 'R', 'X'}, {0x9C, ']', 'A', '0', 'N'}};
    for (size_t i = 0; i < kNoRead.size(); ++i) {
        Bytes changed = kNoRead;
        changed[i] ^= 0x01;
        frames.push_back(changed);
    }
    for (const Bytes& frame : frames) {
        Dispatch(frame);
        std::vector<Message> messages = TakeMessages(target);
        ASSERT_EQ(1u, messages.size());
        EXPECT_EQ(uint32_t(WM_SCAN_DATA), messages[0].msg);
    }
}

TEST_F(DispatcherTest, NoReadWithoutAWindowStillPostsAndGivesFeedback)
{
    MakeScanner();
    scanner->choices.SetTargetWindow(NULL);
    SetFeedback(0, 0, 1);
    Dispatch(kNoRead);
    EXPECT_TRUE(TakeMessages(target).empty());
    EXPECT_EQ(1u, OfKind(TakeEvents(), OVPLATFORM_EVENT_SOUND).size());
}

// ---------------------------------------------------------------- feedback and the trigger

TEST_F(DispatcherTest, GoodReadReleasesTheTriggerBeforeItsFeedback)
{
    MakeScanner();
    SetFeedback(1, 3, 0);
    Dispatch(Frame("b]A0", "1"));
    std::vector<Event> events = TakeEvents();
    int trigger = IndexOf(events, OVPLATFORM_EVENT_CONTROL);
    int led = IndexOf(events, OVPLATFORM_EVENT_LED, 0);
    int sound = IndexOf(events, OVPLATFORM_EVENT_SOUND);
    // A missing event has index -1, which would count as earlier than the others. These assertions
    // must therefore come before the order is compared.
    ASSERT_GE(trigger, 0);
    ASSERT_GE(led, 0);
    ASSERT_GE(sound, 0);
    EXPECT_LT(trigger, led);
    EXPECT_LT(led, sound) << "type 3: the LED before the sound";
}

// The order is the reverse of a good read: here LED and sound come first and the trigger is
// released last.
TEST_F(DispatcherTest, NoReadReleasesTheTriggerAfterItsFeedback)
{
    MakeScanner();
    SetFeedback(0, 0, 3);
    Dispatch(kNoRead);
    std::vector<Event> events = TakeEvents();
    int led = IndexOf(events, OVPLATFORM_EVENT_LED, 0);
    int sound = IndexOf(events, OVPLATFORM_EVENT_SOUND);
    int trigger = IndexOf(events, OVPLATFORM_EVENT_CONTROL);
    ASSERT_GE(led, 0);
    ASSERT_GE(sound, 0);
    ASSERT_GE(trigger, 0);
    EXPECT_LT(led, sound);
    EXPECT_LT(sound, trigger);
}

TEST_F(DispatcherTest, FeedbackByType)
{
    struct Case {
        const char* what;
        bool noRead;
        int successFlag;
        int successType;
        int failType;
        size_t leds;    // LED 0 switched on
        size_t sounds;  // PlaySoundW calls
    };
    const Case cases[] = {
        {"good, none", false, 1, 0, 3, 0, 0},
        {"good, wave", false, 1, 1, 0, 0, 1},
        {"good, LED", false, 1, 2, 0, 1, 0},
        {"good, both", false, 1, 3, 0, 1, 1},
        {"good, other type", false, 1, 4, 0, 0, 0},
        {"good, flag off", false, 0, 3, 3, 0, 0},
        {"good, flag not exactly 1", false, 2, 3, 3, 0, 0},
        {"no-read, none", true, 1, 3, 0, 0, 0},
        {"no-read, wave", true, 0, 0, 1, 0, 1},
        {"no-read, LED", true, 0, 0, 2, 1, 0},
        {"no-read, both", true, 0, 0, 3, 1, 1},
        {"no-read, other type", true, 1, 1, 9, 0, 0},
    };
    MakeScanner();
    scanner->goodWave = u"good.wav";
    scanner->failWave = u"fail.wav";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scanner->feedback.EndPulses();  // no feedback thread here to free the LEDs
        OVPlatformClearEvents();
        SetFeedback(c.successFlag, c.successType, c.failType);
        Dispatch(c.noRead ? kNoRead : Frame("b]A0", "1"));
        std::vector<Event> events = TakeEvents();
        EXPECT_EQ(c.leds, OfKind(events, OVPLATFORM_EVENT_LED).size());
        std::vector<Event> sounds = OfKind(events, OVPLATFORM_EVENT_SOUND);
        ASSERT_EQ(c.sounds, sounds.size());
        if (!sounds.empty())
            EXPECT_EQ(c.noRead ? u"fail.wav" : u"good.wav", sounds[0].text);
    }
}

TEST_F(DispatcherTest, AGoodReadAndANoReadShareLedZero)
{
    MakeScanner();
    SetFeedback(1, 2, 2);
    Dispatch(Frame("b]A0", "1"));
    Dispatch(kNoRead);
    // The good read marks LED 0 as busy and nothing frees it in between, so the pulse of the
    // no-read is dropped and one event remains out of two.
    EXPECT_EQ(1u, OfKind(TakeEvents(), OVPLATFORM_EVENT_LED).size());
}

TEST_F(DispatcherTest, ModelClassFourPulsesLedThreeOnEveryGoodReadWithFeedback)
{
    MakeScanner(u"OV-VI5-TEST");
    ASSERT_EQ(4, scanner->module.GetModelClass());

    SetFeedback(1, 1, 3);
    Dispatch(Frame("b]A0", "1"));
    std::vector<Event> events = TakeEvents();
    int led3 = IndexOf(events, OVPLATFORM_EVENT_LED, 3);
    int sound = IndexOf(events, OVPLATFORM_EVENT_SOUND);
    ASSERT_GE(led3, 0) << "sound only, LED 3 all the same";
    ASSERT_GE(sound, 0);
    EXPECT_LT(led3, sound);
    EXPECT_EQ(-1, IndexOf(events, OVPLATFORM_EVENT_LED, 0));

    // A no-read never pulses LED 3 (which is free again here).
    scanner->feedback.EndPulses();
    TakeEvents();
    Dispatch(kNoRead);
    EXPECT_EQ(-1, IndexOf(TakeEvents(), OVPLATFORM_EVENT_LED, 3));
}

TEST_F(DispatcherTest, ModelClassFourOrdersLedThreeBeforeTheTypesOwnPulse)
{
    MakeScanner(u"VI5");
    SetFeedback(1, 3, 0);
    Dispatch(Frame("b]A0", "1"));
    std::vector<Event> events = TakeEvents();
    int led3 = IndexOf(events, OVPLATFORM_EVENT_LED, 3);
    int led0 = IndexOf(events, OVPLATFORM_EVENT_LED, 0);
    int sound = IndexOf(events, OVPLATFORM_EVENT_SOUND);
    ASSERT_GE(led3, 0);
    // Since led3 is at least 0, this comparison also fails if LED 0 is missing (-1), and the next
    // one does the same for the sound.
    EXPECT_LT(led3, led0);
    EXPECT_LT(led0, sound);
}

TEST_F(DispatcherTest, ModelClassFourWithoutGoodReadFeedbackStaysDark)
{
    MakeScanner(u"VI5");
    // The type asks for sound but the flag is 0. The flag governs the extra pulse of LED 3 as well
    // as the ordinary feedback.
    SetFeedback(0, 1, 0);
    Dispatch(Frame("b]A0", "1"));
    std::vector<Event> events = TakeEvents();
    EXPECT_TRUE(OfKind(events, OVPLATFORM_EVENT_LED).empty());
    EXPECT_TRUE(OfKind(events, OVPLATFORM_EVENT_SOUND).empty());
}

// ---------------------------------------------------------------- receive type 1

struct Stroke {
    // A key event reduced to what the keystroke tests compare. The equality operator lets whole
    // sequences be compared at once, and the output operator makes a mismatch readable.
    uint32_t vk;
    uint32_t flags;
    bool operator==(const Stroke& o) const { return vk == o.vk && flags == o.flags; }
};

std::ostream& operator<<(std::ostream& os, const Stroke& s)
{
    // Switches the stream back to decimal at the end, so that numbers printed later are not shown
    // in hex.
    return os << "{0x" << std::hex << s.vk << ", " << s.flags << std::dec << "}";
}

std::vector<Stroke> Strokes(const std::vector<Event>& events)
{
    std::vector<Stroke> strokes;
    // arg[0] is the virtual key and arg[2] the flags. arg[1], the scan code, is left out and
    // checked separately where it matters.
    for (const Event& e : OfKind(events, OVPLATFORM_EVENT_KEY))
        strokes.push_back({e.arg[0], e.arg[2]});
    return strokes;
}

// A press carries the silent flag and a release carries only the key-up flag, so the two values
// are not simply one with a bit added.
constexpr uint32_t kDown = KEYEVENTF_SILENT;
constexpr uint32_t kUp = KEYEVENTF_KEYUP;

std::vector<Stroke> Plain(uint32_t vk)
{
    return {{vk, kDown}, {vk, kUp}};
}

std::vector<Stroke> Shifted(uint32_t vk)
{
    // Shift encloses both the press and the release of the key, and is let go again after each
    // character.
    return {{VK_SHIFT, kDown}, {vk, kDown}, {vk, kUp}, {VK_SHIFT, kUp}};
}

std::vector<Stroke> Join(std::initializer_list<std::vector<Stroke>> parts)
{
    std::vector<Stroke> all;
    for (const std::vector<Stroke>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(DispatcherTest, KeystrokesTypePrefixesDataAndSuffixes)
{
    MakeScanner();
    SetReceiveType(1);
    scanner->prefix1 = '[';
    scanner->suffix1 = 0x0D;
    scanner->suffix2 = '!';
    Dispatch(Frame("b]A0", "aB"));
    std::vector<Event> events = TakeEvents();
    // '[' is key 0xDB, 'a' is 0x41, 'B' is 0x42 with Shift, the carriage return is 0x0D, and '!'
    // is 0x31 with Shift. The second prefix was left unset and types nothing.
    EXPECT_EQ(Join({Plain(0xDB), Plain(0x41), Shifted(0x42), Plain(0x0D), Shifted(0x31)}), Strokes(events));
    for (const Event& e : OfKind(events, OVPLATFORM_EVENT_KEY))
        EXPECT_EQ(0u, e.arg[1]) << "scan code";
    EXPECT_TRUE(TakeMessages(target).empty());
}

TEST_F(DispatcherTest, KeystrokesNeedNoWindow)
{
    MakeScanner();
    scanner->choices.SetTargetWindow(NULL);
    SetReceiveType(1);
    scanner->prefix2 = '-';
    Dispatch(Frame("b]A0", "1"));
    EXPECT_EQ(Join({Plain(0xBD), Plain(0x31)}), Strokes(TakeEvents()));
}

TEST_F(DispatcherTest, KeystrokesOfAHeaderOnlyFrameAreThePrefixesAndSuffixes)
{
    MakeScanner();
    SetReceiveType(1);
    scanner->prefix1 = 'a';
    scanner->prefix2 = 'b';
    scanner->suffix1 = 'c';
    scanner->suffix2 = 'd';
    Dispatch(Frame("b]A0", ""));
    // Four different letters pin the order: first prefix, second prefix, first suffix, second
    // suffix, even with no data between them.
    EXPECT_EQ(Join({Plain(0x41), Plain(0x42), Plain(0x43), Plain(0x44)}), Strokes(TakeEvents()));
}

TEST_F(DispatcherTest, KeystrokesTypeZeroBytesAndSkipHighBytes)
{
    MakeScanner();
    SetReceiveType(1);
    Dispatch(Frame("b]A0", Bytes{'1', 0, 0xE9, 0xFF, '2'}));
    // The keys come from the bytes of the frame, not from the stored text: typing goes on after
    // the zero byte, which itself is typed as key 0, while the text ends there. 0xE9 and 0xFF
    // produce no key.
    EXPECT_EQ(Join({Plain(0x31), Plain(0x00), Plain(0x32)}), Strokes(TakeEvents()));
    EXPECT_EQ(u"1", ScanText());
}

TEST_F(DispatcherTest, KeystrokesStopOnceTheScannerIsClosing)
{
    MakeScanner();
    SetReceiveType(1);
    scanner->prefix1 = 'a';
    scanner->suffix1 = 'z';
    // Set before the dispatch starts, so not even the prefix may be typed.
    SharedWrite(&scanner->bStopping, 1);
    Dispatch(Frame("b]A0", "123"));
    EXPECT_TRUE(Strokes(TakeEvents()).empty());
}

// ---------------------------------------------------------------- receive type 2

std::vector<Event> PasteKeys()
{
    std::vector<Event> keys;
    // Ctrl down, V down, V up, Ctrl up, then Enter down and up. V must be released before Ctrl, or
    // the stroke would no longer be a paste.
    const uint32_t sequence[6][2] = {{VK_CONTROL, 4}, {0x56, 4}, {0x56, 6}, {VK_CONTROL, 6}, {VK_RETURN, 4}, {VK_RETURN, 6}};
    for (const auto& key : sequence)
        keys.push_back({OVPLATFORM_EVENT_KEY, {key[0], MapVirtualKeyW(key[0], 0) & 0xFF, key[1], 0}, 0, u""});
    return keys;
}

void ExpectPasteKeys(const std::vector<Event>& events)
{
    std::vector<Event> keys = OfKind(events, OVPLATFORM_EVENT_KEY);
    std::vector<Event> expected = PasteKeys();
    // The counts must agree before the loop indexes both lists. This assertion leaves only the
    // helper, so the calling test continues after a failure.
    ASSERT_EQ(expected.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        for (int a = 0; a < 4; ++a)
            EXPECT_EQ(expected[i].arg[a], keys[i].arg[a]) << "key event " << i << " argument " << a;
    }
}

std::u16string ClipboardText()
{
    OVWCHAR buffer[2048] = {0};
    // The marker text sets a clipboard without text apart from one that holds an empty text, which
    // several cases expect.
    if (!OVPlatformGetClipboardText(buffer, 2048))
        return u"<no text>";
    return std::u16string(reinterpret_cast<const char16_t*>(buffer));
}

TEST_F(DispatcherTest, PastePutsTheTextOnTheClipboardThenCtrlVAndEnter)
{
    MakeScanner();
    SetReceiveType(2);
    // Both are set so that the test shows pasting to ignore them: neither the clipboard text nor
    // the key sequence may contain them.
    scanner->prefix1 = 'P';
    scanner->suffix1 = 'S';
    Dispatch(Frame("d]E0", "4006381333931"));
    std::vector<Event> events = TakeEvents();
    std::vector<Event> clip = OfKind(events, OVPLATFORM_EVENT_CLIPBOARD);
    ASSERT_EQ(1u, clip.size());
    EXPECT_EQ(u"4006381333931", clip[0].text);
    // The text has to be on the clipboard before Ctrl+V is sent, or the old content would be
    // pasted.
    EXPECT_LT(IndexOf(events, OVPLATFORM_EVENT_CLIPBOARD), IndexOf(events, OVPLATFORM_EVENT_KEY));
    ExpectPasteKeys(events);  // no prefix, no suffix
    EXPECT_EQ(u"4006381333931", ClipboardText());
    EXPECT_TRUE(TakeMessages(target).empty());
}

TEST_F(DispatcherTest, PasteTextOfShortAndOddFrames)
{
    const CodePageScope terminal("Windows-1252");
    struct Case {
        const char* what;
        Bytes frame;
        std::u16string text;
    };
    // Frames without any data still replace the clipboard with an empty text and still send the
    // full key sequence, Enter included.
    const Case cases[] = {
        {"empty frame", Bytes{}, u""},
        {"one byte", Bytes{'b'}, u""},
        {"header only", Frame("b]A0", ""), u""},
        {"zero byte inside", Frame("b]A0", Bytes{'a', 'b', 0, 'c'}), u"ab"},
        {"code page bytes", Frame("b]A0", Bytes{0xC4, 'x'}), u"\u00C4x"},
        {"the largest frame", Frame("b]A0", Bytes(1019, '7')), std::u16string(1019, u'7')},
    };
    MakeScanner();
    SetReceiveType(2);
    for (const Case& c : cases) {
        Dispatch(c.frame);
        std::vector<Event> events = TakeEvents();
        EXPECT_EQ(c.text, ClipboardText()) << c.what;
        ExpectPasteKeys(events);
    }
}

TEST_F(DispatcherTest, PasteActivatesTheRemoteDesktopClientOnlyWhenItIsInFront)
{
    MakeScanner();
    SetReceiveType(2);
    remote = CreateHostWindow(u"TSSHELLWND");
    other = CreateHostWindow(u"Notepad");

    // The client window exists in both halves of the test, so only the choice of foreground window
    // can make the difference.
    OVPlatformSetForegroundWindow(other);
    Dispatch(Frame("b]A0", "1"));
    EXPECT_TRUE(TakeMessages(remote).empty());
    ExpectPasteKeys(TakeEvents());

    OVPlatformSetForegroundWindow(remote);
    Dispatch(Frame("b]A0", "1"));
    std::vector<Message> messages = TakeMessages(remote);
    // The activation is an extra step before the paste, and the key sequence afterwards is the
    // same as for other windows.
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(uint32_t(WM_ACTIVATE), messages[0].msg);
    EXPECT_EQ(uintptr_t(WA_ACTIVE), messages[0].wParam);
    EXPECT_EQ(0, messages[0].lParam);
    ExpectPasteKeys(TakeEvents());
}

TEST_F(DispatcherTest, PasteIntoTheRemoteDesktopClientWaitsTheDelay)
{
    MakeScanner();
    SetReceiveType(2);
    scanner->SetKeyDelay(150);
    remote = CreateHostWindow(u"TSSHELLWND");
    OVPlatformSetForegroundWindow(remote);
    auto start = Clock::now();
    Dispatch(Frame("b]A0", "1"));
    EXPECT_GE(MsSince(start), 150.0);
}

TEST_F(DispatcherTest, PasteElsewhereDoesNotWait)
{
    MakeScanner();
    SetReceiveType(2);
    scanner->SetKeyDelay(5000);
    remote = CreateHostWindow(u"TSSHELLWND");
    auto start = Clock::now();
    Dispatch(Frame("b]A0", "1"));
    EXPECT_LT(MsSince(start), 2500.0);
}

TEST_F(DispatcherTest, PasteKeysFollowAFailedOpenClipboard)
{
    MakeScanner();
    SetReceiveType(2);
    // While the test holds the clipboard, the dispatcher cannot open it. It must still go on to
    // the keys instead of giving up on the barcode.
    ASSERT_TRUE(OpenClipboard(NULL));  // held by someone else
    Dispatch(Frame("b]A0", "1"));
    // Releases the clipboard again, so that the next test can clear it.
    CloseClipboard();
    ExpectPasteKeys(TakeEvents());
}

// ---------------------------------------------------------------- other receive types

TEST_F(DispatcherTest, OtherReceiveTypesDeliverNothingButStillReleaseAndGiveFeedback)
{
    MakeScanner();
    SetReceiveType(7);
    // Asks for the sound, so the single sound event below shows that feedback does not depend on a
    // known receive type.
    SetFeedback(1, 1, 0);
    SetScanDataCallback(RecordCallback);
    Dispatch(Frame("b]A0", "1"));
    std::vector<Event> events = TakeEvents();
    EXPECT_TRUE(TakeMessages(target).empty());
    EXPECT_TRUE(OfKind(events, OVPLATFORM_EVENT_KEY).empty());
    EXPECT_TRUE(OfKind(events, OVPLATFORM_EVENT_CLIPBOARD).empty());
    EXPECT_EQ(1u, OfKind(events, OVPLATFORM_EVENT_SOUND).size());
    EXPECT_EQ(TRIGGER_RELEASED, int(TriggerLine()));
    EXPECT_EQ(0, g_callback.calls);
}

}  // namespace
