// The serial port over a pseudo-terminal: the test holds the engine's end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "TempDir.h"
#include "link/ComPort.h"

namespace {

// Fixture that gives a CComPort a real tty to talk to: m_master is the engine's end of a
// pseudo-terminal, and its other end is reached through a link called COM2 in a temporary
// directory named by OVSCANNER_DEVICES. SetUp has to finish that wiring before a test opens a
// port. A test then calls Configure, opens the port, and moves bytes with EngineSends and
// EngineReceives. Bytes cross the pseudo-terminal asynchronously, so tests that read or purge
// input call WaitQueued first.
class ComPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = ovsupport::MakeTempDir("ovscanner-comport");
        ASSERT_FALSE(m_dir.empty());
        std::filesystem::create_directories(m_dir + "/devices");
        setenv("OVSCANNER_DEVICES", (m_dir + "/devices").c_str(), 1);

        // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
        // process.
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(m_master, 0);
        // The other end cannot be opened until access is granted and the lock is removed, so both
        // calls come before the link is made.
        ASSERT_EQ(grantpt(m_master), 0);
        ASSERT_EQ(unlockpt(m_master), 0);
        std::filesystem::create_symlink(ptsname(m_master), m_dir + "/devices/COM2");
        // The existing flags are read first so that O_NONBLOCK is added to them instead of
        // replacing them. A read on this end then returns at once when nothing is there.
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }

    void TearDown() override
    {
        // Google Test runs TearDown even when an assertion in SetUp failed, so the descriptor may
        // still be -1 here.
        if (m_master >= 0)
            close(m_master);
        ovsupport::RemoveTempDir(m_dir);
        unsetenv("OVSCANNER_DEVICES");
    }

    static void Configure(CComPort& port) { port.SetLineSettings(CBR_9600, 8, ONESTOPBIT, NOPARITY); }

    // The engine's side sends bytes.
    void EngineSends(const std::string& bytes)
    {
        // A short write fails the test, because later checks count on the full number of bytes.
        // The assertion returns from this helper only, and the calling test goes on.
        ASSERT_EQ(write(m_master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // What the engine's side has received within timeoutMs of quiet.
    std::string EngineReceives(int timeoutMs = 200)
    {
        std::string got;
        for (;;) {
            struct pollfd fd = {m_master, POLLIN, 0};
            // The timeout starts anew for each chunk, so the loop ends after timeoutMs of silence,
            // not after timeoutMs in total. A frame that arrives in several pieces is therefore
            // still collected whole.
            if (poll(&fd, 1, timeoutMs) <= 0)
                return got;
            char buf[512];
            ssize_t n = read(m_master, buf, sizeof(buf));
            // Covers end of file as well as an error, such as the one a pseudo-terminal reports
            // once its other end is closed. What was collected so far is still returned.
            if (n <= 0)
                return got;
            got.append(buf, static_cast<size_t>(n));
        }
    }

    // Waits until the port has cbWanted bytes of input queued.
    static bool WaitQueued(CComPort& port, DWORD cbWanted)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            COMSTAT stat = {};
            // The count must reach cbWanted, and more is accepted too. Polling the queue takes
            // nothing out of it, so the test's own Read still finds all the bytes.
            if (ClearCommError(port.GetHandle(), nullptr, &stat) && stat.cbInQue >= cbWanted)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // Takes one reading without waiting, so the number is settled only if WaitQueued has already
    // seen the expected input arrive.
    static DWORD Queued(CComPort& port)
    {
        COMSTAT stat = {};
        ClearCommError(port.GetHandle(), nullptr, &stat);
        return stat.cbInQue;
    }

    std::string m_dir;
    int m_master = -1;
};

TEST_F(ComPortTest, OpensConfiguredAndClosesBack)
{
    CComPort port;
    EXPECT_FALSE(port.IsOpened());
    // A port that was never opened has a null handle, and so has a closed one. A failed open
    // leaves INVALID_HANDLE_VALUE instead, as the test of the missing device shows.
    EXPECT_EQ(port.GetHandle(), nullptr);
    Configure(port);
    ASSERT_TRUE(port.Open());
    EXPECT_TRUE(port.IsOpened());
    EXPECT_NE(port.GetHandle(), INVALID_HANDLE_VALUE);

    // The settings are read back through the handle, which shows that Open applied them to the
    // device and did not just store them. RTS and DTR are not among the values Configure passes,
    // so Open itself must have disabled them.
    DCB dcb = {};
    ASSERT_TRUE(GetCommState(port.GetHandle(), &dcb));
    EXPECT_EQ(dcb.BaudRate, 9600u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));

    EXPECT_TRUE(port.Close());
    EXPECT_FALSE(port.IsOpened());
    EXPECT_EQ(port.GetHandle(), nullptr);
}

TEST_F(ComPortTest, MissingOrHeldDeviceFailsTheOpen)
{
    {
        // The inner scope ends the holder's life without a Close call, so the reopening below
        // depends on the destructor.
        CComPort holder;
        Configure(holder);
        ASSERT_TRUE(holder.Open());
        CComPort second;
        Configure(second);
        EXPECT_FALSE(second.Open());  // exclusive
        EXPECT_FALSE(second.IsOpened());
    }
    // The destructor of the holder closed the port: it can be opened again.
    CComPort again;
    Configure(again);
    EXPECT_TRUE(again.Open());
    again.Close();

    std::filesystem::remove(m_dir + "/devices/COM2");
    CComPort missing;
    Configure(missing);
    EXPECT_FALSE(missing.Open());
    EXPECT_FALSE(missing.IsOpened());
    // Code that tests the handle must reckon with two values for a port that is not open: null and
    // INVALID_HANDLE_VALUE.
    EXPECT_EQ(missing.GetHandle(), INVALID_HANDLE_VALUE);
}

TEST_F(ComPortTest, RefusedLineSettingsFailTheOpenAndReleaseTheDevice)
{
    CComPort port;
    port.SetLineSettings(CBR_9600, 3, ONESTOPBIT, NOPARITY);  // no tty has 3 data bits
    EXPECT_FALSE(port.Open());
    EXPECT_FALSE(port.IsOpened());
    // Nothing is left to reach the closed handle, and the device is free again.
    EXPECT_FALSE(port.Write(reinterpret_cast<const BYTE*>("x"), 1));
    Configure(port);
    // Opens are exclusive, so this succeeds only if the refused attempt gave the device up. It
    // also shows that the same object can be configured again and reused.
    EXPECT_TRUE(port.Open());
    port.Close();
}

TEST_F(ComPortTest, WriteSendsTheWholeFrame)
{
    CComPort port;
    Configure(port);
    ASSERT_TRUE(port.Open());
    // The hex escape ends at M, which is no hex digit, so the frame is 0x16, 'M', CR, seven
    // characters, '.', CR and LF: 13 bytes. Comparing all of them also catches a tty that
    // translates line endings on output.
    const std::string frame = "\x16M\rSHOTGN?.\r\n";
    EXPECT_TRUE(port.Write(reinterpret_cast<const BYTE*>(frame.data()), static_cast<int>(frame.size())));
    EXPECT_EQ(EngineReceives(), frame);
}

TEST_F(ComPortTest, WriteOfNothingSucceedsAndWriteAfterCloseFails)
{
    CComPort port;
    Configure(port);
    ASSERT_TRUE(port.Open());
    const BYTE byte = 'x';
    EXPECT_TRUE(port.Write(&byte, 0));
    port.Close();
    EXPECT_FALSE(port.Write(&byte, 1));
    // A length of 0 succeeds on a closed port too, so a TRUE from an empty write says nothing
    // about whether the port is open.
    EXPECT_TRUE(port.Write(&byte, 0));
}

TEST_F(ComPortTest, ReadWithNothingQueuedLeavesTheQueuesAlone)
{
    CComPort port;
    Configure(port);
    ASSERT_TRUE(port.Open());
    // A frame is on its way out when the reader looks for input.
    const std::string frame = "\x16M\rPWRMOD?.\r\n";
    ASSERT_TRUE(port.Write(reinterpret_cast<const BYTE*>(frame.data()), static_cast<int>(frame.size())));
    BYTE buf[100];
    // An empty read must return 0 without purging, or the outbound frame just written could be
    // lost before the engine takes it.
    EXPECT_EQ(port.Read(buf, sizeof(buf)), 0);
    EXPECT_EQ(EngineReceives(), frame);
}

TEST_F(ComPortTest, ReadTakesNoMoreThanItsCapacity)
{
    CComPort port;
    Configure(port);
    ASSERT_TRUE(port.Open());
    std::string input;
    // The letters repeat every 26 bytes, and offset 100 falls on 'W' (100 % 26 = 22). A second
    // read that started again at the front would begin with 'A' and fail the comparison.
    for (int i = 0; i < 300; ++i)
        input.push_back(static_cast<char>('A' + i % 26));
    EngineSends(input);
    // All 300 bytes must be queued before the first read, or the exact count of 200 left over
    // could not be relied on.
    ASSERT_TRUE(WaitQueued(port, 300));

    BYTE buf[300];
    ASSERT_EQ(port.Read(buf, 100), 100);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 100), input.substr(0, 100));
    EXPECT_EQ(Queued(port), 200u);

    // No room: nothing is read and nothing is thrown away.
    EXPECT_EQ(port.Read(buf, 0), 0);
    EXPECT_EQ(Queued(port), 200u);

    ASSERT_EQ(port.Read(buf, sizeof(buf)), 200);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 200), input.substr(100));
    EXPECT_EQ(port.Read(buf, sizeof(buf)), 0);
}

