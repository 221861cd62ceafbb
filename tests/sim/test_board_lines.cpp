// The simulated BAR1: board: both driver forms, the trigger edge that scans,
// wake pulses, and the driver as the library's own module reaches it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "BoardLines.h"
#include "SimEngine.h"
#include "TempDir.h"
#include "hardware/BarcodeModule.h"
#include "platform/Platform.h"

using ovsim::BoardLines;

namespace {

// Pin numbers for the pin form. The code form has no pin field: there the control code itself
// names the line.
const uint32_t kPower = BoardLines::kPowerPin;
const uint32_t kTrigger = BoardLines::kTriggerPin;
const uint32_t kWake = BoardLines::kWakePin;

// One control call as the library makes it: a 4-byte value, an 8-byte pin
// record written, an 8-byte pin record read, or a 4-byte read.
struct Call {
    // Make goes by the shape, not the code, to choose the buffers: the In shapes fill the input
    // buffer, the Out shapes the output buffer. The codes alone are not enough, since 1 and 2 mean
    // different things at different sizes.
    enum Shape { WordIn, PinIn, PinOut, WordOut } shape;
    uint32_t code;
    uint32_t a;  // the value, or the pin
    uint32_t b;  // the pin level written
};

// The level stays 0 and is not sent, because Make passes only the first 4 bytes for this shape.
Call Word(uint32_t code, uint32_t value) { return {Call::WordIn, code, value, 0}; }
// Code 1 is also the fallback trigger code of Word(1, 0) and Word(1, 2). The driver tells them
// apart by size: 8 bytes is a pin record, 4 bytes a plain value.
Call PinWrite(uint32_t pin, uint32_t level) { return {Call::PinIn, 1, pin, level}; }
// Code 2 is also the power write of the code form. The level starts at 1, so a read that succeeds
// without filling it in fails in the steps that expect 0.
Call PinRead(uint32_t pin) { return {Call::PinOut, 2, pin, 1}; }
Call PowerRead() { return {Call::WordOut, 3, 0, 0}; }

struct Result {
    bool ok;
    uint32_t read;  // the value or pin level read back; 0 for writes
    bool scan;
};

// Plays one call against the board and gathers all it reports. The scan flag starts false here;
// the refusal test calls Control itself because it needs the flag to start true.
Result Make(BoardLines& board, const Call& call)
{
    uint32_t words[2] = {call.a, call.b};
    Result r{false, 0, false};
    switch (call.shape) {
    case Call::WordIn:
        r.ok = board.Control(call.code, words, 4, nullptr, 0, &r.scan);
        break;
    case Call::PinIn:
        r.ok = board.Control(call.code, words, 8, nullptr, 0, &r.scan);
        break;
    case Call::PinOut:
        // The pin number travels in the output buffer: the driver reads the first word to learn
        // which pin is meant and writes the level into the second.
        r.ok = board.Control(call.code, nullptr, 0, words, 8, &r.scan);
        r.read = words[1];
        break;
    case Call::WordOut:
        // A start value that no step expects, so a driver that reports success without writing the
        // power word is noticed.
        words[0] = 0xDEAD;
        r.ok = board.Control(call.code, nullptr, 0, words, 4, &r.scan);
        r.read = words[0];
        break;
    }
    return r;
}

// One row of a scripted sequence. The trigger line rests at 1 and is asserted at 0, while power
// and wake rest at 0, so an untouched board shows 0, 1, 0.
struct Step {
    const char* what;
    Call call;
    Result expected;
    int power, trigger, wake;  // line levels after the call
};

// All steps share one board, so each row starts from the levels the previous row left and the
// order of rows matters. The checks are EXPECTs: after a mismatch the remaining steps still run,
// and the trace names the step.
void RunSteps(const std::vector<Step>& steps)
{
    BoardLines board;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Result r = Make(board, s.call);
        EXPECT_EQ(r.ok, s.expected.ok);
        EXPECT_EQ(r.read, s.expected.read);
        EXPECT_EQ(r.scan, s.expected.scan);
        EXPECT_EQ(board.PoweredOn() ? 1 : 0, s.power);
        EXPECT_EQ(board.TriggerLevel(), s.trigger);
        EXPECT_EQ(board.WakeLevel(), s.wake);
    }
}

