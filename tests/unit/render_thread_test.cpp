// The render thread: passes paced by the frame period, none after a stop.

#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <set>
#include <vector>
#include "com/unique_resource.h"
#include "process_threads.h"
#include "scene_graph_fixture.h"

namespace {

using RenderThreadTest = SceneGraphTest;

// Each pass asks the camera for the render device while it has none.
size_t Passes() { return TheJournal().Count("Camera.GetRenderDevice"); }

// The ids of the threads of this process.
std::set<DWORD> ThreadIds()
{
    std::set<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return ids;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ids.insert(entry.th32ThreadID);
    }
    CloseHandle(snapshot);
    return ids;
}

// The threads of this process that are not among before.
std::vector<DWORD> AddedThreads(const std::set<DWORD>& before)
{
    std::vector<DWORD> added;
    for (DWORD id : ThreadIds()) {
        if (!before.count(id))
            added.push_back(id);
    }
    return added;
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

TEST_F(RenderThreadTest, PauseAndShutdownCalledOnTheRenderThreadReturnWithoutWaitingForIt)
{
    // A component the render thread calls may call back into the object;
    // stopping the thread from the thread itself would wait for ever, so
    // the stop is left out and the call goes on.
    const struct {
        const char* name;
        HRESULT (*call)(ISceneGraph*);
        HRESULT answer;
    } cases[] = {
        {"Pause", [](ISceneGraph* object) { return object->Pause(); }, S_FALSE},
        {"Shutdown", [](ISceneGraph* object) { return object->Shutdown(); }, S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t threadsBefore = CountProcessThreads();
        ComPtr<ISceneGraph> object = Create();
        struct Seen {
            std::atomic<bool> taken{false};
            std::atomic<HRESULT> answer{E_UNEXPECTED};
            Event answered;
        };
        auto seen = std::make_shared<Seen>();
        ISceneGraph* const raw = object.Get();
        const auto call = c.call;
        const ComPtr<FakeCamera> camera = components.Camera();
        camera->SetCallHook("GetRenderDevice", [seen, raw, call] {
            if (seen->taken.exchange(true))
                return;
            seen->answer = call(raw);
            seen->answered.Set();
        });
        ASSERT_TRUE(seen->answered.Wait()) << "the call on the render thread waited for that thread";
        EXPECT_HR(seen->answer.load(), c.answer);

        // The thread went on; the object's own thread control still works.
        if (c.call == cases[0].call) {
            ASSERT_HR(object->Resume(), S_FALSE);
            const size_t passes = Passes();
            ASSERT_TRUE(WaitUntil([&] { return Passes() > passes; })) << "no pass after Resume";
        }
        ASSERT_HR(object->Shutdown(), S_OK);
        EXPECT_EQ(CountProcessThreads(), threadsBefore);
        object.Reset();
    }
}

TEST_F(RenderThreadTest, NoPassAfterShutdownAndNoThreadAfterRelease)
{
    const size_t threadsBefore = CountProcessThreads();
    ComPtr<ISceneGraph> object = Create();
    ASSERT_TRUE(WaitUntil([] { return Passes() >= 1; }));
    EXPECT_EQ(CountProcessThreads(), threadsBefore + 1);

    ASSERT_HR(object->Shutdown(), S_OK);
    const size_t atShutdown = Passes();
    Sleep(300);
    EXPECT_EQ(Passes(), atShutdown);
    EXPECT_EQ(CountProcessThreads(), threadsBefore);

    object.Reset();
    EXPECT_EQ(CountProcessThreads(), threadsBefore);
}

TEST_F(RenderThreadTest, ReleaseWaitsForTheThreadBeforeFreeing)
{
    // The object is freed when the last Release returns; a render thread
    // still running then goes on into freed memory, which Wine leaves
    // readable. So the thread itself must have ended by then, wherever it
    // was when the release began.
    enum class Moment { AtOnce, InsideAPass, AfterAPass };
    const struct {
        const char* name;
        Moment moment;
    } cases[] = {
        {"released at once", Moment::AtOnce},
        {"released while a pass is held in a camera call", Moment::InsideAPass},
        {"released after a pass", Moment::AfterAPass},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TheJournal().Clear();
        const std::set<DWORD> before = ThreadIds();
        ComPtr<ISceneGraph> object = Create();
        const std::vector<DWORD> added = AddedThreads(before);
        ASSERT_EQ(added.size(), 1u) << "one new thread, the render thread";
        const UniqueHandle thread(OpenThread(SYNCHRONIZE, FALSE, added[0]));
        ASSERT_TRUE(thread.Get()) << "OpenThread failed: " << GetLastError();

        // A release tells the camera that the layer manager goes before it
        // stops the thread; a held pass is let go there.
        struct Hold {
            Event inPass, releaseBegun;
            std::atomic<bool> held{false};
        };
        auto hold = std::make_shared<Hold>();
        ComPtr<FakeCamera> camera = components.Camera();
        if (c.moment == Moment::InsideAPass) {
            camera->SetCallHook("SetLayerManager", [hold] { hold->releaseBegun.Set(); });
            camera->SetCallHook("GetRenderDevice", [hold] {
                if (hold->held.exchange(true))
                    return;
                hold->inPass.Set();
                hold->releaseBegun.Wait(kHangGuardMs);
            });
            ASSERT_TRUE(hold->inPass.Wait(kHangGuardMs)) << "no pass began";
        } else if (c.moment == Moment::AfterAPass) {
            ASSERT_TRUE(WaitUntil([] { return Passes() >= 1; })) << "no pass ran";
        }
        camera.Reset();

        object.Reset();
        EXPECT_EQ(WaitForSingleObject(thread.Get(), 0), DWORD(WAIT_OBJECT_0))
            << "the render thread still ran when Release returned";
        // Only a failed check leaves a thread to wait for here.
        hold->releaseBegun.Set();
        EXPECT_EQ(WaitForSingleObject(thread.Get(), kHangGuardMs), DWORD(WAIT_OBJECT_0));
    }
}

}  // namespace
