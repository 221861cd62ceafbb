// The engine's power, trigger and wake lines, against the built-in board and
// against a driver the test installs in its place.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "hardware/BarcodeModule.h"
#include "ovplatform.h"

namespace {

// One board call as the platform logged it.
struct Control {
    // For code-form calls this alone names the line; in pin form it says only read or write, and
    // word0 carries the pin identifier.
    uint32_t code;
    uint32_t word0;   // first word of the input, or of the output after a read
    uint32_t word1;   // second word (pin level), 0 for one-word buffers
    bool succeeded;
    uint64_t timeUs;
};

// boxes and boxStyles are filled together, so one index in both belongs to the same message box.
// controls keeps the order in which the events came out of the queue, which the sequence
// comparisons rely on.
struct Logged {
    std::vector<Control> controls;
    std::vector<std::u16string> boxes;  // message box texts
    std::vector<uint32_t> boxStyles;
};

// Drains the event queue, so a second call returns only what was logged after the first. Tests use
// this to check one step at a time. Events of other kinds are taken out and dropped.
Logged TakeLog()
{
    Logged log;
    OVPlatformEvent e;
    while (OVPlatformNextEvent(&e, 0)) {
        if (e.kind == OVPLATFORM_EVENT_CONTROL) {
            // The platform packs a control event as code, two buffer words and a success flag,
            // where any nonzero flag counts as success.
            log.controls.push_back({e.arg[0], e.arg[1], e.arg[2], e.arg[3] != 0, e.timeUs});
        } else if (e.kind == OVPLATFORM_EVENT_MESSAGEBOX) {
            std::u16string text;
            // The copy ends at the first zero unit, or after 512 units when there is no
            // terminator.
            for (int i = 0; i < 512 && e.text[i] != 0; ++i)
                text.push_back(static_cast<char16_t>(e.text[i]));
            log.boxes.push_back(text);
            log.boxStyles.push_back(e.arg[0]);
        }
    }
    return log;
}

// The calls of the log as (code, word0) pairs, for comparing sequences.
std::vector<std::pair<uint32_t, uint32_t>> Codes(const std::vector<Control>& controls)
{
    // word1, the success flag and the time are dropped. For pin-form calls the pairs therefore
    // tell which pin was touched but not at which level; a test that cares about the level has to
    // look at word1 itself.
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const Control& c : controls)
        out.push_back({c.code, c.word0});
    return out;
}

int CountCode(const std::vector<Control>& controls, uint32_t code)
{
    int n = 0;
    for (const Control& c : controls)
        n += c.code == code ? 1 : 0;
    return n;
}

// Microseconds between the first call with code a and the next call with code b after it.
int64_t GapUs(const std::vector<Control>& controls, uint32_t a, uint32_t b)
{
    // With a logged at 100 and the next b at 5200 the result is 5100. A b logged before the first
    // a is not considered, because the inner search starts behind a.
    for (size_t i = 0; i < controls.size(); ++i) {
        if (controls[i].code != a)
            continue;
        for (size_t j = i + 1; j < controls.size(); ++j)
            if (controls[j].code == b)
                return static_cast<int64_t>(controls[j].timeUs - controls[i].timeUs);
    }
    // A missing call gives a negative gap, so a check for at least 5000 fails instead of passing
    // by accident.
    return -1;
}

// A board driver whose answers each test chooses.
struct FakeBoard {
    bool bOpenSucceeds = true;
    int nOpens = 0;
    int nCloses = 0;
    // Answers one call: returns the success flag and may fill pOut.
    std::function<bool(uint32_t code, const void* pIn, uint32_t cbIn, void* pOut, uint32_t cbOut)> answer;

    // The driver holds a plain pointer to this object and its callbacks cast that pointer back, so
    // the board must stay alive and in place while a module can still call it. The tests declare
    // the board before the module, which means the module is destroyed first.
    OVPlatformBoardDriver Driver()
    {
        OVPlatformBoardDriver driver;
        driver.pContext = this;
        // The callbacks capture nothing; their state reaches them through the context pointer p.
        driver.pfnOpen = [](void* p) {
            FakeBoard* board = static_cast<FakeBoard*>(p);
            ++board->nOpens;
            return board->bOpenSucceeds ? 1 : 0;
        };
        driver.pfnClose = [](void* p) { ++static_cast<FakeBoard*>(p)->nCloses; };
        driver.pfnControl = [](void* p, uint32_t code, const void* pIn, uint32_t cbIn, void* pOut, uint32_t cbOut) {
            FakeBoard* board = static_cast<FakeBoard*>(p);
            // An empty answer makes the call fail. The test before the && is needed because
            // calling an empty std::function throws.
            return board->answer && board->answer(code, pIn, cbIn, pOut, cbOut) ? 1 : 0;
        };
        return driver;
    }
};

