// Shutdown on one thread while another thread is inside a call. Each row is a
// method that uses a scene component: one thread calls it in a loop while
// another calls Shutdown at a random moment, in many rounds, several objects
// at a time. No round may crash, hang or leak, and every answer is one the
// method gives with its components there or gone. One more row holds a frame
// inside the layer manager's PrepareFrame until Shutdown has returned.

#include <gtest/gtest.h>
// The fixture first: it brings windows.h, which com/bstr.h expects.
#include "scene_graph_fixture.h"
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include "com/bstr.h"
#include "reliability_support.h"
#include "test_device.h"

namespace {

constexpr int kRoundsPerRow = 1000;
// Objects raced at the same time; Shutdown waits for the render thread, so
// rounds side by side cost little more than one.
constexpr int kLanes = 8;

// A thread that runs one job at a time, for the life of the test.
class Worker {
public:
    Worker() : m_thread([this] { Loop(); }) {}
    ~Worker()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void Post(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_job = std::move(job);
            m_busy = true;
        }
        m_changed.notify_all();
    }
    // False when the job has not ended within the bound.
    bool WaitIdle()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(kHangGuardMs), [this] { return !m_busy; });
    }

private:
    void Loop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_stop || m_busy; });
            if (m_stop)
                return;
            std::function<void()> job = std::move(m_job);
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
            m_busy = false;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_job;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};

// One object at a time, with what its calls need: a real Direct3D device
// behind a render device, layers of the kinds the calls treat differently,
// and the two threads of the race.
struct Lane {
    std::unique_ptr<TestDevice> realDevice;
    ComPtr<RecordingDevice> device;
    ComPtr<FakeRenderDevice> renderDevice;
    // Kinds 1 (picked, moves reported), 3, 6 (attachment), 255 (updated on add), 0.
    std::vector<ComPtr<FakeLayer>> layers;
    ComPtr<FakeAttachment> attachment;
    ComPtr<FakeLayer> spare;  // added and removed by the list rows
    Worker caller, stopper;

    ComPtr<ISceneGraph> graph;
    ComPtr<ISceneGroup> group;
    ComPtr<FakeLayerManager> layerManager;
    std::vector<HRESULT> answers;
    std::atomic<bool> shutDown{false};
    Event insideFrame, shutdownReturned;
    bool reachedFrame = false;

    LONG WindowHandle() const { return HandleToLong(realDevice->Window()); }
    ILayer* Picked() const { return layers[0].Get(); }
};

struct RaceRow {
    const char* name;
    std::function<HRESULT(Lane&)> call;
    std::set<HRESULT> answers;
    // The call is held inside PrepareFrame until Shutdown has returned.
    bool heldInsidePrepareFrame = false;
};

// Test names show the row.
void PrintTo(const RaceRow& row, std::ostream* out) { *out << row.name; }

HRESULT PickLocation(Lane& lane)
{
    double a = 0.0, b = 0.0;
    return lane.group->PickLocation(3, 4, &a, &b);
}

HRESULT GetRenderWindow(Lane& lane)
{
    ComPtr<IRenderWindow> renderWindow;
    return lane.graph->GetRenderWindow(renderWindow.Put());
}

HRESULT GetCamera(Lane& lane)
{
    ComPtr<ICamera> camera;
    return lane.graph->GetCamera(camera.Put());
}

HRESULT AddAndRemove(Lane& lane, const std::function<HRESULT(ILayer*)>& add)
{
    const HRESULT hr = add(lane.spare.Get());
    lane.group->RemoveLayer(lane.spare.Get());
    return hr;
}

