// Barcodes delivered by ovscanner.dll through the real desktop: posted window
// messages, the application's callback, keystrokes and the clipboard, with the
// read feedback on the notification LEDs.
#include "ScannerTest.h"

#include <mutex>

using namespace ovwine;

namespace {

const DWORD kDeliveryTimeoutMs = 5000;

// The options are set in the constructor because ScannerTest::SetUp passes them to host.Reset. The
// scanner is opened only after that reset, so these tests start with an open library and an engine
// that skips the initialisation.
class Delivery : public ScannerTest {
protected:
    Delivery() { engineOptions = "initialised"; }

    void SetUp() override
    {
        ScannerTest::SetUp();
        Open();
    }
};

TEST_F(Delivery, ScanPostsScanDataWithTheSymbologyAndTheText)
{
    MessageWindow window;
    ASSERT_EQ(OVScannerSetWindow(window.Handle()), 1);
    host.QueueBarcode(OVSYM_CODE39, "ABC-123");
    Scan();
    PostedMessage message;
    ASSERT_TRUE(window.WaitFor(WM_SCAN_DATA, &message, kDeliveryTimeoutMs));
    EXPECT_EQ(message.wParam, static_cast<WPARAM>(OVSYM_CODE39));
    EXPECT_EQ(Narrow(message.text), "ABC-123");
    // The trigger line is active low: Scan saw 0 while it was asserted, and 1 here means released.
    EXPECT_EQ(devices.Lines().trigger, 1u) << "the frame released the trigger";
}

TEST_F(Delivery, EverySymbologyOfTheEngineArrivesWithItsNumber)
{
    MessageWindow window;
    ASSERT_EQ(OVScannerSetWindow(window.Handle()), 1);
    // The text is the same in each pass, so only wParam tells the symbologies apart. Waiting for
    // the message before the next pass keeps one scan from overlapping another.
    for (int symbology : {OVSYM_EAN13, OVSYM_UPCE1, OVSYM_CODE128, OVSYM_STRAIGHT_2OF5_INDUSTRIAL}) {
        SCOPED_TRACE(symbology);
        host.QueueBarcode(symbology, "4006381333931");
        Scan();
        PostedMessage message;
        ASSERT_TRUE(window.WaitFor(WM_SCAN_DATA, &message, kDeliveryTimeoutMs));
        EXPECT_EQ(message.wParam, static_cast<WPARAM>(symbology));
        EXPECT_EQ(Narrow(message.text), "4006381333931");
    }
}

// Guards the lifetime of the text behind a posted message. If the messages shared one buffer, a
// window that pumps only after the third barcode would read "THIRD" three times.
TEST_F(Delivery, AWindowThatPumpsLateReadsEachBarcodesOwnText)
{
    MessageWindow window;
    ASSERT_EQ(OVScannerSetWindow(window.Handle()), 1);
    // Three barcodes while the window thread does not pump its messages.
    host.SendRaw("b]A0FIRST\x03" "j]C0SECOND\x03" "b]A0THIRD\x03");
    // A plain sleep rather than a pump, so that the messages pile up in the queue while the
    // library reads the three frames.
    Sleep(1500);
    std::vector<std::string> texts;
    for (int i = 0; i < 3; ++i) {
        PostedMessage message;
        ASSERT_TRUE(window.WaitFor(WM_SCAN_DATA, &message, kDeliveryTimeoutMs)) << i;
        texts.push_back(Narrow(message.text));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"FIRST", "SECOND", "THIRD"}));
}

// The callback of the scan runs on the library's reader thread.
struct CallbackLog {
    std::mutex mutex;
    int calls = 0;
    int symbology = 0;
    std::wstring text;
    DWORD threadId = 0;
};
// Written on the reader thread and read by the test, so both sides take the mutex. Nothing clears
// it between tests: another test that records here must reset it first, because the expected count
// of 1 would include earlier calls.
CallbackLog g_callbacks;

