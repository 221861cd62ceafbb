// Message queues and power notifications of the desktop platform, with the
// test playing the power manager through ovplatform.h.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "ovplatform.h"
#include "platform/Platform.h"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

const auto kReleaseBound = 5s;  // a released read must return well within this

struct ReadResult {
    BOOL bOk;                  // ReadMsgQueue's result
    DWORD dwError;             // GetLastError after it
    std::vector<BYTE> record;  // what was read
};

// Makes one ReadMsgQueue call and packs its outcome. On failure the record stays empty. The
// default buffer of 1280 bytes exceeds the 80-byte messages of the largest queue here, so a short
// read happens when a test asks for it.
ReadResult Read(HANDLE hQueue, DWORD dwTimeout, DWORD cbBuffer = 1280)
{
    std::vector<BYTE> buffer(cbBuffer);
    // Start values that no record here has as its length: a successful read that left cbRead unset
    // would give a record of 99 bytes and fail the size checks.
    DWORD cbRead = 99;
    DWORD dwFlags = 99;
    SetLastError(0);
    BOOL bOk = ReadMsgQueue(hQueue, buffer.data(), cbBuffer, &cbRead, dwTimeout, &dwFlags);
    // GetLastError is taken right after the call, before the vector below can allocate and disturb
    // it. SetLastError(0) above rules out a stale code.
    ReadResult result{bOk, GetLastError(), {}};
    if (bOk)
        result.record.assign(buffer.begin(), buffer.begin() + cbRead);
    return result;
}

class PowerTest : public ::testing::Test {
protected:
    // Availability is a switch outside the fixture, so it is set before each test as well as after
    // it. A failed assertion here skips the test body.
    void SetUp() override
    {
        OVPlatformSetPowerNotificationsAvailable(1);
        m_hQueue = CreateQueue(16, 80);
        ASSERT_NE(m_hQueue, nullptr);
    }

    // Stops the registration before its queue goes away. A test that stops or closes a handle
    // itself must set the member to nullptr, or this would do it a second time.
    void TearDown() override
    {
        if (m_hRegistration != nullptr)
            StopPowerNotifications(m_hRegistration);
        if (m_hQueue != nullptr)
            CloseMsgQueue(m_hQueue);
        OVPlatformSetPowerNotificationsAvailable(1);
    }

    static HANDLE CreateQueue(DWORD dwMaxMessages, DWORD cbMaxMessage)
    {
        // In order: structure size, flags, number of messages, bytes per message, and TRUE for the
        // reading end.
        MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), 0, dwMaxMessages, cbMaxMessage, TRUE};
        return CreateMsgQueue(NULL, &options);
    }

    void Register()
    {
        m_hRegistration = RequestPowerNotifications(m_hQueue, POWER_NOTIFY_ALL);
        // A fatal assertion leaves just this helper; the calling test carries on with a null
        // registration.
        ASSERT_NE(m_hRegistration, nullptr);
    }

    HANDLE m_hQueue = nullptr;         // the watcher's queue
    HANDLE m_hRegistration = nullptr;  // its registration
};