// Copies the word out with memcpy, so the buffer needs no particular alignment. index counts
// 4-byte words: index 1 takes bytes 4 to 7, the level in a pin record.
uint32_t Word(const void* p, int index)
{
    uint32_t w;
    memcpy(&w, static_cast<const uint8_t*>(p) + 4 * index, 4);
    return w;
}

void SetWord(void* p, int index, uint32_t w)
{
    memcpy(static_cast<uint8_t*>(p) + 4 * index, &w, 4);
}

// Each test starts with its own temporary directory, no driver of its own installed, the built-in
// board's lines at rest and an empty event queue. No registry file exists until SetDeviceName
// writes one, and without it a module reports ModelClass -1 and uses the code form.
class BarcodeModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = ovsupport::MakeTempDir("ovscanner-module");
        ASSERT_FALSE(m_dir.empty());
        // The path is set before a test creates its module, since the ModelClass depends on the
        // file found there.
        setenv("OVSCANNER_REGISTRY", (m_dir + "/registry.reg").c_str(), 1);
        // Taking out an installed driver has to come before the reset, which opens BAR1: by name
        // and would otherwise talk to a test's fake.
        OVPlatformSetBoardDriver(nullptr);
        ResetBuiltInBoard();
        // The reset makes board calls of its own, so the queue is cleared last.
        OVPlatformClearEvents();
    }

    void TearDown() override
    {
        OVPlatformSetBoardDriver(nullptr);
        ResetBuiltInBoard();
        ovsupport::RemoveTempDir(m_dir);
        unsetenv("OVSCANNER_REGISTRY");
    }

    // The device name that selects the ModelClass of the next module.
    void SetDeviceName(const std::string& name)
    {
        // Truncating replaces the previous name, so a test can switch ModelClass several times in
        // one directory. Binary mode keeps the \r\n line ends exactly as written here.
        std::ofstream file(m_dir + "/registry.reg", std::ios::binary | std::ios::trunc);
        file << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Ident]\r\n\"OrigName\"=\"" << name
             << "\"\r\n";
    }

    void InstallDriver(FakeBoard& board)
    {
        OVPlatformBoardDriver driver = board.Driver();
        OVPlatformSetBoardDriver(&driver);
    }

    static void ResetBuiltInBoard()
    {
        // The built-in board keeps its lines between tests: power them down.
        HANDLE h = CreateFileW(u"BAR1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        // Without a handle nothing can be written, and the lines stay as they were.
        if (h == INVALID_HANDLE_VALUE)
            return;
        // One variable serves all three writes, so it must be reloaded before each. Power goes
        // first, then the trigger to its released code and the wake line low.
        DWORD value = 0;
        DeviceIoControl(h, IOCTL_WRITE_POWER, &value, 4, nullptr, 0, nullptr, nullptr);
        value = TRIGGER_CODE_RELEASE;
        DeviceIoControl(h, IOCTL_WRITE_TRIGGER, &value, 4, nullptr, 0, nullptr, nullptr);
        value = WAKE_CODE_LOW;
        DeviceIoControl(h, IOCTL_WRITE_WAKE, &value, 4, nullptr, 0, nullptr, nullptr);
        CloseHandle(h);
    }

    // Holds registry.reg; made in SetUp and removed with its contents in TearDown.
    std::string m_dir;
};

using CodeList = std::vector<std::pair<uint32_t, uint32_t>>;

