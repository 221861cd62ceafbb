// The serial-line rules of the platform contract (src/platform/PlatformContract.h)
// as one set of cases, run against both halves: the desktop substitute over a
// pseudo-terminal (tests/unit/test_platform_serial.cpp) and the Windows half
// under Wine against the sim host (tests/wine/platform/test_serial_port.cpp).
// Each includes this header once and defines MakeSerialFarEnd for its side.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/Platform.h"

namespace serialcontract {

// The far side of COM2, as one fixture has it.
class SerialFarEnd {
public:
    virtual ~SerialFarEnd() = default;
    // Makes the line ready for a port to open; false when it cannot.
    virtual bool Start() = 0;
    // COM2: as the library opens it.
    virtual HANDLE OpenPort() = 0;
    // The far side sends these bytes to the port.
    virtual void Send(const std::string& bytes) = 0;
    // True once the far side has received this command frame from the port.
    virtual bool Received(const std::string& frame, int timeoutMs) = 0;
};

// Defined by the side that includes this header.
std::unique_ptr<SerialFarEnd> MakeSerialFarEnd();

const DWORD kWaitEvents = EV_RXCHAR | EV_BREAK | EV_ERR;
const int kBlockedMs = 200;   // a wait still running after this is taken as blocked
const int kReleaseMs = 5000;  // a released call must return well within this
const std::string kQuery = "\x16M\rSHOTGN?.\r\n";  // a command frame the far side knows

// The result of one WaitCommEvent made on another thread.
struct WaitResult {
    BOOL result = FALSE;
    DWORD events = 0;
    DWORD error = 0;
};

inline std::future<WaitResult> WaitOnAnotherThread(HANDLE port)
{
    return std::async(std::launch::async, [port] {
        WaitResult r;
        r.events = 123;  // a wait that reports nothing must say so
        r.result = WaitCommEvent(port, &r.events, NULL);
        r.error = r.result ? 0 : GetLastError();
        return r;
    });
}

inline bool Ended(std::future<WaitResult>& wait, int ms)
{
    return wait.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

class SerialContract : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_end = MakeSerialFarEnd();
        ASSERT_TRUE(m_end->Start());
        OpenPort();
    }

    void TearDown() override
    {
        if (m_port != INVALID_HANDLE_VALUE)
            CloseHandle(m_port);
        m_port = INVALID_HANDLE_VALUE;
        m_end.reset();
    }

    void OpenPort()
    {
        m_port = m_end->OpenPort();
        ASSERT_NE(m_port, INVALID_HANDLE_VALUE) << GetLastError();
        ASSERT_TRUE(SetCommMask(m_port, kWaitEvents));
        ASSERT_TRUE(PurgeComm(m_port, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR));
    }

    DWORD Queued()
    {
        COMSTAT stat = {};
        DWORD errors = 0;
        EXPECT_TRUE(ClearCommError(m_port, &errors, &stat));
        return stat.cbInQue;
    }

    // Bytes queued on the port once at least cbExpected have crossed the line.
    DWORD WaitQueued(DWORD cbExpected)
    {
        DWORD start = GetTickCount();
        DWORD cbQueued = Queued();
        while (cbQueued < cbExpected && GetTickCount() - start < static_cast<DWORD>(kReleaseMs)) {
            Sleep(1);
            cbQueued = Queued();
        }
        return cbQueued;
    }

    // Changes the mask until the wait returns: one change made before the
    // other thread entered its wait releases nothing, the next one does.
    bool ReleaseBySettingTheMask(std::future<WaitResult>& wait)
    {
        for (int i = 0; i < kReleaseMs / 50; ++i) {
            if (!SetCommMask(m_port, kWaitEvents))
                return false;
            if (Ended(wait, 50))
                return true;
        }
        return false;
    }

    std::unique_ptr<SerialFarEnd> m_end;      // the far side of the line
    HANDLE m_port = INVALID_HANDLE_VALUE;     // COM2: as the library opens it
};

// What another thread does while the wait under test blocks.
enum class During { Nothing, Input, MaskChange, MaskClear, Close };

struct WaitCase {
    const char* what;
    DWORD mask;          // the mask set before the wait
    const char* queued;  // input queued before the wait
    During during;       // what another thread does meanwhile
    BOOL result;         // the wait's result,
    DWORD events;        // the events it reports
    DWORD error;         // and its reason when it fails
};

