// Message queues and power notifications of the Windows half: records posted
// through the device block reach every registered queue; stopping a
// registration or closing the queue ends a pending read.
#include <gtest/gtest.h>

#include <future>

#include "TestDevices.h"
#include "platform/Platform.h"

using namespace ovwine;

namespace {

// The defaults leave ample room for the 20-byte power records; tests of a full queue pass a
// smaller message count.
HANDLE CreatePowerQueue(DWORD maxMessages = 16, DWORD maxBytes = 80)
{
    MSGQUEUEOPTIONS options = {};
    options.dwSize = sizeof options;
    options.dwMaxMessages = maxMessages;
    options.cbMaxMessage = maxBytes;
    options.bReadAccess = TRUE;
    return CreateMsgQueue(NULL, &options);
}

// Bundles all results of one read so that they can be returned through a future from another
// thread.
struct ReadResult {
    BOOL result = FALSE;
    DWORD bytes = 0;
    DWORD error = 0;
    BYTE record[1280] = {};
};

// The capacity may be set below the size of a record to provoke a refusal, but not above the 1280
// bytes that the result holds.
ReadResult Read(HANDLE queue, DWORD timeoutMs, DWORD capacity = 1280)
{
    ReadResult r;
    DWORD flags = 0;
    r.result = ReadMsgQueue(queue, r.record, capacity, &r.bytes, timeoutMs, &flags);
    // The last error belongs to the thread that made the call, so it is fetched here and not by
    // the test after the future is ready.
    r.error = r.result ? 0 : GetLastError();
    return r;
}

// Takes the 32-bit word at 4 * index; a 20-byte record has words 0 to 4. Copying avoids any
// question of alignment.
DWORD Word(const ReadResult& r, int index)
{
    DWORD value = 0;
    memcpy(&value, r.record + 4 * index, 4);
    return value;
}

// Gives each test one queue that is already registered. A test that ends either handle itself sets
// the member to NULL, so TearDown does not release it twice.
class PowerQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(devices.IsOpen());
        devices.Reset();
        queue = CreatePowerQueue();
        ASSERT_NE(queue, (HANDLE)NULL);
        registration = RequestPowerNotifications(queue, POWER_NOTIFY_ALL);
        ASSERT_NE(registration, (HANDLE)NULL);
    }

    void TearDown() override
    {
        // The registration is ended before the queue it delivers to is closed.
        if (registration != NULL)
            StopPowerNotifications(registration);
        if (queue != NULL)
            CloseMsgQueue(queue);
        devices.Reset();
    }

    TestDevices devices;
    HANDLE queue = NULL;
    HANDLE registration = NULL;
};

TEST_F(PowerQueue, PostedRecordReachesAWaitingRead)
{
    EXPECT_EQ(devices.PowerRegistrations(), 1);
    auto read = std::async(std::launch::async, [this] { return Read(queue, INFINITE); });
    // The result is the number of queues that took the record. The post may come before the other
    // thread has begun to read; the record is then held for it, so the order does not matter.
    EXPECT_EQ(devices.PostPower(PBT_TRANSITION, POWER_STATE_SUSPEND), 1);
    ReadResult r = read.get();
    ASSERT_TRUE(r.result);
    EXPECT_EQ(r.bytes, 20u);
    EXPECT_EQ(Word(r, 0), PBT_TRANSITION);
    EXPECT_EQ(Word(r, 1), POWER_STATE_SUSPEND);
}

TEST_F(PowerQueue, ReadTimesOutWhenNothingComes)
{
    DWORD start = GetTickCount();
    ReadResult r = Read(queue, 200);
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.error, static_cast<DWORD>(ERROR_TIMEOUT));
    // 10 ms below the timeout, to allow for the steps of GetTickCount.
    EXPECT_GE(GetTickCount() - start, 190u);
}

