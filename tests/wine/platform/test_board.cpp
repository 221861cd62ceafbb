// The BAR1: board of the Windows half: both forms of the driver, the power
// line read back, the share mode, and every call recorded in the device block.
#include <gtest/gtest.h>

#include "TestDevices.h"
#include "platform/Platform.h"

using namespace ovwine;

namespace {

// Pins are named by these words in the two-word records of the pin form; the code form does not
// use them.
const DWORD kPowerPin = 0x04414108;
const DWORD kTriggerPin = 0x04214104;
const DWORD kWakePin = 0x04114104;

// Holds the one exclusive handle to the board for each test, with the device block reset before
// and after.
class Board : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(devices.IsOpen());
        devices.Reset();
        board = CreateFileW(TEXT("BAR1:"), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
        ASSERT_NE(board, INVALID_HANDLE_VALUE);
    }

    void TearDown() override
    {
        // Some tests close the handle themselves and may leave it invalid, so it is checked first.
        if (board != INVALID_HANDLE_VALUE)
            CloseHandle(board);
        // Resets again so that a setting such as the refused board does not carry over into the
        // next test.
        devices.Reset();
    }

    // The code form: the control code selects the line, and a single 4-byte word goes in.
    BOOL WriteWord(DWORD code, DWORD value)
    {
        return DeviceIoControl(board, code, &value, sizeof value, NULL, 0, NULL, NULL);
    }

    BOOL ReadWord(DWORD code, DWORD* value)
    {
        *value = 0;
        return DeviceIoControl(board, code, NULL, 0, value, sizeof *value, NULL, NULL);
    }

    // The pin form sends 8 bytes, pin and level. Code 1 also exists in the code form with a 4-byte
    // word, so the two calls differ only in the size of the buffer.
    BOOL WritePin(DWORD pin, DWORD level)
    {
        DWORD record[2] = {pin, level};
        return DeviceIoControl(board, 1, record, sizeof record, NULL, 0, NULL, NULL);
    }

    // The pin to read is passed in the output buffer, which the driver also answers in. The level
    // starts at 1, so a driver that wrote nothing would fail the test that expects 0.
    BOOL ReadPin(DWORD pin, DWORD* level)
    {
        DWORD record[2] = {pin, 1};
        BOOL ok = DeviceIoControl(board, 2, NULL, 0, record, sizeof record, NULL, NULL);
        *level = record[1];
        return ok;
    }

    TestDevices devices;
    HANDLE board = INVALID_HANDLE_VALUE;
};

TEST_F(Board, CodeFormWritesTheLinesAndReadsThePowerBack)
{
    DWORD power = 99;
    ASSERT_TRUE(WriteWord(2, 0));
    ASSERT_TRUE(ReadWord(3, &power));
    EXPECT_EQ(power, 0u);
    ASSERT_TRUE(WriteWord(2, 1));
    ASSERT_TRUE(ReadWord(3, &power));
    EXPECT_EQ(power, 1u);
    ASSERT_TRUE(WriteWord(2, 5));
    ASSERT_TRUE(ReadWord(3, &power));
    EXPECT_EQ(power, 5u) << "the code form keeps the value written";

    // The line is a pointer to member, so one loop can check a different field of BoardLines for
    // each row.
    struct Step {
        DWORD code, value;
        DWORD BoardLines::*line;
        DWORD level;
    };
    // The trigger can be driven by two codes with different values: code 7 takes 6 for low and 7
    // for high, code 1 takes 2 for low and 0 for high. Rows for the same line alternate the level,
    // so a write that was accepted but ignored would be noticed.
    const Step steps[] = {
        {7, 6, &BoardLines::trigger, 0}, {7, 7, &BoardLines::trigger, 1}, {1, 2, &BoardLines::trigger, 0},
        {1, 0, &BoardLines::trigger, 1}, {6, 5, &BoardLines::wake, 1},    {6, 4, &BoardLines::wake, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.code) + " with " + std::to_string(step.value));
        EXPECT_TRUE(WriteWord(step.code, step.value));
        BoardLines lines = devices.Lines();
        EXPECT_EQ(lines.*step.line, step.level);
    }
    EXPECT_FALSE(WriteWord(7, 3)) << "neither of the two codes";
    EXPECT_FALSE(WriteWord(6, 7));
}

