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
    }
    void TearDown() override { g_onClockRead = nullptr; }

    // One pass on the still view; "update" or "idle".
    std::string Pass(bool tileDownloadComplete = false)
    {
        PassInputs inputs = StillReading();
        inputs.tileDownloadComplete = tileDownloadComplete;
        return scheduler.DecidePass(inputs) == PassAction::Update ? "update" : "idle";
    }

    FrameScheduler scheduler{TestClock};
};

TEST_F(FrameSchedulerTest, StillViewGoesIdleMoreThan35SecondsAfterItStopped)
{
    EXPECT_EQ(Pass(), "update");  // from the state of a new object: changed
    EXPECT_FALSE(scheduler.State().still);
    EXPECT_EQ(Pass(), "update");  // the first unchanged pass starts the still timer
    EXPECT_TRUE(scheduler.State().still);
    EXPECT_EQ(scheduler.State().stillSince, 5000);

    g_now += 35;
    EXPECT_EQ(Pass(), "update");
    EXPECT_TRUE(scheduler.RenderNeeded());
    g_now += 1;
    EXPECT_EQ(Pass(), "idle");
    EXPECT_FALSE(scheduler.RenderNeeded());
    g_now += 1000;
    EXPECT_EQ(Pass(), "idle");

    // A completed download: one updating pass, the timer left as it was.
    EXPECT_EQ(Pass(true), "update");
    EXPECT_TRUE(scheduler.RenderNeeded());
    EXPECT_EQ(scheduler.State().stillSince, 5000);
    EXPECT_EQ(Pass(), "idle");

    // A forced refresh counts as a change: moving again, a new timer on the
    // next pass.
    scheduler.RequestRefresh();
    EXPECT_EQ(Pass(), "update");
    EXPECT_FALSE(scheduler.State().still);
    EXPECT_EQ(Pass(), "update");
    EXPECT_EQ(scheduler.State().stillSince, g_now);
    EXPECT_EQ(Pass(), "update");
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
    EXPECT_FALSE(scheduler.State().still);
}

TEST_F(FrameSchedulerTest, FramesStopAfterTheirAllowanceOnlyWhenNotNeededAndSkippable)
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
        ASSERT_EQ(frames.RenderNeeded(), c.renderNeeded);
        int drawn = 0;
        for (int frame = 0; frame < 100; ++frame)
            drawn += frames.TakeFrame() ? 1 : 0;
        EXPECT_EQ(drawn, c.framesDrawn);
        EXPECT_EQ(frames.FrameCount(), FrameScheduler::kFrameAllowance);  // held at the allowance

        // A reset gives a new allowance.
        frames.ResetFrameCount();
        EXPECT_TRUE(frames.TakeFrame());
        EXPECT_EQ(frames.FrameCount(), 1);
    }
}

}  // namespace