TEST_F(PowerQueue, EveryRegisteredQueueGetsTheRecord)
{
    HANDLE other = CreatePowerQueue();
    HANDLE otherRegistration = RequestPowerNotifications(other, POWER_NOTIFY_ALL);
    ASSERT_NE(otherRegistration, (HANDLE)NULL);
    auto read = std::async(std::launch::async, [this] { return Read(queue, 5000); });
    EXPECT_EQ(devices.PostPower(PBT_TRANSITION, 0x12010000), 2);
    EXPECT_TRUE(read.get().result);
    // With a timeout of 0 this succeeds only if the record is already waiting.
    ReadResult r = Read(other, 0);
    EXPECT_TRUE(r.result) << "held for the queue that was not reading";
    EXPECT_EQ(Word(r, 1), 0x12010000u);
    // Released by hand, because TearDown knows only the fixture's own pair.
    EXPECT_EQ(StopPowerNotifications(otherRegistration), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(CloseMsgQueue(other));
}

TEST_F(PowerQueue, StoppingTheRegistrationEndsAPendingReadAndEveryLaterOne)
{
    auto read = std::async(std::launch::async, [this] { return Read(queue, INFINITE); });
    // Still not ready after 200 ms, which shows that the read is blocked before the registration
    // is stopped.
    ASSERT_EQ(read.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_EQ(StopPowerNotifications(registration), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(read.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    ReadResult r = read.get();
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.error, static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED));
    // The endless timeout is deliberate: if the queue did not stay disconnected, this read would
    // hang instead of returning.
    EXPECT_EQ(Read(queue, INFINITE).error, static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED)) << "at once";
    EXPECT_EQ(StopPowerNotifications(registration), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << "once only";
    registration = NULL;
    EXPECT_EQ(devices.PowerRegistrations(), 0);
}

TEST_F(PowerQueue, ClosingTheQueueEndsAPendingRead)
{
    auto read = std::async(std::launch::async, [this] { return Read(queue, INFINITE); });
    ASSERT_EQ(read.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_TRUE(CloseMsgQueue(queue));
    // Read received the handle by value, so clearing the member does not affect the call in
    // progress.
    queue = NULL;
    ASSERT_EQ(read.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(read.get().result);
}

TEST_F(PowerQueue, RecordLargerThanTheReadBufferIsDropped)
{
    // A buffer of 8 bytes cannot take the 20-byte record. The post still counts the queue, as the
    // refusal happens only when the record is read.
    auto read = std::async(std::launch::async, [this] { return Read(queue, 5000, 8); });
    EXPECT_EQ(devices.PostPower(PBT_TRANSITION, POWER_STATE_SUSPEND), 1);
    ReadResult r = read.get();
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.error, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The failed read used up the record, so a retry with a larger buffer finds nothing.
    EXPECT_EQ(Read(queue, 0).error, static_cast<DWORD>(ERROR_TIMEOUT)) << "nothing is left";
}

TEST_F(PowerQueue, FullQueueDropsFurtherRecords)
{
    HANDLE small = CreatePowerQueue(2, 80);
    HANDLE smallRegistration = RequestPowerNotifications(small, POWER_NOTIFY_ALL);
    for (int i = 0; i < 3; ++i) {
        // The fixture's queue is emptied in every round and always has room, while the small one
        // is never read here and fills up.
        auto read = std::async(std::launch::async, [this] { return Read(queue, 5000); });
        // Both queues take the first two records; the third reaches only the fixture's queue, so
        // the count falls from 2 to 1.
        EXPECT_EQ(devices.PostPower(PBT_TRANSITION, 0x1000u * (i + 1)), i < 2 ? 2 : 1) << i;
        EXPECT_TRUE(read.get().result);
    }
    // The oldest record comes out first, and the one that found the queue full was discarded
    // without displacing those already held.
    EXPECT_EQ(Word(Read(small, 0), 1), 0x1000u);
    EXPECT_EQ(Word(Read(small, 0), 1), 0x2000u);
    EXPECT_FALSE(Read(small, 0).result);
    StopPowerNotifications(smallRegistration);
    CloseMsgQueue(small);
}

// Uses no fixture, because the fixture's SetUp insists on a registration that succeeds.
TEST(PowerQueueSetup, RefusedWithoutAPowerManagerOrAQueue)
{
    TestDevices devices;
    HANDLE queue = CreatePowerQueue();
    ASSERT_NE(queue, (HANDLE)NULL);
    EXPECT_EQ(RequestPowerNotifications(NULL, POWER_NOTIFY_ALL), (HANDLE)NULL);
    devices.SetPowerUnavailable(true);
    EXPECT_EQ(RequestPowerNotifications(queue, POWER_NOTIFY_ALL), (HANDLE)NULL);
    devices.Reset();
    EXPECT_TRUE(CloseMsgQueue(queue));
    // A handle that has been closed is recognised and refused.
    EXPECT_FALSE(CloseMsgQueue(queue));

    MSGQUEUEOPTIONS options = {};
    options.dwSize = sizeof options;
    options.cbMaxMessage = 80;
    options.bReadAccess = FALSE;
    EXPECT_EQ(CreateMsgQueue(NULL, &options), (HANDLE)NULL) << "only queues for reading";
    EXPECT_EQ(CreateMsgQueue(NULL, NULL), (HANDLE)NULL);
}

}  // namespace
