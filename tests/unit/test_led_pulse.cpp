// An LED pulse as a value: when it is due and how long is left, for start
// ticks on both sides of the 2^32 ms wrap of GetTickCount.
#include <gtest/gtest.h>

#include <cstdint>

#include "delivery/LedPulse.h"

namespace {

struct Case {
    const char* what;
    DWORD start;   // tick at Start
    DWORD length;  // pulse length, ms
    DWORD now;     // tick asked at
    DWORD left;    // TimeLeft(now)
    bool due;      // EndIfDue(now)
};

const Case kCases[] = {
    {"just started", 1000, 300, 1000, 300, false},
    {"one ms before the end", 1000, 300, 1299, 1, false},
    {"at the end", 1000, 300, 1300, 0, true},
    {"long after the end", 1000, 300, 90000, 0, true},
    {"ends past the wrap, asked before it", 0xFFFFFF00u, 400, 0xFFFFFFF0u, 400 - 0xF0, false},
    {"ends past the wrap, asked after it", 0xFFFFFF00u, 400, 0x00000010u, 400 - 0x110, false},
    {"ends past the wrap, asked at its end", 0xFFFFFF00u, 400, 0x00000090u, 0, true},
    {"ends past the wrap, asked later", 0xFFFFFF00u, 400, 0x00001000u, 0, true},
    {"started at the last tick", 0xFFFFFFFFu, 300, 0xFFFFFFFFu, 300, false},
    {"started at the last tick, due", 0xFFFFFFFFu, 300, 299, 0, true},
    // The end would be tick 0, which means none: it moves one tick later.
    {"ends exactly at the wrap", 0xFFFFFED4u, 300, 0xFFFFFFFFu, 2, false},
    {"ends exactly at the wrap, asked at 0", 0xFFFFFED4u, 300, 0, 1, false},
    {"ends exactly at the wrap, asked at 1", 0xFFFFFED4u, 300, 1, 0, true},
};

TEST(LedPulse, TimeLeftAndDueAcrossTheTickWrap)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        CLedPulse pulse;
        pulse.Start(c.start, c.length);
        EXPECT_EQ(c.left, pulse.TimeLeft(c.now));
        EXPECT_EQ(c.due, pulse.EndIfDue(c.now) != FALSE);
        // Once ended nothing is scheduled; a pulse not yet due stays.
        EXPECT_EQ(c.due ? INFINITE : c.left, pulse.TimeLeft(c.now));
    }
}

TEST(LedPulse, NothingScheduledUntilStartedAndAfterItEnds)
{
    CLedPulse pulse;
    EXPECT_EQ(INFINITE, pulse.TimeLeft(5));
    EXPECT_FALSE(pulse.EndIfDue(5));
    EXPECT_FALSE(pulse.EndIfScheduled());

    pulse.Start(5, 300);
    EXPECT_TRUE(pulse.EndIfScheduled());  // closing ends it however much is left
    EXPECT_EQ(INFINITE, pulse.TimeLeft(5));
    EXPECT_FALSE(pulse.EndIfDue(0xFFFFFFFFu));
}

}  // namespace
