// COM ports of the desktop platform over a real pseudo-terminal: the test
// holds the master side, COM2 in a temporary devices directory links to the
// slave. The serial-line rules both halves share run here too
// (tests/contract/SerialContractCases.h); the cases below are this half's own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "../contract/SerialContractCases.h"
#include "TempDir.h"
#include "platform/Platform.h"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

const auto kReleaseBound = 5s;  // a released wait must return well within this

HANDLE OpenCom2()
{
    return CreateFileW(TEXT("COM2:"), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       NULL);
}

// The engine's side of a pseudo-terminal, whose slave is COM2 of a fresh
// devices directory.
class PtyFarEnd : public serialcontract::SerialFarEnd {
public:
    ~PtyFarEnd() override
    {
        CloseMaster();
        ovsupport::RemoveTempDir(m_dir);
        unsetenv("OVSCANNER_DEVICES");
    }

    bool Start() override
    {
        m_dir = ovsupport::MakeTempDir("ovplatform-serial");
        if (m_dir.empty())
            return false;
        setenv("OVSCANNER_DEVICES", m_dir.c_str(), 1);
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            return false;
        std::filesystem::create_symlink(ptsname(m_master), m_dir + "/COM2");
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        return true;
    }

    HANDLE OpenPort() override { return OpenCom2(); }

    void Send(const std::string& bytes) override
    {
        ASSERT_EQ(write(m_master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    bool Received(const std::string& frame, int timeoutMs) override
    {
        auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_received.find(frame) == std::string::npos && SteadyClock::now() < deadline)
            m_received += Receives(50);
        return m_received.find(frame) != std::string::npos;
    }

    // What the master side received until it stayed quiet for quietMs.
    std::string Receives(int quietMs = 200)
    {
        std::string got;
        for (;;) {
            struct pollfd fd = {m_master, POLLIN, 0};
            if (poll(&fd, 1, quietMs) <= 0)
                return got;
            char buffer[4096];
            ssize_t n = read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                return got;
            got.append(buffer, static_cast<size_t>(n));
        }
    }

    // The engine side hangs up.
    void CloseMaster()
    {
        if (m_master >= 0)
            close(m_master);
        m_master = -1;
    }

    const std::string& Dir() const { return m_dir; }

private:
    std::string m_dir;         // the devices directory
    int m_master = -1;         // the engine's side of the pty
    std::string m_received;    // what Received has read so far
};

}  // namespace

namespace serialcontract {
std::unique_ptr<SerialFarEnd> MakeSerialFarEnd()
{
    return std::make_unique<PtyFarEnd>();
}
}  // namespace serialcontract

namespace {

class SerialLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_end.Start());
        m_dir = m_end.Dir();
    }

    void TearDown() override
    {
        if (m_hPort != INVALID_HANDLE_VALUE)
            CloseHandle(m_hPort);
    }

    void OpenPort()
    {
        m_hPort = OpenCom2();
        ASSERT_NE(m_hPort, INVALID_HANDLE_VALUE) << GetLastError();
    }

    void CloseMaster() { m_end.CloseMaster(); }
    void EngineSends(const std::string& bytes) { m_end.Send(bytes); }
    std::string EngineReceives() { return m_end.Receives(); }

    // Bytes queued on the port, once they have crossed the pty.
    DWORD WaitQueued(DWORD cbExpected)
    {
        COMSTAT stat = {};
        auto deadline = SteadyClock::now() + kReleaseBound;
        while (SteadyClock::now() < deadline) {
            EXPECT_TRUE(ClearCommError(m_hPort, NULL, &stat));
            if (stat.cbInQue >= cbExpected)
                break;
            std::this_thread::sleep_for(1ms);
        }
        return stat.cbInQue;
    }

    PtyFarEnd m_end;                         // the engine's side of the pty
    std::string m_dir;                       // the devices directory
    HANDLE m_hPort = INVALID_HANDLE_VALUE;   // COM2: as the library opens it
};

