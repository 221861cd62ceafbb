// The lock that serves its waiters in the order they came. Each waiter is
// seen queued (the lock's own count of waiters) before the next one starts, so
// the order is known whatever the scheduler does, on two cores or on many.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "WaitUntil.h"
#include "common/TurnLock.h"

namespace {

constexpr int kQueueWaitMs = 60000;  // a bound for a loaded machine, not a speed

// Wait events that are counted, or refused altogether: a waiter without an
// event must still be served in its turn.
std::atomic<int> g_eventsMade{0};

HANDLE CountedEvent()
{
    ++g_eventsMade;
    return CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

HANDLE NoEvent()
{
    return NULL;
}

// More waiters than cores, so that some are not even running when their turn comes.
int Crowd()
{
    unsigned cores = std::thread::hardware_concurrency();
    return 2 * static_cast<int>(cores == 0 ? 2 : cores) + 4;
}

// What the threads record in turn, each inside the lock; the lock alone
// orders the records, and two holders at once show as an overlap.
struct Record {
    std::vector<int> order;           // who held the lock, in the order of holding
    std::atomic<int> inside{0};       // holders at this moment
    std::atomic<int> overlaps{0};     // times a holder found another one inside

    void Hold(int who)
    {
        if (inside.fetch_add(1) != 0)
            ++overlaps;
        order.push_back(who);
        inside.fetch_sub(1);
    }
};

// Starts thread i once thread i-1 is seen waiting behind the holder; each
// runs body(i). Returns with every thread queued.
std::vector<std::thread> QueueBehindHolder(CTurnLock& lock, int nThreads, const std::function<void(int)>& body)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < nThreads; ++i) {
        threads.emplace_back(body, i);
        EXPECT_TRUE(ovsupport::WaitUntil([&] { return lock.Waiters() == i + 1; }, kQueueWaitMs))
            << "waiter " << i << " never queued";
    }
    return threads;
}

TEST(TurnLock, ServesWaitersInTheOrderTheyCame)
{
    const struct {
        const char* what;
        bool bEventsFail;
    } cases[] = {
        {"woken by their events", false},
        {"without events: each looks at its turn in short slices", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CTurnLock lock(c.bEventsFail ? NoEvent : CountedEvent);
        // Twice over the same lock: the second round reuses the events the
        // first gave back, which must come back unsignalled.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            const int n = Crowd();
            Record record;
            lock.Enter();
            std::vector<std::thread> threads = QueueBehindHolder(lock, n, [&](int i) {
                lock.Enter();
                record.Hold(i);
                lock.Leave();
            });
            lock.Leave();
            for (std::thread& t : threads)
                t.join();
            std::vector<int> expected;
            for (int i = 0; i < n; ++i)
                expected.push_back(i);
            EXPECT_EQ(record.order, expected);
            EXPECT_EQ(record.overlaps.load(), 0);
            EXPECT_EQ(lock.Waiters(), 0);
        }
    }
}

TEST(TurnLock, AThreadThatTakesTheLockAgainAtOnceGoesBehindTheWaiters)
{
    CTurnLock lock;
    const int n = Crowd();
    Record record;
    const int kHolder = -1;
    lock.Enter();
    // Every waiter, once served, takes the lock again at once.
    std::vector<std::thread> threads = QueueBehindHolder(lock, n, [&](int i) {
        lock.Enter();
        record.Hold(i);
        lock.Leave();
        lock.Enter();
        record.Hold(n + i);
        lock.Leave();
    });
    lock.Leave();
    lock.Enter();
    record.Hold(kHolder);
    lock.Leave();
    for (std::thread& t : threads)
        t.join();

    ASSERT_EQ(record.order.size(), static_cast<size_t>(2 * n + 1));
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(record.order[i], i) << "every first turn comes before any second one";
    EXPECT_EQ(record.overlaps.load(), 0);
}

TEST(TurnLock, TheUncontendedPathMakesNoEventAndAWaiterReusesOne)
{
    g_eventsMade = 0;
    CTurnLock lock(CountedEvent);
    for (int i = 0; i < 100; ++i) {
        lock.Enter();
        lock.Leave();
    }
    EXPECT_EQ(g_eventsMade.load(), 0) << "nobody waited";

    for (int round = 0; round < 3; ++round) {
        lock.Enter();
        std::vector<std::thread> threads = QueueBehindHolder(lock, 1, [&](int) {
            lock.Enter();
            lock.Leave();
        });
        lock.Leave();
        threads[0].join();
    }
    EXPECT_EQ(g_eventsMade.load(), 1) << "one waiter at a time needs one event, kept for the next";
}

}  // namespace
