// Good-read and no-read feedback as configured through the exports: wave
// sounds, the LED pulses and their order, the extra LED of ModelClass 4, and
// LEDs still lit when the scanner closes.
#include "ScannerFixture.h"

#include <chrono>
#include <thread>

using namespace ovtest;

namespace {

const uint32_t kAsyncFilename = 0x00020001;  // SND_ASYNC | SND_FILENAME
// A pulse of 300 ms may measure a little less when it starts just before a tick. With the slack,
// 298 ms still passes.
const uint64_t kTickSlackUs = 2000;          // the pulses run on the millisecond tick
const uint64_t kLed0PulseUs = 300 * 1000;
const uint64_t kLed3PulseUs = 400 * 1000;
const uint32_t kTriggerCode = 7;             // code form: 7 released, 6 asserted
const uint32_t kPinWrite = 1;
const uint32_t kTriggerPin = 0x04214104;

using ovsupport::CountLed;
using ovsupport::FindLed;
using ovsupport::IsLed;

// The event that ends the wait is part of the result, so callers can look up both ends of the
// pulse in one list.
std::vector<Event> EventsUntilLedOff(uint32_t led)
{
    return EventsUntil([led](const Event& e) { return IsLed(e, led, 0); }, 3000);
}

// A successful write of the trigger line, in either form of the board:
// 1 released, 0 asserted, -1 for any other event.
int TriggerWrite(const Event& e)
{
    // A write that failed is ignored, because it did not change the line.
    if (e.kind != OVPLATFORM_EVENT_CONTROL || e.arg[3] != 1)
        return -1;
    // In the code form the second argument is the new state: 7 gives 1 and anything else gives 0.
    // In the pin form the second argument names the pin and the third holds its level.
    if (e.arg[0] == kTriggerCode)
        return e.arg[1] == 7 ? 1 : 0;
    if (e.arg[0] == kPinWrite && e.arg[1] == kTriggerPin)
        return e.arg[2] != 0 ? 1 : 0;
    return -1;
}

// The feedback of one read, by name and in order: "LED0", "LED3" (switched
// on) and "SOUND".
std::vector<std::string> FeedbackOrder(const std::vector<Event>& events)
{
    // Switching an LED off is left out, so the length of a pulse does not affect the order. LED 3
    // on, LED 0 on, sound, LED 0 off gives LED3, LED0, SOUND.
    std::vector<std::string> order;
    for (const Event& e : events) {
        if (e.kind == OVPLATFORM_EVENT_SOUND)
            order.push_back("SOUND");
        else if (e.kind == OVPLATFORM_EVENT_LED && e.arg[1] == 1)
            order.push_back("LED" + std::to_string(e.arg[0]));
    }
    return order;
}

class Feedback : public ScannerFixture {
protected:
    // BeforeOpen runs between the base SetUp and Open, so that a derived fixture can prepare what
    // the open reads. The log is cleared last, which leaves only the events of the test itself.
    void SetUp() override
    {
        simOptions.initialised = true;
        ScannerFixture::SetUp();
        BeforeOpen();
        Open();
        ASSERT_TRUE(sim->SetValue("SHWNRD", "1"));  // an empty scan reports a no-read
        window = std::make_unique<HostWindow>();
        ASSERT_EQ(OVScannerSetWindow(window->Handle()), 1);
        OVPlatformClearEvents();
    }

    virtual void BeforeOpen() {}

    // Scans and waits for the message: the read's feedback has begun by then.
    void Scan(const std::string& data, uint32_t expected = WM_SCAN_DATA)
    {
        // Empty data means that nothing is queued, so the scan start ends in a no-read.
        if (!data.empty())
            ASSERT_TRUE(sim->QueueBarcode(OVSYM_CODE39, data));
        ASSERT_EQ(OVScannerScanStart(nullptr), 1);
        Message m;
        ASSERT_TRUE(WaitMessage(window->Handle(), &m, 3000));
        ASSERT_EQ(m.msg, expected);
    }
    void ScanNoRead() { Scan("", WM_SCAN_NOREAD); }

