// The BAR1: board of the desktop platform: the built-in driver in both of
// its forms, a host driver in its place, a plain file entry, and the log of
// every control call.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "hardware/BarcodeModule.h"
#include "ovplatform.h"
#include "platform/Platform.h"

namespace {

// Opens BAR1: through the platform's Win32-style calls and checks what each control call does to
// the three board lines, what it returns and what it logs. The fixture gives each test its own
// devices directory, the built-in driver, known line levels and an empty event log. Tests send
// codes through WriteValue, WritePin and ReadPin, then look past the handle with BoardLines, which
// asks the built-in board directly. That second view is how a test tells whether a call reached
// the built-in board, a file entry or a HostDriver.
struct Lines {
    uint32_t power;
    uint32_t trigger;
    uint32_t wake;
    bool operator==(const Lines& other) const
    {
        return power == other.power && trigger == other.trigger && wake == other.wake;
    }
};

std::ostream& operator<<(std::ostream& out, const Lines& lines)
{
    return out << "{power " << lines.power << ", trigger " << lines.trigger << ", wake " << lines.wake << "}";
}

Lines BoardLines()
{
    // 99 is a level no test writes, so a line that the call leaves unset shows up instead of
    // passing for 0 or 1.
    Lines lines{99, 99, 99};
    OVPlatformGetBoardLines(&lines.power, &lines.trigger, &lines.wake);
    return lines;
}

// The share mode is 0, so a second open fails while the first handle lives;
// OpenIsExclusiveAndCloseReleasesIt depends on that.
HANDLE OpenBar1()
{
    return CreateFileW(TEXT("BAR1:"), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       NULL);
}

class BoardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = ovsupport::MakeTempDir("ovplatform-board");
        ASSERT_FALSE(m_dir.empty());
        setenv("OVSCANNER_DEVICES", m_dir.c_str(), 1);
        // The order matters: the built-in driver must be in place before ResetLines writes the
        // levels, and the log is cleared last because those writes are control calls and are
        // logged too.
        OVPlatformSetBoardDriver(NULL);
        ResetLines();
        OVPlatformClearEvents();
    }

    // The lines are the board's, not the test's: each test starts from the
    // levels the board starts with.
    void ResetLines()
    {
        Open();
        WriteValue(IOCTL_WRITE_POWER, 0);
        WriteValue(IOCTL_WRITE_TRIGGER, TRIGGER_CODE_RELEASE);
        WriteValue(IOCTL_WRITE_WAKE, WAKE_CODE_LOW);
        CloseHandle(m_hBoard);
        // Marks the handle as closed, so that TearDown does not close it a second time when a test
        // never opens the board.
        m_hBoard = INVALID_HANDLE_VALUE;
    }

    void TearDown() override
    {
        if (m_hBoard != INVALID_HANDLE_VALUE)
            CloseHandle(m_hBoard);
        // Also covers a test that a failed assertion ended before it put the built-in driver back.
        OVPlatformSetBoardDriver(NULL);
        unsetenv("OVSCANNER_DEVICES");
        ovsupport::RemoveTempDir(m_dir);
    }

    void Open()
    {
        m_hBoard = OpenBar1();
        ASSERT_NE(m_hBoard, INVALID_HANDLE_VALUE) << GetLastError();
    }

    BOOL WriteValue(DWORD dwCode, DWORD dwValue)
    {
        // The code form takes exactly one 4-byte value as input and no output buffer; other sizes
        // are refused, as CodeFormDrivesEachLine checks.
        return DeviceIoControl(m_hBoard, dwCode, &dwValue, 4, NULL, 0, NULL, NULL);
    }

    BOOL WritePin(DWORD dwPin, DWORD dwLevel)
    {
        // The pin form sends an 8-byte record, the pin and then its level, under one code for all
        // three lines.
        PinRecord record = {dwPin, dwLevel};
        return DeviceIoControl(m_hBoard, IOCTL_PIN_WRITE, &record, sizeof record, NULL, 0, NULL, NULL);
    }

    // The pin's state, or -1 when the read failed.
    int ReadPin(DWORD dwPin)
    {
        // The pin to read travels in the output buffer, and the answer comes back in the same
        // record. The level starts at 1, so a successful call that wrote nothing would be caught
        // on a pin that is at 0.
        PinRecord record = {dwPin, 1};
        if (!DeviceIoControl(m_hBoard, IOCTL_PIN_READ, NULL, 0, &record, sizeof record, NULL, NULL))
            return -1;
        return static_cast<int>(record.dwLevel & 0xFF);
    }

    std::string m_dir;                        // the devices directory
    HANDLE m_hBoard = INVALID_HANDLE_VALUE;   // BAR1: as opened by the test
};

