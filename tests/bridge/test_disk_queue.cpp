// The bridge's queue file, its numbering and its broker URLs on their own:
// what survives a crash, what leaves the file, and what a full queue does.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "BrokerUrl.h"
#include "DiskQueue.h"
#include "SequenceStore.h"
#include "TempDir.h"

namespace {

using ovbridge::DiskQueue;
using ovbridge::FullPolicy;
using ovbridge::QueuedRecord;
using ovbridge::SequenceStore;

// A file that cannot be opened reads as "", the same as an empty one, so a comparison with ""
// holds for both.
std::string Read(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The number goes into the payload as well as the struct, because the queue file holds just
// payload lines and a reopened queue must get its sequences back from them. Record(7) carries
// {"sequence":7,"text":"T7"}, without the line end that the queue adds in the file.
QueuedRecord Record(uint64_t sequence)
{
    return {sequence, "{\"sequence\":" + std::to_string(sequence) + ",\"text\":\"T" + std::to_string(sequence) + "\"}"};
}

class BridgeFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_tmp = ovsupport::MakeTempDir("ovscan-queue-test");
        ASSERT_FALSE(m_tmp.empty());
        m_path = m_tmp + "/s.queue";
    }
    void TearDown() override { ovsupport::RemoveTempDir(m_tmp); }

    // Appends from..to with both ends included. The result of Append is ignored on purpose: the
    // full-queue test goes past the limit, and callers judge the outcome by Sequences, Dropped or
    // the file.
    void Fill(DiskQueue& queue, uint64_t from, uint64_t to)
    {
        for (uint64_t s = from; s <= to; ++s) {
            bool dropped = false;
            std::string error;
            queue.Append(Record(s), &dropped, &error);
        }
    }

    // Lists what the queue holds in index order, so a comparison checks the order as well as the
    // contents.
    static std::vector<uint64_t> Sequences(const DiskQueue& queue)
    {
        std::vector<uint64_t> sequences;
        for (size_t i = 0; i < queue.Size(); ++i)
            sequences.push_back(queue.At(i).sequence);
        return sequences;
    }

    std::string m_tmp;
    std::string m_path;
};

TEST_F(BridgeFiles, RecordsLeaveOnlyOnceEveryOneBeforeThemIsAcknowledged)
{
    std::string error;
    {
        // The inner block destroys this queue before the same file is opened again below.
        DiskQueue queue;
        ASSERT_TRUE(queue.Open(m_path, 100, FullPolicy::DropNewest, &error)) << error;
        Fill(queue, 1, 5);
        // Acknowledged out of order: 2 and 3 wait for 1.
        ASSERT_TRUE(queue.Acknowledge(2, &error));
        ASSERT_TRUE(queue.Acknowledge(3, &error));
        EXPECT_EQ(Sequences(queue), (std::vector<uint64_t>{1, 2, 3, 4, 5}));
        ASSERT_TRUE(queue.Acknowledge(1, &error));
        // Acknowledging 1 closes the gap, so 1, 2 and 3 leave together.
        EXPECT_EQ(Sequences(queue), (std::vector<uint64_t>{4, 5}));
    }
    // A bridge started again sends what was not acknowledged (the file may
    // still hold those that were: at least once).
    DiskQueue again;
    ASSERT_TRUE(again.Open(m_path, 100, FullPolicy::DropNewest, &error)) << error;
    // Between two and five records may come back, so the checks below count from the end. This
    // must stop the test on a shorter queue, as Size() - 2 would wrap around.
    ASSERT_GE(again.Size(), 2u);
    EXPECT_EQ(again.At(again.Size() - 2).sequence, 4u);
    EXPECT_EQ(again.At(again.Size() - 1).sequence, 5u);
    EXPECT_EQ(again.LastSequence(), 5u);
    // Some of 1 to 5 may no longer be in the reopened queue; acknowledging such a number must
    // still succeed.
    for (uint64_t s = 1; s <= 5; ++s)
        ASSERT_TRUE(again.Acknowledge(s, &error)) << error;
    EXPECT_TRUE(again.Empty());
    EXPECT_EQ(Read(m_path), "") << "an acknowledged queue leaves an empty file";
}