TEST_F(BarcodeModuleTest, CodeFormPowerOnAndOffOnTheBuiltInBoard)
{
    CBarcodeModule module;
    // No registry file was written, so the class is -1 and the calls below are the code form.
    ASSERT_EQ(module.GetModelClass(), -1);
    ASSERT_TRUE(module.OpenDriver());
    // Drops what opening logged, so that the lists below hold only the calls of SetEnginePower.
    OVPlatformClearEvents();

    ASSERT_TRUE(module.SetEnginePower(TRUE));
    Logged on = TakeLog();
    // A read is logged with the value it returned: the first finds the power off (0), the last
    // confirms it on (1). In between, 7 puts the trigger at its released level and 1 switches the
    // power on. The built-in board follows at once, so a single poll read is enough.
    EXPECT_EQ(Codes(on.controls),
              (CodeList{{IOCTL_READ_POWER, 0}, {IOCTL_WRITE_TRIGGER, 7}, {IOCTL_WRITE_POWER, 1}, {IOCTL_READ_POWER, 1}}));
    // The trigger settles 5 ms at its idle level before the power comes.
    EXPECT_GE(GapUs(on.controls, IOCTL_WRITE_TRIGGER, IOCTL_WRITE_POWER), 5000);
    // These are the board's own line levels, checked apart from what the module wrote and
    // reported.
    uint32_t power = 0, trigger = 0, wake = 0;
    OVPlatformGetBoardLines(&power, &trigger, &wake);
    EXPECT_EQ(power, 1u);
    EXPECT_EQ(trigger, 1u);

    // Already on: one read, nothing written.
    ASSERT_TRUE(module.SetEnginePower(TRUE));
    EXPECT_EQ(Codes(TakeLog().controls), (CodeList{{IOCTL_READ_POWER, 1}}));

    // Switching off runs in the opposite order: power goes first, and only then is the trigger
    // taken to 0 (code 6). That is the asserted level, so it must not be reached while the engine
    // still has power.
    ASSERT_TRUE(module.SetEnginePower(FALSE));
    EXPECT_EQ(Codes(TakeLog().controls),
              (CodeList{{IOCTL_READ_POWER, 1}, {IOCTL_WRITE_POWER, 0}, {IOCTL_WRITE_TRIGGER, 6}, {IOCTL_READ_POWER, 0}}));
    OVPlatformGetBoardLines(&power, &trigger, &wake);
    EXPECT_EQ(power, 0u);
    EXPECT_EQ(trigger, 0u);

    // Already off: one read, nothing written.
    ASSERT_TRUE(module.SetEnginePower(FALSE));
    EXPECT_EQ(Codes(TakeLog().controls), (CodeList{{IOCTL_READ_POWER, 0}}));
    EXPECT_TRUE(module.CloseDriver());
}

TEST_F(BarcodeModuleTest, PinFormPowerOnOnTheBuiltInBoard)
{
    SetDeviceName("DI8-1");
    CBarcodeModule module;
    // The name DI8-1 leads to class 3, one of the two classes checked here that use pin records
    // instead of one code per line.
    ASSERT_EQ(module.GetModelClass(), 3);
    ASSERT_TRUE(module.OpenDriver());
    OVPlatformClearEvents();

    ASSERT_TRUE(module.SetEnginePower(TRUE));
    Logged on = TakeLog();
    // The entries are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(on.controls.size(), 4u);
    // Reads log the record after the call: pin identifier and the level read.
    EXPECT_EQ(on.controls[0].code, static_cast<uint32_t>(IOCTL_PIN_READ));
    EXPECT_EQ(on.controls[0].word0, static_cast<uint32_t>(PIN_POWER));
    EXPECT_EQ(on.controls[0].word1, 0u);
    EXPECT_EQ(on.controls[1].code, static_cast<uint32_t>(IOCTL_PIN_WRITE));
    EXPECT_EQ(on.controls[1].word0, static_cast<uint32_t>(PIN_TRIGGER));
    EXPECT_EQ(on.controls[1].word1, 1u);
    EXPECT_EQ(on.controls[2].code, static_cast<uint32_t>(IOCTL_PIN_WRITE));
    EXPECT_EQ(on.controls[2].word0, static_cast<uint32_t>(PIN_POWER));
    EXPECT_EQ(on.controls[2].word1, 1u);
    EXPECT_EQ(on.controls[3].code, static_cast<uint32_t>(IOCTL_PIN_READ));
    EXPECT_EQ(on.controls[3].word1, 1u);
    // The same 5 ms settle as in the code form, measured between the trigger write and the power
    // write.
    EXPECT_GE(on.controls[2].timeUs - on.controls[1].timeUs, 5000u);

    ASSERT_TRUE(module.SetEnginePower(FALSE));
    Logged off = TakeLog();
    // Entries 0 and 3 are the first read and the confirming read. Only the two writes between them
    // are checked: power down, then trigger down.
    ASSERT_EQ(off.controls.size(), 4u);
    EXPECT_EQ(off.controls[1].word0, static_cast<uint32_t>(PIN_POWER));
    EXPECT_EQ(off.controls[1].word1, 0u);
    EXPECT_EQ(off.controls[2].word0, static_cast<uint32_t>(PIN_TRIGGER));
    EXPECT_EQ(off.controls[2].word1, 0u);
    module.CloseDriver();
}

