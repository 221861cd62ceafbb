// Suspend and resume as an application sees them: the platform's power
// notifications put the scanner to sleep and wake it, the exports follow,
// and close ends the watcher and its registration in every state.
#include "ScannerFixture.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace ovtest;

namespace {

const uint32_t kTransition = 1;             // PBT_TRANSITION
const uint32_t kSuspend = 0x00200000;       // POWER_STATE_SUSPEND
const uint32_t kOn = 0x00010000;            // POWER_STATE_ON
const uint32_t kBacklightOn = 0x02000000;   // POWER_STATE_BACKLIGHTON
const uint32_t kPassword = 0x10000000;      // POWER_STATE_PASSWORD
const uint32_t kFullOn = kPassword | kBacklightOn | kOn;
const uint32_t kReadPower = 3;              // board control codes of the code form
const uint32_t kWritePower = 2;
const uint32_t kWriteTrigger = 7;
const uint32_t kWriteWake = 6;

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

uint64_t NowUs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count());
}

// A power record of cbRecord bytes: Message at byte 0, Flags at byte 4.
std::vector<uint8_t> Record(uint32_t message, uint32_t flags, size_t cbRecord)
{
    std::vector<uint8_t> record(20, 0);
    memcpy(record.data(), &message, 4);
    memcpy(record.data() + 4, &flags, 4);
    record.resize(cbRecord);
    return record;
}

std::vector<Event> BoardCalls()
{
    return EventsOfKind(DrainEvents(), OVPLATFORM_EVENT_CONTROL);
}

// The simulated board, but for one power-on write, which once armed holds
// its caller until the test lets it go: a watcher stuck past its bound.
class StallingBoard {
public:
    explicit StallingBoard(const OVPlatformBoardDriver& inner) : m_inner(inner) {}

    OVPlatformBoardDriver Driver()
    {
        OVPlatformBoardDriver driver = m_inner;
        driver.pContext = this;
        driver.pfnOpen = [](void* p) { return Of(p)->m_inner.pfnOpen(Of(p)->m_inner.pContext); };
        driver.pfnClose = [](void* p) { Of(p)->m_inner.pfnClose(Of(p)->m_inner.pContext); };
        driver.pfnControl = [](void* p, uint32_t code, const void* in, uint32_t cbIn, void* out, uint32_t cbOut) {
            return Of(p)->Control(code, in, cbIn, out, cbOut);
        };
        return driver;
    }

    void Arm()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_armed = true;
    }

    bool WaitStalled(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_stalled; });
    }

    // Lets the held write go on, and waits until it has reached the board.
    bool ReleaseAndWaitDone(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_done; });
    }

private:
    static StallingBoard* Of(void* p) { return static_cast<StallingBoard*>(p); }

    int Control(uint32_t code, const void* in, uint32_t cbIn, void* out, uint32_t cbOut)
    {
        uint32_t value = 0;
        if (code == kWritePower && in != nullptr && cbIn == 4)
            memcpy(&value, in, 4);
        std::unique_lock<std::mutex> lock(m_mutex);
        const bool bHeld = m_armed && value != 0;
        if (bHeld) {
            m_armed = false;
            m_stalled = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_released; });
        }
        lock.unlock();
        int result = m_inner.pfnControl(m_inner.pContext, code, in, cbIn, out, cbOut);
        if (bHeld) {
            lock.lock();
            m_done = true;
            m_changed.notify_all();
        }
        return result;
    }

    const OVPlatformBoardDriver m_inner;  // the simulated board
    std::mutex m_mutex;                   // guards the flags below
    std::condition_variable m_changed;    // a flag changed
    bool m_armed = false;                 // the next power-on write is held
    bool m_stalled = false;               // a power-on write is being held
    bool m_released = false;              // the test let it go
    bool m_done = false;                  // the held write reached the board
};

class Power : public ScannerFixture {
protected:
    void SetUp() override
    {
        OVPlatformSetPowerNotificationsAvailable(1);
        simOptions.initialised = true;
        ScannerFixture::SetUp();
    }

    void TearDown() override
    {
        ScannerFixture::TearDown();
        OVPlatformSetPowerNotificationsAvailable(1);
    }

