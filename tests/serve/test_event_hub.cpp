// The event hub: what a subscriber sees from where it started, one that
// falls behind, and the close that ends every wait.
#include <gtest/gtest.h>

#include <thread>

#include "EventHub.h"

namespace {

using Clock = std::chrono::steady_clock;
using ovserve::EventHub;
using ovserve::StationEvent;

// Far enough that only an event or the close ends the wait.
Clock::time_point Never()
{
    return Clock::now() + std::chrono::hours(1);
}

// Publish stores events whether or not anyone waits, and WaitAfter hands out the next one with an
// id beyond the one given. Passing back event.id each time therefore walks through the events in
// order.
TEST(EventHub, ASubscriberSeesOnlyWhatCameAfterItsStartInOrder)
{
    EventHub hub;
    hub.Publish("barcode", "{\"text\":\"before\"}");
    const uint64_t start = hub.LastId();
    hub.Publish("barcode", "{\"text\":\"one\"}");
    hub.Publish("line", "{\"state\":\"lost\"}");
    StationEvent event;
    ASSERT_TRUE(hub.WaitAfter(start, Never(), &event));
    EXPECT_EQ(event.data, "{\"text\":\"one\"}");
    ASSERT_TRUE(hub.WaitAfter(event.id, Never(), &event));
    EXPECT_EQ(event.name, "line");
    // A deadline of now makes this a poll: nothing is newer than the second event, so the wait
    // runs out.
    EXPECT_FALSE(hub.WaitAfter(event.id, Clock::now(), &event));
}

TEST(EventHub, OneThatFellBehindGetsTheOldestStillHeld)
{
    // With room for 3, five publishes leave ids 3, 4 and 5. A subscriber at 0 resumes at 3 and can
    // see the gap from the id.
    EventHub hub(3);
    for (int i = 1; i <= 5; ++i)
        hub.Publish("barcode", std::to_string(i));
    StationEvent event;
    ASSERT_TRUE(hub.WaitAfter(0, Never(), &event));
    EXPECT_EQ(event.id, 3u);
    EXPECT_EQ(event.data, "3");
}

TEST(EventHub, AWaiterWakesForAnEventPublishedLater)
{
    EventHub hub;
    StationEvent event;
    bool got = false;
    // The publish may come before or during the wait; starting after id 0 covers both. The join
    // must precede the reads of got and event, which the thread writes.
    std::thread subscriber([&] { got = hub.WaitAfter(0, Never(), &event); });
    hub.Publish("barcode", "late");
    subscriber.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(event.data, "late");
}

TEST(EventHub, CloseEndsEveryWaitForGood)
{
    EventHub hub;
    StationEvent event;
    bool got = true;
    std::thread subscriber([&] { got = hub.WaitAfter(0, Never(), &event); });
    hub.Close();
    subscriber.join();
    EXPECT_FALSE(got);
    EXPECT_TRUE(hub.Closed());
    hub.Publish("barcode", "after");
    // A closed hub refuses at once, whatever is published and however far off the deadline.
    EXPECT_FALSE(hub.WaitAfter(0, Never(), &event));
}

TEST(EventStreamFrame, IdNameAndDataThenABlankLine)
{
    StationEvent event;
    event.id = 7;
    event.name = "barcode";
    event.data = "{\"text\":\"OV-1\"}";
    EXPECT_EQ(ovserve::EventStreamFrame(event), "id: 7\nevent: barcode\ndata: {\"text\":\"OV-1\"}\n\n");
}

}  // namespace