std::vector<RaceRow> Rows()
{
    // With its components there a call answers as usual; with some of them
    // gone it answers as on an object that was shut down, or as without that
    // component (E_POINTER where the call needs it, S_FALSE where it skips).
    // Shutdown empties the list under the frame and list locks before the
    // layer manager and the camera go, so a call that works on listed layers
    // never finds those two gone while it has layers to give them.
    return {
        {"RenderScene", [](Lane& l) { return l.graph->RenderScene(); }, {S_OK, S_FALSE}},
        {"RenderScene held inside PrepareFrame", [](Lane& l) { return l.graph->RenderScene(); }, {S_OK, S_FALSE}, true},
        {"UpdateScene", [](Lane& l) { return l.graph->UpdateScene(); }, {S_OK, S_FALSE, E_POINTER}},
        {"ResizeView", [](Lane& l) { return l.graph->ResizeView(64, 48); }, {S_OK, E_POINTER}},
        {"AttachWindow", [](Lane& l) { return l.graph->AttachWindow(l.WindowHandle()); }, {S_OK, S_FALSE}},
        {"DetachWindow", [](Lane& l) { return l.graph->DetachWindow(); }, {S_OK, S_FALSE}},
        {"GetRenderWindow", GetRenderWindow, {S_OK}},
        {"GetCamera", GetCamera, {S_OK}},
        {"UpdateLayers", [](Lane& l) { return l.group->UpdateLayers(); }, {S_OK, E_POINTER}},
        {"DrawLayers", [](Lane& l) { return l.group->DrawLayers(); }, {S_OK}},
        {"PickLocation", PickLocation, {S_OK, S_FALSE}},
        {"AddLayer",
         [](Lane& l) { return AddAndRemove(l, [&](ILayer* x) { return l.group->AddLayer(x); }); },
         {S_OK, E_POINTER}},
        {"InsertLayerAt",
         [](Lane& l) { return AddAndRemove(l, [&](ILayer* x) { return l.group->InsertLayerAt(1, x); }); },
         {S_OK, E_POINTER}},
        {"InsertLayerAfterKind1",
         [](Lane& l) { return AddAndRemove(l, [&](ILayer* x) { return l.group->InsertLayerAfterKind1(x); }); },
         {S_OK}},
        {"InsertLayerAfterKind3",
         [](Lane& l) { return AddAndRemove(l, [&](ILayer* x) { return l.group->InsertLayerAfterKind3(x); }); },
         {S_OK}},
        {"RemoveLayer", [](Lane& l) { return l.group->RemoveLayer(l.layers[1].Get()); }, {S_OK}},
        {"RemoveAllLayers", [](Lane& l) { return l.group->RemoveAllLayers(); }, {S_OK}},
        {"SortLayers", [](Lane& l) { return l.group->SortLayers(); }, {S_OK, S_FALSE}},
        {"MoveLayerEarlier", [](Lane& l) { return l.group->MoveLayerEarlier(l.Picked()); }, {S_OK, S_FALSE}},
        {"MoveLayerLater", [](Lane& l) { return l.group->MoveLayerLater(l.Picked()); }, {S_OK, S_FALSE}},
        {"TestLayer",
         [](Lane& l) {
             VARIANT_BOOL result = VARIANT_FALSE;
             return l.group->TestLayer(1, 2, 3, 4, &result);
         },
         {S_OK, S_FALSE}},
        {"RefreshLayer", [](Lane& l) { return l.group->RefreshLayer(l.Picked()); }, {S_OK}},
        {"ResubmitAllLayers", [](Lane& l) { return l.graph->ResubmitAllLayers(); }, {S_OK}},
        {"SetLayerManagerOption", [](Lane& l) { return l.group->SetLayerManagerOption(2); }, {S_OK}},
        {"Pause and Resume",
         [](Lane& l) {
             const HRESULT paused = l.graph->Pause();
             const HRESULT resumed = l.graph->Resume();
             return paused == resumed ? paused : E_UNEXPECTED;
         },
         {S_FALSE}},
    };
}

class ShutdownRaceTest : public SceneGraphTest, public ::testing::WithParamInterface<RaceRow> {
protected:
    void SetUp() override
    {
        SceneGraphTest::SetUp();
        if (HasFatalFailure())
            return;
        // Thousands of lives would fill the journal.
        TheJournal().SetRecording(false);
        for (int i = 0; i < kLanes; ++i) {
            auto lane = std::make_unique<Lane>();
            lane->realDevice = std::make_unique<TestDevice>(64, 48);
            ASSERT_TRUE(*lane->realDevice) << "no Direct3D device";
            lane->device = MakeFake<RecordingDevice>(lane->realDevice->Device());
            lane->renderDevice = MakeFake<FakeRenderDevice>();
            lane->renderDevice->SetD3DDevice(lane->device.Get());
            for (long kind : {1L, 3L, 6L, 255L, 0L}) {
                auto layer = MakeFake<FakeLayer>();
                layer->SetKind(kind);
                layer->SetBaseResolution(1.0);
                lane->layers.push_back(layer);
            }
            lane->attachment = MakeFake<FakeAttachment>();
            lane->layers[2]->SetAttachment(lane->attachment.Get());
            lane->spare = MakeFake<FakeLayer>("Spare");
            lane->spare->SetKind(1);
            m_lanes.push_back(std::move(lane));
        }
    }
    void TearDown() override
    {
        m_lanes.clear();
        TheJournal().SetRecording(true);
        SceneGraphTest::TearDown();
    }

    // A new object for the lane, bound to its window with its render device
    // taken and its layers in the list.
    void Open(Lane& lane)
    {
        lane.graph = Create();
        lane.group = Query<ISceneGroup>(lane.graph.Get());
        lane.layerManager = components.LayerManager();
        ComPtr<FakeCamera> camera = components.Camera();
        ComPtr<FakeRenderWindow> renderWindow = components.RenderWindow();
        ASSERT_TRUE(lane.group && lane.layerManager && camera && renderWindow);
        camera->SetViewRange(1.0);
        // Binding the window hands the camera the render window's device.
        renderWindow->SetRenderDeviceToHandOut(lane.renderDevice.Get());
        ASSERT_HR(lane.graph->AttachWindow(lane.WindowHandle()), S_OK);
        for (const ComPtr<FakeLayer>& layer : lane.layers)
            ASSERT_HR(lane.group->AddLayer(layer.Get()), S_OK);
        // Takes the render device, so that frames draw.
        lane.graph->UpdateScene();
        lane.answers.clear();
        lane.shutDown = false;
        lane.insideFrame.Reset();
        lane.shutdownReturned.Reset();
        lane.reachedFrame = false;
    }

