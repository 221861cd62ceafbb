// Read feedback: the wave sounds, the LED record, and LED pulses switched on
// by the caller and off by the scanner's feedback thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EventLog.h"
#include "FakeDeliveryOwner.h"
#include "TempDir.h"
#include "delivery/ReadFeedback.h"
#include "ovplatform.h"

namespace {

using ovsupport::Event;
using ovsupport::TakeEvents;

using ovsupport::CountLed;
using ovsupport::IsLed;

// Collects events until one switches that LED off, for at most timeoutMs.
bool CollectUntilLedOff(std::vector<Event>* events, uint32_t led, int timeoutMs)
{
    // steady_clock keeps the limit independent of changes to the wall clock. The limit is tested
    // only before each wait for an event, so the call can return a little after timeoutMs.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    Event event;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!ovsupport::NextEvent(&event, 50))
            continue;
        // Stored before the test, so on true the last element is the switch-off event itself.
        // Earlier contents are kept, which lets a test call again with the same vector to collect
        // more.
        events->push_back(event);
        if (IsLed(events->back(), led, 0))
            return true;
    }
    return false;
}

// A reference to the function, so Find(events, led, on) is the shared helper itself under a
// shorter name, with no wrapper in between.
constexpr auto& Find = ovsupport::FindLed;

// The feedback thread frees an LED just after it has switched it off.
bool WaitUntilFree(CReadFeedback& feedback, int led)
{
    // Up to 2000 sleeps of at least 1 ms each, so an LED that stays lit holds the test for two
    // seconds or somewhat more.
    for (int i = 0; i < 2000 && feedback.IsLit(led); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Asked once more, because the loop ends both when the LED is free and when the tries run out.
    return !feedback.IsLit(led);
}

// Tolerance of the millisecond tick against the log's microsecond clock.
constexpr uint64_t kTickSlackUs = 2000;

// Gives each test its own registry file, a new owner and an empty event log. The feedback thread
// is not started here, since some tests need an LED that nobody switches off.
class ReadFeedbackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = ovsupport::MakeTempDir("ovfeedback");
        ASSERT_FALSE(m_dir.empty());
        // Set before the owner is built, so that a registry access during its construction already
        // goes to this test's file.
        setenv("OVSCANNER_REGISTRY", (m_dir + "/registry.reg").c_str(), 1);
        scanner.reset(new deliverytest::FakeDeliveryOwner());
        // Last in the setup: tests compare exact event counts, so nothing logged earlier may
        // remain.
        OVPlatformClearEvents();
    }

    void TearDown() override
    {
        // Must come before the owner is destroyed, because the thread works on a pointer to
        // scanner->feedback. It also ends the thread when a failed ASSERT left the test early, and
        // does nothing if the test has already stopped it.
        StopFeedbackThread();
        scanner.reset();
        ovsupport::RemoveTempDir(m_dir);
    }

    // As the open sequence starts it.
    void StartFeedbackThread()
    {
        // Create comes before the thread starts: a thread that finds no event ends at once, as
        // ThreadWithoutItsEventEndsAtOnce shows.
        ASSERT_TRUE(scanner->feedback.Create());
        m_hThread = CreateThread(NULL, 0, EndLedPulsesThread, &scanner->feedback, 0, NULL);
        ASSERT_NE(nullptr, m_hThread);
    }

    // As the close sequence stops it; TRUE when the thread ended with 0.
    bool StopFeedbackThread()
    {
        // No thread counts as success, which makes a second call harmless, such as the one from
        // TearDown.
        if (m_hThread == NULL)
            return true;
        scanner->feedback.Stop(0);  // stopping, and the thread woken; the wait is the test's
        bool ended = WaitForSingleObject(m_hThread, 5000) == WAIT_OBJECT_0;
        // Starts at 1 so that a failed query of the exit code is not mistaken for the expected 0.
        DWORD exitCode = 1;
        GetExitCodeThread(m_hThread, &exitCode);
        CloseHandle(m_hThread);
        m_hThread = NULL;
        return ended && exitCode == 0;
    }

    std::unique_ptr<deliverytest::FakeDeliveryOwner> scanner;
    HANDLE m_hThread = NULL;  // the feedback thread, when a test started it
    std::string m_dir;
};