TEST_F(SerialLineTest, BytesTravelBothWays)
{
    OpenPort();
    DWORD cbWritten = 99;
    ASSERT_TRUE(WriteFile(m_hPort, "\x16M\rREVINF.\r\n", 12, &cbWritten, NULL));
    EXPECT_EQ(cbWritten, 12u);
    EXPECT_EQ(EngineReceives(), std::string("\x16M\rREVINF.\r\n"));

    // Raw mode: CR, LF, ^C and 8-bit bytes arrive unchanged.
    const std::string frame("\x03\r\n\x11\x13\xFF" "data\x06", 11);
    EngineSends(frame);
    ASSERT_EQ(WaitQueued(11), 11u);
    char buffer[64] = {};
    DWORD cbRead = 0;
    ASSERT_TRUE(ReadFile(m_hPort, buffer, 4, &cbRead, NULL));
    EXPECT_EQ(std::string(buffer, cbRead), frame.substr(0, 4));
    ASSERT_TRUE(ReadFile(m_hPort, buffer, sizeof buffer, &cbRead, NULL));
    EXPECT_EQ(std::string(buffer, cbRead), frame.substr(4));

    // Nothing queued: at once, TRUE with 0 bytes.
    cbRead = 99;
    EXPECT_TRUE(ReadFile(m_hPort, buffer, sizeof buffer, &cbRead, NULL));
    EXPECT_EQ(cbRead, 0u);
}