const WaitCase kWaitCases[] = {
    {"input queued before the wait ends it at once", kWaitEvents, "x", During::Nothing, TRUE, EV_RXCHAR, 0},
    {"input arriving ends it", kWaitEvents, "", During::Input, TRUE, EV_RXCHAR, 0},
    {"a mask change releases it with no events", kWaitEvents, "", During::MaskChange, TRUE, 0, 0},
    {"clearing the mask releases it with no events", kWaitEvents, "", During::MaskClear, TRUE, 0, 0},
    {"mask 0: nothing could end it, refused at once", 0, "queued", During::Nothing, FALSE, 0,
     ERROR_INVALID_PARAMETER},
    {"closing the handle ends it", kWaitEvents, "", During::Close, FALSE, 0, ERROR_INVALID_HANDLE},
};

class SerialWaitContract : public SerialContract, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(SerialWaitContract, WaitCommEvent)
{
    const WaitCase& c = GetParam();
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(SetCommMask(m_port, c.mask));
    const std::string queued = c.queued;
    if (!queued.empty()) {
        m_end->Send(queued);
        ASSERT_EQ(WaitQueued(static_cast<DWORD>(queued.size())), queued.size());
    }
    std::future<WaitResult> wait = WaitOnAnotherThread(m_port);
    bool bReleased = true;
    if (c.during != During::Nothing) {
        ASSERT_FALSE(Ended(wait, kBlockedMs)) << "nothing has happened yet";
        switch (c.during) {
        case During::Input:
            m_end->Send("y");
            break;
        case During::MaskChange:
            bReleased = ReleaseBySettingTheMask(wait);
            break;
        case During::MaskClear:
            ASSERT_TRUE(SetCommMask(m_port, 0));
            break;
        case During::Close:
            ASSERT_TRUE(CloseHandle(m_port));
            m_port = INVALID_HANDLE_VALUE;
            break;
        case During::Nothing:
            break;
        }
    }
    ASSERT_TRUE(bReleased && Ended(wait, kReleaseMs)) << "the wait hangs";
    WaitResult r = wait.get();
    if (c.during == During::MaskClear && !r.result) {
        // The clear came before the other thread entered its wait: refused at once.
        EXPECT_EQ(r.error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    } else {
        EXPECT_EQ(r.result, c.result);
        if (!c.result)
            EXPECT_EQ(r.error, c.error);
    }
    EXPECT_EQ(r.events, c.events);
    if (m_port == INVALID_HANDLE_VALUE)
        return;

    // The next wait works as before.
    ASSERT_TRUE(SetCommMask(m_port, kWaitEvents));
    ASSERT_TRUE(PurgeComm(m_port, PURGE_RXCLEAR));
    std::future<WaitResult> next = WaitOnAnotherThread(m_port);
    m_end->Send("z");
    ASSERT_TRUE(Ended(next, kReleaseMs));
    EXPECT_EQ(next.get().events, static_cast<DWORD>(EV_RXCHAR));
}

INSTANTIATE_TEST_SUITE_P(Cases, SerialWaitContract, ::testing::ValuesIn(kWaitCases),
                         [](const ::testing::TestParamInfo<WaitCase>& info) {
                             return "case" + std::to_string(info.index);
                         });

TEST_F(SerialContract, ASecondWaiterIsRefusedAtOnce)
{
    std::future<WaitResult> first = WaitOnAnotherThread(m_port);
    ASSERT_FALSE(Ended(first, kBlockedMs));
    std::future<WaitResult> second = WaitOnAnotherThread(m_port);
    // Whichever entered the wait holds it; the other is refused.
    std::future<WaitResult>* pRefused = nullptr;
    std::future<WaitResult>* pHolder = nullptr;
    for (int i = 0; i < kReleaseMs / 10 && pRefused == nullptr; ++i) {
        if (Ended(first, 0)) {
            pRefused = &first;
            pHolder = &second;
        } else if (Ended(second, 10)) {
            pRefused = &second;
            pHolder = &first;
        }
    }
    ASSERT_NE(pRefused, nullptr) << "both wait at once";
    WaitResult refused = pRefused->get();
    EXPECT_FALSE(refused.result);
    EXPECT_EQ(refused.error, static_cast<DWORD>(ERROR_BUSY));
    ASSERT_TRUE(ReleaseBySettingTheMask(*pHolder));
    WaitResult held = pHolder->get();
    EXPECT_TRUE(held.result);
    EXPECT_EQ(held.events, 0u);
}

TEST_F(SerialContract, ReadTakesOnlyWhatIsQueuedAndNeverBlocks)
{
    char buffer[64];
    DWORD cbRead = 99;
    DWORD start = GetTickCount();
    EXPECT_TRUE(ReadFile(m_port, buffer, sizeof buffer, &cbRead, NULL));
    EXPECT_EQ(cbRead, 0u);
    EXPECT_LT(GetTickCount() - start, 2500u) << "an empty line answers at once, not after a time-out";

    m_end->Send("0123456789");
    ASSERT_EQ(WaitQueued(10), 10u);
    const struct {
        DWORD cbToRead;
        const char* got;
        DWORD cbLeft;
    } reads[] = {{4, "0123", 6}, {sizeof buffer, "456789", 0}, {sizeof buffer, "", 0}, {0, "", 0}};
    for (const auto& read : reads) {
        cbRead = 99;
        EXPECT_TRUE(ReadFile(m_port, buffer, read.cbToRead, &cbRead, NULL)) << read.cbToRead;
        EXPECT_EQ(std::string(buffer, cbRead), read.got);
        EXPECT_EQ(Queued(), read.cbLeft);
    }
}

TEST_F(SerialContract, AWriteGoesOutWhileAnotherThreadWaits)
{
    std::future<WaitResult> wait = WaitOnAnotherThread(m_port);
    ASSERT_FALSE(Ended(wait, kBlockedMs));
    DWORD cbWritten = 0;
    ASSERT_TRUE(WriteFile(m_port, kQuery.data(), static_cast<DWORD>(kQuery.size()), &cbWritten, NULL));
    EXPECT_EQ(cbWritten, kQuery.size());
    EXPECT_TRUE(m_end->Received(kQuery, kReleaseMs)) << "the frame went out while the wait was pending";
    // A far side that answers may have ended the wait by now; otherwise the mask does.
    ASSERT_TRUE(Ended(wait, 0) || ReleaseBySettingTheMask(wait));
    EXPECT_TRUE(wait.get().result);
}

TEST_F(SerialContract, PurgeDropsQueuedInputAndClearCommErrorReportsIt)
{
    m_end->Send("stale bytes");
    ASSERT_EQ(WaitQueued(11), 11u);
    DWORD dwErrors = 9;
    COMSTAT stat = {};
    ASSERT_TRUE(ClearCommError(m_port, &dwErrors, &stat));
    EXPECT_EQ(dwErrors, 0u);
    EXPECT_EQ(stat.cbInQue, 11u);
    EXPECT_TRUE(ClearCommError(m_port, NULL, NULL));

    EXPECT_TRUE(PurgeComm(m_port, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR));
    EXPECT_EQ(Queued(), 0u);
    EXPECT_TRUE(PurgeComm(m_port, PURGE_TXCLEAR));
}

TEST_F(SerialContract, AfterTheCloseTheHandleIsGoneAndThePortOpensAgain)
{
    HANDLE closed = m_port;
    ASSERT_TRUE(CloseHandle(m_port));
    m_port = INVALID_HANDLE_VALUE;
    SetLastError(0);
    EXPECT_FALSE(SetCommMask(closed, kWaitEvents));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CloseHandle(closed));