    // Opens and waits until the watcher has registered.
    void OpenWatched()
    {
        Open();
        for (int i = 0; i < 200 && OVPlatformPowerRegistrations() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(OVPlatformPowerRegistrations(), 1);
        sim->ClearLog();
        OVPlatformClearEvents();
    }

    // An export without side effects answers 1 exactly while the scanner is usable.
    static bool Usable()
    {
        int type = 0;
        return OVScannerGetReceiveType(&type) == 1;
    }

    // Polls until the scanner is (or is not) usable; false after timeoutMs.
    static bool WaitUsable(bool wanted, int timeoutMs)
    {
        auto start = Clock::now();
        while (Usable() != wanted) {
            if (ElapsedMs(start) > timeoutMs)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    void Suspend()
    {
        ASSERT_EQ(OVPlatformPowerBroadcast(kTransition, kSuspend), 1);
        ASSERT_TRUE(WaitUsable(false, 2000));
    }

    // Cuts the engine's power behind the library's back, as a deep sleep may.
    void CutEnginePower()
    {
        OVPlatformBoardDriver board = sim->BoardDriver();
        uint32_t zero = 0;
        ASSERT_EQ(board.pfnControl(board.pContext, kWritePower, &zero, 4, nullptr, 0), 1);
        ASSERT_FALSE(sim->PoweredOn());
    }
};

TEST_F(Power, AsleepEveryExportButOpenAndCloseRefusesAndDoesNothing)
{
    OpenWatched();
    void* window = OVPlatformCreateWindow(u"PowerWindow");
    Suspend();
    EXPECT_TRUE(sim->PoweredOn()) << "a suspend leaves the engine's lines alone";

    int number = 77;
    char ch = 'x';
    OVWCHAR text[OVSCANNER_REPLY_CHARS] = u"kept";
    const std::vector<std::pair<const char*, std::function<int()>>> exports = {
        {"SetWindow", [&] { return OVScannerSetWindow(window); }},
        {"ScanStart", [] { return OVScannerScanStart(nullptr); }},
        {"ScanStop", [] { return OVScannerScanStop(); }},
        {"SetDefault", [] { return OVScannerSetDefault(); }},
        {"SetCommand", [] { return OVScannerSetCommand(9); }},
        {"SetCommandString", [&] { return OVScannerSetCommandString(u"SHOTGN?", text); }},
        {"SetReceiveType", [] { return OVScannerSetReceiveType(1); }},
        {"GetTimeOut", [&] { return OVScannerGetTimeOut(&number); }},
        {"SetSoundType", [] { return OVScannerSetSoundType(1, 1); }},
        {"GetSuffix1", [&] { return OVScannerGetSuffix1(&ch); }},
        {"SetDelay", [] { return OVScannerSetDelay(1, 5); }},
        {"GetMultiScan", [&] { return OVScannerGetMultiScan(&number); }},
        {"SetSymboleEnable", [] { return OVScannerSetSymboleEnable(12, 0); }},
        {"GetVersion", [&] { return OVScannerGetVersion(text); }},
        {"SetSetupCode39", [] { return OVScannerSetSetupCode39(1, 0, 1, 2, 4, 48); }},
        {"GetSetupChinaPost", [&] { return OVScannerGetSetupChinaPost(&number, &number, &number); }},
    };
    for (const auto& [name, call] : exports) {
        EXPECT_EQ(call(), -1) << name;
        EXPECT_EQ(number, 77) << name << " wrote an output";
        EXPECT_EQ(ch, 'x') << name << " wrote an output";
        EXPECT_EQ(Narrow(text), "kept") << name << " wrote an output";
    }
    EXPECT_TRUE(sim->ReceivedFrames().empty()) << "nothing reaches the engine";
    EXPECT_TRUE(BoardCalls().empty()) << "no line is touched";

    // Close still works, and ends the watcher's registration.
    EXPECT_EQ(OVScannerClose(0), 1);
    EXPECT_EQ(OVPlatformPowerRegistrations(), 0);
    EXPECT_FALSE(sim->PoweredOn());
    EXPECT_EQ(OVScannerClose(0), 1);
    OVPlatformDestroyWindow(window);
}

TEST_F(Power, FullResumePowersTheEngineOnAndWakesOnly100MsAfterIt)
{
    OpenWatched();
    Suspend();
    CutEnginePower();
    int cyclesBefore = sim->PowerCycles();
    OVPlatformClearEvents();

    ASSERT_EQ(OVPlatformPowerBroadcast(kTransition, kFullOn), 1);
    ASSERT_TRUE(WaitUsable(true, 3000));
    uint64_t usableUs = NowUs();

    // The power-on sequence: read 0, trigger to idle, power on, then read until 1.
    std::vector<Event> calls = BoardCalls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0].arg[0], kReadPower);
    EXPECT_EQ(calls[0].arg[1], 0u);
    EXPECT_EQ(calls[1].arg[0], kWriteTrigger);
    EXPECT_EQ(calls[1].arg[1], 7u);
    EXPECT_EQ(calls[2].arg[0], kWritePower);
    EXPECT_EQ(calls[2].arg[1], 1u);
    for (size_t i = 3; i < calls.size(); ++i)
        EXPECT_EQ(calls[i].arg[0], kReadPower) << "call " << i;
    EXPECT_EQ(calls.back().arg[1], 1u);
    for (const Event& e : calls)
        EXPECT_NE(e.arg[0], kWriteWake) << "the wake line is not set again";
    EXPECT_TRUE(sim->PoweredOn());
    EXPECT_EQ(sim->PowerCycles(), cyclesBefore + 1);

    // The exports kept refusing for 100 ms after the sequence's last call.
    EXPECT_GE(usableUs - calls.back().timeUs, 99000u);

    EXPECT_TRUE(sim->ReceivedFrames().empty()) << "no engine command is sent on resume";
    int timeout = -1;
    sim->SetValue("DLYCCT", "250");
    EXPECT_EQ(OVScannerGetSetupConcatenationTimeout(&timeout), 1);
    EXPECT_EQ(timeout, 250);
}

TEST_F(Power, ResumeOfAnEngineThatKeptItsPowerOnlyReadsTheLine)
{
    OpenWatched();
    Suspend();
    OVPlatformClearEvents();
    int cyclesBefore = sim->PowerCycles();
    ASSERT_EQ(OVPlatformPowerBroadcast(kTransition, kFullOn), 1);
    ASSERT_TRUE(WaitUsable(true, 3000));
    std::vector<Event> calls = BoardCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arg[0], kReadPower);
    EXPECT_EQ(calls[0].arg[1], 1u);
    EXPECT_EQ(sim->PowerCycles(), cyclesBefore);
}