TEST_F(ComPortTest, PurgeInputDropsInputButNotOutput)
{
    CComPort port;
    Configure(port);
    ASSERT_TRUE(port.Open());
    EngineSends("noise while asleep");
    // The text sent is 18 bytes long. Purging before all of it has arrived would let the rest turn
    // up afterwards.
    ASSERT_TRUE(WaitQueued(port, 18));
    const std::string frame = "\x16M\rREVINF.\r\n";
    // The frame is written before the purge so that there is output to lose if PurgeInput also
    // cleared that direction.
    ASSERT_TRUE(port.Write(reinterpret_cast<const BYTE*>(frame.data()), static_cast<int>(frame.size())));
    port.PurgeInput();
    EXPECT_EQ(Queued(port), 0u);
    EXPECT_EQ(EngineReceives(), frame);

    EngineSends("kept");
    ASSERT_TRUE(WaitQueued(port, 4));
    port.PurgeAll();
    EXPECT_EQ(Queued(port), 0u);
}

// Blocks in WaitCommEvent on another thread and reports how it ended.
struct PendingWait {
    // The thread stores the result first and sets the atomic bDone last. A test that has seen
    // bDone can therefore read bResult and dwEvents without a lock, but not before.
    explicit PendingWait(HANDLE hPort)
        : thread([this, hPort] {
              bResult = WaitCommEvent(hPort, &dwEvents, nullptr);
              bDone = true;
          })
    {
    }
    // The join blocks until WaitCommEvent returns, so something must end the wait before this
    // object goes out of scope. The port has to be declared first so that it outlives the thread.
    ~PendingWait() { thread.join(); }