    // Device names have no case.
    m_port = CreateFileW(TEXT("com2:"), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         NULL);
    ASSERT_NE(m_port, INVALID_HANDLE_VALUE) << GetLastError();
    ASSERT_TRUE(SetCommMask(m_port, kWaitEvents));
    DWORD cbWritten = 0;
    EXPECT_TRUE(WriteFile(m_port, kQuery.data(), static_cast<DWORD>(kQuery.size()), &cbWritten, NULL));
    EXPECT_TRUE(m_end->Received(kQuery, kReleaseMs));
}

// A reader that checks its stop flag and then waits may enter the wait just
// after the closing thread cleared the mask; a single clear must end it
// whatever the interleaving.
TEST_F(SerialContract, ASingleMaskClearAlwaysEndsAReaderThatChecksAStopFlag)
{
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(SetCommMask(m_port, kWaitEvents));
        std::atomic<bool> stopping(false);
        std::thread reader([&] {
            while (!stopping) {
                DWORD events = 0;
                WaitCommEvent(m_port, &events, NULL);
            }
        });
        if (round % 2)
            Sleep(round % 7);
        stopping = true;
        ASSERT_TRUE(SetCommMask(m_port, 0));
        auto joined = std::async(std::launch::async, [&] { reader.join(); });
        ASSERT_EQ(joined.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the reader hangs";
    }
}

}  // namespace serialcontract