TEST_F(Board, PinFormWritesAndReadsSinglePins)
{
    for (DWORD pin : {kPowerPin, kTriggerPin, kWakePin}) {
        SCOPED_TRACE(pin);
        // Neither expected level, so a read that left it alone would show.
        DWORD level = 9;
        EXPECT_TRUE(WritePin(pin, 0x100));  // only the low 8 bits count: level 0
        EXPECT_TRUE(ReadPin(pin, &level));
        EXPECT_EQ(level, 0u);
        EXPECT_TRUE(WritePin(pin, 1));
        EXPECT_TRUE(ReadPin(pin, &level));
        EXPECT_EQ(level, 1u);
    }
    DWORD level = 0;
    EXPECT_FALSE(WritePin(0x12345678, 1)) << "no such pin";
    EXPECT_FALSE(ReadPin(0x12345678, &level));
}

TEST_F(Board, BuffersOfTheWrongShapeAndUnknownCodesAreRefused)
{
    DWORD word = 1;
    DWORD record[2] = {kPowerPin, 1};
    // Three wrong shapes: a read that also passes an input buffer, a write of 3 bytes where a word
    // takes 4, and a pin read with 4 bytes where the record takes 8.
    EXPECT_FALSE(DeviceIoControl(board, 3, &word, sizeof word, &word, sizeof word, NULL, NULL));
    EXPECT_FALSE(DeviceIoControl(board, 7, record, 3, NULL, 0, NULL, NULL));
    EXPECT_FALSE(DeviceIoControl(board, 2, NULL, 0, record, 4, NULL, NULL));
    // Cleared so that the code checked below must come from this call and not from the refusals
    // above.
    SetLastError(0);
    EXPECT_FALSE(DeviceIoControl(board, 9, &word, sizeof word, NULL, 0, NULL, NULL));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
}

TEST_F(Board, EveryCallIsRecordedWithItsWords)
{
    // Calls are looked up relative to this count, so the test does not depend on what was recorded
    // earlier.
    long before = devices.BoardCallCount();
    DWORD value = 0;
    WriteWord(2, 1);
    ReadWord(3, &value);
    WritePin(kWakePin, 1);
    // Refused by the driver, since code 7 takes only 6 or 7, but it must still appear in the
    // record as the fourth call.
    WriteWord(7, 3);
    std::vector<OvBoardCall> calls = devices.BoardCallsSince(before);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].dwCode, 2u);
    EXPECT_EQ(calls[0].dwWord0, 1u);
    EXPECT_EQ(calls[1].dwCode, 3u);
    EXPECT_EQ(calls[1].dwWord0, 1u) << "the output after a read";
    EXPECT_EQ(calls[2].dwWord0, kWakePin);
    EXPECT_EQ(calls[2].dwWord1, 1u);
    EXPECT_EQ(calls[3].bSucceeded, 0u);
}

TEST_F(Board, ShareModeZeroIsExclusive)
{
    EXPECT_EQ(devices.BoardHandles(), 1);
    HANDLE second = CreateFileW(TEXT("BAR1:"), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, NULL);
    EXPECT_EQ(second, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    ASSERT_TRUE(CloseHandle(board));
    // The lower-case name opens the same board. The handle goes into the fixture's member so that
    // TearDown closes it.
    board = CreateFileW(TEXT("bar1:"), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        NULL);
    EXPECT_NE(board, INVALID_HANDLE_VALUE) << "free again once closed";
}

TEST_F(Board, RefusedBoardCannotBeOpened)
{
    // The first handle is closed so that the failure below comes from the refusal and not from the
    // exclusive share mode, and so that the handle count can reach 0.
    ASSERT_TRUE(CloseHandle(board));
    devices.SetBoardRefused(true);
    board = CreateFileW(TEXT("BAR1:"), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        NULL);
    EXPECT_EQ(board, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(devices.BoardHandles(), 0);
}

}  // namespace
