// The render thread: passes paced by the frame period, none after a stop.

#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include "process_threads.h"
#include "scene_graph_fixture.h"

namespace {

using RenderThreadTest = SceneGraphTest;

// Each pass asks the camera for the render device while it has none.
size_t Passes()
{
    return TheJournal().Count("Camera.GetRenderDevice");
}

double Milliseconds()
{
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

TEST_F(RenderThreadTest, PassesRepeatAtMostOncePerPeriod)
{
    ComPtr<ISceneGraph> object = Create();
    ASSERT_TRUE(WaitUntil([] { return Passes() >= 2; }));
    const double start = Milliseconds();
    const size_t before = Passes();
    ASSERT_TRUE(WaitUntil([&] { return Passes() >= before + 12; }, 60000)) << "the passes keep coming";
    const size_t passes = Passes() - before;
    const double elapsed = Milliseconds() - start;
    // A pass starts at least one period after the one before it starts, and
    // after it ends; the counted passes are those recorded between the two
    // readings, so they span less than elapsed + 2 periods, however late a
    // loaded machine runs the thread.
    EXPECT_LE(double(passes), elapsed / 80.0 + 2.0) << passes << " passes in " << elapsed << " ms";
}

TEST_F(RenderThreadTest, PassesRunOnABelowNormalThreadInItsOwnApartment)
{
    ComPtr<ISceneGraph> object = Create();
    struct Seen {
        std::atomic<bool> called{false};
        DWORD threadId = 0;
        int priority = 0;
        APTTYPE apartment = APTTYPE_CURRENT;
    };
    auto seen = std::make_shared<Seen>();
    components.Camera()->SetCallHook("GetRenderDevice", [seen] {
        if (seen->called)
            return;
        seen->threadId = GetCurrentThreadId();
        seen->priority = GetThreadPriority(GetCurrentThread());
        APTTYPEQUALIFIER qualifier;
        CoGetApartmentType(&seen->apartment, &qualifier);
        seen->called = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return seen->called.load(); }));
    EXPECT_NE(seen->threadId, GetCurrentThreadId());
    EXPECT_EQ(seen->priority, THREAD_PRIORITY_BELOW_NORMAL);
    EXPECT_EQ(seen->apartment, APTTYPE_STA);
    object->Shutdown();
}

TEST_F(RenderThreadTest, NoPassAfterShutdownAndNoThreadAfterRelease)
{
    const size_t threadsBefore = CountProcessThreads();
    ComPtr<ISceneGraph> object = Create();
    ASSERT_TRUE(WaitUntil([] { return Passes() >= 1; }));
    EXPECT_EQ(CountProcessThreads(), threadsBefore + 1);

    ASSERT_EQ(object->Shutdown(), S_OK);
    const size_t atShutdown = Passes();
    Sleep(300);
    EXPECT_EQ(Passes(), atShutdown);
    EXPECT_EQ(CountProcessThreads(), threadsBefore);

    object.Reset();
    EXPECT_EQ(CountProcessThreads(), threadsBefore);
}

TEST_F(RenderThreadTest, ReleaseWaitsForTheThreadBeforeFreeing)
{
    // Many short lives: a thread left calling into a freed object would
    // crash or keep journaling after the release.
    for (int i = 0; i < 20; ++i) {
        ComPtr<ISceneGraph> object = Create();
        if (i % 2)
            WaitUntil([] { return Passes() >= 1; }, 200);
        object.Reset();
        const size_t afterRelease = Passes();
        Sleep(i == 19 ? 200 : 0);
        EXPECT_EQ(Passes(), afterRelease);
    }
}

}  // namespace