TEST_F(ReadFeedbackTest, NotificationLedRecord)
{
    SetNotificationLed(3, 1, 0, 0);
    SetNotificationLed(0, 0, 0, 0);
    std::vector<Event> events = TakeEvents();
    ASSERT_EQ(2u, events.size());
    EXPECT_TRUE(IsLed(events[0], 3, 1));
    // The calls pass 0 for their last two arguments, yet the record is expected to hold 10000000
    // here, for switching on and off alike.
    EXPECT_EQ(10000000u, events[0].arg[2]);
    EXPECT_TRUE(IsLed(events[1], 0, 0));
    EXPECT_EQ(10000000u, events[1].arg[2]);
}

TEST_F(ReadFeedbackTest, SoundsPlayTheirOwnPathAsynchronouslyEvenWhenEmpty)
{
    scanner->goodWave = u"\\Windows\\good.wav";
    scanner->failWave = u"\\Windows\\fail.wav";
    PlaySuccessSound(scanner.get());
    PlayFailSound(scanner.get());
    // An empty path must still produce a sound event, the third one, and not be skipped.
    scanner->goodWave = u"";
    PlaySuccessSound(scanner.get());

    std::vector<Event> events = TakeEvents();
    ASSERT_EQ(3u, events.size());
    const std::u16string paths[] = {u"\\Windows\\good.wav", u"\\Windows\\fail.wav", u""};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(uint32_t(OVPLATFORM_EVENT_SOUND), events[i].kind);
        // Compared as a whole, not by mask, so an extra flag fails too: SND_FILENAME 0x00020000
        // plus SND_ASYNC 0x0001 gives 0x00020001.
        EXPECT_EQ(0x00020001u, events[i].arg[0]) << "SND_ASYNC | SND_FILENAME, no SND_NODEFAULT";
        EXPECT_EQ(paths[i], events[i].text);
    }
}

TEST_F(ReadFeedbackTest, APulseSwitchesOnAtOnceAndDropsRequestsWhileLit)
{
    // No feedback thread: the LED stays lit, so every further request is dropped.
    StartLed0Pulse(scanner.get());
    StartLed0Pulse(scanner.get());
    StartLed3Pulse(scanner.get());
    StartLed3Pulse(scanner.get());
    std::vector<Event> events = TakeEvents();
    ASSERT_EQ(2u, events.size());
    EXPECT_TRUE(IsLed(events[0], 0, 1));
    EXPECT_TRUE(IsLed(events[1], 3, 1));
    for (int led : {LED0, LED3}) {
        EXPECT_TRUE(scanner->feedback.IsLit(led));
        // A finite time left is the counterpart of IsLit: an LED that is not lit reports INFINITE.
        EXPECT_NE(INFINITE, scanner->feedback.PulseTimeLeft(led, GetTickCount()));
    }
}

TEST_F(ReadFeedbackTest, EachLedGoesOffAfterItsPulseAndIsFreeAgain)
{
    struct Case {
        void (*start)(IDeliveryOwner*);
        uint32_t led;
        uint64_t pulseUs;
    };
    const Case cases[] = {{StartLed0Pulse, 0, 300000}, {StartLed3Pulse, 3, 400000}};
    StartFeedbackThread();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "LED " << c.led);
        for (int round = 0; round < 2; ++round) {  // the second shows the LED free again
            c.start(scanner.get());
            // New for each round, so Find cannot return the events of the round before.
            std::vector<Event> events;
            ASSERT_TRUE(CollectUntilLedOff(&events, c.led, 5000));
            const Event* on = Find(events, c.led, 1);
            const Event* off = Find(events, c.led, 0);
            ASSERT_NE(nullptr, on);
            // Checks the lower limit only. For LED 0 a measured 298500 us passes, as 298500 + 2000
            // is at least 300000, while 297999 us fails. The upper limit is the 5 s given to the
            // collection.
            EXPECT_GE(off->timeUs - on->timeUs + kTickSlackUs, c.pulseUs);
            // Without this wait the next round's request could arrive while the LED still counts
            // as lit and be dropped, and no switch-off would follow.
            ASSERT_TRUE(WaitUntilFree(scanner->feedback, int(c.led)));
        }
    }
    for (int led : {LED0, LED3}) {
        EXPECT_FALSE(scanner->feedback.IsLit(led));
        EXPECT_EQ(INFINITE, scanner->feedback.PulseTimeLeft(led, GetTickCount()));
    }
}

