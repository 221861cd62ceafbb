// The serial stand-in of the Windows half: COM2 opened for overlapped I/O, so
// that a WaitCommEvent pending on one thread never holds up another thread's
// WriteFile, with the terminal's semantics for reads, masks and closes. The
// far side is the simulated engine on the sim host's pseudo-terminal.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "Desktop.h"
#include "SimHostClient.h"
#include "Text.h"
#include "platform/Platform.h"

using namespace ovwine;

namespace {

const DWORD kWaitEvents = EV_RXCHAR | EV_BREAK | EV_ERR;

// The result of one WaitCommEvent on another thread.
struct WaitResult {
    BOOL result = FALSE;
    DWORD events = 0;
    DWORD error = 0;
};

std::future<WaitResult> WaitOnAnotherThread(HANDLE port)
{
    return std::async(std::launch::async, [port] {
        WaitResult r;
        r.result = WaitCommEvent(port, &r.events, NULL);
        r.error = r.result ? 0 : GetLastError();
        return r;
    });
}

bool Ended(std::future<WaitResult>& wait, int ms)
{
    return wait.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

class SerialPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(host.Connect(&error)) << error;
        ASSERT_TRUE(host.Reset("initialised"));
        port = CreateFileW(TEXT("COM2:"), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           NULL);
        ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
        ASSERT_TRUE(SetCommMask(port, kWaitEvents));
        ASSERT_TRUE(PurgeComm(port, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR));
    }

    void TearDown() override
    {
        if (port != INVALID_HANDLE_VALUE && port != NULL)
            CloseHandle(port);
    }

    BOOL Write(const std::string& bytes)
    {
        DWORD written = 0;
        BOOL ok = WriteFile(port, bytes.data(), static_cast<DWORD>(bytes.size()), &written, NULL);
        return ok && written == bytes.size();
    }

    DWORD Queued()
    {
        COMSTAT stat = {};
        DWORD errors = 0;
        ClearCommError(port, &errors, &stat);
        return stat.cbInQue;
    }

    std::string ReadQueued()
    {
        char buffer[256];
        DWORD read = 0;
        EXPECT_TRUE(ReadFile(port, buffer, Queued(), &read, NULL));
        return std::string(buffer, read);
    }

    SimHostClient host;
    HANDLE port = INVALID_HANDLE_VALUE;
};

const std::string kQuery = "\x16M\rSHOTGN?.\r\n";

TEST_F(SerialPort, WriteGoesOutWhileAnotherThreadWaitsAndTheReplyEndsTheWait)
{
    auto wait = WaitOnAnotherThread(port);
    ASSERT_FALSE(Ended(wait, 200)) << "nothing has arrived yet";
    ASSERT_TRUE(Write(kQuery));
    ASSERT_TRUE(host.WaitFrames(1, 5000)) << "the frame reached the engine while the wait was pending";
    ASSERT_TRUE(Ended(wait, 5000));
    WaitResult r = wait.get();
    EXPECT_TRUE(r.result);
    EXPECT_TRUE(r.events & EV_RXCHAR);
    ASSERT_TRUE(WaitUntil([&] { return Queued() >= 8; }));
    EXPECT_EQ(Printable(ReadQueued()), "SHOTGN0<ACK>.");
}

TEST_F(SerialPort, ReadTakesOnlyWhatIsQueuedAndNeverBlocks)
{
    char buffer[64];
    DWORD read = 99;
    DWORD start = GetTickCount();
    EXPECT_TRUE(ReadFile(port, buffer, sizeof buffer, &read, NULL));
    EXPECT_EQ(read, 0u);
    EXPECT_LT(GetTickCount() - start, 2500u) << "an empty line answers at once, not after the time-outs";

    host.SendRaw("0123456789");
    ASSERT_TRUE(WaitUntil([&] { return Queued() == 10; }));
    EXPECT_TRUE(ReadFile(port, buffer, 4, &read, NULL));
    EXPECT_EQ(std::string(buffer, read), "0123");
    EXPECT_EQ(Queued(), 6u);
    EXPECT_TRUE(ReadFile(port, buffer, sizeof buffer, &read, NULL));
    EXPECT_EQ(std::string(buffer, read), "456789");
}