TEST_F(BarcodeModuleTest, ModelClassSelectsTheFormOfEveryLine)
{
    // The row without a name comes first and removes the file; the others overwrite it. Classes
    // -1, 1 and 2 use the code form, 3 and 4 the pin form.
    const struct {
        const char* name;  // nullptr: no registry file
        int modelClass;
        bool pinForm;
    } cases[] = {
        {nullptr, -1, false}, {"ZI3", 1, false}, {"DA7", 2, false}, {"DU31", 3, true}, {"VI5", 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modelClass);
        if (c.name != nullptr)
            SetDeviceName(c.name);
        else
            std::filesystem::remove(m_dir + "/registry.reg");
        CBarcodeModule module;
        ASSERT_EQ(module.GetModelClass(), c.modelClass);
        ASSERT_TRUE(module.OpenDriver());
        OVPlatformClearEvents();

        EXPECT_TRUE(module.SetWake(1));
        EXPECT_TRUE(module.SetWake(0));
        module.SetTrigger(TRIGGER_ASSERTED);
        module.SetTrigger(TRIGGER_RELEASED);
        // A start value that is neither 0 nor 1 shows that ReadPower really stored its result.
        DWORD state = 0xFF;
        // WritePower and ReadPower make one board call each, without the first read and the
        // polling of SetEnginePower, so the expected list has exactly one entry per step.
        EXPECT_TRUE(module.WritePower(1));
        EXPECT_TRUE(module.ReadPower(&state));
        EXPECT_EQ(state, 1u);
        EXPECT_TRUE(module.WritePower(0));

        CodeList expected;
        if (c.pinForm) {
            // In pin form the second number is the pin, so the high and the low write of a line
            // look alike here.
            expected = {{IOCTL_PIN_WRITE, PIN_WAKE},    {IOCTL_PIN_WRITE, PIN_WAKE},  {IOCTL_PIN_WRITE, PIN_TRIGGER},
                        {IOCTL_PIN_WRITE, PIN_TRIGGER}, {IOCTL_PIN_WRITE, PIN_POWER}, {IOCTL_PIN_READ, PIN_POWER},
                        {IOCTL_PIN_WRITE, PIN_POWER}};
        } else {
            // In code form the value itself carries the level: wake 5 is high and 4 low, trigger 6
            // asserts and 7 releases.
            expected = {{IOCTL_WRITE_WAKE, 5},    {IOCTL_WRITE_WAKE, 4},  {IOCTL_WRITE_TRIGGER, 6},
                        {IOCTL_WRITE_TRIGGER, 7}, {IOCTL_WRITE_POWER, 1}, {IOCTL_READ_POWER, 1},
                        {IOCTL_WRITE_POWER, 0}};
        }
        EXPECT_EQ(Codes(TakeLog().controls), expected);
        module.CloseDriver();
    }
}

TEST_F(BarcodeModuleTest, LevelsAreJudgedByTheirLowByte)
{
    CBarcodeModule module;
    ASSERT_TRUE(module.OpenDriver());
    OVPlatformClearEvents();
    module.SetTrigger(0x100);  // low byte 0: asserted
    module.SetTrigger(0x101);
    // 0x200 is nonzero as a whole but its low byte is 0, so the wake line goes low (code 4). In
    // the same way 0x100 above gives trigger code 6 and 0x101 gives 7.
    EXPECT_TRUE(module.SetWake(0x200));
    EXPECT_EQ(Codes(TakeLog().controls),
              (CodeList{{IOCTL_WRITE_TRIGGER, 6}, {IOCTL_WRITE_TRIGGER, 7}, {IOCTL_WRITE_WAKE, 4}}));
    module.CloseDriver();
}

