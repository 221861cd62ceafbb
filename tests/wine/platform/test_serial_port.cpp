// The serial stand-in of the Windows half: COM2 opened for overlapped I/O, so
// that a WaitCommEvent pending on one thread never holds up another thread's
// WriteFile, with the terminal's semantics for reads, masks and closes. The
// far side is the simulated engine on the sim host's pseudo-terminal. The
// serial-line rules both halves share run here too
// (tests/contract/SerialContractCases.h); the cases below are this half's own.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "../../contract/SerialContractCases.h"
#include "Desktop.h"
#include "SimHostClient.h"
#include "Text.h"
#include "platform/Platform.h"

using namespace ovwine;

namespace {

HANDLE OpenCom2()
{
    return CreateFileW(TEXT("COM2:"), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       NULL);
}

// The simulated engine behind the sim host, as the far side of COM2.
class SimFarEnd : public serialcontract::SerialFarEnd {
public:
    bool Start() override
    {
        std::string error;
        if (!m_host.Connect(&error)) {
            ADD_FAILURE() << error;
            return false;
        }
        return m_host.Reset("initialised");
    }

    HANDLE OpenPort() override { return OpenCom2(); }
    void Send(const std::string& bytes) override { m_host.SendRaw(bytes); }
    // The engine logs the frames it parsed; the frame is the one written.
    bool Received(const std::string&, int timeoutMs) override { return m_host.WaitFrames(1, timeoutMs); }

private:
    SimHostClient m_host;  // the sim host's control channel
};

}  // namespace

namespace serialcontract {
std::unique_ptr<SerialFarEnd> MakeSerialFarEnd()
{
    return std::make_unique<SimFarEnd>();
}
}  // namespace serialcontract

namespace {

using serialcontract::Ended;
using serialcontract::kWaitEvents;
using serialcontract::WaitOnAnotherThread;
using serialcontract::WaitResult;

class SerialPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(host.Connect(&error)) << error;
        ASSERT_TRUE(host.Reset("initialised"));
        port = OpenCom2();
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

using serialcontract::kQuery;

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