// In the code form code 2 sets power, 3 reads it, 6 moves wake (5 up, 4 down) and 7 moves the
// trigger (7 released, 6 asserted). Fallback code 1 drives the same trigger line with 0 and 2. A
// scan needs a fall from 1 to 0 with power on: the first 7/6 scans, the second finds the line
// already at 0, and after the release by 1/0 the assert by 1/2 scans again.
TEST(BoardLines, CodeFormPowerOnScanAndPowerOff)
{
    RunSteps({
        {"power reads 0 at first", PowerRead(), {true, 0, false}, 0, 1, 0},
        {"trigger to idle", Word(7, 7), {true, 0, false}, 0, 1, 0},
        {"power on", Word(2, 1), {true, 0, false}, 1, 1, 0},
        {"power reads back 1", PowerRead(), {true, 1, false}, 1, 1, 0},
        {"wake up", Word(6, 5), {true, 0, false}, 1, 1, 1},
        {"wake down", Word(6, 4), {true, 0, false}, 1, 1, 0},
        {"trigger asserted: scan", Word(7, 6), {true, 0, true}, 1, 0, 0},
        {"asserted again: no new edge", Word(7, 6), {true, 0, false}, 1, 0, 0},
        {"fallback release", Word(1, 0), {true, 0, false}, 1, 1, 0},
        {"fallback assert: scan", Word(1, 2), {true, 0, true}, 1, 0, 0},
        {"trigger released", Word(7, 7), {true, 0, false}, 1, 1, 0},
        {"power off", Word(2, 0), {true, 0, false}, 0, 1, 0},
        {"trigger asserted without power: no scan", Word(7, 6), {true, 0, false}, 0, 0, 0},
        {"power reads back 0", PowerRead(), {true, 0, false}, 0, 0, 0},
    });
}

// The same walk with pin records. A wake level of 0x100 has a zero low byte, so the line drops to
// 0 although the word is not zero. The 4-byte fallback release works between pin records too,
// since one board accepts both forms.
TEST(BoardLines, PinFormPowerOnScanAndPowerOff)
{
    RunSteps({
        {"power pin reads 0", PinRead(kPower), {true, 0, false}, 0, 1, 0},
        {"trigger pin to idle", PinWrite(kTrigger, 1), {true, 0, false}, 0, 1, 0},
        {"power pin on", PinWrite(kPower, 1), {true, 0, false}, 1, 1, 0},
        {"power pin reads 1", PinRead(kPower), {true, 1, false}, 1, 1, 0},
        {"wake pin up", PinWrite(kWake, 1), {true, 0, false}, 1, 1, 1},
        {"wake pin reads 1", PinRead(kWake), {true, 1, false}, 1, 1, 1},
        {"wake pin: only the low 8 bits count", PinWrite(kWake, 0x100), {true, 0, false}, 1, 1, 0},
        {"trigger pin asserted: scan", PinWrite(kTrigger, 0), {true, 0, true}, 1, 0, 0},
        {"trigger pin reads 0", PinRead(kTrigger), {true, 0, false}, 1, 0, 0},
        {"fallback release, sent to the pin form too", Word(1, 0), {true, 0, false}, 1, 1, 0},
        {"power pin off", PinWrite(kPower, 0), {true, 0, false}, 0, 1, 0},
        {"trigger pin asserted without power", PinWrite(kTrigger, 0), {true, 0, false}, 0, 0, 0},
    });
}

