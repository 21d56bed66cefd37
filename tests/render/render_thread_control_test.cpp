// The render thread on its own: when passes begin, one thread however often
// it is started, a stop that ends the wait between passes, a wake that ends
// only the wait, and a stop asked for on the thread itself refused instead
// of waiting for ever.

#include <gtest/gtest.h>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include "hresult.h"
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
    // Set by the second pass.
    Event second;
    std::atomic<bool> onceTaken{false};
};

// Whether the thread with id has ended (or is gone altogether).
bool ThreadEnded(DWORD id)
{
    const HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id);
    if (!thread)
        return true;
    const bool ended = WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return ended;
}

void CountPass(void* context)
{
    Passes& passes = *static_cast<Passes*>(context);
    passes.lastThread = GetCurrentThreadId();
    if (++passes.count == 2)
        passes.second.Set();
    if (passes.once && !passes.onceTaken.exchange(true))
        passes.once();
    passes.ran.Set();
}

// A period no test waits out: a pass that waited for it would not come
// within the hang guard.
constexpr DWORD kHour = 60 * 60 * 1000;

// Stops the thread and fails the test when that does not come within the
// hang guard (a thread in its hour-long wait would hold the test an hour).
void StopWithinHangGuard(RenderThread& thread)
{
    Event stopped;
    std::thread stopper([&] {
        thread.Stop();
        stopped.Set();
    });
    if (stopped.Wait(kHangGuardMs)) {
        stopper.join();
        return;
    }
    ADD_FAILURE() << "Stop waited for the rest of the period";
    stopper.detach();
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 1);
}

TEST(RenderThreadControlTest, PassesBeginOnlyOnceAllowedAndAStopBeforeEndsTheWaitingThread)
{
    Passes passes;
    RenderThread thread(CountPass, &passes);
    ASSERT_HR(thread.Start(), S_OK);
    StopWithinHangGuard(thread);  // wakes the thread from its wait
    EXPECT_EQ(passes.count, 0);
    // The stopped thread is gone: a start makes another, whose passes begin
    // once allowed.
    ASSERT_HR(thread.Start(), S_OK);
    thread.AllowPasses();
    ASSERT_TRUE(passes.ran.Wait(kHangGuardMs));
    StopWithinHangGuard(thread);
    EXPECT_TRUE(ThreadEnded(passes.lastThread));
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
    StopWithinHangGuard(thread);
    EXPECT_TRUE(ThreadEnded(first));
    StopWithinHangGuard(thread);  // nothing left to stop

    // A stopped thread is gone for good; Start makes another (whose id the
    // system may give again, so it is not compared).
    passes.ran.Reset();
    thread.Start();
    ASSERT_TRUE(passes.ran.Wait(kHangGuardMs));
}

TEST(RenderThreadControlTest, AStopEndsTheWaitBetweenPassesAtOnce)
{
    Passes passes;
    RenderThread thread(CountPass, &passes, kHour);
    thread.AllowPasses();
    thread.Start();
    ASSERT_TRUE(passes.ran.Wait(kHangGuardMs));
    StopWithinHangGuard(thread);
    EXPECT_EQ(passes.count, 1);
    EXPECT_TRUE(ThreadEnded(passes.lastThread));
}

TEST(RenderThreadControlTest, AWakeBringsTheNextPassAtOnceAndOnlyOne)
{
    struct Case {
        const char* what;
        // Wakes given while the first pass runs, or 0: one once it is over.
        int wakesDuringPass;
    };
    const Case cases[] = {
        {"a wake while the thread waits between passes", 0},
        {"a wake during a pass: the wait after it ends at once", 1},
        {"three wakes during a pass: still one pass more", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Passes passes;
        RenderThread thread(CountPass, &passes, kHour);
        passes.once = [&] {
            for (int wake = 0; wake < c.wakesDuringPass; ++wake)
                thread.Wake();
        };
        thread.AllowPasses();
        ASSERT_HR(thread.Start(), S_OK);
        ASSERT_TRUE(passes.ran.Wait(kHangGuardMs));
        if (c.wakesDuringPass == 0)
            thread.Wake();
        const bool woken = passes.second.Wait(kHangGuardMs);
        EXPECT_TRUE(woken) << "the wake did not end the wait between passes";
        StopWithinHangGuard(thread);
        // A wake that stayed set would have made the thread run pass after
        // pass until the stop.
        EXPECT_EQ(passes.count, woken ? 2 : 1);
        EXPECT_TRUE(ThreadEnded(passes.lastThread));
    }
}

TEST(RenderThreadControlTest, AWakeForAStoppedThreadIsNotKeptForTheNextOne)
{
    Passes passes;
    RenderThread thread(CountPass, &passes, kHour);
    thread.Wake();  // no thread yet
    thread.AllowPasses();
    ASSERT_HR(thread.Start(), S_OK);
    ASSERT_TRUE(passes.ran.Wait(kHangGuardMs));
    StopWithinHangGuard(thread);
    thread.Wake();  // after the stop
    // Reset before the start: the new thread's first pass may come before
    // this thread runs again.
    passes.ran.Reset();
    ASSERT_HR(thread.Start(), S_OK);
    ASSERT_TRUE(passes.ran.Wait(kHangGuardMs));
    StopWithinHangGuard(thread);
    // One pass per thread: no second one brought by a wake meant for none.
    EXPECT_EQ(passes.count, 2);
}

TEST(RenderThreadControlTest, StopOnTheRenderThreadItselfIsRefusedAndTheThreadGoesOn)
{
    Passes passes;
    RenderThread thread(CountPass, &passes);
    passes.once = [&] { thread.Stop(); };
    thread.AllowPasses();
    thread.Start();
    ASSERT_TRUE(passes.ran.Wait(kHangGuardMs)) << "the stop inside the pass waited for its own thread";
    const DWORD renderThread = passes.lastThread;
    passes.ran.Reset();
    ASSERT_TRUE(passes.ran.Wait(kHangGuardMs)) << "no pass after the refused stop";
    EXPECT_EQ(passes.lastThread, renderThread);
    EXPECT_FALSE(ThreadEnded(renderThread));
    StopWithinHangGuard(thread);
    EXPECT_TRUE(ThreadEnded(renderThread));
}

}  // namespace