// Before anything touched the board (each test runs in a process of its own
// under ctest, and this one comes first in the file).
TEST(BoardLines, StartPoweredOffWithTheTriggerReleased)
{
    // The trigger is active low: 1 is released and 0 is asserted. This is a plain TEST because the
    // fixture's SetUp writes all three lines and would hide the starting levels.
    EXPECT_EQ(BoardLines(), (Lines{0, 1, 0}));
    // Each output pointer may be NULL; the call only has to return.
    OVPlatformGetBoardLines(NULL, NULL, NULL);
}

TEST_F(BoardTest, CodeFormDrivesEachLine)
{
    Open();
    struct WriteCase {
        DWORD dwCode;
        DWORD dwValue;
        bool bAccepted;
        Lines after;
    };
    // The rows build on each other, since the lines keep their levels between calls, so moving a
    // row changes what the later ones must expect. A refused row repeats the levels of the row
    // before it: trigger value 1 is neither code and leaves {1, 1, 0}.
    const WriteCase cases[] = {
        {IOCTL_WRITE_POWER, 1, true, {1, 1, 0}},
        {IOCTL_WRITE_TRIGGER, TRIGGER_CODE_ASSERT, true, {1, 0, 0}},
        {IOCTL_WRITE_TRIGGER, TRIGGER_CODE_RELEASE, true, {1, 1, 0}},
        {IOCTL_WRITE_TRIGGER, 1, false, {1, 1, 0}},
        {IOCTL_WRITE_WAKE, WAKE_CODE_HIGH, true, {1, 1, 1}},
        {IOCTL_WRITE_WAKE, WAKE_CODE_LOW, true, {1, 1, 0}},
        {IOCTL_WRITE_WAKE, 1, false, {1, 1, 0}},
        {IOCTL_TRIGGER_FALLBACK, TRIGGER_FALLBACK_ASSERT, true, {1, 0, 0}},
        {IOCTL_TRIGGER_FALLBACK, TRIGGER_FALLBACK_RELEASE, true, {1, 1, 0}},
        {IOCTL_TRIGGER_FALLBACK, 1, false, {1, 1, 0}},
        {IOCTL_WRITE_POWER, 0x105, true, {0x105, 1, 0}},  // any nonzero value is on, read back as written
        {IOCTL_WRITE_POWER, 0, true, {0, 1, 0}},
        {4, 0, false, {0, 1, 0}},
        {IOCTL_READ_POWER, 0, false, {0, 1, 0}},  // a read takes no input
    };
    for (const WriteCase& c : cases) {
        EXPECT_EQ(WriteValue(c.dwCode, c.dwValue) != FALSE, c.bAccepted) << c.dwCode << " " << c.dwValue;
        EXPECT_EQ(BoardLines(), c.after) << c.dwCode << " " << c.dwValue;
    }

    // 0x105 does not fit in a byte, so a driver that kept only the low byte would read back 5. The
    // pin form, by contrast, looks at the low byte alone.
    WriteValue(IOCTL_WRITE_POWER, 0x105);
    DWORD dwPower = 0;
    DWORD cbReturned = 0;
    ASSERT_TRUE(DeviceIoControl(m_hBoard, IOCTL_READ_POWER, NULL, 0, &dwPower, 4, &cbReturned, NULL));
    EXPECT_EQ(dwPower, 0x105u);
    EXPECT_EQ(cbReturned, 4u);

    // Wrong buffer sizes fail and change nothing.
    BYTE eight[8] = {1};
    // Each call has one thing wrong: 8 or 2 bytes where 4 are due, or a null pointer with the
    // right size. The comparison at the end shows that none of them moved a line.
    EXPECT_FALSE(DeviceIoControl(m_hBoard, IOCTL_WRITE_TRIGGER, eight, 8, NULL, 0, NULL, NULL));
    EXPECT_FALSE(DeviceIoControl(m_hBoard, IOCTL_WRITE_WAKE, eight, 2, NULL, 0, NULL, NULL));
    EXPECT_FALSE(DeviceIoControl(m_hBoard, IOCTL_READ_POWER, NULL, 0, eight, 8, NULL, NULL));
    EXPECT_FALSE(DeviceIoControl(m_hBoard, IOCTL_READ_POWER, NULL, 0, NULL, 4, NULL, NULL));
    EXPECT_FALSE(DeviceIoControl(m_hBoard, IOCTL_WRITE_POWER, NULL, 4, NULL, 0, NULL, NULL));
    EXPECT_EQ(BoardLines(), (Lines{0x105, 1, 0}));
}

