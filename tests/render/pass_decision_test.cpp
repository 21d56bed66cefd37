// The scheduling decision: change detection, the still timer, the idle
// time-out and the download flag, with a given clock.

#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include "render/pass_decision.h"
#include "still_reading.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The decision's clock: the test's time, and how often a decision read it.
__time64_t g_now = 0;
int g_clockReads = 0;

__time64_t TestClock()
{
    ++g_clockReads;
    return g_now;
}

// The decision at calendar time now.
PassDecision DecidePass(const PassInputs& inputs, const ScheduleState& state, __time64_t now)
{
    g_now = now;
    return DecidePassReadingClock(inputs, state, TestClock);
}

// The state a changed pass with reading leaves; every changed case starts
// from StillReading().
ScheduleState StateAfter(const PassInputs& reading) { return DecidePass(reading, ScheduleState{}, 1000).next; }

// Whether a pass from a moving view counted as changed: a changed pass keeps
// the view moving, an unchanged one without a completed download starts the
// still timer.
bool CountedAsChanged(const PassDecision& fromMoving) { return !fromMoving.next.still; }

TEST(PassDecisionTest, ChangeDetection)
{
    struct Case {
        const char* name;
        void (*alter)(PassInputs&);
        bool changed;
    };
    const Case cases[] = {
        {"same reading", [](PassInputs&) {}, false},
        {"A by 0.09", [](PassInputs& in) { in.valueA += 0.09; }, false},
        {"A by 0.06 and B by 0.05",
         [](PassInputs& in) {
             in.valueA += 0.06;
             in.valueB += 0.05;
         },
         true},
        {"B by -0.1", [](PassInputs& in) { in.valueB -= 0.1; }, true},
        {"x by 0.000006", [](PassInputs& in) { in.x += 0.000006; }, true},
        {"x by 0.000004", [](PassInputs& in) { in.x += 0.000004; }, false},
        {"y by -0.000006", [](PassInputs& in) { in.y -= 0.000006; }, true},
        {"R by 0.000006", [](PassInputs& in) { in.range += 0.000006; }, true},
        {"R by 0.000004", [](PassInputs& in) { in.range += 0.000004; }, false},
        {"layer manager reports changes", [](PassInputs& in) { in.layersChanged = VARIANT_TRUE; }, true},
        {"layer manager answers 1", [](PassInputs& in) { in.layersChanged = 1; }, true},
        {"forced refresh", [](PassInputs& in) { in.refresh = true; }, true},
        {"A not a number", [](PassInputs& in) { in.valueA = kNaN; }, true},
        {"x not a number", [](PassInputs& in) { in.x = kNaN; }, true},
        {"R infinite", [](PassInputs& in) { in.range = std::numeric_limits<double>::infinity(); }, true},
    };
    const ScheduleState moving = StateAfter(StillReading());
    for (const Case& c : cases) {
        PassInputs inputs = StillReading();
        c.alter(inputs);
        g_clockReads = 0;
        const PassDecision decision = DecidePass(inputs, moving, 2000);
        EXPECT_EQ(CountedAsChanged(decision), c.changed) << c.name;
        // Only an unchanged pass asks for the time.
        EXPECT_EQ(g_clockReads, c.changed ? 0 : 1) << c.name;
        EXPECT_EQ(decision.action, PassAction::Update) << c.name;
        if (c.changed) {
            // The new reading is kept and the view moves.
            EXPECT_FALSE(decision.next.still) << c.name;
            if (std::isfinite(inputs.valueA) && std::isfinite(inputs.x) && std::isfinite(inputs.range)) {
                EXPECT_EQ(decision.next.lastValueA, inputs.valueA) << c.name;
                // x87 arithmetic may differ from this expression in the last bits.
                EXPECT_DOUBLE_EQ(decision.next.lastXMin, inputs.x - inputs.range / 2) << c.name;
            }
        } else {
            // The old reading is kept, so slow drift still adds up, and the
            // still timer starts now.
            EXPECT_EQ(decision.next.lastValueA, moving.lastValueA) << c.name;
            EXPECT_EQ(decision.next.lastXMin, moving.lastXMin) << c.name;
            EXPECT_TRUE(decision.next.still) << c.name;
            EXPECT_EQ(decision.next.stillSince, 2000) << c.name;
        }
    }
}

TEST(PassDecisionTest, ChangedPassStoresTheViewSquare)
{
    PassInputs inputs = StillReading();
    const PassDecision decision = DecidePass(inputs, ScheduleState{}, 5);
    EXPECT_TRUE(CountedAsChanged(decision));
    EXPECT_EQ(decision.next.lastValueA, 1.0);
    EXPECT_EQ(decision.next.lastValueB, 2.0);
    EXPECT_EQ(decision.next.lastXMin, 9.75);
    EXPECT_EQ(decision.next.lastXMax, 10.25);
    EXPECT_EQ(decision.next.lastYMin, 19.75);
    EXPECT_EQ(decision.next.lastYMax, 20.25);
    EXPECT_EQ(decision.next.stillSince, -1);
}