void RecordCallback(int symbology, const OVWCHAR* text)
{
    std::lock_guard<std::mutex> lock(g_callbacks.mutex);
    ++g_callbacks.calls;
    g_callbacks.symbology = symbology;
    // Copies the characters, so the check made after the callback has returned doesn't depend on
    // how long the library keeps its buffer.
    g_callbacks.text = text;
    g_callbacks.threadId = GetCurrentThreadId();
}

TEST_F(Delivery, ScanWithACallbackCallsItOnTheReaderThreadInsteadOfPosting)
{
    MessageWindow window;
    ASSERT_EQ(OVScannerSetWindow(window.Handle()), 1);
    host.QueueBarcode(OVSYM_INTERLEAVED_2OF5, "00123456");
    Scan(RecordCallback);
    // The predicate holds the lock only while it looks at the count. Holding it across the wait
    // would block RecordCallback on the reader thread, and the count would never rise.
    ASSERT_TRUE(PumpUntil(
        [] {
            std::lock_guard<std::mutex> lock(g_callbacks.mutex);
            return g_callbacks.calls > 0;
        },
        kDeliveryTimeoutMs));
    std::lock_guard<std::mutex> lock(g_callbacks.mutex);
    EXPECT_EQ(g_callbacks.calls, 1);
    EXPECT_EQ(g_callbacks.symbology, OVSYM_INTERLEAVED_2OF5);
    EXPECT_EQ(Narrow(g_callbacks.text), "00123456");
    EXPECT_NE(g_callbacks.threadId, GetCurrentThreadId());
    EXPECT_TRUE(window.Received(200).empty()) << "no WM_SCAN_DATA beside the callback";
}

// A callback that asks the engine for its version, on the reader thread.
struct VersionFromTheCallback {
    std::mutex mutex;
    bool done = false;
    int result = 0;
    std::wstring text;
    DWORD ms = 0;
};
VersionFromTheCallback g_version;

// Runs a query from inside the delivery of a barcode. The reader thread is busy in this callback,
// so the reply can arrive only if the library reads it here, within the call.
void AskTheVersion(int, const OVWCHAR*)
{
    OVWCHAR version[OVSCANNER_REPLY_CHARS] = {};
    DWORD start = GetTickCount();
    int result = OVScannerGetVersion(version);
    // Taken only after the library call has returned; otherwise the test's polling would block on
    // the mutex for as long as the query runs.
    std::lock_guard<std::mutex> lock(g_version.mutex);
    g_version.ms = GetTickCount() - start;
    g_version.result = result;
    g_version.text = version;
    g_version.done = true;
}

TEST_F(Delivery, TheCallbackCanAskTheEngineWithoutStalling)
{
    MessageWindow window;
    ASSERT_EQ(OVScannerSetWindow(window.Handle()), 1);
    host.SetVersion("OV-ENGINE 3.04");
    host.QueueBarcode(OVSYM_CODE39, "ASK");
    Scan(AskTheVersion);
    // The limit is far above the 3000 ms allowed below, so a slow query still finishes and fails
    // on its measured time instead of as a missing callback.
    ASSERT_TRUE(PumpUntil(
        [] {
            std::lock_guard<std::mutex> lock(g_version.mutex);
            return g_version.done;
        },
        15000));
    std::lock_guard<std::mutex> lock(g_version.mutex);
    EXPECT_EQ(g_version.result, 1);
    EXPECT_EQ(Narrow(g_version.text), "OV-ENGINE 3.04");
    EXPECT_LT(g_version.ms, 3000u) << "the reply was read on the reader thread, not waited out";
}

TEST_F(Delivery, NoReadPostsScanNoRead)
{
    MessageWindow window;
    ASSERT_EQ(OVScannerSetWindow(window.Handle()), 1);
    // The normal initialisation sends SHWNRD0, so the test switches the value to 1 to have the
    // engine report a scan that finds nothing.
    ASSERT_TRUE(host.SetValue("SHWNRD", "1"));
    Scan();  // nothing queued: the engine reports a no-read
    PostedMessage message;
    ASSERT_TRUE(window.WaitFor(WM_SCAN_NOREAD, &message, kDeliveryTimeoutMs));
    EXPECT_EQ(message.wParam, 0u);
    EXPECT_EQ(message.lParam, 0);
    EXPECT_EQ(host.NoReadsSent(), 1);
    EXPECT_TRUE(window.Received(200).empty()) << "no WM_SCAN_DATA for a no-read";
}