TEST_F(BoardTest, PinFormWritesAndReadsTheThreePins)
{
    Open();
    // The levels written, {1, 0, 1}, are the opposite of those SetUp leaves, {0, 1, 0}, so each
    // write has to make a visible change.
    ASSERT_TRUE(WritePin(PIN_POWER, 1));
    EXPECT_EQ(ReadPin(PIN_POWER), 1);
    ASSERT_TRUE(WritePin(PIN_TRIGGER, 0));
    EXPECT_EQ(ReadPin(PIN_TRIGGER), 0);
    ASSERT_TRUE(WritePin(PIN_WAKE, 1));
    EXPECT_EQ(ReadPin(PIN_WAKE), 1);
    EXPECT_EQ(BoardLines(), (Lines{1, 0, 1}));
    // Only the low byte of a level counts.
    ASSERT_TRUE(WritePin(PIN_WAKE, 0x100));
    // 0x100 is nonzero but its low byte is 0, so the wake line drops from 1 to 0.
    EXPECT_EQ(ReadPin(PIN_WAKE), 0);

    // Both forms address the same lines.
    ASSERT_TRUE(WriteValue(IOCTL_WRITE_TRIGGER, TRIGGER_CODE_RELEASE));
    EXPECT_EQ(ReadPin(PIN_TRIGGER), 1);

    EXPECT_FALSE(WritePin(0x12345678, 1));
    EXPECT_EQ(ReadPin(0x12345678), -1);
    PinRecord record = {PIN_POWER, 1};
    // A pin read refuses any input buffer, even a full record, and needs room for the whole 8-byte
    // record in the output.
    EXPECT_FALSE(DeviceIoControl(m_hBoard, IOCTL_PIN_READ, &record, 8, &record, 8, NULL, NULL));
    EXPECT_FALSE(DeviceIoControl(m_hBoard, IOCTL_PIN_READ, NULL, 0, &record, 4, NULL, NULL));
}

TEST_F(BoardTest, EveryControlCallIsLoggedWithItsBufferWords)
{
    Open();
    // From here the log must hold the six calls below and nothing else, as they are matched in
    // order.
    OVPlatformClearEvents();
    WriteValue(IOCTL_WRITE_TRIGGER, TRIGGER_CODE_ASSERT);
    WritePin(PIN_WAKE, 1);
    ReadPin(PIN_WAKE);
    // The power line is 0 after SetUp, so the 0 expected in the log proves that the word was taken
    // after the driver answered; taken before, it would be 0xAAAA.
    DWORD dwPower = 0xAAAA;
    DeviceIoControl(m_hBoard, IOCTL_READ_POWER, NULL, 0, &dwPower, 4, NULL, NULL);
    WriteValue(IOCTL_WRITE_WAKE, 77);
    DeviceIoControl(m_hBoard, 9, NULL, 0, NULL, 0, NULL, NULL);

    struct Expected {
        uint32_t code;
        uint32_t arg1;
        uint32_t arg2;
        uint32_t success;
    };
    // arg1 and arg2 are the first two 32-bit words of the buffer, and a word the buffer does not
    // have counts as 0. Refused calls are logged as well, with success 0: wake value 77 and the
    // unknown code 9.
    const Expected expected[] = {
        {IOCTL_WRITE_TRIGGER, TRIGGER_CODE_ASSERT, 0, 1},
        {IOCTL_PIN_WRITE, PIN_WAKE, 1, 1},
        {IOCTL_PIN_READ, PIN_WAKE, 1, 1},  // from the output, after the call
        {IOCTL_READ_POWER, 0, 0, 1},
        {IOCTL_WRITE_WAKE, 77, 0, 0},
        {9, 0, 0, 0},
    };
    for (const Expected& e : expected) {
        OVPlatformEvent event;
        ASSERT_EQ(OVPlatformNextEvent(&event, 1000), 1);
        EXPECT_EQ(event.kind, static_cast<uint32_t>(OVPLATFORM_EVENT_CONTROL));
        EXPECT_EQ(event.arg[0], e.code);
        EXPECT_EQ(event.arg[1], e.arg1) << e.code;
        EXPECT_EQ(event.arg[2], e.arg2) << e.code;
        EXPECT_EQ(event.arg[3], e.success) << e.code;
        EXPECT_EQ(event.text[0], 0);
    }
    OVPlatformEvent event;
    // With a timeout of 0 this only looks, and finding nothing shows that no call was logged
    // twice.
    EXPECT_EQ(OVPlatformNextEvent(&event, 0), 0);
}

