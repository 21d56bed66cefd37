// The object's render thread between its passes, through the DLL: the wait
// after a pass ends at once for AttachWindow, whose window then gets its
// level of detail from the next pass, and for Shutdown and the final
// release, which return as soon as the thread has ended.
//
// The frame period is 80 ms. Every time below is read on the render thread
// or is the thread's own exit time, and each bound is half the period: a
// wait that ran its course takes at least the whole of it, so only a wait
// that was cut short passes.

#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <memory>
#include "render/frame_pacing.h"
#include "render_fixture.h"

namespace {

using RenderThreadWaitTest = RenderTest;

constexpr double kCutShortMs = kFramePeriodMs / 2.0;

// System time in milliseconds, the clock of a thread's exit time.
double NowMs()
{
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    return (static_cast<double>(now.dwHighDateTime) * 4294967296.0 + now.dwLowDateTime) / 10000.0;
}

double ExitTimeMs(HANDLE thread)
{
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(thread, &created, &exited, &kernel, &user))
        return 0.0;
    return (static_cast<double>(exited.dwHighDateTime) * 4294967296.0 + exited.dwLowDateTime) / 10000.0;
}

TEST_F(RenderThreadWaitTest, AttachWindowBringsTheNextPassAndItsLevelAtOnce)
{
    // Until a window is attached the camera has no render device, and every
    // pass ends at asking for it; the pass after AttachWindow gets the device
    // and posts the first level to the window. A round tells something only
    // when AttachWindow returned early in the wait after such a pass, so a
    // round whose test thread was held up, or whose first pass found the
    // device already, is made again with a new object.
    constexpr double kEarlyMs = kFramePeriodMs / 4.0;
    constexpr int kRounds = 20;
    // Shared with the hook, which the render thread may still be running
    // when the test ends.
    struct Seen {
        Event refused;
        std::atomic<int> asked{0};
        std::atomic<double> refusedPass{0.0}, nextPass{0.0};
    };
    const DWORD testThread = GetCurrentThreadId();
    bool told = false;
    for (int round = 0; round < kRounds && !told; ++round) {
        LevelWindow window;
        ASSERT_TRUE(window.Handle());
        MakeScene();
        const auto seen = std::make_shared<Seen>();
        camera->SetCallHook("GetRenderDevice", [seen, testThread] {
            if (GetCurrentThreadId() == testThread)
                return;
            const int call = ++seen->asked;
            if (call == 1) {
                seen->refusedPass = NowMs();
                seen->refused.Set();
            } else if (call == 2) {
                seen->nextPass = NowMs();
            }
        });
        ASSERT_TRUE(seen->refused.Wait()) << "no pass asked the camera for its render device";
        ASSERT_HR(graph->AttachWindow(HandleToLong(window.Handle())), S_OK);
        const double attachedAt = NowMs();
        ASSERT_TRUE(WaitUntil([] { return !LevelWindow::Levels().empty(); })) << "no level message after AttachWindow";
        EXPECT_EQ(LevelWindow::Levels().size(), 1u);
        // The hook runs before the camera answers: the pass that asked first
        // may have found the device AttachWindow had just given it.
        const bool refused = seen->asked == 2;
        if (refused && attachedAt - seen->refusedPass < kEarlyMs) {
            told = true;
            EXPECT_LT(seen->nextPass - seen->refusedPass, kCutShortMs)
                << "the pass after AttachWindow waited for the rest of the period";
        }
        camera->SetCallHook("GetRenderDevice", {});
        EXPECT_HR(graph->Shutdown(), S_OK);
    }
    EXPECT_TRUE(told) << "in no round did AttachWindow return early in the wait between passes";
}

// Ends the object right after a pass of its render thread, as end does, and
// checks that the thread had ended when that returned, without waiting out
// the period.
void EndRightAfterAPass(FakeCamera* camera, const std::function<void()>& provideDevice,
                        const std::function<void()>& end)
{
    struct Seen {
        std::atomic<HANDLE> renderThread{nullptr};
        Event passed;
        ~Seen()
        {
            if (renderThread)
                CloseHandle(renderThread);
        }
    };
    const auto seen = std::make_shared<Seen>();
    camera->SetCallHook("GetViewValueA", [seen] {
        if (!seen->renderThread)
            seen->renderThread = OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, GetCurrentThreadId());
        seen->passed.Set();
    });
    provideDevice();
    seen->passed.Reset();
    ASSERT_TRUE(seen->passed.Wait());
    const double stopAsked = NowMs();
    end();
    const HANDLE renderThread = seen->renderThread;
    ASSERT_TRUE(renderThread);
    EXPECT_EQ(WaitForSingleObject(renderThread, 0), static_cast<DWORD>(WAIT_OBJECT_0))
        << "the render thread was still running";
    EXPECT_LT(ExitTimeMs(renderThread) - stopAsked, kCutShortMs)
        << "the render thread waited for the rest of the period before it ended";
}

TEST_F(RenderThreadWaitTest, ShutdownRightAfterAPassEndsTheThreadAtOnce)
{
    MakeScene();
    EndRightAfterAPass(
        camera.Get(), [&] { ProvideDevice(false); }, [&] { EXPECT_HR(graph->Shutdown(), S_OK); });
}

TEST_F(RenderThreadWaitTest, TheFinalReleaseRightAfterAPassEndsTheThreadAtOnce)
{
    MakeScene();
    EndRightAfterAPass(
        camera.Get(), [&] { ProvideDevice(false); },
        [&] {
            group.Reset();
            graph.Reset();
        });
}

}  // namespace