TEST_F(Delivery, KeyboardEmulationTypesPrefixDataAndSuffixIntoTheFocusedWindow)
{
    TypingTarget target;
    // Emulated keystrokes go to whichever window has the focus, so without it the text would land
    // elsewhere and the wait below would only time out.
    ASSERT_TRUE(target.HasFocus());
    ASSERT_EQ(OVScannerSetReceiveType(OVSCANNER_RECEIVE_KEYBOARD), 1);
    ASSERT_EQ(OVScannerSetPrefix1('['), 1);
    ASSERT_EQ(OVScannerSetSuffix1('\r'), 1);
    // A zero suffix types nothing. The carriage return of the first suffix reads back from the
    // target as a line break, so '[' + "Ab1-x~" + '\r' becomes "[Ab1-x~\r\n".
    ASSERT_EQ(OVScannerSetSuffix2(0), 1);
    host.QueueBarcode(OVSYM_CODE128, "Ab1-x~");
    Scan();
    EXPECT_EQ(Narrow(target.WaitForText(L"[Ab1-x~\r\n", kDeliveryTimeoutMs)), "[Ab1-x~\r\n");
}

TEST_F(Delivery, KeyboardEmulationSendsEachKeyWithShiftAroundCapitals)
{
    KeyHook hook;
    ASSERT_TRUE(hook.Installed());
    ASSERT_EQ(OVScannerSetReceiveType(OVSCANNER_RECEIVE_KEYBOARD), 1);
    // Without a suffix the event count is exact: 'a' gives down and up, 'B' gives the same two
    // inside a shift down and up, so 2 + 4 = 6.
    ASSERT_EQ(OVScannerSetSuffix1(0), 1);
    host.QueueBarcode(OVSYM_CODE39, "aB");
    Scan();
    ASSERT_TRUE(hook.WaitForCount(6, kDeliveryTimeoutMs));
    std::vector<std::pair<DWORD, bool>> keys;
    for (const KeyEvent& event : hook.Events())
        keys.emplace_back(event.vk, event.up);
    const std::vector<std::pair<DWORD, bool>> expected = {
        {'A', false}, {'A', true}, {VK_SHIFT, false}, {'B', false}, {'B', true}, {VK_SHIFT, true},
    };
    EXPECT_EQ(keys, expected) << "virtual keys as typed, never characters of scan code 0";
}

TEST_F(Delivery, ClipboardPastePutsTheTextOnTheClipboardAndPastesItWithEnter)
{
    TypingTarget target;
    ASSERT_TRUE(target.HasFocus());
    // Different text is placed first, so the final clipboard check proves that the delivery
    // replaced it.
    SetClipboardText(L"old text");
    ASSERT_EQ(OVScannerSetReceiveType(OVSCANNER_RECEIVE_CLIPBOARD), 1);
    ASSERT_EQ(OVScannerSetPrefix1('['), 1);  // not used by a paste
    host.QueueBarcode(OVSYM_EAN8, "96385074");
    Scan();
    // The missing '[' shows that the prefix was left out, and the line break comes from the Enter
    // key, as the clipboard itself holds only the digits.
    EXPECT_EQ(Narrow(target.WaitForText(L"96385074\r\n", kDeliveryTimeoutMs)), "96385074\r\n");
    EXPECT_EQ(Narrow(ClipboardText()), "96385074");
}