TEST_F(BoardTest, OpenIsExclusiveAndCloseReleasesIt)
{
    Open();
    // Cleared first so that the code checked below must come from the failed open.
    SetLastError(0);
    EXPECT_EQ(OpenBar1(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    ASSERT_TRUE(CloseHandle(m_hBoard));
    // This call has no usable buffer either, yet the error names the handle: a closed handle is
    // reported ahead of bad arguments.
    EXPECT_FALSE(DeviceIoControl(m_hBoard, IOCTL_READ_POWER, NULL, 0, NULL, 0, NULL, NULL));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    Open();

    // Without a devices directory the built-in board is still there.
    unsetenv("OVSCANNER_DEVICES");
    // The variable is already gone when the board is opened again, so that open has to do without
    // a devices directory. TearDown closes the last handle.
    ASSERT_TRUE(CloseHandle(m_hBoard));
    Open();
}

TEST_F(BoardTest, AnEntryNamedBar1IsAPlainFileThatAnswersNoControlCode)
{
    // Creates an empty entry; the name in the directory has no colon. The entry takes precedence
    // over the built-in driver for the next open.
    std::ofstream(m_dir + "/BAR1") << "";
    Open();
    DWORD dwPower = 5;
    SetLastError(0);
    EXPECT_FALSE(DeviceIoControl(m_hBoard, IOCTL_READ_POWER, NULL, 0, &dwPower, 4, NULL, NULL));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    EXPECT_FALSE(WriteValue(IOCTL_WRITE_POWER, 1));
    EXPECT_EQ(BoardLines().power, 0u);  // the built-in board is untouched
    OVPlatformEvent event;
    // The first event is the failed read. Its word is 5, the value dwPower held before the call,
    // because a file entry writes nothing to the output. The refused write that follows it stays
    // in the log unread.
    ASSERT_EQ(OVPlatformNextEvent(&event, 1000), 1);
    EXPECT_EQ(event.arg[0], static_cast<uint32_t>(IOCTL_READ_POWER));
    EXPECT_EQ(event.arg[1], 5u);
    EXPECT_EQ(event.arg[3], 0u);
    ASSERT_TRUE(CloseHandle(m_hBoard));
    m_hBoard = INVALID_HANDLE_VALUE;

    // A dangling link named BAR1: the board is missing.
    std::filesystem::remove(m_dir + "/BAR1");
    // The link exists but its target does not. The open must then fail instead of falling back to
    // the built-in board, which is how a devices directory can make the board absent.
    std::filesystem::create_symlink(m_dir + "/nowhere", m_dir + "/BAR1");
    SetLastError(0);
    EXPECT_EQ(OpenBar1(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // Another board name has no built-in driver.
    EXPECT_EQ(CreateFileW(TEXT("BAR2:"), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// A host driver that records what it is asked and answers from its fields.
struct HostDriver {
    int nOpens = 0;                 // pfnOpen calls
    int nCloses = 0;                // pfnClose calls
    int bAllowOpen = 1;             // what pfnOpen answers
    int bSucceed = 1;               // what pfnControl answers
    std::vector<uint32_t> codes;    // the codes pfnControl got

    // The driver table holds plain function pointers, so the callbacks are static and find their
    // object through pContext.
    static int Open(void* pContext)
    {
        auto* self = static_cast<HostDriver*>(pContext);
        ++self->nOpens;
        return self->bAllowOpen;
    }
    static void Close(void* pContext) { ++static_cast<HostDriver*>(pContext)->nCloses; }
    static int Control(void* pContext, uint32_t dwCode, const void* pIn, uint32_t cbIn, void* pOut, uint32_t cbOut)
    {
        auto* self = static_cast<HostDriver*>(pContext);
        self->codes.push_back(dwCode);
        // Fills the output even when bSucceed is 0. The value 0x1234 differs from the built-in
        // board's power level in these tests, so it shows who answered.
        if (pOut != nullptr && cbOut >= 4) {
            uint32_t value = 0x1234;
            memcpy(pOut, &value, 4);
        }
        return self->bSucceed;
    }
    // The table carries the address of this object, which must therefore stay in place until the
    // driver is unregistered and each handle opened with it is closed.
    OVPlatformBoardDriver Driver() { return OVPlatformBoardDriver{this, Open, Close, Control}; }
};

TEST_F(BoardTest, AHostDriverTakesThePlaceOfTheBuiltInBoard)
{
    HostDriver host;
    OVPlatformBoardDriver driver = host.Driver();
    OVPlatformSetBoardDriver(&driver);

    // A refused open is still counted, so the successful one after it is the second. The reason is
    // reported twice, as arg[0] of an event and by OVPlatformGetOpenFailure, which accepts a call
    // without a text buffer.
    host.bAllowOpen = 0;
    EXPECT_EQ(OpenBar1(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(host.nOpens, 1);
    OVPlatformEvent refused;
    ASSERT_EQ(OVPlatformNextEvent(&refused, 1000), 1);
    EXPECT_EQ(refused.kind, static_cast<uint32_t>(OVPLATFORM_EVENT_OPEN_FAILED));
    EXPECT_EQ(refused.arg[0], static_cast<uint32_t>(OVPLATFORM_OPEN_BOARD_REFUSED));
    EXPECT_EQ(OVPlatformGetOpenFailure(NULL, 0), OVPLATFORM_OPEN_BOARD_REFUSED);
    host.bAllowOpen = 1;
    Open();
    EXPECT_EQ(host.nOpens, 2);

    DWORD dwPower = 0;
    EXPECT_TRUE(DeviceIoControl(m_hBoard, IOCTL_READ_POWER, NULL, 0, &dwPower, 4, NULL, NULL));
    EXPECT_EQ(dwPower, 0x1234u);
    host.bSucceed = 0;
    EXPECT_FALSE(WriteValue(IOCTL_WRITE_POWER, 1));
    EXPECT_EQ(host.codes, (std::vector<uint32_t>{IOCTL_READ_POWER, IOCTL_WRITE_POWER}));
    EXPECT_EQ(BoardLines(), (Lines{0, 1, 0}));  // the built-in board saw nothing

    // The platform logs the host driver's calls too.
    OVPlatformEvent event;
    // The refusal event was taken above, so the next one is the read, whose word comes from the
    // host's output. The write after it logs its input, 1, with success 0.
    ASSERT_EQ(OVPlatformNextEvent(&event, 1000), 1);
    EXPECT_EQ(event.arg[1], 0x1234u);
    EXPECT_EQ(event.arg[3], 1u);
    ASSERT_EQ(OVPlatformNextEvent(&event, 1000), 1);
    EXPECT_EQ(event.arg[1], 1u);
    EXPECT_EQ(event.arg[3], 0u);

    // The handle keeps the driver it was opened with, and closes through it.
    OVPlatformSetBoardDriver(NULL);
    // Still fails because bSucceed is 0; what counts is that the host receives a third code
    // although it is no longer registered.
    EXPECT_FALSE(WriteValue(IOCTL_WRITE_POWER, 1));
    EXPECT_EQ(host.codes.size(), 3u);
    ASSERT_TRUE(CloseHandle(m_hBoard));
    EXPECT_EQ(host.nCloses, 1);
    m_hBoard = INVALID_HANDLE_VALUE;
    // Only a new open picks up the change of driver: the write reaches the built-in board, and the
    // host's open count stays at 2.
    Open();
    ASSERT_TRUE(WriteValue(IOCTL_WRITE_POWER, 1));
    EXPECT_EQ(BoardLines().power, 1u);
    EXPECT_EQ(host.nOpens, 2);
}

}  // namespace