    // Starts at a value other than 0, so that a later 0 proves that the call wrote it.
    DWORD dwEvents = 0xFFFF;
    BOOL bResult = FALSE;
    std::atomic<bool> bDone{false};
    // Must stay the last member. Members are initialised in declaration order, so the thread
    // starts only after the fields it writes to have their initial values.
    std::thread thread;
};

bool WaitUntil(const std::atomic<bool>& flag, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!flag && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Reads the flag once more, so a wait that ends just at the deadline still counts as finished.
    return flag;
}

TEST_F(ComPortTest, ShutdownLineReleasesAPendingWaitAndMakesEveryCall)
{
    CComPort port;
    Configure(port);
    ASSERT_TRUE(port.Open());
    {
        PendingWait wait(port.GetHandle());
        // Gives the thread time to enter the wait, so that the check below shows it blocking while
        // no input is there.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(wait.bDone);
        EngineSends("left over");
        // A pseudo-terminal has no DTR, so the result is FALSE; the other
        // steps still run.
        EXPECT_FALSE(port.ShutdownLine());
        ASSERT_TRUE(WaitUntil(wait.bDone, 2000));
        EXPECT_TRUE(wait.bResult);
    }
    // Cleared mask: a later wait returns at once instead of blocking.
    DWORD dwEvents = 0;
    EXPECT_FALSE(WaitCommEvent(port.GetHandle(), &dwEvents, nullptr));
    port.Close();
}

TEST_F(ComPortTest, ReleaseWaitEndsAWaitEnteredLate)
{
    CComPort port;
    Configure(port);
    ASSERT_TRUE(port.Open());
    PendingWait wait(port.GetHandle());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(wait.bDone);
    port.ReleaseWait();
    ASSERT_TRUE(WaitUntil(wait.bDone, 2000));
    // No event bits are set, which tells a released wait from one ended by input. The field
    // started at 0xFFFF.
    EXPECT_EQ(wait.dwEvents, 0u);
}

TEST_F(ComPortTest, InputWakesAWaitWithRxChar)
{
    CComPort port;
    Configure(port);
    ASSERT_TRUE(port.Open());
    PendingWait wait(port.GetHandle());
    // There is no pause first, so the byte may arrive before or after the thread has entered the
    // wait. It must be reported in either order.
    EngineSends("x");
    ASSERT_TRUE(WaitUntil(wait.bDone, 2000));
    EXPECT_TRUE(wait.bResult);
    // Tests the one bit, so other events reported along with it do not fail the test.
    EXPECT_NE(wait.dwEvents & EV_RXCHAR, 0u);
}

}  // namespace