TEST_F(Delivery, GoodReadPulsesLedZeroForAboutThreeHundredMilliseconds)
{
    MessageWindow window;
    ASSERT_EQ(OVScannerSetWindow(window.Handle()), 1);
    ASSERT_EQ(OVScannerSetSoundType(OVSCANNER_SOUND_GOODREAD, OVSCANNER_FEEDBACK_LED_WAVE), 1);
    // The switch log is read relative to this count, so it must be taken before the scan can start
    // any feedback.
    long before = devices.LedSwitchCount();
    host.QueueBarcode(OVSYM_CODE39, "LED");
    Scan();
    PostedMessage message;
    ASSERT_TRUE(window.WaitFor(WM_SCAN_DATA, &message, kDeliveryTimeoutMs)) << "the wave does not hold up delivery";
    // One pulse is two switches, on (1) and then off (0). The off switch comes well after the
    // message has been delivered, so it needs a wait of its own.
    ASSERT_TRUE(PumpUntil([&] { return devices.LedSwitchCount() >= before + 2; }, kDeliveryTimeoutMs));
    std::vector<OvLedSwitch> switches = devices.LedSwitchesSince(before);
    ASSERT_EQ(switches.size(), 2u);
    EXPECT_EQ(switches[0].dwLed, 0u);
    EXPECT_EQ(switches[0].dwOffOnBlink, 1u);
    EXPECT_EQ(switches[0].dwTotalCycleTime, 10000000u);
    EXPECT_EQ(switches[1].dwLed, 0u);
    EXPECT_EQ(switches[1].dwOffOnBlink, 0u);
    // The bound sits 50 ms below the nominal 300 to allow for coarse ticks. There is no upper
    // bound, so a slow machine doesn't fail the test.
    EXPECT_GE(switches[1].dwTick - switches[0].dwTick, 250u);
}

TEST_F(Delivery, ScanStopReleasesTheTriggerWithoutAScan)
{
    // Called directly instead of through Scan, which would also fire the engine; a delivered frame
    // releases the trigger by itself and would hide what the stop does.
    ASSERT_EQ(OVScannerScanStart(nullptr), 1);
    EXPECT_EQ(devices.Lines().trigger, 0u);
    ASSERT_EQ(OVScannerScanStop(), 1);
    EXPECT_EQ(devices.Lines().trigger, 1u);
    EXPECT_EQ(host.BarcodesSent(), 0);
}

// Devices of model class 4 also pulse LED 3 on every good read with feedback.
class DeliveryOnModelClassFour : public ScannerTest {
protected:
    DeliveryOnModelClassFour() { engineOptions = "initialised"; }
};

TEST_F(DeliveryOnModelClassFour, GoodReadPulsesLedThreeBesideTheSound)
{
    // Must come after SetUp, which deletes the scanner keys, and before Open.
    SetDeviceName(L"VI5-2400");
    Open();
    MessageWindow window;
    ASSERT_EQ(OVScannerSetWindow(window.Handle()), 1);
    // The sound type asks for a wave only, so the two switches counted below belong to the LED 3
    // pulse alone.
    ASSERT_EQ(OVScannerSetSoundType(OVSCANNER_SOUND_GOODREAD, OVSCANNER_FEEDBACK_WAVE), 1);
    long before = devices.LedSwitchCount();
    host.QueueBarcode(OVSYM_CODE39, "PIN");
    Scan();
    PostedMessage message;
    ASSERT_TRUE(window.WaitFor(WM_SCAN_DATA, &message, kDeliveryTimeoutMs));
    ASSERT_TRUE(PumpUntil([&] { return devices.LedSwitchCount() >= before + 2; }, kDeliveryTimeoutMs));
    std::vector<OvLedSwitch> switches = devices.LedSwitchesSince(before);
    ASSERT_EQ(switches.size(), 2u);
    EXPECT_EQ(switches[0].dwLed, 3u);
    EXPECT_EQ(switches[0].dwOffOnBlink, 1u);
    EXPECT_EQ(switches[1].dwLed, 3u);
    EXPECT_EQ(switches[1].dwOffOnBlink, 0u);
    EXPECT_GE(switches[1].dwTick - switches[0].dwTick, 350u);
}

}  // namespace