    // Starts one round on the lane: the call in a loop (or held in a frame)
    // beside a Shutdown after a random number of spins.
    static void Race(Lane& lane, const RaceRow& row, unsigned spins)
    {
        if (row.heldInsidePrepareFrame) {
            Lane* const held = &lane;
            lane.layerManager->SetCallHook("PrepareFrame", [held] {
                held->insideFrame.Set();
                held->shutdownReturned.Wait();
            });
        }
        lane.caller.Post([&lane, &row] {
            if (row.heldInsidePrepareFrame) {
                lane.answers.push_back(row.call(lane));
                return;
            }
            // Until Shutdown has returned, then once more on the shut-down object.
            for (;;) {
                const bool last = lane.shutDown;
                lane.answers.push_back(row.call(lane));
                if (last)
                    return;
            }
        });
        lane.stopper.Post([&lane, &row, spins] {
            if (row.heldInsidePrepareFrame)
                lane.reachedFrame = lane.insideFrame.Wait();
            for (volatile unsigned spin = 0; spin < spins; ++spin) {}
            lane.graph->Shutdown();
            lane.shutDown = true;
            lane.shutdownReturned.Set();
        });
    }

    std::vector<std::unique_ptr<Lane>> m_lanes;
};

TEST_P(ShutdownRaceTest, NoCrashNoLeakAndADocumentedAnswer)
{
    const RaceRow& row = GetParam();
    const unsigned seed = ReliabilitySeed();
    std::mt19937 random(seed);
    std::uniform_int_distribution<unsigned> spins(0, 200000);
    Watchdog watchdog;
    Watchdog::Progress& progress = watchdog.Watch(std::string("shutdown race: ") + row.name);
    Figures figures(std::string("shutdown race ") + row.name);

    long long rounds = 0, unexpected = 0, leaks = 0;
    std::set<HRESULT> seen;
    for (int batch = 0; batch < kRoundsPerRow / kLanes; ++batch) {
        progress.Step("opening the objects");
        for (auto& lane : m_lanes)
            ASSERT_NO_FATAL_FAILURE(Open(*lane));
        progress.Step("racing");
        for (auto& lane : m_lanes)
            Race(*lane, row, spins(random));
        for (auto& lane : m_lanes) {
            ASSERT_TRUE(lane->stopper.WaitIdle()) << row.name << ": Shutdown did not return";
            ASSERT_TRUE(lane->caller.WaitIdle()) << row.name << ": the call did not return";
        }
        progress.Step("checking");
        for (auto& lane : m_lanes) {
            ++rounds;
            if (row.heldInsidePrepareFrame) {
                EXPECT_TRUE(lane->reachedFrame) << "the frame of round " << rounds << " never got to PrepareFrame";
            }
            for (HRESULT hr : lane->answers) {
                seen.insert(hr);
                if (!row.answers.count(hr)) {
                    ++unexpected;
                    ADD_FAILURE() << row.name << " answered " << HResultText(hr) << " in round " << rounds;
                }
            }
            lane->layerManager->SetCallHook("PrepareFrame", nullptr);
            lane->layerManager.Reset();
            lane->group.Reset();
            lane->graph.Reset();
            // The object gave back every reference it took to what the lane keeps.
            // The attachment is also held by its layer.
            std::vector<std::pair<FakeBase*, long>> kept = {
                {lane->spare.Get(), 1}, {lane->attachment.Get(), 2}, {lane->renderDevice.Get(), 1}};
            for (const ComPtr<FakeLayer>& layer : lane->layers)
                kept.emplace_back(layer.Get(), 1);
            for (const auto& [fake, expected] : kept) {
                if (fake->References() != expected) {
                    leaks += fake->References() - expected;
                    ADD_FAILURE() << fake->Label() << " has " << fake->References() << " references after round "
                                  << rounds << ", not " << expected;
                }
            }
        }
        ASSERT_EQ(leaks, 0) << row.name << ": references left behind by round " << rounds;
    }
    progress.Finish();
    EXPECT_HR(CanUnloadNow(), S_OK) << "every object is gone";
    EXPECT_EQ(unexpected, 0);

    std::string answers;
    for (HRESULT hr : seen)
        answers += (answers.empty() ? "" : " ") + HResultText(hr);
    std::printf("answers of %s: %s\n", row.name, answers.c_str());
    figures.Set("rounds", rounds);
    figures.Set("crashes", 0);
    figures.Set("unexpected answers", unexpected);
    figures.Set("leaks", leaks);
    figures.Print();
}

std::string RowName(const ::testing::TestParamInfo<RaceRow>& info)
{
    std::string name;
    for (const char* c = info.param.name; *c; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Methods, ShutdownRaceTest, ::testing::ValuesIn(Rows()), RowName);

}  // namespace
