// The power-state watcher: suspend and resume through the platform's power
// notifications, and its ending on request.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <thread>
#include <vector>

#include "EventLog.h"
#include "PtyEngine.h"
#include "TempDir.h"
#include "hardware/BarcodeModule.h"
#include "hardware/IPowerListener.h"
#include "hardware/PowerWatcher.h"
#include "ovplatform.h"

namespace {

using Clock = std::chrono::steady_clock;
using linktest::Eventually;

const uint32_t kSuspend = POWER_STATE_SUSPEND;
const uint32_t kFullOn = POWER_STATE_FULL_ON;

// Power reads the watcher made on the board since the last call.
int PowerReads()
{
    return ovsupport::CountControls(ovsupport::TakeEvents(), IOCTL_READ_POWER);
}

// What the watcher asks of a scanner, with a real module, so that the
// engine's power line shows on the board; and the watcher it serves.
class FakePowerListener : public IPowerListener {
public:
    void PowerEngineOn() override { module.SetEnginePower(TRUE); }

    CBarcodeModule module;
    CPowerWatcher watcher{this};
};

class PowerWatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = ovsupport::MakeTempDir("ovscanner-power");
        ASSERT_FALSE(m_dir.empty());
        setenv("OVSCANNER_REGISTRY", (m_dir + "/registry.reg").c_str(), 1);
        OVPlatformSetPowerNotificationsAvailable(1);
        m_pListener = new FakePowerListener;
        ASSERT_TRUE(m_pListener->module.OpenDriver());
        m_pListener->module.WritePower(0);
        m_pListener->watcher.MarkAwake();
        OVPlatformClearEvents();
    }

    void TearDown() override
    {
        if (m_hThread != nullptr)
            EXPECT_TRUE(Stop());
        if (m_hThread == nullptr) {
            m_pListener->module.CloseDriver();
            delete m_pListener;
        }
        OVPlatformSetPowerNotificationsAvailable(1);
        ovsupport::RemoveTempDir(m_dir);
        unsetenv("OVSCANNER_REGISTRY");
    }

    void Start()
    {
        m_hThread = CreateThread(nullptr, 0, CheckPowerStateThread, &m_pListener->watcher, 0, nullptr);
        ASSERT_NE(m_hThread, nullptr);
    }

    void StartRegistered()
    {
        Start();
        ASSERT_TRUE(Eventually([] { return OVPlatformPowerRegistrations() == 1; }));
    }

    // As the close sequence does: release, then release again every 50 ms.
    bool Stop(int timeoutMs = 1000)
    {
        m_pListener->watcher.Release();
        for (int waited = 0; waited < timeoutMs; waited += 50) {
            if (WaitForSingleObject(m_hThread, 50) == WAIT_OBJECT_0) {
                CloseHandle(m_hThread);
                m_hThread = nullptr;
                return true;
            }
            m_pListener->watcher.Release();
        }
        return false;
    }

    LONG Awake() { return m_pListener->watcher.IsAwake() ? 1 : 0; }

    bool AwakeBecomes(LONG value) { return Eventually([&] { return Awake() == value; }); }

    std::string m_dir;
    FakePowerListener* m_pListener = nullptr;
    HANDLE m_hThread = nullptr;
};

TEST_F(PowerWatcherTest, SuspendMarksAsleepAndFullResumePowersTheEngineOn)
{
    StartRegistered();
    ASSERT_EQ(OVPlatformPowerBroadcast(PBT_TRANSITION, kSuspend), 1);
    ASSERT_TRUE(AwakeBecomes(0));
    EXPECT_EQ(PowerReads(), 0);  // the lines are left alone on suspend

    auto start = Clock::now();
    ASSERT_EQ(OVPlatformPowerBroadcast(PBT_TRANSITION, kFullOn), 1);
    ASSERT_TRUE(AwakeBecomes(1));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(POWER_RESUME_WAIT_MS));
    uint32_t power = 0;
    OVPlatformGetBoardLines(&power, nullptr, nullptr);
    EXPECT_EQ(power, 1u);
    EXPECT_GE(PowerReads(), 2);  // the power-on sequence: read, then poll
}

TEST_F(PowerWatcherTest, OnlyTheFullOnStateWakesTheScanner)
{
    StartRegistered();
    OVPlatformPowerBroadcast(PBT_TRANSITION, kSuspend);
    ASSERT_TRUE(AwakeBecomes(0));
    for (uint32_t state : {POWER_STATE_ON, POWER_STATE_ON | POWER_STATE_BACKLIGHTON, kFullOn | 0x00400000u})
        OVPlatformPowerBroadcast(PBT_TRANSITION, state);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Awake(), 0);
    EXPECT_EQ(PowerReads(), 0);

    // The low bits of the flags do not count.
    OVPlatformPowerBroadcast(PBT_TRANSITION, kFullOn | 0x1234u);
    EXPECT_TRUE(AwakeBecomes(1));
}