TEST_F(SerialPort, InputAlreadyQueuedEndsTheWaitAtOnce)
{
    host.SendRaw("x");
    ASSERT_TRUE(WaitUntil([&] { return Queued() == 1; }));
    DWORD events = 0;
    EXPECT_TRUE(WaitCommEvent(port, &events, NULL));
    EXPECT_TRUE(events & EV_RXCHAR);
}

TEST_F(SerialPort, SettingTheMaskReleasesAPendingWaitWithNoEvents)
{
    auto wait = WaitOnAnotherThread(port);
    ASSERT_FALSE(Ended(wait, 200));
    ASSERT_TRUE(SetCommMask(port, kWaitEvents));
    ASSERT_TRUE(Ended(wait, 5000));
    WaitResult r = wait.get();
    EXPECT_TRUE(r.result);
    EXPECT_EQ(r.events, 0u);

    // The next wait works as before.
    auto next = WaitOnAnotherThread(port);
    host.SendRaw("y");
    ASSERT_TRUE(Ended(next, 5000));
    EXPECT_TRUE(next.get().events & EV_RXCHAR);
}

TEST_F(SerialPort, WaitAfterTheMaskWasClearedFailsAtOnce)
{
    ASSERT_TRUE(SetCommMask(port, 0));
    auto wait = WaitOnAnotherThread(port);
    ASSERT_TRUE(Ended(wait, 2000)) << "a wait that nothing could ever end is refused";
    EXPECT_FALSE(wait.get().result);
}

// A reader that checks its stop flag and then waits may enter the wait just
// after the closing thread cleared the mask; a single clear must end it
// whatever the interleaving.
TEST_F(SerialPort, ASingleMaskClearAlwaysEndsAReaderThatChecksAStopFlag)
{
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(SetCommMask(port, kWaitEvents));
        std::atomic<bool> stopping(false);
        std::thread reader([&] {
            while (!stopping) {
                DWORD events = 0;
                WaitCommEvent(port, &events, NULL);
            }
        });
        if (round % 2)
            Sleep(round % 7);
        stopping = true;
        ASSERT_TRUE(SetCommMask(port, 0));
        auto joined = std::async(std::launch::async, [&] { reader.join(); });
        ASSERT_EQ(joined.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the reader hangs";
    }
}

TEST_F(SerialPort, CloseReleasesAWaiterAndThePortOpensAgain)
{
    auto wait = WaitOnAnotherThread(port);
    ASSERT_FALSE(Ended(wait, 200));
    ASSERT_TRUE(CloseHandle(port));
    port = INVALID_HANDLE_VALUE;
    ASSERT_TRUE(Ended(wait, 5000));
    EXPECT_FALSE(wait.get().result);

    port = CreateFileW(TEXT("com2:"), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       NULL);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetCommMask(port, kWaitEvents));
    EXPECT_TRUE(Write(kQuery));
    EXPECT_TRUE(host.WaitFrames(1, 5000));
}

TEST_F(SerialPort, LineCallsOfTheSystemWorkOnThePort)
{
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(port, &dcb));
    dcb.BaudRate = CBR_9600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    EXPECT_TRUE(SetCommState(port, &dcb));
    EXPECT_TRUE(SetupComm(port, 1024, 1024));
    EXPECT_TRUE(EscapeCommFunction(port, SETDTR));
    EXPECT_TRUE(EscapeCommFunction(port, CLRDTR));
}

TEST(SerialPortNames, MissingPortFailsAndOtherNamesGoToTheSystem)
{
    HANDLE port = CreateFileW(TEXT("COM9:"), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    EXPECT_EQ(port, INVALID_HANDLE_VALUE);
    HANDLE file = CreateFileW(TEXT("C:\\windows\\win.ini"), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char buffer[16];
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, NULL));
    EXPECT_GT(read, 0u);
    EXPECT_TRUE(CloseHandle(file));
}

}  // namespace