TEST_F(ReadFeedbackTest, TwoRequests100MsApartGiveOnePulse)
{
    StartFeedbackThread();
    StartLed0Pulse(scanner.get());
    // 100 ms lies well inside the 300 ms pulse, so the second request meets a lit LED. Had it been
    // accepted, a second switch-on would be counted below.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    StartLed0Pulse(scanner.get());
    std::vector<Event> events;
    ASSERT_TRUE(CollectUntilLedOff(&events, 0, 5000));
    EXPECT_EQ(1, CountLed(events, 0, 1));
    EXPECT_GE(Find(events, 0, 0)->timeUs - Find(events, 0, 1)->timeUs + kTickSlackUs, 300000u);
}

TEST_F(ReadFeedbackTest, BothLedsPulseTogether)
{
    StartFeedbackThread();
    StartLed3Pulse(scanner.get());
    StartLed0Pulse(scanner.get());
    std::vector<Event> events;
    ASSERT_TRUE(CollectUntilLedOff(&events, 3, 5000));
    // LED 0 has the shorter pulse, 300 ms against 400 ms, and is normally off already by now. The
    // test does not rely on that order and collects further if its event is still to come.
    if (!Find(events, 0, 0))
        ASSERT_TRUE(CollectUntilLedOff(&events, 0, 5000));
    for (uint32_t led : {0u, 3u}) {
        ASSERT_NE(nullptr, Find(events, led, 1));
        ASSERT_NE(nullptr, Find(events, led, 0));
    }
    EXPECT_GE(Find(events, 0, 0)->timeUs - Find(events, 0, 1)->timeUs + kTickSlackUs, 300000u);
    EXPECT_GE(Find(events, 3, 0)->timeUs - Find(events, 3, 1)->timeUs + kTickSlackUs, 400000u);
}

TEST_F(ReadFeedbackTest, StoppingSwitchesOffEveryLedStillLit)
{
    StartFeedbackThread();
    StartLed0Pulse(scanner.get());
    StartLed3Pulse(scanner.get());
    // Called long before either pulse is over, so the switch-offs come from the stop. The thread
    // has ended when this returns, so the log read next is complete.
    ASSERT_TRUE(StopFeedbackThread());
    std::vector<Event> events = TakeEvents();
    EXPECT_EQ(1, CountLed(events, 0, 0));
    EXPECT_EQ(1, CountLed(events, 3, 0));
    EXPECT_FALSE(scanner->feedback.IsLit(LED0));
    EXPECT_FALSE(scanner->feedback.IsLit(LED3));
}

TEST_F(ReadFeedbackTest, StoppingWithNothingLitSwitchesNothing)
{
    StartFeedbackThread();
    StartLed0Pulse(scanner.get());
    std::vector<Event> events;
    ASSERT_TRUE(CollectUntilLedOff(&events, 0, 5000));
    // The only expected switch-off was taken from the log above, so any event found after the
    // thread's end would be a needless second one.
    ASSERT_TRUE(StopFeedbackThread());
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(ReadFeedbackTest, ThreadWithoutItsEventEndsAtOnce)
{
    // The feedback object was never given its event (Create).
    HANDLE thread = CreateThread(NULL, 0, EndLedPulsesThread, &scanner->feedback, 0, NULL);
    ASSERT_NE(nullptr, thread);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 5000));
    // The handle is local and m_hThread stays NULL, so TearDown will neither wait for this thread
    // nor close it.
    CloseHandle(thread);
}

}  // namespace