    // The same window serves across a close and reopen, but it has to be registered again after
    // each open.
    std::unique_ptr<HostWindow> window;
};

TEST_F(Feedback, WavesPlayThePathsSetByTheApplicationEmptyUntilThen)
{
    ASSERT_EQ(OVScannerSetSoundType(1, 1), 1);
    ASSERT_EQ(OVScannerSetSoundType(0, 1), 1);
    struct Step {
        const char* name;
        std::function<void()> before;
        bool goodRead;
        std::u16string path;
    };
    // The steps build on each other and must stay in this order. The fifth changes the no-read
    // path through kind 5, and the last shows that the good-read path set in the third is
    // untouched.
    const std::vector<Step> steps = {
        // The stored default good-read path is not what playback uses.
        {"good read after open", [] {}, true, u""},
        {"no-read after open", [] {}, false, u""},
        {"good read with its path", [] { OVScannerSetSoundPath(1, u"\\Windows\\good.wav"); }, true,
         u"\\Windows\\good.wav"},
        {"no-read with its path", [] { OVScannerSetSoundPath(0, u"\\Windows\\fail.wav"); }, false,
         u"\\Windows\\fail.wav"},
        {"any other kind sets the no-read path", [] { OVScannerSetSoundPath(5, u"\\five.wav"); }, false,
         u"\\five.wav"},
        {"the good-read path stays", [] {}, true, u"\\Windows\\good.wav"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.before();
        OVPlatformClearEvents();
        if (step.goodRead)
            Scan("WAVE");
        else
            ScanNoRead();
        std::vector<Event> sounds =
            EventsOfKind(EventsUntil([](const Event& e) { return e.kind == OVPLATFORM_EVENT_SOUND; }, 3000),
                         OVPLATFORM_EVENT_SOUND);
        ASSERT_EQ(sounds.size(), 1u);
        EXPECT_EQ(sounds[0].arg[0], kAsyncFilename);
        EXPECT_EQ(sounds[0].text, step.path);
        EXPECT_EQ(CountLed(DrainEvents(0), 0, 1), 0) << "type 1 is the sound alone";
    }
}

// A reopen resets the sound types but not the paths, so the types are set again below and the
// paths are not.
TEST_F(Feedback, WavePathsOutliveCloseAndOpen)
{
    ASSERT_EQ(OVScannerSetSoundPath(1, u"\\good.wav"), 1);
    ASSERT_EQ(OVScannerSetSoundPath(0, u"\\fail.wav"), 1);
    ASSERT_EQ(OVScannerClose(0), 1);
    Open();
    ASSERT_EQ(OVScannerSetWindow(window->Handle()), 1);
    ASSERT_EQ(OVScannerSetSoundType(1, 1), 1);
    ASSERT_EQ(OVScannerSetSoundType(0, 1), 1);
    OVPlatformClearEvents();
    Scan("AFTER REOPEN");
    ScanNoRead();
    // A no-read releases the trigger after its feedback, so by then the sounds of both reads have
    // been started.
    ASSERT_TRUE(WaitUntil([this] { return sim->TriggerLevel() == 1; }, 3000));
    std::vector<Event> sounds = EventsOfKind(DrainEvents(50), OVPLATFORM_EVENT_SOUND);
    ASSERT_EQ(sounds.size(), 2u);
    EXPECT_EQ(sounds[0].text, u"\\good.wav");
    EXPECT_EQ(sounds[1].text, u"\\fail.wav");
}

TEST_F(Feedback, LedPulseSwitchesLedZeroOnFor300Ms)
{
    ASSERT_EQ(OVScannerSetSoundType(1, 2), 1);
    ASSERT_EQ(OVScannerSetSoundType(0, 2), 1);
    for (bool goodRead : {true, false}) {
        SCOPED_TRACE(goodRead ? "good read" : "no-read");
        OVPlatformClearEvents();
        if (goodRead)
            Scan("PULSE");
        else
            ScanNoRead();
        std::vector<Event> events = EventsUntilLedOff(0);
        const Event* on = FindLed(events, 0, 1);
        const Event* off = FindLed(events, 0, 0);
        ASSERT_NE(on, nullptr);
        ASSERT_NE(off, nullptr);
        EXPECT_EQ(on->arg[2], 10000000u) << "TotalCycleTime";
        // The lower bound checks the length of the pulse. The upper one is wide, so that a busy
        // machine does not fail the test.
        EXPECT_GE(off->timeUs - on->timeUs + kTickSlackUs, kLed0PulseUs);
        EXPECT_LT(off->timeUs - on->timeUs, 2000u * 1000u);
        EXPECT_TRUE(EventsOfKind(events, OVPLATFORM_EVENT_SOUND).empty()) << "type 2 is the LED alone";
        EXPECT_EQ(CountLed(events, 3, 1), 0) << "only ModelClass 4 has the extra LED";
    }
}

TEST_F(Feedback, TypeThreeLightsTheLedBeforeTheSound)
{
    ASSERT_EQ(OVScannerSetSoundType(1, 3), 1);
    ASSERT_EQ(OVScannerSetSoundType(0, 3), 1);
    for (bool goodRead : {true, false}) {
        SCOPED_TRACE(goodRead ? "good read" : "no-read");
        OVPlatformClearEvents();
        if (goodRead)
            Scan("BOTH");
        else
            ScanNoRead();
        // The list ends when LED 0 goes off. The sound must have come by then, or it would be
        // missing from the order.
        EXPECT_EQ(FeedbackOrder(EventsUntilLedOff(0)), (std::vector<std::string>{"LED0", "SOUND"}));
    }
}

// A read that finds LED 0 lit neither starts a second pulse nor restarts the running one. One
// switch on and one switch off must cover all three reads.
TEST_F(Feedback, ReadsDuringAPulseDoNotPulseAgain)
{
    ASSERT_EQ(OVScannerSetSoundType(1, 2), 1);
    ASSERT_EQ(OVScannerSetSoundType(0, 2), 1);
    Scan("FIRST");
    Scan("SECOND");
    ScanNoRead();
    std::vector<Event> events = DrainEvents(0);
    // The test depends on this: had the pulse already ended, a later read could rightly have
    // started a new one.
    ASSERT_EQ(CountLed(events, 0, 0), 0) << "all three reads came while LED 0 was lit";
    for (const Event& e : EventsUntilLedOff(0))
        events.push_back(e);
    // Goes on for longer than a whole pulse, so a second one that had been queued up would still
    // be seen.
    for (const Event& e : DrainEvents(400))
        events.push_back(e);
    EXPECT_EQ(CountLed(events, 0, 1), 1);
    EXPECT_EQ(CountLed(events, 0, 0), 1);
}

TEST_F(Feedback, TheTriggerIsReleasedBeforeGoodReadFeedbackAndAfterNoReadFeedback)
{
    ASSERT_EQ(OVScannerSetSoundType(1, 1), 1);
    ASSERT_EQ(OVScannerSetSoundType(0, 1), 1);
    for (bool goodRead : {true, false}) {
        SCOPED_TRACE(goodRead ? "good read" : "no-read");
        OVPlatformClearEvents();
        if (goodRead)
            Scan("ORDER");
        else
            ScanNoRead();
        ASSERT_TRUE(WaitUntil([this] { return sim->TriggerLevel() == 1; }, 3000));
        // The scan start writes "released" and "asserted"; what follows is the dispatch.
        std::vector<std::string> order;
        // The scan start first writes released and then asserted. Releases are counted only after
        // the line was asserted, or the first write would look like the end of the dispatch.
        bool asserted = false;
        // A good read plays its sound after the release that was waited for, so the drain gives it
        // another 50 ms to arrive.
        for (const Event& e : DrainEvents(50)) {
            int level = TriggerWrite(e);
            if (level == 0)
                asserted = true;
            else if (asserted && level == 1)
                order.push_back("release");
            else if (asserted && e.kind == OVPLATFORM_EVENT_SOUND)
                order.push_back("sound");
        }
        EXPECT_EQ(order, goodRead ? (std::vector<std::string>{"release", "sound"})
                                  : (std::vector<std::string>{"sound", "release"}));
    }
}

// A sound type also exists twice, as stored and as in force. Kinds such as 2 and 7 write only the
// stored no-read type, so the read-back and the feedback disagree afterwards, which the test shows
// in both directions.
TEST_F(Feedback, KindsOtherThanZeroAndOneChangeOnlyTheStoredNoReadType)
{
    ASSERT_EQ(OVScannerSetSoundType(0, 1), 1);
    ASSERT_EQ(OVScannerSetSoundType(2, 0), 1);
    int stored = -1;
    ASSERT_EQ(OVScannerGetSoundType(0, &stored), 1);
    EXPECT_EQ(stored, 0) << "kind 2 is stored as the no-read type";
    ScanNoRead();
    ASSERT_TRUE(WaitUntil([this] { return sim->TriggerLevel() == 1; }, 3000));
    // No extra wait is needed: the sound of a no-read comes before the release already seen.
    EXPECT_EQ(EventsOfKind(DrainEvents(0), OVPLATFORM_EVENT_SOUND).size(), 1u) << "feedback still in force";

    ASSERT_EQ(OVScannerSetSoundType(0, 0), 1);
    // The reverse case: the type in force is 0 and the stored one becomes 1, so the read-back says
    // 1 and no sound plays.
    ASSERT_EQ(OVScannerSetSoundType(7, 1), 1);
    ASSERT_EQ(OVScannerGetSoundType(0, &stored), 1);
    EXPECT_EQ(stored, 1);
    OVPlatformClearEvents();
    ScanNoRead();
    ASSERT_TRUE(WaitUntil([this] { return sim->TriggerLevel() == 1; }, 3000));
    EXPECT_TRUE(EventsOfKind(DrainEvents(0), OVPLATFORM_EVENT_SOUND).empty());
}

// The stored sound types are what the read-back reports; feedback starts
// switched off at every open until the application sets a type.
class FeedbackFromStoredTypes : public Feedback {
protected:
    // Puts type 3 in the registry for both kinds of read before the scanner opens, as if an
    // earlier run had left it there.
    void BeforeOpen() override
    {
        WriteRegistry(
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\OV_BarcodeAPI]\r\n"
            "\"SNDMANUAL\"=dword:00000003\r\n"
            "\"SNDMANUAL2\"=dword:00000003\r\n");
    }
};

TEST_F(FeedbackFromStoredTypes, GiveNoFeedbackUntilTheApplicationSetsAType)
{
    int good = -1, noRead = -1;
    ASSERT_EQ(OVScannerGetSoundType(1, &good), 1);
    ASSERT_EQ(OVScannerGetSoundType(0, &noRead), 1);
    EXPECT_EQ(good, 3);
    EXPECT_EQ(noRead, 3);
    Scan("QUIET");
    ScanNoRead();
    // Longer than a pulse of LED 0, which leaves time for feedback that starts late to show.
    std::vector<Event> events = DrainEvents(400);
    EXPECT_TRUE(EventsOfKind(events, OVPLATFORM_EVENT_SOUND).empty());
    EXPECT_TRUE(EventsOfKind(events, OVPLATFORM_EVENT_LED).empty());
}

// ---------------------------------------------------------------- ModelClass 4

class FeedbackOnModelClass4 : public Feedback {
protected:
    // The model class has to be in the options before the base fixture runs. The device name
    // follows in BeforeOpen, also ahead of the open.
    void SetUp() override
    {
        simOptions.modelClass = 4;
        Feedback::SetUp();
    }
    void BeforeOpen() override { SetDeviceName("OV-VI5-HANDHELD"); }
};

// LED 3 depends only on the good-read type not being 0, and it is lit before the feedback that the
// type asks for. So type 5, which has no sound or LED 0 of its own, still lights it.
TEST_F(FeedbackOnModelClass4, EveryGoodReadWithFeedbackAlsoPulsesLedThreeFirst)
{
    struct Case {
        int type;
        std::vector<std::string> order;
    };
    const std::vector<Case> cases = {
        {1, {"LED3", "SOUND"}},
        {2, {"LED3", "LED0"}},
        {3, {"LED3", "LED0", "SOUND"}},
        {5, {"LED3"}},  // enabled, but a type without an action of its own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_EQ(OVScannerSetSoundType(1, c.type), 1);
        OVPlatformClearEvents();
        Scan("EXTRA");
        // Waiting for the end of LED 3 also keeps the cases apart, since a read during a running
        // pulse would not pulse again.
        std::vector<Event> events = EventsUntilLedOff(3);  // the longer pulse ends last
        EXPECT_EQ(FeedbackOrder(events), c.order);
        const Event* on = FindLed(events, 3, 1);
        const Event* off = FindLed(events, 3, 0);
        ASSERT_NE(on, nullptr);
        ASSERT_NE(off, nullptr);
        EXPECT_GE(off->timeUs - on->timeUs + kTickSlackUs, kLed3PulseUs);
        EXPECT_LT(off->timeUs - on->timeUs, 2000u * 1000u);
        // Both LEDs are lit at nearly the same time, so LED 0 goes off after 300 ms and LED 3
        // after 400 ms. The list that ends with LED 3 then already holds the end of LED 0.
        EXPECT_EQ(CountLed(events, 0, 0), c.type == 2 || c.type == 3 ? 1 : 0) << "LED 0 ended before LED 3";
    }
}

TEST_F(FeedbackOnModelClass4, NoReadNeverPulsesLedThree)
{
    ASSERT_EQ(OVScannerSetSoundType(0, 3), 1);
    ScanNoRead();
    std::vector<Event> events = EventsUntilLedOff(0);
    // LED 3 would be missed if the list ended with LED 0, so another 200 ms of events are added
    // before the order is checked.
    for (const Event& e : DrainEvents(200))
        events.push_back(e);
    EXPECT_EQ(FeedbackOrder(events), (std::vector<std::string>{"LED0", "SOUND"}));
}

// Covers both ways of having no feedback: no type set since the open, and type 0 set by the
// application. The wait of 450 ms exceeds the longer pulse.
TEST_F(FeedbackOnModelClass4, WithoutGoodReadFeedbackStaysDark)
{
    Scan("BEFORE ANY TYPE");
    ASSERT_EQ(OVScannerSetSoundType(1, 0), 1);
    Scan("TYPE 0");
    std::vector<Event> events = DrainEvents(450);
    EXPECT_TRUE(EventsOfKind(events, OVPLATFORM_EVENT_LED).empty());
    EXPECT_TRUE(EventsOfKind(events, OVPLATFORM_EVENT_SOUND).empty());
}

TEST_F(FeedbackOnModelClass4, CloseSwitchesOffTheLedsOfARunningPulse)
{
    ASSERT_EQ(OVScannerSetSoundType(1, 2), 1);
    Scan("CLOSING");
    ASSERT_EQ(OVScannerClose(0), 1);
    // Drained without waiting, so the switch-offs found here were logged before the close returned
    // and not by pulses running out later.
    std::vector<Event> atClose = DrainEvents(0);
    EXPECT_EQ(CountLed(atClose, 0, 1), 1);
    EXPECT_EQ(CountLed(atClose, 3, 1), 1);
    EXPECT_EQ(CountLed(atClose, 0, 0), 1) << "switched off by the close";
    EXPECT_EQ(CountLed(atClose, 3, 0), 1) << "switched off by the close";
    // 500 ms is longer than either pulse, so a timer left running would have logged a second
    // switch-off by then.
    EXPECT_TRUE(EventsOfKind(DrainEvents(500), OVPLATFORM_EVENT_LED).empty())
        << "nothing of the closed scanner runs any more";
}

}  // namespace