TEST_F(Power, OnlyASuspendPutsItToSleepAndOnlyTheFullOnStateWakesIt)
{
    OpenWatched();
    // Awake: none of these is a suspend. A full-on after them would power the
    // engine on had one of them put the scanner to sleep; the last, real
    // suspend shows when all have been handled.
    OVPlatformPowerBroadcastRaw(Record(kTransition, kSuspend, 15).data(), 15);
    OVPlatformPowerBroadcast(2, kSuspend);
    OVPlatformPowerBroadcast(kTransition, kSuspend | kOn);
    OVPlatformPowerBroadcast(kTransition, kFullOn);
    Suspend();
    EXPECT_TRUE(BoardCalls().empty());

    // Asleep: none of these is the full on state.
    const std::vector<std::vector<uint8_t>> notFullOn = {
        Record(kTransition, kOn, 20),
        Record(kTransition, kOn | kBacklightOn, 20),
        Record(kTransition, kOn | kPassword, 20),
        Record(kTransition, kFullOn | 0x00400000, 20),
        Record(2, kFullOn, 20),
        Record(kTransition, kFullOn, 15),
    };
    for (const auto& record : notFullOn)
        EXPECT_EQ(OVPlatformPowerBroadcastRaw(record.data(), static_cast<uint32_t>(record.size())), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(Usable());
    EXPECT_TRUE(BoardCalls().empty()) << "no power-on sequence";

    // The low bits of the flags do not count; a 16-byte record is enough.
    EXPECT_EQ(OVPlatformPowerBroadcastRaw(Record(kTransition, kFullOn | 0xABCD, 16).data(), 16), 1);
    EXPECT_TRUE(WaitUsable(true, 3000));
}

TEST_F(Power, InputArrivingWhileAsleepIsNeverDelivered)
{
    void* window = OVPlatformCreateWindow(u"PowerWindow");
    OpenWatched();
    ASSERT_EQ(OVScannerSetWindow(window), 1);
    // A frame cut off by the suspend must not join the first one after it.
    sim->SendRaw(Bytes("b]A0HALF"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Suspend();
    sim->SendRaw(Bytes("b]A0ASLEEP\x03"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(OVPlatformPowerBroadcast(kTransition, kFullOn), 1);
    ASSERT_TRUE(WaitUsable(true, 3000));

    sim->SendRaw(Bytes("b]A0AWAKE\x03"));
    Message m;
    ASSERT_TRUE(WaitMessage(window, &m, 3000));
    EXPECT_EQ(m.msg, unsigned(WM_SCAN_DATA));
    EXPECT_EQ(Narrow(reinterpret_cast<const OVWCHAR*>(m.lParam)), "AWAKE");
    EXPECT_FALSE(WaitMessage(window, &m, 300)) << "nothing else was delivered";
    EXPECT_EQ(OVScannerClose(0), 1);
    OVPlatformDestroyWindow(window);
}

TEST_F(Power, WithoutPowerNotificationsTheScannerStaysAwakeForItsWholeLife)
{
    OVPlatformSetPowerNotificationsAvailable(0);
    Open();
    EXPECT_EQ(OVPlatformPowerRegistrations(), 0);
    EXPECT_EQ(OVPlatformPowerBroadcast(kTransition, kSuspend), 0) << "no queue is registered";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(Usable());
    int timeout = -1;
    EXPECT_EQ(OVScannerGetSetupConcatenationTimeout(&timeout), 1);
    EXPECT_EQ(timeout, 0);

    // The watcher ended long ago; close still ends cleanly and at once.
    auto start = Clock::now();
    EXPECT_EQ(OVScannerClose(0), 1);
    EXPECT_LT(ElapsedMs(start), 1500.0);
    EXPECT_EQ(OVPlatformPowerRegistrations(), 0);

    // A later scanner, with notifications back, follows suspends again.
    OVPlatformSetPowerNotificationsAvailable(1);
    OpenWatched();
    Suspend();
}

TEST_F(Power, EachScannerHasOneRegistrationAndCloseEndsIt)
{
    OpenWatched();
    Open();  // replaces the first scanner and its watcher
    for (int i = 0; i < 200 && OVPlatformPowerRegistrations() != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(OVPlatformPowerRegistrations(), 1);
    Suspend();

    auto start = Clock::now();
    EXPECT_EQ(OVScannerClose(0), 1);
    EXPECT_LT(ElapsedMs(start), 2500.0);
    EXPECT_EQ(OVPlatformPowerRegistrations(), 0);
    EXPECT_EQ(OVPlatformPowerBroadcast(kTransition, kFullOn), 0);

    // A new scanner starts awake whatever the last one was.
    OpenWatched();
    EXPECT_TRUE(Usable());
}

TEST_F(Power, CloseWhileTheWatcherIsStuckPoweringOnLetsEverythingGoOnceItEnds)
{
    StallingBoard board(sim->BoardDriver());
    OVPlatformBoardDriver driver = board.Driver();
    OVPlatformSetBoardDriver(&driver);
    OpenWatched();
    Suspend();
    CutEnginePower();  // so that the resume switches the power on
    board.Arm();
    ASSERT_EQ(OVPlatformPowerBroadcast(kTransition, kFullOn), 1);
    ASSERT_TRUE(board.WaitStalled(2000)) << "the watcher is inside its power-on write";

    auto start = Clock::now();
    EXPECT_EQ(OVScannerClose(0), 1);
    EXPECT_LT(ElapsedMs(start), 4000.0) << "close waits its bounds, not for the watcher";
    EXPECT_EQ(OVPlatformPowerRegistrations(), 0);

    // The write under way when close gave up lands; then the watcher, the
    // last thread to end, switches the engine off and lets BAR1: go.
    ASSERT_TRUE(board.ReleaseAndWaitDone(2000));
    EXPECT_TRUE(WaitUntil([&] { return !sim->PoweredOn(); }, 3000)) << "the engine is not left powered";
    OVPlatformBoardDriver simBoard = sim->BoardDriver();
    OVPlatformSetBoardDriver(&simBoard);
    OpenWatched();  // BAR1: and COM2: are free again
    EXPECT_TRUE(Usable());
}

}  // namespace
