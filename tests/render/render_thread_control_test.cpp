// The render thread on its own: when passes begin, one thread however often
// it is started, a stop that ends the wait between passes, and a stop asked
// for on the thread itself refused instead of waiting for ever.

#include <gtest/gtest.h>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include "render/render_thread.h"
#include "win_event.h"

namespace {

// What the passes saw, and what a pass does.
struct Passes {
    std::atomic<int> count{0};
    std::atomic<DWORD> lastThread{0};
    Event ran;
    // Run by the pass on the render thread, once.
    std::function<void()> once;
    std::atomic<bool> onceTaken{false};
};

void CountPass(void* context)
{
    Passes& passes = *static_cast<Passes*>(context);
    passes.lastThread = GetCurrentThreadId();
    ++passes.count;
    if (passes.once && !passes.onceTaken.exchange(true))
        passes.once();
    passes.ran.Set();
}

TEST(RenderThreadControlTest, PassesBeginOnlyOnceAllowedAndAStopBeforeEndsTheWaitingThread)
{
    Passes passes;
    {
        RenderThread thread(CountPass, &passes);
        thread.Start();
        ASSERT_TRUE(thread.IsRunning());
        EXPECT_TRUE(thread.Stop());  // wakes the thread from its wait
        EXPECT_FALSE(thread.IsRunning());
        EXPECT_EQ(passes.count, 0);
    }
    {
        RenderThread thread(CountPass, &passes);
        thread.Start();
        thread.AllowPasses();
        ASSERT_TRUE(passes.ran.Wait(kHangGuardMs));
        EXPECT_TRUE(thread.Stop());
    }
}

TEST(RenderThreadControlTest, StartingAgainMakesNoSecondThreadAndARestartRunsPassesAgain)
{
    Passes passes;
    RenderThread thread(CountPass, &passes);
    thread.AllowPasses();
    thread.Start();
    ASSERT_TRUE(passes.ran.Wait(kHangGuardMs));
    const DWORD first = passes.lastThread;
    thread.Start();
    for (int pass = 0; pass < 3; ++pass) {
        passes.ran.Reset();
        ASSERT_TRUE(passes.ran.Wait(kHangGuardMs));
        EXPECT_EQ(passes.lastThread, first);
    }
    ASSERT_TRUE(thread.Stop());
    EXPECT_TRUE(thread.Stop());  // nothing left to stop

    // A stopped thread is gone for good; Start makes another (whose id the
    // system may give again, so it is not compared).
    passes.ran.Reset();
    thread.Start();
    EXPECT_TRUE(thread.IsRunning());
    ASSERT_TRUE(passes.ran.Wait(kHangGuardMs));
}

TEST(RenderThreadControlTest, AStopEndsTheWaitBetweenPassesAtOnce)
{
    // A period no test waits out: a stop that let the thread finish its wait
    // would not return within the hang guard.
    constexpr DWORD kHour = 60 * 60 * 1000;
    Passes passes;
    RenderThread thread(CountPass, &passes, kHour);
    thread.AllowPasses();
    thread.Start();
    ASSERT_TRUE(passes.ran.Wait(kHangGuardMs));
    Event stopped;
    std::thread stopper([&] {
        thread.Stop();
        stopped.Set();
    });
    const bool stoppedInTime = stopped.Wait(kHangGuardMs);
    EXPECT_TRUE(stoppedInTime) << "Stop waited for the rest of the period";
    if (stoppedInTime) {
        stopper.join();
    } else {
        // Nothing more can be learnt; the thread would hold the test for an hour.
        stopper.detach();
        std::fflush(stdout);
        TerminateProcess(GetCurrentProcess(), 1);
    }
    EXPECT_EQ(passes.count, 1);
    EXPECT_FALSE(thread.IsRunning());
}

TEST(RenderThreadControlTest, StopOnTheRenderThreadItselfIsRefusedAndTheThreadGoesOn)
{
    Passes passes;
    RenderThread thread(CountPass, &passes);
    std::atomic<int> answer{-1};
    passes.once = [&] { answer = thread.Stop() ? 1 : 0; };
    thread.AllowPasses();
    thread.Start();
    ASSERT_TRUE(passes.ran.Wait(kHangGuardMs)) << "the stop inside the pass waited for its own thread";
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(thread.IsRunning());
    passes.ran.Reset();
    ASSERT_TRUE(passes.ran.Wait(kHangGuardMs)) << "no pass after the refused stop";
    EXPECT_TRUE(thread.Stop());
}

}  // namespace