// The reader's steps (WaitCommEvent, ClearCommError, ReadFile) let the line
// answer the count from what it has just seen; whatever happens on the line
// between the steps, the counts stay true: at once where nothing can have
// come since, and for a caller that keeps asking where input came meanwhile.
TEST_F(SerialLineTest, TheCountAfterTheReadersWaitStaysTrueWhateverHappensBetween)
{
    OpenPort();
    ASSERT_TRUE(SetCommMask(m_hPort, EV_RXCHAR | EV_ERR));
    char buffer[16];
    auto ask = [this] {
        COMSTAT stat = {};
        EXPECT_TRUE(ClearCommError(m_hPort, NULL, &stat));
        return stat.cbInQue;
    };
    auto read = [this, &buffer](DWORD cbWanted) {
        DWORD cbRead = 0;
        EXPECT_TRUE(ReadFile(m_hPort, buffer, cbWanted, &cbRead, NULL));
        return cbRead;
    };
    struct Case {
        const char* what;
        std::function<void()> between;  // after the wait, "abcde" queued
        DWORD cbExpected;               // queued afterwards
        bool bAtOnce;                   // the next question must tell it; else one that keeps asking
    };
    const Case cases[] = {
        {"nothing", [] {}, 5, true},
        {"asked, then input purged", [&] { EXPECT_EQ(ask(), 5u); ASSERT_TRUE(PurgeComm(m_hPort, PURGE_RXCLEAR)); }, 0, true},
        {"input purged unasked", [&] { ASSERT_TRUE(PurgeComm(m_hPort, PURGE_RXCLEAR)); }, 0, true},
        {"asked, part read", [&] { EXPECT_EQ(ask(), 5u); EXPECT_EQ(read(2), 2u); }, 3, true},
        {"part read unasked", [&] { EXPECT_EQ(read(2), 2u); }, 3, true},
        {"asked, all read, more sent", [&] { EXPECT_EQ(ask(), 5u); EXPECT_EQ(read(5), 5u); EngineSends("xyz"); }, 3, false},
        {"all read into more room, more sent", [&] { EXPECT_EQ(read(sizeof buffer), 5u); EngineSends("xy"); }, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineSends("abcde");
        DWORD dwEvents = 0;
        ASSERT_TRUE(WaitCommEvent(m_hPort, &dwEvents, NULL));
        ASSERT_EQ(dwEvents, static_cast<DWORD>(EV_RXCHAR));
        c.between();
        if (c.bAtOnce)
            EXPECT_EQ(ask(), c.cbExpected);
        else
            EXPECT_EQ(WaitQueued(c.cbExpected), c.cbExpected);
        ASSERT_TRUE(PurgeComm(m_hPort, PURGE_RXCLEAR));
    }
}

TEST_F(SerialLineTest, HungUpLineFailsWaitReadAndWriteInsteadOfSpinning)
{
    OpenPort();
    ASSERT_TRUE(SetCommMask(m_hPort, EV_RXCHAR | EV_ERR));
    auto waiter = std::async(std::launch::async, [this] {
        DWORD dwEvents = 0;
        return WaitCommEvent(m_hPort, &dwEvents, NULL);
    });
    std::this_thread::sleep_for(50ms);
    CloseMaster();
    ASSERT_EQ(waiter.wait_for(kReleaseBound), std::future_status::ready);
    EXPECT_FALSE(waiter.get());

    // A wait started after the hang-up fails at once, as do reads and writes.
    auto start = SteadyClock::now();
    DWORD dwEvents = 0;
    EXPECT_FALSE(WaitCommEvent(m_hPort, &dwEvents, NULL));
    EXPECT_LT(SteadyClock::now() - start, kReleaseBound);
    char buffer[8];
    DWORD cbDone = 5;
    EXPECT_FALSE(ReadFile(m_hPort, buffer, sizeof buffer, &cbDone, NULL));
    EXPECT_EQ(cbDone, 0u);
    cbDone = 5;
    EXPECT_FALSE(WriteFile(m_hPort, "abc", 3, &cbDone, NULL));
    EXPECT_EQ(cbDone, 0u);
}

TEST_F(SerialLineTest, OpenIsExclusiveWithinAndAcrossProcesses)
{
    OpenPort();
    SetLastError(0);
    EXPECT_EQ(OpenCom2(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));

    // A child process is kept out too; it reports the reason as its exit
    // status. One that opens the port closes it, as a program does: the
    // exclusive flag of a pseudo-terminal outlives a process that dies with
    // it open, and then only root could open it again.
    auto childOpen = [] {
        pid_t pid = fork();
        if (pid == 0) {
            HANDLE h = OpenCom2();
            if (h == INVALID_HANDLE_VALUE)
                _exit(static_cast<int>(GetLastError() & 0x7F));
            _exit(CloseHandle(h) ? 100 : 101);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(childOpen(), ERROR_SHARING_VIOLATION);

    // Once closed, the port opens again, from here and from a child: the
    // tty is not left exclusive, which would keep out any opener but root
    // (and root opens it anyway, so the flag itself is read).
    ASSERT_TRUE(CloseHandle(m_hPort));
    m_hPort = INVALID_HANDLE_VALUE;
    EXPECT_EQ(childOpen(), 100);
    const int fd = open((m_dir + "/COM2").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0) << strerror(errno);
    int exclusive = -1;
    if (ioctl(fd, TIOCGEXCL, &exclusive) == 0) {
        EXPECT_EQ(exclusive, 0);
    } else {
        // qemu-user passes no such request on: the rest of the test ran.
        std::printf("NOT RUN: the exclusive flag after close (TIOCGEXCL: %s)\n", strerror(errno));
    }
    close(fd);
    OpenPort();
}

TEST_F(SerialLineTest, OnlyDeviceNamesWithAnEntryThatIsATtyOpen)
{
    struct NameCase {
        const WCHAR* pszName;
        const char* why;
    };
    const NameCase cases[] = {
        {TEXT("COM3:"), "no entry"},    {TEXT("COM2"), "no colon"},     {TEXT("COM12:"), "two digits"},
        {TEXT("2:"), "no letters"},     {TEXT("COM:"), "no digit"},     {TEXT("COM2:x"), "text after the colon"},
        {TEXT("../COM2:"), "a path"},   {TEXT(""), "empty"},
    };
    for (const NameCase& c : cases) {
        SetLastError(0);
        EXPECT_EQ(CreateFileW(c.pszName, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL),
                  INVALID_HANDLE_VALUE)
            << c.why;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << c.why;
    }
    EXPECT_EQ(CreateFileW(NULL, GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL), INVALID_HANDLE_VALUE);

    // A regular file, a dangling link and a character device that is no tty are no ports.
    std::ofstream(m_dir + "/COM4") << "not a tty";
    std::filesystem::create_symlink(m_dir + "/nothing", m_dir + "/COM5");
    std::filesystem::create_symlink("/dev/null", m_dir + "/COM6");
    for (const WCHAR* pszName : {TEXT("COM4:"), TEXT("COM5:"), TEXT("COM6:")}) {
        SetLastError(0);
        EXPECT_EQ(CreateFileW(pszName, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    }

    // The directory is read at each open.
    unsetenv("OVSCANNER_DEVICES");
    EXPECT_EQ(OpenCom2(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    setenv("OVSCANNER_DEVICES", m_dir.c_str(), 1);
    OpenPort();
}

TEST_F(SerialLineTest, CommStateRoundTripsAndRefusesWhatTheLineCannotDo)
{
    OpenPort();
    DCB dcb = {};
    ASSERT_TRUE(GetCommState(m_hPort, &dcb));
    EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
    EXPECT_EQ(dcb.fBinary, 1u);

    struct StateCase {
        DWORD dwBaud;
        BYTE byteSize;
        BYTE parity;
        BYTE stopBits;
        bool bAccepted;
    };
    // A pseudo-terminal takes any standard speed and stop bits, but keeps 8
    // data bits and no parity whatever it is asked: the refusal is reported.
    const StateCase cases[] = {
        {CBR_9600, 8, NOPARITY, ONESTOPBIT, true},   {115200, 8, NOPARITY, TWOSTOPBITS, true},
        {1200, 8, NOPARITY, ONESTOPBIT, true},       {4000000, 8, NOPARITY, ONESTOPBIT, true},
        {14400, 8, NOPARITY, ONESTOPBIT, false},     {9601, 8, NOPARITY, ONESTOPBIT, false},
        {CBR_9600, 9, NOPARITY, ONESTOPBIT, false},  {CBR_9600, 4, NOPARITY, ONESTOPBIT, false},
        {CBR_9600, 8, 5, ONESTOPBIT, false},         {CBR_9600, 8, NOPARITY, ONE5STOPBITS, false},
        {CBR_9600, 8, NOPARITY, 3, false},           {CBR_9600, 7, EVENPARITY, ONESTOPBIT, false},
        {CBR_9600, 8, ODDPARITY, ONESTOPBIT, false},
    };
    // qemu-user (the ARM build's tests, OVTEST_EMULATOR) refuses line speeds
    // above 460800 whatever the terminal takes, so those cases are left out there.
    const bool bUnderEmulator = OVTEST_EMULATOR[0] != '\0';
    for (const StateCase& c : cases) {
        if (bUnderEmulator && c.dwBaud > 460800)
            continue;
        DCB wanted = dcb;
        wanted.BaudRate = c.dwBaud;
        wanted.ByteSize = c.byteSize;
        wanted.Parity = c.parity;
        wanted.StopBits = c.stopBits;
        wanted.fRtsControl = RTS_CONTROL_DISABLE;
        wanted.fDtrControl = DTR_CONTROL_DISABLE;
        EXPECT_EQ(SetCommState(m_hPort, &wanted) != FALSE, c.bAccepted) << c.dwBaud << " " << int(c.byteSize);
        if (!c.bAccepted)
            continue;
        DCB got = {};
        ASSERT_TRUE(GetCommState(m_hPort, &got));
        EXPECT_EQ(got.BaudRate, c.dwBaud);
        EXPECT_EQ(got.ByteSize, c.byteSize);
        EXPECT_EQ(got.Parity, c.parity);
        EXPECT_EQ(got.StopBits, c.stopBits);
        EXPECT_EQ(got.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
        EXPECT_EQ(got.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    }

    // Flow control maps onto the tty's own.
    DCB flow = dcb;
    flow.BaudRate = CBR_9600;
    flow.ByteSize = 8;
    flow.Parity = NOPARITY;
    flow.StopBits = ONESTOPBIT;
    flow.fOutxCtsFlow = 1;
    flow.fOutX = 1;
    flow.fInX = 1;
    ASSERT_TRUE(SetCommState(m_hPort, &flow));
    DCB got = {};
    ASSERT_TRUE(GetCommState(m_hPort, &got));
    EXPECT_EQ(got.fOutxCtsFlow, 1u);
    EXPECT_EQ(got.fRtsControl, static_cast<DWORD>(RTS_CONTROL_HANDSHAKE));
    EXPECT_EQ(got.fOutX, 1u);
    EXPECT_EQ(got.fInX, 1u);

    EXPECT_FALSE(SetCommState(m_hPort, NULL));
    EXPECT_TRUE(SetupComm(m_hPort, 1024, 1024));
}

TEST_F(SerialLineTest, ModemLinesFailOnAPty)
{
    OpenPort();
    // A pseudo-terminal has no DTR or RTS line.
    for (DWORD dwFunction : {SETDTR, CLRDTR, SETRTS, CLRRTS})
        EXPECT_FALSE(EscapeCommFunction(m_hPort, dwFunction)) << dwFunction;
}

TEST_F(SerialLineTest, WriteGivesUpWhenTheLineStallsOrTheHandleCloses)
{
    OpenPort();
    // Nobody reads the master: the pty's queue fills and stays full.
    const std::string big(1 << 20, 'w');
    DWORD cbWritten = 0;
    auto start = SteadyClock::now();
    SetLastError(0);
    EXPECT_FALSE(WriteFile(m_hPort, big.data(), static_cast<DWORD>(big.size()), &cbWritten, NULL));
    auto elapsed = SteadyClock::now() - start;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_GT(cbWritten, 0u);
    EXPECT_LT(cbWritten, big.size());
    EXPECT_GE(elapsed, 1900ms);
    EXPECT_LT(elapsed, 15s);

    // A write blocked on a full queue returns when the handle is closed.
    HANDLE hPort = m_hPort;
    auto writer = std::async(std::launch::async, [hPort, &big] {
        DWORD cb = 0;
        return WriteFile(hPort, big.data(), 4096, &cb, NULL);
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(CloseHandle(m_hPort));
    m_hPort = INVALID_HANDLE_VALUE;
    ASSERT_EQ(writer.wait_for(kReleaseBound), std::future_status::ready);
    EXPECT_FALSE(writer.get());
}

TEST_F(SerialLineTest, CallsOnHandlesThatAreNoPortFail)
{
    int notAHandle = 0;
    HANDLE hEvent = CreateEventW(NULL, FALSE, FALSE, NULL);
    for (HANDLE h : {static_cast<HANDLE>(NULL), INVALID_HANDLE_VALUE, static_cast<HANDLE>(&notAHandle), hEvent}) {
        DWORD cb = 7;
        char buffer[4];
        DCB dcb = {};
        SetLastError(0);
        EXPECT_FALSE(ReadFile(h, buffer, sizeof buffer, &cb, NULL));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_EQ(cb, 0u);
        EXPECT_FALSE(WriteFile(h, buffer, sizeof buffer, &cb, NULL));
        EXPECT_FALSE(GetCommState(h, &dcb));
        EXPECT_FALSE(SetCommState(h, &dcb));
        EXPECT_FALSE(SetCommMask(h, EV_RXCHAR));
        EXPECT_FALSE(WaitCommEvent(h, &cb, NULL));
        EXPECT_FALSE(ClearCommError(h, &cb, NULL));
        EXPECT_FALSE(PurgeComm(h, PURGE_RXCLEAR));
        EXPECT_FALSE(EscapeCommFunction(h, SETDTR));
        EXPECT_FALSE(SetupComm(h, 1, 1));
    }
    CloseHandle(hEvent);
}

}  // namespace