TEST_F(PowerTest, BroadcastRecordsReachEveryRegisteredQueue)
{
    EXPECT_EQ(OVPlatformPowerBroadcast(PBT_TRANSITION, POWER_STATE_SUSPEND), 0);  // nobody registered
    Register();
    EXPECT_EQ(OVPlatformPowerRegistrations(), 1);
    const uint32_t flags = POWER_STATE_PASSWORD | POWER_STATE_BACKLIGHTON | POWER_STATE_ON;
    // The result is the number of queues that took the record: 0 before Register, 1 after it.
    EXPECT_EQ(OVPlatformPowerBroadcast(PBT_TRANSITION, flags), 1);

    ReadResult result = Read(m_hQueue, 1000);
    ASSERT_TRUE(result.bOk) << result.dwError;
    // Twenty bytes: Message, Flags and Length fill bytes 0 to 11, and bytes 12 to 19 must be zero.
    ASSERT_EQ(result.record.size(), 20u);
    POWER_BROADCAST broadcast;
    memcpy(&broadcast, result.record.data(), sizeof broadcast);
    EXPECT_EQ(broadcast.Message, PBT_TRANSITION);
    EXPECT_EQ(broadcast.Flags, flags);
    EXPECT_EQ(broadcast.Length, 0u);
    for (size_t i = 12; i < 20; ++i)
        EXPECT_EQ(result.record[i], 0) << i;

    // A second queue gets its own copy; raw records pass byte for byte.
    HANDLE hSecond = CreateQueue(4, 16);
    HANDLE hSecondRegistration = RequestPowerNotifications(hSecond, POWER_NOTIFY_ALL);
    ASSERT_NE(hSecondRegistration, nullptr);
    EXPECT_EQ(OVPlatformPowerRegistrations(), 2);
    // Fifteen bytes fit the second queue's limit of 16, so both queues take the record. The odd
    // length shows that nothing is padded or rounded.
    const BYTE raw[15] = {1, 0, 0, 0, 0, 0, 0x20, 0, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(OVPlatformPowerBroadcastRaw(raw, sizeof raw), 2);
    // Larger than the second queue's largest message: only the first gets it.
    const std::vector<BYTE> big(20, 0xAB);
    EXPECT_EQ(OVPlatformPowerBroadcastRaw(big.data(), 20), 1);
    EXPECT_EQ(OVPlatformPowerBroadcastRaw(NULL, 4), 0);

    EXPECT_EQ(Read(m_hQueue, 1000).record, std::vector<BYTE>(raw, raw + sizeof raw));
    EXPECT_EQ(Read(m_hQueue, 1000).record, big);
    EXPECT_EQ(Read(hSecond, 1000).record, std::vector<BYTE>(raw, raw + sizeof raw));
    // A zero timeout polls. The queue is empty after one record, so the 20-byte one was not stored
    // there cut short either.
    EXPECT_EQ(Read(hSecond, 0).dwError, static_cast<DWORD>(ERROR_TIMEOUT));

    EXPECT_EQ(StopPowerNotifications(hSecondRegistration), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(CloseMsgQueue(hSecond));
    EXPECT_EQ(OVPlatformPowerRegistrations(), 1);
}

TEST_F(PowerTest, ReadsWaitForRecordsAndTimeOut)
{
    Register();
    auto start = SteadyClock::now();
    ReadResult result = Read(m_hQueue, 60);
    auto elapsed = SteadyClock::now() - start;
    EXPECT_FALSE(result.bOk);
    EXPECT_EQ(result.dwError, static_cast<DWORD>(ERROR_TIMEOUT));
    // The lower bound proves that the read waited its full 60 ms; the upper one leaves two seconds
    // for a busy machine.
    EXPECT_GE(elapsed, 60ms);
    EXPECT_LT(elapsed, 2060ms);

    // An endless read returns when a record arrives.
    auto reader = std::async(std::launch::async, [this] { return Read(m_hQueue, INFINITE); });
    EXPECT_EQ(reader.wait_for(30ms), std::future_status::timeout);
    EXPECT_EQ(OVPlatformPowerBroadcast(PBT_TRANSITION, POWER_STATE_SUSPEND), 1);
    // Asserted before get(), which would otherwise wait without limit for a reader that was not
    // released.
    ASSERT_EQ(reader.wait_for(kReleaseBound), std::future_status::ready);
    EXPECT_EQ(reader.get().record.size(), 20u);
}

TEST_F(PowerTest, FullQueueDropsAndTooSmallBufferLosesTheRecord)
{
    // The fixture's queue is not registered in this test, so the counts below speak of this
    // two-message queue alone.
    HANDLE hSmall = CreateQueue(2, 80);
    HANDLE hRegistration = RequestPowerNotifications(hSmall, POWER_NOTIFY_ALL);
    EXPECT_EQ(OVPlatformPowerBroadcast(PBT_TRANSITION, 1), 1);
    EXPECT_EQ(OVPlatformPowerBroadcast(PBT_TRANSITION, 2), 1);
    // The sender does not wait for room: the new record is dropped and the two queued ones stay.
    EXPECT_EQ(OVPlatformPowerBroadcast(PBT_TRANSITION, 3), 0);  // full

    // A 16-byte buffer for a 20-byte record: the read fails, yet it uses the record up.
    ReadResult result = Read(hSmall, 0, 16);
    EXPECT_FALSE(result.bOk);
    EXPECT_EQ(result.dwError, 122u);  // insufficient buffer
    result = Read(hSmall, 0);
    ASSERT_TRUE(result.bOk);
    // Byte 4 is the low byte of Flags, after the four bytes of Message. It holds 2, so the record
    // sent with flags 1 is gone.
    EXPECT_EQ(result.record[4], 2);  // the first record was dropped by the short read
    StopPowerNotifications(hRegistration);
    CloseMsgQueue(hSmall);
}

TEST_F(PowerTest, StoppingTheRegistrationReleasesAPendingRead)
{
    Register();
    auto reader = std::async(std::launch::async, [this] { return Read(m_hQueue, INFINITE); });
    EXPECT_EQ(reader.wait_for(30ms), std::future_status::timeout);
    // The member keeps the handle for now, because the second stop below needs the same value.
    EXPECT_EQ(StopPowerNotifications(m_hRegistration), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(reader.wait_for(kReleaseBound), std::future_status::ready);
    ReadResult result = reader.get();
    EXPECT_FALSE(result.bOk);
    EXPECT_EQ(result.dwError, static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED));

    // Later reads fail at once; the registration cannot be stopped twice.
    auto start = SteadyClock::now();
    EXPECT_EQ(Read(m_hQueue, INFINITE).dwError, static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED));
    EXPECT_LT(SteadyClock::now() - start, kReleaseBound);
    EXPECT_EQ(StopPowerNotifications(m_hRegistration), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // Cleared by hand so that TearDown does not stop it a third time.
    m_hRegistration = nullptr;
    EXPECT_EQ(OVPlatformPowerRegistrations(), 0);
    EXPECT_EQ(OVPlatformPowerBroadcast(PBT_TRANSITION, POWER_STATE_ON), 0);
}

TEST_F(PowerTest, RecordsQueuedBeforeTheStopCanStillBeRead)
{
    Register();
    OVPlatformPowerBroadcast(PBT_TRANSITION, POWER_STATE_SUSPEND);
    EXPECT_EQ(StopPowerNotifications(m_hRegistration), static_cast<DWORD>(ERROR_SUCCESS));
    m_hRegistration = nullptr;
    // The stop does not discard what is queued. The broken connection is reported once the queue
    // is empty, so neither endless read blocks.
    EXPECT_TRUE(Read(m_hQueue, INFINITE).bOk);
    EXPECT_EQ(Read(m_hQueue, INFINITE).dwError, static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED));
}

TEST_F(PowerTest, ClosingTheQueueReleasesAPendingReadSafely)
{
    Register();
    // The reader gets its own copy of the handle, since the member is set to null below while that
    // thread may still be running.
    HANDLE hQueue = m_hQueue;
    auto reader = std::async(std::launch::async, [hQueue] { return Read(hQueue, INFINITE); });
    EXPECT_EQ(reader.wait_for(30ms), std::future_status::timeout);
    EXPECT_TRUE(CloseMsgQueue(m_hQueue));
    m_hQueue = nullptr;
    ASSERT_EQ(reader.wait_for(kReleaseBound), std::future_status::ready);
    ReadResult result = reader.get();
    EXPECT_FALSE(result.bOk);
    // Released while waiting, or (on a slow start) refused the closed handle.
    EXPECT_TRUE(result.dwError == ERROR_PIPE_NOT_CONNECTED || result.dwError == ERROR_INVALID_HANDLE)
        << result.dwError;

    // The queue is gone for good; the registration outlives it harmlessly.
    EXPECT_FALSE(CloseMsgQueue(hQueue));
    EXPECT_EQ(Read(hQueue, 0).dwError, static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // Closing the queue takes its registration out of the count, but the registration handle stays
    // valid until it is stopped.
    EXPECT_EQ(OVPlatformPowerRegistrations(), 0);
    EXPECT_EQ(OVPlatformPowerBroadcast(PBT_TRANSITION, POWER_STATE_ON), 0);
    EXPECT_EQ(StopPowerNotifications(m_hRegistration), static_cast<DWORD>(ERROR_SUCCESS));
    m_hRegistration = nullptr;
}

TEST_F(PowerTest, RegistrationFailsWhenUnavailableOrWithoutAQueue)
{
    OVPlatformSetPowerNotificationsAvailable(0);
    EXPECT_EQ(RequestPowerNotifications(m_hQueue, POWER_NOTIFY_ALL), nullptr);
    // Switched back on first, so that the refusals below can come from the handles alone.
    OVPlatformSetPowerNotificationsAvailable(1);
    int notAQueue = 0;
    HANDLE hEvent = CreateEventW(NULL, FALSE, FALSE, NULL);
    // Null, the invalid handle, an address that is no handle at all, and a real handle of another
    // kind: each must be refused without a registration being made.
    for (HANDLE h : {static_cast<HANDLE>(NULL), INVALID_HANDLE_VALUE, static_cast<HANDLE>(&notAQueue), hEvent})
        EXPECT_EQ(RequestPowerNotifications(h, POWER_NOTIFY_ALL), nullptr);
    EXPECT_EQ(StopPowerNotifications(NULL), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(StopPowerNotifications(hEvent), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(hEvent);
    EXPECT_EQ(OVPlatformPowerRegistrations(), 0);
}

TEST_F(PowerTest, QueueOptionsAreChecked)
{
    struct OptionsCase {
        const char* what;
        MSGQUEUEOPTIONS options;
        const WCHAR* pszName;
    };
    // Each row changes one aspect of a request that would otherwise do: a name, a size of 12, a
    // zero count, a zero length, an unknown flag, or limits whose product overflows 32 bits.
    const OptionsCase cases[] = {
        {"named", {sizeof(MSGQUEUEOPTIONS), 0, 16, 80, TRUE}, TEXT("PowerQueue")},
        {"wrong size", {12, 0, 16, 80, TRUE}, NULL},
        {"no messages", {sizeof(MSGQUEUEOPTIONS), 0, 0, 80, TRUE}, NULL},
        {"empty messages", {sizeof(MSGQUEUEOPTIONS), 0, 16, 0, TRUE}, NULL},
        {"unknown flags", {sizeof(MSGQUEUEOPTIONS), 0x100, 16, 80, TRUE}, NULL},
        {"huge", {sizeof(MSGQUEUEOPTIONS), 0, 0xFFFFFFFFu, 0xFFFFFFFFu, TRUE}, NULL},
    };
    for (const OptionsCase& c : cases) {
        // The table is const, so the call gets a modifiable copy.
        MSGQUEUEOPTIONS options = c.options;
        EXPECT_EQ(CreateMsgQueue(c.pszName, &options), nullptr) << c.what;
    }
    EXPECT_EQ(CreateMsgQueue(NULL, NULL), nullptr);
}

}  // namespace