// Each row is a call the driver must turn down without side effects, whether for its code, its
// value, its pin or its buffer sizes.
TEST(BoardLines, RefusesWhatNeitherFormKnows)
{
    uint32_t words[2] = {0, 0};
    // The input and output flags decide whether the shared words or a null pointer is passed; the
    // value lands in the first word and serves as value or pin number.
    struct Case {
        const char* what;
        uint32_t code;
        bool input;
        uint32_t cbIn;
        bool output;
        uint32_t cbOut;
        uint32_t value;
    };
    // Several rows are one detail away from a valid call. Code 7 takes 6 and 7 while code 6 takes
    // 4 and 5, so 7 with 5 and 6 with 7 are crossed pairs. The last row is a valid trigger assert,
    // 7 with 6, spoilt only by the extra output buffer.
    const Case cases[] = {
        {"unknown code", 9, true, 4, false, 0, 1},
        {"trigger code with a wake value", 7, true, 4, false, 0, 5},
        {"wake code with a trigger value", 6, true, 4, false, 0, 7},
        {"fallback with an unknown value", 1, true, 4, false, 0, 1},
        {"pin write to an unknown pin", 1, true, 8, false, 0, 0x1234},
        {"pin read of an unknown pin", 2, false, 0, true, 8, 0x1234},
        {"power read without a buffer", 3, false, 0, false, 0, 0},
        {"power read into 8 bytes", 3, false, 0, true, 8, 0},
        {"power write of 2 bytes", 2, true, 2, false, 0, 1},
        {"trigger write with an output buffer too", 7, true, 4, true, 4, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new board for each case, so that no case can hide or cause a change seen in another.
        BoardLines board;
        words[0] = c.value;
        // Starts true to prove that a refused call clears the flag itself; a driver that left it
        // alone would pass with a false start.
        bool scan = true;
        EXPECT_FALSE(board.Control(c.code, c.input ? words : nullptr, c.cbIn, c.output ? words : nullptr, c.cbOut,
                                   &scan));
        EXPECT_FALSE(scan);
        EXPECT_FALSE(board.PoweredOn());
        EXPECT_EQ(board.TriggerLevel(), 1);
    }
}

// 0x105 shows three things at once: the code form returns the whole word, the pin form returns
// 0x105 & 0xFF = 0x05, and a value other than 1 still counts as power on.
TEST(BoardLines, PowerReadsBackTheValueLastWritten)
{
    BoardLines board;
    EXPECT_TRUE(Make(board, Word(2, 0x105)).ok);
    EXPECT_EQ(Make(board, PowerRead()).read, 0x105u);
    EXPECT_EQ(Make(board, PinRead(kPower)).read, 0x05u) << "the pin form reads the low 8 bits";
    EXPECT_TRUE(board.PoweredOn());
}

// Three pulses by code and one by pin make 4, so both forms feed one counter. Repeating a level
// that is already set must not count, for wake as for power.
TEST(BoardLines, CountsWakePulsesAndPowerUps)
{
    BoardLines board;
    Make(board, Word(6, 4));  // low while low: no pulse
    for (int i = 0; i < 3; ++i) {
        Make(board, Word(6, 5));
        Make(board, Word(6, 4));
    }
    Make(board, PinWrite(kWake, 1));
    Make(board, PinWrite(kWake, 0));
    EXPECT_EQ(board.WakePulses(), 4);

    // Two rounds of on, on, off give 2 power-ups, not 4.
    for (int i = 0; i < 2; ++i) {
        Make(board, Word(2, 1));
        Make(board, Word(2, 1));  // on while on: no new power-up
        Make(board, Word(2, 0));
    }
    EXPECT_EQ(board.PowerCycles(), 2);
}

// ---------------------------------------------------------------- as the library reaches it

// Whether the platform logged a successful control call with this code and first word.
bool SawControl(uint32_t code, uint32_t firstWord)
{
    OVPlatformEvent event;
    bool seen = false;
    // Reads the queue to its end instead of stopping at the first match. The events are used up by
    // this, so a second call sees only what was logged after the first.
    while (OVPlatformNextEvent(&event, 0))
        seen |= event.kind == OVPLATFORM_EVENT_CONTROL && event.arg[0] == code && event.arg[1] == firstWord &&
                event.arg[3] == 1;
    return seen;
}

// Runs the library's own driver code against a simulator installed as BAR1:. Registry file and
// devices directory live in one temporary directory, and two environment variables point the
// library at them.
class InstalledBoard : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = ovsupport::MakeTempDir("ovsim-board");
        // A failed ASSERT leaves SetUp and the test body is skipped, so the tests may use sim
        // without checking it.
        ASSERT_FALSE(m_dir.empty());
        setenv("OVSCANNER_REGISTRY", (m_dir + "/registry.reg").c_str(), 1);
        ovsim::SimOptions options;
        options.devicesDir = m_dir + "/devices";
        options.replyDelayMs = 0;
        sim = std::make_unique<ovsim::Simulator>(options);
        ASSERT_TRUE(sim->Start()) << sim->LastError();
        // Set after Start, from the directory the running simulator reports.
        setenv("OVSCANNER_DEVICES", sim->DevicesDir().c_str(), 1);
    }

    void TearDown() override
    {
        // The simulator goes first, because its devices directory lies inside the directory
        // removed next. The reset does nothing when a test has already destroyed it.
        sim.reset();
        ovsupport::RemoveTempDir(m_dir);
    }

    // Replaces the whole registry file with a single key and value. The module test calls it
    // before creating each module, so the name is in place when the driver is opened.
    void SetDeviceName(const std::string& name)
    {
        // Binary mode keeps the CR LF pairs exactly as written, and truncation drops the previous
        // model's name.
        std::ofstream out(m_dir + "/registry.reg", std::ios::binary | std::ios::trunc);
        out << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Ident]\r\n\"OrigName\"=\"" << name
            << "\"\r\n\r\n";
    }

    std::unique_ptr<ovsim::Simulator> sim;
    std::string m_dir;
};