TEST(PassDecisionTest, NewObjectCountsAsChangedUnlessTheCameraRepeatsThePresets)
{
    // A camera that writes nothing leaves every value 0.0.
    PassInputs silent;
    silent.layersChanged = VARIANT_FALSE;
    EXPECT_TRUE(CountedAsChanged(DecidePass(silent, ScheduleState{}, 0)));

    PassInputs presets;
    presets.valueA = presets.valueB = presets.x = presets.y = -1.0;
    presets.range = 0.0;
    presets.layersChanged = VARIANT_FALSE;
    EXPECT_FALSE(CountedAsChanged(DecidePass(presets, ScheduleState{}, 0)));
}

// Passes every 80 ms of a camera that stops at stopTime (seconds, with a
// fraction); the clock of the decision has whole seconds. Returns how long
// after the first unchanged pass the first idle pass came, and checks that
// every pass before it updated and every one after it is idle.
double IdleDelayAfterStop(double stopTime)
{
    const PassInputs reading = StillReading();
    ScheduleState state = StateAfter(reading);
    double firstStillPass = -1;
    double firstIdlePass = -1;
    for (int pass = 0; pass < 40 * 1000 / 80; ++pass) {
        const double time = stopTime + pass * 0.08;
        const PassDecision decision = DecidePass(reading, state, static_cast<__time64_t>(std::floor(time)));
        state = decision.next;
        if (pass == 0)
            firstStillPass = time;
        if (decision.action == PassAction::Idle && firstIdlePass < 0)
            firstIdlePass = time;
        if (firstIdlePass >= 0) {
            EXPECT_EQ(decision.action, PassAction::Idle) << "pass at " << time;
        }
    }
    return firstIdlePass - firstStillPass;
}

TEST(PassDecisionTest, StillViewGoesIdleAfter35To36Seconds)
{
    for (double stop : {1000.0, 1000.04, 1000.5, 1000.96}) {
        const double delay = IdleDelayAfterStop(stop);
        EXPECT_GT(delay, 35.0 - 0.08) << "stop at " << stop;
        EXPECT_LE(delay, 36.0 + 1e-6) << "stop at " << stop;
    }
}

TEST(PassDecisionTest, TimeOutIsStrictlyAfter35Seconds)
{
    ScheduleState still = StateAfter(StillReading());
    still.still = true;
    still.stillSince = 100;
    struct Case {
        __time64_t now;
        PassAction action;
    };
    const Case cases[] = {{100, PassAction::Update}, {134, PassAction::Update}, {135, PassAction::Update},
                          {136, PassAction::Idle},   {10000, PassAction::Idle}, {99, PassAction::Update}};
    for (const Case& c : cases) {
        const PassDecision decision = DecidePass(StillReading(), still, c.now);
        EXPECT_EQ(decision.action, c.action) << "now " << c.now;
        EXPECT_TRUE(decision.next.still);
        EXPECT_EQ(decision.next.stillSince, 100) << "the timer is not restarted";
    }
}

TEST(PassDecisionTest, DownloadWhileIdleGivesOneUpdatingPass)
{
    ScheduleState idle = StateAfter(StillReading());
    idle.still = true;
    idle.stillSince = 100;

    PassInputs download = StillReading();
    download.tileDownloadComplete = true;
    g_clockReads = 0;
    const PassDecision withFlag = DecidePass(download, idle, 500);
    EXPECT_EQ(withFlag.action, PassAction::Update);
    // Not a change (the view stays still, below), and the clock is not
    // asked: the timer goes on.
    EXPECT_EQ(g_clockReads, 0);
    EXPECT_TRUE(withFlag.next.still);
    EXPECT_EQ(withFlag.next.stillSince, 100);

    // The updating pass cleared the flag: back to idle at once.
    EXPECT_EQ(DecidePass(StillReading(), withFlag.next, 501).action, PassAction::Idle);
}

TEST(PassDecisionTest, DownloadFlagOnFirstStillPassDelaysTheTimer)
{
    const ScheduleState moving = StateAfter(StillReading());
    PassInputs download = StillReading();
    download.tileDownloadComplete = true;
    const PassDecision first = DecidePass(download, moving, 200);
    EXPECT_EQ(first.action, PassAction::Update);
    EXPECT_FALSE(first.next.still);
    EXPECT_EQ(first.next.stillSince, -1);

    const PassDecision second = DecidePass(StillReading(), first.next, 203);
    EXPECT_TRUE(second.next.still);
    EXPECT_EQ(second.next.stillSince, 203);
}

TEST(PassDecisionTest, ChangeWhileIdleMovesAgain)
{
    ScheduleState idle = StateAfter(StillReading());
    idle.still = true;
    idle.stillSince = 100;
    PassInputs moved = StillReading();
    moved.x += 1.0;
    const PassDecision decision = DecidePass(moved, idle, 10000);
    EXPECT_EQ(decision.action, PassAction::Update);
    EXPECT_FALSE(decision.next.still);
    EXPECT_EQ(decision.next.lastXMin, 10.75);
}

}  // namespace
