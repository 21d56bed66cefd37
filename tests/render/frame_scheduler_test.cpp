// The scheduler on a clock of the test's: the idle policy in simulated time,
// the forced refresh, and the frame allowance.

#include <gtest/gtest.h>
#include <functional>
#include "render/frame_scheduler.h"
#include "still_reading.h"

namespace {

// The scheduler's clock: the test's time, and what else happens when a pass
// reads it.
__time64_t g_now = 5000;
std::function<void()> g_onClockRead;

__time64_t TestClock()
{
    if (g_onClockRead)
        g_onClockRead();
    return g_now;
}

class FrameSchedulerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_now = 5000;
        g_onClockRead = nullptr;
        // Idle frames may be skipped and the allowance is used up: a frame
        // goes ahead only while frames are wanted.
        scheduler.SetIdleSkip(1);
        for (int frame = 0; frame < FrameScheduler::kFrameAllowance; ++frame)
            scheduler.TakeFrame();
    }
    void TearDown() override { g_onClockRead = nullptr; }

    // One pass on the still view; "update" or "idle".
    std::string Pass(bool tileDownloadComplete = false)
    {
        PassInputs inputs = StillReading();
        inputs.tileDownloadComplete = tileDownloadComplete;
        return scheduler.DecidePass(inputs) == PassAction::Update ? "update" : "idle";
    }

    // Whether frames are wanted, as RenderScene finds out.
    bool FramesWanted() { return scheduler.TakeFrame(); }

    FrameScheduler scheduler{TestClock};
};

TEST_F(FrameSchedulerTest, StillViewGoesIdleMoreThan35SecondsAfterItStopped)
{
    EXPECT_EQ(Pass(), "update");  // from the state of a new object: changed, the view moving
    g_now += 10;
    EXPECT_EQ(Pass(), "update");  // the first unchanged pass starts the still timer, at 5010

    g_now += 35;  // would be idle by now, had the first pass started the timer
    EXPECT_EQ(Pass(), "update");
    EXPECT_TRUE(FramesWanted());
    g_now += 1;
    EXPECT_EQ(Pass(), "idle");
    EXPECT_FALSE(FramesWanted());
    g_now += 1000;
    EXPECT_EQ(Pass(), "idle");

    // A completed download: one updating pass, the timer left as it was
    // (a new one would make the next pass update).
    EXPECT_EQ(Pass(true), "update");
    EXPECT_TRUE(FramesWanted());
    EXPECT_EQ(Pass(), "idle");
    EXPECT_FALSE(FramesWanted());

    // A forced refresh counts as a change: moving again, and a new timer
    // from the next pass on.
    scheduler.RequestRefresh();
    EXPECT_EQ(Pass(), "update");
    g_now += 10;
    EXPECT_EQ(Pass(), "update");  // the old timer would have gone idle
    const __time64_t stopped = g_now;
    g_now = stopped + 35;
    EXPECT_EQ(Pass(), "update");
    g_now = stopped + 36;
    EXPECT_EQ(Pass(), "idle");
}

TEST_F(FrameSchedulerTest, RefreshForcedWhileAPassDecidesIsKeptForTheNextPass)
{
    Pass();
    Pass();
    g_now += 36;
    // Requested while the idle pass reads the clock: that pass has taken
    // the flag already and goes idle; the next one counts as changed.
    g_onClockRead = [this] {
        scheduler.RequestRefresh();
        g_onClockRead = nullptr;
    };
    EXPECT_EQ(Pass(), "idle");
    EXPECT_EQ(Pass(), "update");
    // Moving again: the next unchanged pass starts a new timer instead of
    // going idle on the old one.
    EXPECT_EQ(Pass(), "update");
}

TEST(FrameAllowanceTest, FramesStopAfterTheirAllowanceOnlyWhenNotNeededAndSkippable)
{
    struct Case {
        const char* name;
        bool renderNeeded;
        bool idleSkip;
        int framesDrawn;  // of 100 asked for
    };
    const Case cases[] = {
        {"frames wanted", true, true, 100},
        {"idle, skipping allowed", false, true, FrameScheduler::kFrameAllowance},
        {"idle, picking (no skipping)", false, false, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_now = 5000;
        FrameScheduler frames(TestClock);
        frames.SetIdleSkip(c.idleSkip ? 1 : 0);
        PassInputs inputs = StillReading();
        frames.DecidePass(inputs);
        frames.DecidePass(inputs);
        if (!c.renderNeeded) {
            g_now += 36;
            frames.DecidePass(inputs);
        }
        int drawn = 0;
        for (int frame = 0; frame < 100; ++frame)
            drawn += frames.TakeFrame() ? 1 : 0;
        EXPECT_EQ(drawn, c.framesDrawn);
        // With the allowance used up and idle frames skippable, a frame
        // goes ahead only while frames are wanted.
        frames.SetIdleSkip(1);
        EXPECT_EQ(frames.TakeFrame(), c.renderNeeded);
    }
}

TEST(FrameAllowanceTest, AResetGivesAWholeNewAllowance)
{
    g_now = 5000;
    FrameScheduler frames(TestClock);
    frames.SetIdleSkip(1);
    const PassInputs inputs = StillReading();
    frames.DecidePass(inputs);
    frames.DecidePass(inputs);
    // Drawn while wanted, far beyond the allowance; then idle.
    for (int frame = 0; frame < 100; ++frame)
        ASSERT_TRUE(frames.TakeFrame());
    g_now += 36;
    frames.DecidePass(inputs);
    EXPECT_FALSE(frames.TakeFrame()) << "the frames drawn while wanted used the allowance up";

    for (int drawnFirst : {0, 1, 59}) {
        SCOPED_TRACE(drawnFirst);
        // Each frame counts once: what is left of a new allowance after
        // drawnFirst frames.
        frames.ResetFrameCount();
        for (int frame = 0; frame < drawnFirst; ++frame)
            ASSERT_TRUE(frames.TakeFrame());
        int left = 0;
        for (int frame = 0; frame < 100; ++frame)
            left += frames.TakeFrame() ? 1 : 0;
        EXPECT_EQ(left, FrameScheduler::kFrameAllowance - drawnFirst);
    }
    // A reset in the middle of the allowance starts it over.
    frames.ResetFrameCount();
    for (int frame = 0; frame < 30; ++frame)
        ASSERT_TRUE(frames.TakeFrame());
    frames.ResetFrameCount();
    int drawn = 0;
    for (int frame = 0; frame < 100; ++frame)
        drawn += frames.TakeFrame() ? 1 : 0;
    EXPECT_EQ(drawn, FrameScheduler::kFrameAllowance);
}

}  // namespace
