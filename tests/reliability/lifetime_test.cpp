// Many lives of the object: created and released 1,000 times, half of them
// shut down first, a quarter of them inside an aggregate, some with work in
// between. Afterwards the process has the threads and handles it had before
// and the module can unload.

#include <gtest/gtest.h>
#include "scene_graph_fixture.h"
#include <string>
#include "outer_object.h"
#include "reliability_support.h"

namespace {

// One life of the object; the kind of life follows from its number: every
// second one is shut down first, two in eight are aggregated (one of them
// shut down), two in eight get work, one in sixteen pauses and resumes.
struct Life {
    bool shutdownFirst;
    bool aggregate;
    bool work;
    bool pauseAndResume;
    explicit Life(int cycle)
        : shutdownFirst(cycle % 2 == 0), aggregate(cycle % 8 == 1 || cycle % 8 == 2), work(cycle % 8 < 2),
          pauseAndResume(cycle % 16 == 0)
    {}
};

class LifetimeTest : public SceneGraphTest {
protected:
    void Live(int cycle)
    {
        const Life life(cycle);
        OuterObject outer;
        ComPtr<ISceneGraph> graph;
        if (life.aggregate) {
            ASSERT_HR(ClassFactory()->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(outer.inner.Put())),
                      S_OK);
            ASSERT_HR(outer.QueryInterface(IID_ISceneGraph, reinterpret_cast<void**>(graph.Put())), S_OK);
        } else {
            graph = Create();
        }
        ASSERT_HR(CanUnloadNow(), S_FALSE) << "an object is alive";

        auto layer = MakeFake<FakeLayer>();
        if (life.work) {
            ComPtr<ISceneGroup> group = Query<ISceneGroup>(graph.Get());
            layer->SetKind(cycle % 3 == 0 ? 1 : 255);
            EXPECT_HR(group->AddLayer(layer.Get()), S_OK);
            EXPECT_HR(graph->AttachWindow(0), S_OK);
            EXPECT_HR(graph->SetTag(nullptr), S_OK);
            if (life.pauseAndResume) {
                // Long enough for the render thread to make a pass.
                Sleep(20);
                EXPECT_HR(graph->Pause(), S_FALSE);
                EXPECT_HR(graph->Resume(), S_FALSE);
            }
        }
        if (life.shutdownFirst) {
            EXPECT_HR(graph->Shutdown(), S_OK);
        }
        graph.Reset();
        if (life.aggregate) {
            EXPECT_EQ(outer.References(), 1) << "every interface handed out was released";
            outer.inner.Reset();
        }
        EXPECT_EQ(layer->References(), 1) << "cycle " << cycle;
        layer.Reset();
        EXPECT_HR(CanUnloadNow(), S_OK) << "cycle " << cycle;
    }
};

TEST_F(LifetimeTest, AThousandLivesLeaveNoThreadOrHandleBehind)
{
    const int cycles = 1000 * ReliabilityScale();
    Watchdog watchdog;
    Watchdog::Progress& progress = watchdog.Watch("create and release cycles");
    Figures figures("lifetime");
    // The journal would only grow: nothing below reads it.
    TheJournal().SetRecording(false);
    struct RecordingAgain {
        ~RecordingAgain() { TheJournal().SetRecording(true); }
    } recordingAgain;

    // One round of every kind of life first, so that what is made once for
    // good (the module's class object, COM's and the window system's own
    // objects) is counted before.
    for (int cycle = 0; cycle < 16; ++cycle)
        Live(cycle);
    ASSERT_FALSE(HasFailure());
    const ProcessCounts before = CountProcess();
    const unsigned long serial = NextFakeSerial();

    long shutDown = 0, aggregated = 0, withWork = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        progress.Tick();
        Live(cycle);
        const Life life(cycle);
        shutDown += life.shutdownFirst;
        aggregated += life.aggregate;
        withWork += life.work;
        if (HasFailure())
            break;
    }
    progress.Finish();

    const ProcessCounts after = CountProcess();
    EXPECT_EQ(after.threads, before.threads) << "threads left behind";
    EXPECT_EQ(HandlesALifeCanLeave(after), HandlesALifeCanLeave(before))
        << "handles left behind: " << HandlesAdded(before, after);
    EXPECT_EQ(LiveFakeCountSince(serial), 0) << "fakes left alive";
    EXPECT_HR(CanUnloadNow(), S_OK);

    figures.Set("cycles", cycles);
    figures.Set("shut down first", shutDown);
    figures.Set("aggregated", aggregated);
    figures.Set("with work", withWork);
    figures.Set("threads before", static_cast<long long>(before.threads));
    figures.Set("threads after", static_cast<long long>(after.threads));
    figures.Set("handles before", before.handles);
    figures.Set("handles after", after.handles);
    figures.Set("references checked", cycles);
    figures.Print();
}

}  // namespace