TEST_F(BridgeFiles, AQueueClosedCleanlyHoldsOnlyWhatWasNotAcknowledged)
{
    std::string error;
    {
        DiskQueue queue;
        ASSERT_TRUE(queue.Open(m_path, 100, FullPolicy::DropNewest, &error)) << error;
        Fill(queue, 1, 4);
        ASSERT_TRUE(queue.Acknowledge(1, &error));
        ASSERT_TRUE(queue.Acknowledge(2, &error));
        // Acknowledged records may linger in the file until it is rewritten. Compact forces that,
        // which is what allows the exact comparison below.
        ASSERT_TRUE(queue.Compact(&error)) << error;
    }
    EXPECT_EQ(Read(m_path), Record(3).payload + "\n" + Record(4).payload + "\n");
}

TEST_F(BridgeFiles, ALastLineCutShortByACrashIsDroppedAndTheRestKept)
{
    // The temporary stream is flushed and closed at the end of this statement, before Open reads
    // the file. The third line has neither its closing brace nor a line end.
    std::ofstream(m_path) << Record(7).payload << "\n" << Record(8).payload << "\n" << "{\"sequence\":9,\"te";
    DiskQueue queue;
    std::string error;
    ASSERT_TRUE(queue.Open(m_path, 100, FullPolicy::DropNewest, &error)) << error;
    EXPECT_EQ(Sequences(queue), (std::vector<uint64_t>{7, 8}));
    // The next record starts on a line of its own.
    Fill(queue, 9, 9);
    // Read while the queue is still open, so an appended record must reach the file without
    // waiting for a close. Had the cut piece of 9 stayed, the new record would be glued to it.
    EXPECT_EQ(Read(m_path), Record(7).payload + "\n" + Record(8).payload + "\n" + Record(9).payload + "\n");
}

TEST_F(BridgeFiles, AFullQueueFollowsItsPolicy)
{
    // Five records go into a queue of three. DropNewest turns away 4 and 5, DropOldest gives up 1
    // and 2; both count two dropped.
    struct Case {
        FullPolicy policy;
        std::vector<uint64_t> kept;
        uint64_t dropped;
    } cases[] = {
        {FullPolicy::DropNewest, {1, 2, 3}, 2},
        {FullPolicy::DropOldest, {3, 4, 5}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.policy == FullPolicy::DropNewest ? "drop-newest" : "drop-oldest");
        // Each policy starts without a file, or the second would begin with the records the first
        // one kept. On the first pass there is nothing to remove, so the result is not checked.
        std::remove(m_path.c_str());
        std::string error;
        {
            DiskQueue queue;
            ASSERT_TRUE(queue.Open(m_path, 3, c.policy, &error)) << error;
            Fill(queue, 1, 5);
            EXPECT_EQ(Sequences(queue), c.kept);
            EXPECT_EQ(queue.Dropped(), c.dropped);
        }
        // The file agrees once read again.
        DiskQueue again;
        ASSERT_TRUE(again.Open(m_path, 3, c.policy, &error)) << error;
        EXPECT_EQ(Sequences(again), c.kept);
    }
}

TEST_F(BridgeFiles, ManyAcknowledgedRecordsAreRewrittenOutOfTheFile)
{
    DiskQueue queue;
    std::string error;
    // The limit is far above 3000, so no record is lost to the policy and the size below depends
    // on acknowledgements alone.
    ASSERT_TRUE(queue.Open(m_path, 100000, FullPolicy::DropNewest, &error)) << error;
    Fill(queue, 1, 3000);
    // Never empty, so the file is never simply truncated.
    for (uint64_t s = 1; s <= 2990; ++s)
        ASSERT_TRUE(queue.Acknowledge(s, &error)) << error;
    // Opened while the first queue still lives, with no Compact or close before it, so this sees
    // what the rewriting along the way has left.
    DiskQueue again;
    ASSERT_TRUE(again.Open(m_path, 100000, FullPolicy::DropNewest, &error)) << error;
    // Ten records are outstanding; the bound leaves room for a batch of acknowledged ones not yet
    // rewritten, but not for all 2990.
    EXPECT_LT(again.Size(), 1100u) << "acknowledged records pile up in the file";
    EXPECT_EQ(again.At(again.Size() - 1).sequence, 3000u);
}

