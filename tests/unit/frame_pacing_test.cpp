// How the render thread measures a pass and how long it sleeps after it.

#include <gtest/gtest.h>
#include "render/frame_pacing.h"

namespace {

constexpr LONGLONG kTwoTo32 = LONGLONG(1) << 32;

struct PacingCase {
    const char* what;
    LONGLONG ticks;
    LONGLONG frequency;
    bool skipSleep;
    DWORD elapsed;  // milliseconds, or 1/1024 s with a counter of 2^32 ticks per second or more
    DWORD sleepMs;  // what follows the pass when it is not skipped
};

const PacingCase kCases[] = {
    // Counters below 2^32 ticks per second: one floating-point division.
    {"30 ms at 10 MHz", 300000, 10000000, false, 30, 50},
    {"exactly 80 ms yields only", 800000, 10000000, false, 80, 0},
    {"longer than the period yields only", 1200000, 10000000, false, 120, 0},
    {"79.99 ms truncates to 79", 799999, 10000000, false, 79, 1},
    {"no time at all", 0, 10000000, false, 0, 80},
    {"2^32 ticks of a slow counter: no sleep", kTwoTo32, 10000000, true, 0, 0},
    {"just below 2^32 ticks", kTwoTo32 - 1, 3579545, false, 1199864, 0},
    {"no counter counts as no time", 12345, 0, false, 0, 80},
    // 2^32 ticks per second or more: units of 1/1024 s and a 32-bit division.
    {"80 units at frequency 2^32", (LONGLONG(1) << 22) * 1 * 80, kTwoTo32, false, 80, 0},
    {"80 units at frequency 3 * 2^32", (LONGLONG(1) << 22) * 3 * 80, 3 * kTwoTo32, false, 80, 0},
    {"30 units at frequency 2^32", (LONGLONG(1) << 22) * 30, kTwoTo32, false, 30, 50},
    {"a huge difference is not skipped", LONGLONG(1) << 40, kTwoTo32, false, 262144, 0},
};

TEST(FramePacing, ElapsedTimeAndSleepFollowTheCounter)
{
    for (const PacingCase& c : kCases) {
        const PassDuration pass = MeasurePass(c.ticks, c.frequency);
        EXPECT_EQ(pass.skipSleep, c.skipSleep) << c.what;
        if (c.skipSleep)
            continue;
        EXPECT_EQ(pass.elapsed, c.elapsed) << c.what;
        EXPECT_EQ(SleepAfterPass(pass.elapsed, kFramePeriodMs), c.sleepMs) << c.what;
    }
}

}  // namespace