TEST_F(PowerWatcherTest, RepeatedTransitionsActOnce)
{
    StartRegistered();
    // Awake: a full-on does nothing, not even a power read. The suspend after
    // it shows the watcher got that far.
    OVPlatformPowerBroadcast(PBT_TRANSITION, kFullOn);
    OVPlatformPowerBroadcast(PBT_TRANSITION, kSuspend);
    OVPlatformPowerBroadcast(PBT_TRANSITION, kSuspend);
    ASSERT_TRUE(AwakeBecomes(0));
    EXPECT_EQ(PowerReads(), 0);

    OVPlatformPowerBroadcast(PBT_TRANSITION, kFullOn);
    OVPlatformPowerBroadcast(PBT_TRANSITION, kFullOn);
    ASSERT_TRUE(AwakeBecomes(1));
    // Once more a suspend marks where the second full-on has been handled.
    OVPlatformPowerBroadcast(PBT_TRANSITION, kSuspend);
    ASSERT_TRUE(AwakeBecomes(0));
    EXPECT_EQ(PowerReads(), 2);  // one power-on: the first read, then the poll that reads 1
}

TEST_F(PowerWatcherTest, ShortOrForeignRecordsAreIgnored)
{
    StartRegistered();
    uint8_t record[20] = {};
    const uint32_t message = PBT_TRANSITION;
    memcpy(record, &message, 4);
    memcpy(record + 4, &kSuspend, 4);
    EXPECT_EQ(OVPlatformPowerBroadcastRaw(record, POWER_RECORD_MIN_BYTES - 1), 1);
    OVPlatformPowerBroadcast(2, kSuspend);  // not a transition
    OVPlatformPowerBroadcast(0, kSuspend);
    // Had one of them put the scanner to sleep, this full-on would power the
    // engine on; while awake it does nothing.
    OVPlatformPowerBroadcast(PBT_TRANSITION, kFullOn);
    // A record of exactly the minimum size counts.
    EXPECT_EQ(OVPlatformPowerBroadcastRaw(record, POWER_RECORD_MIN_BYTES), 1);
    ASSERT_TRUE(AwakeBecomes(0));
    EXPECT_EQ(PowerReads(), 0);
}

TEST_F(PowerWatcherTest, WithoutNotificationsTheWatcherEndsAndTheScannerStaysAwake)
{
    OVPlatformSetPowerNotificationsAvailable(0);
    Start();
    EXPECT_EQ(WaitForSingleObject(m_hThread, 1000), WAIT_OBJECT_0);
    EXPECT_TRUE(m_pListener->watcher.IsStopRequested());
    EXPECT_EQ(m_pListener->watcher.Registration(), nullptr);
    EXPECT_EQ(OVPlatformPowerRegistrations(), 0);
    EXPECT_EQ(Awake(), 1);
}

TEST_F(PowerWatcherTest, ReleaseEndsTheWatcherAndCancelsTheRegistrationOnce)
{
    StartRegistered();
    m_pListener->watcher.Release();
    EXPECT_EQ(WaitForSingleObject(m_hThread, 1000), WAIT_OBJECT_0);
    EXPECT_EQ(OVPlatformPowerRegistrations(), 0);
    EXPECT_EQ(m_pListener->watcher.Registration(), nullptr);
    m_pListener->watcher.Release();  // nothing left to cancel: harmless
    CloseHandle(m_hThread);
    m_hThread = nullptr;
}

TEST_F(PowerWatcherTest, ACloseBeforeTheWatcherRegisteredIsNotMissed)
{
    m_pListener->watcher.Release();
    Start();
    EXPECT_TRUE(Stop(1000));
    EXPECT_EQ(OVPlatformPowerRegistrations(), 0);
}

TEST_F(PowerWatcherTest, AFailingReadIsRetriedWithoutSpinning)
{
    StartRegistered();
    // Someone else cancels the registration: every read now fails at once.
    HANDLE hNotify = m_pListener->watcher.Registration();
    ASSERT_NE(hNotify, nullptr);
    StopPowerNotifications(hNotify);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    double cpuBefore = linktest::ProcessCpuMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_LT(linktest::ProcessCpuMs() - cpuBefore, 150.0);
    EXPECT_EQ(WaitForSingleObject(m_hThread, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // not stopping: still there
    EXPECT_TRUE(Stop(1000));
}

}  // namespace