TEST_F(BridgeFiles, NumbersRiseAcrossRestartsAndAboveWhatTheQueueHolds)
{
    const std::string path = m_tmp + "/s.seq";
    std::string error;
    uint64_t s = 0;
    {
        SequenceStore store;
        ASSERT_TRUE(store.Open(path, 0, &error)) << error;
        ASSERT_TRUE(store.Take(&s, &error));
        EXPECT_EQ(s, 1u);
        ASSERT_TRUE(store.Take(&s, &error));
        EXPECT_EQ(s, 2u);
    }
    // Each restart in turn: the store's number, unless the queue holds a higher one.
    struct Restart {
        // The rows share one file and depend on their order. After 1 and 2 the store gives 3; a
        // queue up to 41 lifts it to 42; a queue up to 1 is then below the store, which goes on
        // with 43.
        uint64_t lastQueued;
        uint64_t next;
    } restarts[] = {{0, 3}, {41, 42}, {1, 43}};
    for (const Restart& r : restarts) {
        SequenceStore store;
        ASSERT_TRUE(store.Open(path, r.lastQueued, &error)) << error;
        ASSERT_TRUE(store.Take(&s, &error));
        EXPECT_EQ(s, r.next) << "queue up to " << r.lastQueued;
    }
    // Made by an open, nothing numbered yet: the numbers start at 1.
    std::ofstream(m_tmp + "/empty.seq");
    SequenceStore fresh;
    // An empty file counts as a fresh start, unlike the file with unreadable text further down,
    // which is refused.
    ASSERT_TRUE(fresh.Open(m_tmp + "/empty.seq", 0, &error)) << error;
    ASSERT_TRUE(fresh.Take(&s, &error));
    EXPECT_EQ(s, 1u);
    {
        // One bridge a station: a second store on the same file is refused while the first lives.
        SequenceStore first;
        // This store must stay alive until the second has tried to open. It goes at the end of the
        // block, so the last case below fails on the file's contents and not on the lock.
        ASSERT_TRUE(first.Open(path, 0, &error)) << error;
        SequenceStore second;
        EXPECT_FALSE(second.Open(path, 0, &error));
        EXPECT_NE(error.find("another ovscan bridge"), std::string::npos) << error;
    }
    std::ofstream(path) << "not a number\n";
    SequenceStore broken;
    EXPECT_FALSE(broken.Open(path, 0, &error));
    EXPECT_NE(error.find("holds no number"), std::string::npos) << error;
}

TEST(BrokerUrl, FormsAndMistakes)
{
    // A refused row leaves tls, host and port unused. Without a port the scheme decides: 1883 for
    // mqtt, 8883 for mqtts. The brackets of an IPv6 address are not part of the host, and a lone
    // trailing slash is accepted where a path is not.
    struct Case {
        const char* text;
        bool ok;
        bool tls;
        const char* host;
        int port;
    } cases[] = {
        {"mqtt://broker", true, false, "broker", 1883},
        {"mqtts://broker", true, true, "broker", 8883},
        {"mqtt://10.0.0.5:1884", true, false, "10.0.0.5", 1884},
        {"mqtts://[::1]:9883/", true, true, "::1", 9883},
        {"mqtts://[::1]", true, true, "::1", 8883},
        {"tcp://broker", false, false, "", 0},
        {"mqtt://", false, false, "", 0},
        {"mqtt://broker:", false, false, "", 0},
        {"mqtt://broker:70000", false, false, "", 0},
        {"mqtt://user@broker", false, false, "", 0},
        {"mqtt://broker/path", false, false, "", 0},
    };
    for (const Case& c : cases) {
        ovbridge::BrokerUrl url;
        std::string error;
        const bool ok = ovbridge::ParseBrokerUrl(c.text, &url, &error);
        EXPECT_EQ(ok, c.ok) << c.text << ": " << error;
        // The fields are compared just when the URL was both expected to parse and did. Otherwise
        // the error must quote the whole URL.
        if (!ok || !c.ok) {
            EXPECT_NE(error.find(c.text), std::string::npos) << "the error names the URL: " << error;
            continue;
        }
        EXPECT_EQ(url.tls, c.tls) << c.text;
        EXPECT_EQ(url.host, c.host) << c.text;
        EXPECT_EQ(url.port, c.port) << c.text;
    }
}

}  // namespace