// The device name decides which form the library speaks; a name it does not know falls back to the
// code form. The simulator is the same one for all four models, so each round must leave the
// barcode queue empty.
TEST_F(InstalledBoard, TheLibrarysModuleDrivesItInBothForms)
{
    struct Model {
        const char* name;
        bool pinForm;
    };
    for (const Model& model : {Model{"ZI3-100", false}, Model{"DI8-200", true}, Model{"VI5", true},
                               Model{"unknown", false}}) {
        SCOPED_TRACE(model.name);
        SetDeviceName(model.name);
        CBarcodeModule module;
        ASSERT_TRUE(module.OpenDriver());
        // Drops what opening the driver logged, so that SawControl below sees only the calls made
        // by SetEnginePower.
        OVPlatformClearEvents();
        ASSERT_TRUE(module.SetEnginePower(TRUE));
        EXPECT_TRUE(sim->PoweredOn());
        // The same power-on looks different in the log: code 1 with the power pin as its first
        // word, or code 2 with the value 1. Only one branch runs, which matters because SawControl
        // empties the log.
        EXPECT_TRUE(model.pinForm ? SawControl(1, kPower) : SawControl(2, 1)) << "the power went on in this form";
        EXPECT_EQ(sim->TriggerLevel(), 1);

        // The counter runs on from model to model, so the check is for one more than before, not
        // for a fixed number.
        int pulses = sim->WakePulses();
        module.PulseWake();
        EXPECT_EQ(sim->WakePulses(), pulses + 1);
        EXPECT_EQ(sim->WakeLevel(), 0);

        ASSERT_TRUE(sim->QueueBarcode(12, "CODE39"));
        // Writing both levels in turn gives the line an edge whatever level it held before. The
        // queue is checked without a wait, so the scan must have taken the barcode by the time
        // SetTrigger returns.
        module.SetTrigger(1);
        module.SetTrigger(0);
        EXPECT_EQ(sim->QueuedBarcodes(), 0u) << "the scan start scanned";
        module.SetTrigger(1);

        EXPECT_TRUE(module.SetEnginePower(FALSE));
        EXPECT_FALSE(sim->PoweredOn());
        // The same two trigger writes as above, now unpowered: the line moves but the barcode
        // stays queued.
        ASSERT_TRUE(sim->QueueBarcode(12, "NOT SCANNED"));
        module.SetTrigger(1);
        module.SetTrigger(0);
        EXPECT_EQ(sim->QueuedBarcodes(), 1u) << "no scan without power";
        module.CloseDriver();
        // Empties the queue by scanning directly, which works without board power. A leftover
        // barcode would make the next model count 1 where it expects 0.
        while (sim->QueuedBarcodes() > 0)
            sim->Trigger();
    }
}

// An open handle must not reach into a simulator that is gone: its calls fail, closing it still
// works, and BAR1: goes back to the platform's board.
TEST_F(InstalledBoard, AHandleThatOutlivesTheSimulatorFailsSafely)
{
    HANDLE board = CreateFileW(TEXT("BAR1:"), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(board, INVALID_HANDLE_VALUE);
    // Starts at 7 so that the 0 read back must have come from the driver.
    DWORD power = 7;
    EXPECT_TRUE(DeviceIoControl(board, 3, NULL, 0, &power, 4, NULL, NULL));
    EXPECT_EQ(power, 0u);

    sim->Stop();
    sim.reset();
    DWORD on = 1;
    EXPECT_FALSE(DeviceIoControl(board, 2, &on, 4, NULL, 0, NULL, NULL));
    CloseHandle(board);

    // Uninstalled: the next open gets the platform's own board.
    HANDLE builtIn = CreateFileW(TEXT("BAR1:"), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(builtIn, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(DeviceIoControl(builtIn, 2, &on, 4, NULL, 0, NULL, NULL));
    // Asks the platform's own board for its lines, which proves that the power write went there
    // and not to a leftover of the simulator.
    uint32_t linePower = 0;
    OVPlatformGetBoardLines(&linePower, nullptr, nullptr);
    EXPECT_EQ(linePower, 1u);
    // These lines are read without a handle, so they belong to the platform, not to this handle.
    // Power is switched off so that it does not stay on after the test.
    DWORD off = 0;
    DeviceIoControl(builtIn, 2, &off, 4, NULL, 0, NULL, NULL);
    CloseHandle(builtIn);
}

}  // namespace
