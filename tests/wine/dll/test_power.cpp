// Suspend and resume through the power manager of the device block: the
// library's power-state watcher reads the records from its queue.
#include "ScannerTest.h"

using namespace ovwine;

namespace {

const DWORD kSuspend = 0x00200000;
const DWORD kFullOn = 0x12010000;  // password, backlight and on
// Lacks the 0x12000000 part of kFullOn, the password and backlight bits.
const DWORD kOnAlone = 0x00010000;

class Power : public ScannerTest {
protected:
    Power() { engineOptions = "initialised"; }

    void SetUp() override
    {
        ScannerTest::SetUp();
        Open();
    }

    // Uses a call that is refused during suspend as a probe. It passes a null window, so a test
    // that still expects messages must poll with another call, as the suspend test does with
    // OVScannerSetDefault.
    bool Awake() { return OVScannerSetWindow(nullptr) == 1; }
};

TEST_F(Power, SuspendRefusesCallsAndDiscardsWhatTheEngineSends)
{
    MessageWindow window;
    ASSERT_EQ(OVScannerSetWindow(window.Handle()), 1);
    ASSERT_EQ(devices.PostPower(1, kSuspend), 1);
    // PostPower only queues the record; the watcher thread acts on it later, so the state has to
    // be polled.
    ASSERT_TRUE(PumpUntil([&] { return OVScannerSetDefault() == -1; }, 5000));
    EXPECT_EQ(OVScannerScanStart(nullptr), -1);
    host.SendRaw("b]A0ASLEEP\x03");
    EXPECT_TRUE(window.Received(500).empty());
    EXPECT_EQ(devices.Lines().power, 1u) << "the engine's lines are left alone";
}

TEST_F(Power, FullResumePowersTheEngineOnAgainAndThenAnswers)
{
    ASSERT_EQ(devices.PostPower(1, kSuspend), 1);
    ASSERT_TRUE(PumpUntil([&] { return !Awake(); }, 5000));
    devices.SetPowerLine(0);  // the engine lost its power while suspended
    // Taken after the line was forced off, so the calls read below begin with those of the resume.
    long before = devices.BoardCallCount();

    ASSERT_EQ(devices.PostPower(1, kFullOn), 1);
    ASSERT_TRUE(PumpUntil([&] { return Awake(); }, 5000));
    EXPECT_EQ(devices.Lines().power, 1u);
    std::vector<OvBoardCall> calls = devices.BoardCallsSince(before);
    ASSERT_GE(calls.size(), 4u);
    // The order matters: the library reads the power line, sets the trigger to released, and only
    // then switches the power on.
    EXPECT_EQ(calls[0].dwCode, 3u) << "power read";
    EXPECT_EQ(calls[1].dwCode, 7u) << "trigger";
    EXPECT_EQ(calls[1].dwWord0, 7u) << "released";
    EXPECT_EQ(calls[2].dwCode, 2u) << "power write";
    EXPECT_EQ(calls[2].dwWord0, 1u);
    EXPECT_EQ(OVScannerSetDefault(), 1);
}

TEST_F(Power, OnStateWithoutBacklightAndPasswordKeepsTheScannerAsleep)
{
    ASSERT_EQ(devices.PostPower(1, kSuspend), 1);
    ASSERT_TRUE(PumpUntil([&] { return !Awake(); }, 5000));
    ASSERT_EQ(devices.PostPower(1, kOnAlone), 1);
    // Something that must not happen can't be polled for, so the watcher gets a fixed time. The
    // full-on record that follows shows it was still listening.
    Pump(300);
    EXPECT_FALSE(Awake());
    ASSERT_EQ(devices.PostPower(1, kFullOn), 1);
    EXPECT_TRUE(PumpUntil([&] { return Awake(); }, 5000));
}

TEST_F(Power, ShortRecordsAndOtherMessagesAreIgnored)
{
    // Read as little-endian words, the bytes give message 1 and flags 0x00200000, the same as
    // kSuspend. Only the length, 15 bytes, keeps the record from counting.
    BYTE shortRecord[15] = {1, 0, 0, 0, 0, 0, 0x20, 0};  // a suspend, one byte too short
    ASSERT_EQ(devices.PostPowerRaw(shortRecord, sizeof shortRecord), 1);
    // The right length and flags, but message 2 instead of 1.
    ASSERT_EQ(devices.PostPower(2, kSuspend), 1);
    Pump(300);
    EXPECT_TRUE(Awake());
}

TEST_F(Power, CloseCancelsTheRegistration)
{
    EXPECT_EQ(devices.PowerRegistrations(), 1);
    ASSERT_EQ(OVScannerClose(0), 1);
    EXPECT_EQ(devices.PowerRegistrations(), 0);
    EXPECT_EQ(devices.PostPower(1, kSuspend), 0) << "no queue to take it";
}

class PowerManagerMissing : public ScannerTest {
protected:
    PowerManagerMissing() { engineOptions = "initialised"; }
};

TEST_F(PowerManagerMissing, ScannerWorksAndFollowsNoSuspend)
{
    // Set before Open, because the library registers for power records when it opens; this is why
    // the fixture has no SetUp that opens.
    devices.SetPowerUnavailable(true);
    Open();
    EXPECT_EQ(devices.PowerRegistrations(), 0);
    EXPECT_EQ(devices.PostPower(1, kSuspend), 0);
    EXPECT_EQ(OVScannerSetDefault(), 1);
}

}  // namespace