TEST_F(BarcodeModuleTest, WaitsAfterTriggerReleaseAndWakePulse)
{
    CBarcodeModule module;
    ASSERT_TRUE(module.OpenDriver());
    using Clock = std::chrono::steady_clock;

    auto start = Clock::now();
    module.SetTrigger(TRIGGER_RELEASED);
    // Only a lower bound is checked, because a busy machine may sleep longer than asked. The
    // steady clock keeps the measurement free of changes to the system time.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(TRIGGER_RELEASE_WAIT_MS));

    OVPlatformClearEvents();
    start = Clock::now();
    module.PulseWake();
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(WAKE_PULSE_WAIT_MS));
    EXPECT_EQ(Codes(TakeLog().controls), (CodeList{{IOCTL_WRITE_WAKE, 5}, {IOCTL_WRITE_WAKE, 4}}));
    // Starts at 1 so that the 0 expected below can only come from the board.
    uint32_t wake = 1;
    OVPlatformGetBoardLines(nullptr, nullptr, &wake);
    EXPECT_EQ(wake, 0u);
    module.CloseDriver();
}

// A release made without waiting (the reader's, after a frame) still keeps
// the line idle for the settle: whatever asserts it next waits for the rest.
TEST_F(BarcodeModuleTest, AnAssertionRightAfterAReleaseWaitsForTheSettle)
{
    struct Case {
        const char* name;
        std::function<void(CBarcodeModule&)> assertNext;
    } cases[] = {
        {"assert at once", [](CBarcodeModule& m) { m.SetTrigger(TRIGGER_ASSERTED); }},
        {"scan start's release and assert", [](CBarcodeModule& m) {
             m.ReleaseTrigger();
             m.SetTrigger(TRIGGER_ASSERTED);
         }},
        {"power-off", [](CBarcodeModule& m) { m.SetEnginePower(FALSE); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CBarcodeModule module;
        ASSERT_TRUE(module.OpenDriver());
        // The power must be on for the power-off case: with the line already off,
        // SetEnginePower(FALSE) stops after one read and writes no trigger level.
        ASSERT_TRUE(module.WritePower(1));
        module.SetTrigger(TRIGGER_ASSERTED);
        // Clears the assertion just made, so that the first one in the log is the one under test.
        OVPlatformClearEvents();
        module.ReleaseTrigger();
        c.assertNext(module);

        // The line's last release before its first assertion, on the board's clock.
        std::vector<Control> controls = TakeLog().controls;
        // -1 means not seen. The two assertions after the loop stop a case in which either write
        // is missing, before the difference is taken.
        int64_t releasedUs = -1;
        int64_t assertedUs = -1;
        for (const Control& call : controls) {
            if (call.code != IOCTL_WRITE_TRIGGER)
                continue;
            // A later release overwrites an earlier one. With releases at 0 and 100 us, the settle
            // is counted from 100.
            if (call.word0 == TRIGGER_CODE_RELEASE)
                releasedUs = static_cast<int64_t>(call.timeUs);
            if (call.word0 == TRIGGER_CODE_ASSERT) {
                assertedUs = static_cast<int64_t>(call.timeUs);
                break;
            }
        }
        ASSERT_GE(releasedUs, 0);
        ASSERT_GE(assertedUs, 0);
        // The wait is given in milliseconds and the log in microseconds, hence the factor 1000.
        EXPECT_GE(assertedUs - releasedUs, TRIGGER_RELEASE_WAIT_MS * 1000);
        module.CloseDriver();
    }
}

TEST_F(BarcodeModuleTest, OpeningAgainClosesTheHandleStillHeld)
{
    FakeBoard board;
    InstallDriver(board);
    CBarcodeModule module;
    ASSERT_TRUE(module.OpenDriver());
    ASSERT_TRUE(module.OpenDriver());  // the board is exclusive: only works if the first was closed
    EXPECT_EQ(board.nOpens, 2);
    EXPECT_EQ(board.nCloses, 1);
    EXPECT_TRUE(module.CloseDriver());
    EXPECT_EQ(board.nCloses, 2);
    EXPECT_TRUE(module.CloseDriver());  // nothing more to close
    EXPECT_EQ(board.nCloses, 2);
}

TEST_F(BarcodeModuleTest, FailedOpenRefusesPowerCallsWithoutTouchingTheDriver)
{
    FakeBoard board;
    board.bOpenSucceeds = false;
    // Counts calls that reach the driver. The platform log is checked as well, so a call refused
    // before the driver would still show up.
    int nCalls = 0;
    board.answer = [&](uint32_t, const void*, uint32_t, void*, uint32_t) {
        ++nCalls;
        return true;
    };
    InstallDriver(board);

    CBarcodeModule module;
    EXPECT_TRUE(module.CloseDriver());  // never opened: nothing to close
    EXPECT_EQ(board.nCloses, 0);
    EXPECT_FALSE(module.OpenDriver());
    OVPlatformClearEvents();
    // An arbitrary mark: a refused read must leave the caller's variable alone.
    DWORD state = 77;
    EXPECT_FALSE(module.ReadPower(&state));
    EXPECT_EQ(state, 77u);
    EXPECT_FALSE(module.WritePower(1));
    // Even switching off fails, because SetEnginePower begins with a read and that read is
    // refused.
    EXPECT_FALSE(module.SetEnginePower(FALSE));
    EXPECT_FALSE(module.SetEnginePower(TRUE));
    EXPECT_EQ(nCalls, 0);
    EXPECT_TRUE(TakeLog().controls.empty());
    EXPECT_TRUE(module.CloseDriver());
    EXPECT_EQ(board.nCloses, 0);
}

// A code-form driver whose power line the test scripts: each read returns
// the next value of `reads` (the last one repeats); a read that is "-1" fails.
struct ScriptedPower {
    // Needs at least one value, since Answer indexes it on the first power read.
    std::vector<int64_t> reads;
    size_t next = 0;
    bool bTriggerWorks = true;
    bool bFallbackWorks = true;

    bool Answer(uint32_t code, const void* pIn, uint32_t cbIn, void* pOut, uint32_t cbOut)
    {
        switch (code) {
        case IOCTL_READ_POWER: {
            // For reads {0, 0, 0, 1} the fourth and each later read give 1. next keeps counting
            // past the end, and the min holds the index at the last value.
            int64_t value = reads[std::min(next, reads.size() - 1)];
            ++next;
            // A failed read leaves pOut unwritten.
            if (value < 0)
                return false;
            SetWord(pOut, 0, static_cast<uint32_t>(value));
            return true;
        }
        case IOCTL_WRITE_TRIGGER:
            return bTriggerWorks;
        case IOCTL_TRIGGER_FALLBACK:
            return bFallbackWorks;
        // Power writes land here: they succeed but do not change the line, so what the poll sees
        // comes from reads alone.
        default:
            return true;
        }
    }
};

TEST_F(BarcodeModuleTest, PowerSequencesAgainstAScriptedLine)
{
    const int nMax = POWER_POLL_MAX_READS;
    // expectedReads includes the first read, which decides whether anything has to be done, so a
    // poll that runs out makes 1 + nMax reads. The two stages judge differently when switching on:
    // the first read takes any nonzero value as on (5 ends it with no write), while the poll waits
    // for exactly 1 (2 keeps it going).
    const struct {
        const char* name;
        BOOL on;
        std::vector<int64_t> reads;
        BOOL expected;
        int expectedReads;
        int expectedWrites;
    } cases[] = {
        {"on: comes on after a few reads", TRUE, {0, 0, 0, 1}, TRUE, 4, 1},
        {"on: never comes on", TRUE, {0}, FALSE, 1 + nMax, 1},
        {"on: a value other than 1 keeps the poll going", TRUE, {0, 2}, FALSE, 1 + nMax, 1},
        {"on: reaches 1 on the last read allowed", TRUE, [&] {
             // One zero answers the first read and the other nMax - 1 answer poll reads, so the 1
             // is met by the last poll read allowed. One more zero would make the case fail.
             std::vector<int64_t> r(nMax, 0);
             r.push_back(1);
             return r;
         }(), TRUE, 1 + nMax, 1},
        {"on: a failed poll read ends the poll as a success", TRUE, {0, 0, -1}, TRUE, 3, 1},
        {"on: first read fails", TRUE, {-1}, FALSE, 1, 0},
        {"on: any nonzero reading counts as on already", TRUE, {5}, TRUE, 1, 0},
        {"off: goes off", FALSE, {1, 1, 0}, TRUE, 3, 1},
        {"off: never goes off", FALSE, {1}, FALSE, 1 + nMax, 1},
        {"off: a failed poll read ends the poll as a success", FALSE, {1, -1}, TRUE, 2, 1},
        {"off: already off", FALSE, {0}, TRUE, 1, 0},
        {"off: first read fails", FALSE, {-1}, FALSE, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new script for each case, so that next starts at 0 again.
        ScriptedPower line;
        line.reads = c.reads;
        FakeBoard board;
        board.answer = [&](uint32_t code, const void* pIn, uint32_t cbIn, void* pOut, uint32_t cbOut) {
            return line.Answer(code, pIn, cbIn, pOut, cbOut);
        };
        InstallDriver(board);
        CBarcodeModule module;
        ASSERT_TRUE(module.OpenDriver());
        OVPlatformClearEvents();
        EXPECT_EQ(module.SetEnginePower(c.on), c.expected);
        Logged log = TakeLog();
        EXPECT_EQ(CountCode(log.controls, IOCTL_READ_POWER), c.expectedReads);
        EXPECT_EQ(CountCode(log.controls, IOCTL_WRITE_POWER), c.expectedWrites);
        module.CloseDriver();
    }
}

TEST_F(BarcodeModuleTest, PinFormReadTakesTheLowByteOfTheLevel)
{
    SetDeviceName("VI5");
    std::vector<std::pair<uint32_t, uint32_t>> seen;  // pin and preset level of each read
    // Taken as a whole word this would read as on already, and SetEnginePower would return after
    // one read without writing.
    uint32_t level = 0x100;                            // low byte 0: off
    FakeBoard board;
    board.answer = [&](uint32_t code, const void* pIn, uint32_t cbIn, void* pOut, uint32_t cbOut) {
        if (code == IOCTL_PIN_READ) {
            // A pin read passes no input. The 8-byte output record goes in with the pin and a
            // preset level, and comes back with the level read.
            EXPECT_EQ(pIn, nullptr);
            EXPECT_EQ(cbOut, 8u);
            // Recorded before SetWord overwrites the preset level.
            seen.push_back({Word(pOut, 0), Word(pOut, 1)});
            SetWord(pOut, 1, level);
            return true;
        }
        // Only the power pin changes the level; writes to the other pins just succeed.
        if (code == IOCTL_PIN_WRITE && cbIn == 8 && Word(pIn, 0) == PIN_POWER)
            level = Word(pIn, 1) != 0 ? 0x201 : 0x300;  // low bytes 1 and 0
        return true;
    };
    InstallDriver(board);
    CBarcodeModule module;
    ASSERT_EQ(module.GetModelClass(), 4);
    ASSERT_TRUE(module.OpenDriver());
    EXPECT_TRUE(module.SetEnginePower(TRUE));
    // The first read sees 0x100, which is off; after the power write the poll sees 0x201, whose
    // low byte is 1, and stops.
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& s : seen) {
        EXPECT_EQ(s.first, static_cast<uint32_t>(PIN_POWER));
        EXPECT_EQ(s.second, 1u);
    }
    DWORD state = 0;
    EXPECT_TRUE(module.ReadPower(&state));
    // The caller gets 1, not the raw 0x201.
    EXPECT_EQ(state, 1u);
    module.CloseDriver();
}

TEST_F(BarcodeModuleTest, TriggerFallbackAndErrorBox)
{
    const struct {
        const char* name;
        bool triggerWorks;
        bool fallbackWorks;
        int level;
        // The fallback has its own values: 0 releases and 2 asserts, against 7 and 6 in the first
        // call. It is sent only after the first call failed, and the box appears only when both
        // fail.
        CodeList expectedCodes;
        int expectedBoxes;
    } cases[] = {
        {"primary works, release", true, true, 1, {{IOCTL_WRITE_TRIGGER, 7}}, 0},
        {"primary works, assert", true, true, 0, {{IOCTL_WRITE_TRIGGER, 6}}, 0},
        {"fallback release", false, true, 1, {{IOCTL_WRITE_TRIGGER, 7}, {IOCTL_TRIGGER_FALLBACK, 0}}, 0},
        {"fallback assert", false, true, 0, {{IOCTL_WRITE_TRIGGER, 6}, {IOCTL_TRIGGER_FALLBACK, 2}}, 0},
        {"both fail, release", false, false, 1, {{IOCTL_WRITE_TRIGGER, 7}, {IOCTL_TRIGGER_FALLBACK, 0}}, 1},
        {"both fail, assert", false, false, 0, {{IOCTL_WRITE_TRIGGER, 6}, {IOCTL_TRIGGER_FALLBACK, 2}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPower line;
        // The script must not be empty, although no power is read here.
        line.reads = {0};
        line.bTriggerWorks = c.triggerWorks;
        line.bFallbackWorks = c.fallbackWorks;
        FakeBoard board;
        board.answer = [&](uint32_t code, const void* pIn, uint32_t cbIn, void* pOut, uint32_t cbOut) {
            return line.Answer(code, pIn, cbIn, pOut, cbOut);
        };
        InstallDriver(board);
        CBarcodeModule module;
        ASSERT_TRUE(module.OpenDriver());
        OVPlatformClearEvents();
        auto start = std::chrono::steady_clock::now();
        module.SetTrigger(c.level);
        auto elapsed = std::chrono::steady_clock::now() - start;
        Logged log = TakeLog();
        EXPECT_EQ(Codes(log.controls), c.expectedCodes);
        // Stops the case on a wrong count, because the first box is indexed next.
        ASSERT_EQ(log.boxes.size(), static_cast<size_t>(c.expectedBoxes));
        if (c.expectedBoxes > 0) {
            EXPECT_EQ(log.boxes[0], u"Barcode module pins controlled error!");
            EXPECT_EQ(log.boxStyles[0], static_cast<uint32_t>(MB_OKCANCEL));
        }
        // This holds for the failing rows too: a release waits whether or not the write got
        // through.
        if (c.level == TRIGGER_RELEASED)
            EXPECT_GE(elapsed, std::chrono::milliseconds(TRIGGER_RELEASE_WAIT_MS));
        module.CloseDriver();
    }
}

TEST_F(BarcodeModuleTest, PinFormTriggerFallsBackToTheCodeCall)
{
    SetDeviceName("DU31");
    FakeBoard board;
    board.answer = [&](uint32_t code, const void* pIn, uint32_t cbIn, void*, uint32_t) {
        // A pin record is 8 bytes, a pin identifier and a level, so the size tells the two kinds
        // of call apart.
        return !(code == IOCTL_PIN_WRITE && cbIn == 8);  // pin writes fail, the 4-byte fallback works
    };
    InstallDriver(board);
    CBarcodeModule module;
    ASSERT_TRUE(module.OpenDriver());
    OVPlatformClearEvents();
    module.SetTrigger(TRIGGER_ASSERTED);
    Logged log = TakeLog();
    ASSERT_EQ(log.controls.size(), 2u);
    EXPECT_EQ(log.controls[0].word0, static_cast<uint32_t>(PIN_TRIGGER));
    // Failed calls are logged too, which makes the order of first try and fallback visible.
    EXPECT_FALSE(log.controls[0].succeeded);
    EXPECT_EQ(log.controls[1].code, static_cast<uint32_t>(IOCTL_TRIGGER_FALLBACK));
    EXPECT_EQ(log.controls[1].word0, static_cast<uint32_t>(TRIGGER_FALLBACK_ASSERT));
    EXPECT_TRUE(log.controls[1].succeeded);
    EXPECT_TRUE(log.boxes.empty());
    module.CloseDriver();
}

TEST_F(BarcodeModuleTest, TriggerWithoutDriverShowsOneBoxPerCallAndStillWaits)
{
    CBarcodeModule module;  // never opened: every call fails
    OVPlatformClearEvents();
    auto start = std::chrono::steady_clock::now();
    module.SetTrigger(TRIGGER_RELEASED);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(TRIGGER_RELEASE_WAIT_MS));
    module.SetTrigger(TRIGGER_ASSERTED);
    // Two calls give two boxes: a failure is shown once per SetTrigger, not once per write tried.
    EXPECT_EQ(TakeLog().boxes.size(), 2u);
}

}  // namespace
