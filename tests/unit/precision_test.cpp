// The object's decisions give the answers of IEEE double arithmetic on every
// calling thread, whatever precision its x87 control word sets: 24 bits (a
// thread that made a Direct3D 9 device without FPU_PRESERVE), 53 (the
// Windows default) or 64 (the default of a mingw-built host). One table of
// decisions, each row asked through the DLL on a thread of each precision.
//
// Test programs are compiled for SSE2 arithmetic, so what this one computes
// itself (the inputs next to a boundary, the documented levels) is double
// arithmetic whatever the precision of the thread it runs on.

#include <float.h>
#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <memory>
#include "simulated_clock.h"
#include "scene_graph_fixture.h"

namespace {

// Window message 2024: the level of detail, posted on every change.
constexpr UINT kLevelMessage = WM_USER + 1000;
constexpr double kDegreesPerRadian = 57.29577951308232;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Precision {
    const char* name;
    unsigned control;
    int bits;
};
#if defined(__i386__)
const Precision kPrecisions[] = {{"24-bit", _PC_24, 24}, {"53-bit", _PC_53, 53}, {"64-bit", _PC_64, 64}};
#else
// x64 code computes in SSE registers, and x64 has no precision control (the
// runtime documents the precision mask as unsupported): one thread, at the
// control word it starts with.
const Precision kPrecisions[] = {{"the thread's own precision", 0, 0}};
#endif

// The significand width the x87 unit of this thread rounds its results to:
// 1 + 2^-k survives an addition only while k is below that width.
int MeasuredPrecision()
{
    volatile long double one = 1.0L;
    volatile long double below24 = 1.0L / 1073741824.0L;           // 2^-30
    volatile long double below53 = 1.0L / 1152921504606846976.0L;  // 2^-60
    volatile long double sum = one + below24;
    if (sum == one)
        return 24;
    sum = one + below53;
    return sum == one ? 53 : 64;
}

// Set on the threads that ask the rows; the object's render thread has none.
thread_local bool t_asksTheRows = false;

// One object whose render thread waits inside its request for the render
// device until the scene ends, so that every pass is one the asking thread
// runs, at its own precision.
struct Scene {
    ~Scene()
    {
        // Before the object goes: its release waits for the render thread.
        if (released)
            released->Set();
    }
    ComPtr<ISceneGraph> graph;
    ComPtr<ISceneGroup> group;
    ComPtr<FakeCamera> camera;
    ComPtr<FakeLayerManager> layerManager;
    std::shared_ptr<Event> parked = std::make_shared<Event>();
    std::shared_ptr<Event> released = std::make_shared<Event>();
};

// ---- Level of detail

// The documented level in double arithmetic: the smallest n from 0 to 20
// with 3.5 x 360 / 2^n <= R x 57.29577951308232, 21 when there is none.
long DocumentedLevel(double range)
{
    const double degrees = range * kDegreesPerRadian;
    for (int n = 0; n <= 20; ++n) {
        if (3.5 * 360.0 / static_cast<double>(1L << n) <= degrees)
            return n;
    }
    return 21;
}

std::string LevelText(long level) { return "level " + std::to_string(level); }

// The level UpdateLayers tells for the view range. A pass posts only a
// change (to the calling thread's queue, no window being bound), so passes
// at level 0 and then 21 go first, and the last message is the answer.
std::string LevelFor(Scene& scene, double range)
{
    MSG message;
    while (PeekMessageW(&message, reinterpret_cast<HWND>(-1), kLevelMessage, kLevelMessage, PM_REMOVE)) {}
    for (double pass : {25.0, 0.0, range}) {
        scene.camera->SetViewRange(pass);
        const HRESULT hr = scene.group->UpdateLayers();
        if (hr != S_OK)
            return "UpdateLayers " + HResultText(hr);
    }
    long level = -1;
    while (PeekMessageW(&message, reinterpret_cast<HWND>(-1), kLevelMessage, kLevelMessage, PM_REMOVE))
        level = static_cast<long>(message.wParam);
    return LevelText(level);
}

// ---- Change thresholds

struct View {
    double x, y, range, valueA, valueB;
};

void Show(Scene& scene, const View& view)
{
    scene.camera->SetPosition(view.x, view.y, 0.0);
    scene.camera->SetViewRange(view.range);
    scene.camera->SetViewValues(view.valueA, view.valueB);
}

size_t ViewUpdates() { return TheJournal().Count("LayerManager.UpdateView(Camera)"); }

// Whether UpdateScene counts the move from one view to the other as
// changed. The object is first left idle at the first view (still for more
// than 35 seconds of the test's clock): then a pass updates the view only
// when it counts as changed.
std::string MoveCounted(Scene& scene, const View& from, const View& to)
{
    Show(scene, from);
    for (int pass = 0; pass < 2; ++pass) {
        const HRESULT hr = scene.graph->UpdateScene();
        if (hr != S_OK)
            return "UpdateScene " + HResultText(hr);
    }
    SimulatedCalendarClock::Advance(36);
    size_t updates = ViewUpdates();
    scene.graph->UpdateScene();
    if (ViewUpdates() != updates)
        return "not idle before the move";

    Show(scene, to);
    updates = ViewUpdates();
    const HRESULT hr = scene.graph->UpdateScene();
    if (hr != S_OK)
        return "UpdateScene " + HResultText(hr);
    return ViewUpdates() != updates ? "changed" : "unchanged";
}

// Moves of x from 1000 by 0.000006 to 0.0001, from a fixed seed: the four
// edges of the view square move by at least 0.000012 in sum.
std::string MovesCounted(Scene& scene, int moves)
{
    const View from{1000.0, 1000.0, 0.5, 0.0, 0.0};
    unsigned seed = 13;
    int changed = 0;
    for (int i = 0; i < moves; ++i) {
        seed = seed * 1103515245u + 12345u;
        const double step = 0.000006 + static_cast<double>(seed >> 8) * (0.000094 / 16777216.0);
        const std::string answer = MoveCounted(scene, from, {1000.0 + step, 1000.0, 0.5, 0.0, 0.0});
        if (answer == "changed")
            ++changed;
        else if (answer != "unchanged")
            return answer;
    }
    return std::to_string(changed) + " of " + std::to_string(moves) + " changed";
}

// ---- Pick reach

// Whether PickLocation tries a visible kind-1 layer of base resolution g
// under the view range: the layer manager answers a try with a hit.
std::string PickTries(Scene& scene, double range, double resolution)
{
    ComPtr<FakeLayer> layer = MakeFake<FakeLayer>();
    layer->SetKind(1);
    layer->SetBaseResolution(resolution);
    scene.layerManager->SetPickAnswer(layer.Get(), {VARIANT_TRUE, VARIANT_TRUE, 1.0, 2.0});
    if (scene.group->AddLayer(layer.Get()) != S_OK)
        return "AddLayer failed";
    scene.camera->SetViewRange(range);
    double a = -1.0, b = -1.0;
    const HRESULT hr = scene.group->PickLocation(3, 4, &a, &b);
    scene.group->RemoveLayer(layer.Get());
    if (hr != S_OK)
        return "PickLocation " + HResultText(hr);
    return a == 1.0 && b == 2.0 ? "tried" : "skipped";
}

// ---- Sort measure

struct SortEntry {
    long key;
    double baseResolution;
    long level;
};

// The order SortLayers leaves the entries in, as their indices in the given
// order: "1 0" when the second now goes first.
std::string SortedOrder(Scene& scene, const std::vector<SortEntry>& entries)
{
    std::vector<ComPtr<FakeLayer>> layers;
    for (const SortEntry& entry : entries) {
        ComPtr<FakeLayer> layer = MakeFake<FakeLayer>();
        layer->SetOrder(entry.key);
        layer->SetBaseResolution(entry.baseResolution);
        layer->SetLevel(entry.level);
        scene.group->AddLayer(layer.Get());
        layers.push_back(layer);
    }
    const HRESULT hr = scene.group->SortLayers();
    std::string order;
    LONG count = 0;
    scene.group->GetLayerCount(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<ILayer> found;
        scene.group->GetLayer(i, found.Put());
        for (size_t j = 0; j < layers.size(); ++j) {
            if (found.Get() == static_cast<ILayer*>(layers[j].Get()))
                order += (order.empty() ? "" : " ") + std::to_string(j);
        }
    }
    for (const ComPtr<FakeLayer>& layer : layers)
        scene.group->RemoveLayer(layer.Get());
    return hr == S_OK ? order : "SortLayers " + HResultText(hr);
}

// ---- The table

struct Row {
    std::string name;
    std::function<std::string(Scene&)> ask;
    std::string documented;
};

std::string Printf(const char* format, ...)
{
    char text[200];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

std::vector<Row> Decisions()
{
    std::vector<Row> rows;

    // Levels: two ranges on either side of 78.75 degrees, worked values, and
    // the ranges next to every level boundary.
    auto level = [&](std::string title, double range, long documented) {
        rows.push_back({std::move(title), [range](Scene& s) { return LevelFor(s, range); }, LevelText(documented)});
    };
    level("R = 1.3744467859455345: exactly 78.75 degrees, a boundary belongs to the lower level", 1.3744467859455345,
          4);
    level("R = 1.3744467335856567: just below 78.75 degrees", 1.3744467335856567, 5);
    const struct {
        double range;
        long level;
    } worked[] = {{25.0, 0}, {2 * M_PI, 2}, {M_PI, 3},   {M_PI / 2, 4}, {1.0, 5},  {0.5, 6},   {0.1, 8},
                  {0.05, 9}, {0.01, 12},    {0.001, 15}, {0.0001, 18},  {0.0, 21}, {-1.0, 21}, {kNaN, 21}};
    for (const auto& w : worked)
        level(Printf("R = %.17g", w.range), w.range, w.level);
    for (int n = 1; n <= 20; ++n) {
        const double boundary = 3.5 * 360.0 / static_cast<double>(1L << n) / kDegreesPerRadian;
        for (int k = -3; k <= 3; ++k) {
            double range = boundary;
            for (int step = 0; step < std::abs(k); ++step)
                range = std::nextafter(range, k < 0 ? 0.0 : 100.0);
            level(Printf("R = %.17g (%+d ulps from the boundary of level %d)", range, k, n), range,
                  DocumentedLevel(range));
        }
    }

    // Change thresholds, at x = 1000 where a 24-bit sum loses the move.
    auto move = [&](std::string title, View from, View to, const char* documented) {
        rows.push_back({std::move(title), [from, to](Scene& s) { return MoveCounted(s, from, to); }, documented});
    };
    const View at1000{1000.0, 1000.0, 0.5, 0.0, 0.0};
    move("x 1000 -> 1000.000006 (dS = 0.000012)", at1000, {1000.000006, 1000.0, 0.5, 0.0, 0.0}, "changed");
    move("x 1000 -> 1000.000004 (dS = 0.000008)", at1000, {1000.000004, 1000.0, 0.5, 0.0, 0.0}, "unchanged");
    move("y 1000 -> 1000.00003", at1000, {1000.0, 1000.00003, 0.5, 0.0, 0.0}, "changed");
    move("R 0.5 -> 0.500006 at x = 1000 (dS = 0.000012)", at1000, {1000.0, 1000.0, 0.500006, 0.0, 0.0}, "changed");
    move("R 0.5 -> 0.500004 at x = 1000 (dS = 0.000008)", at1000, {1000.0, 1000.0, 0.500004, 0.0, 0.0}, "unchanged");
    move("A 1000 -> 1000.1 (dA = 0.10000000000002274)", {0.0, 0.0, 1.0, 1000.0, 0.0}, {0.0, 0.0, 1.0, 1000.1, 0.0},
         "changed");
    move("A 1000 -> the double below 1000.1 (dA = 0.09999999999990905)", {0.0, 0.0, 1.0, 1000.0, 0.0},
         {0.0, 0.0, 1.0, std::nextafter(1000.1, 0.0), 0.0}, "unchanged");
    move("A and B 0 -> 0.06 and 0.05 (dA = 0.11)", {0.0, 0.0, 1.0, 0.0, 0.0}, {0.0, 0.0, 1.0, 0.06, 0.05}, "changed");
    move("A 0 -> 0.09", {0.0, 0.0, 1.0, 0.0, 0.0}, {0.0, 0.0, 1.0, 0.09, 0.0}, "unchanged");
    rows.push_back({"100 moves of x at 1000 by 0.000006 to 0.0001", [](Scene& s) { return MovesCounted(s, 100); },
                    "100 of 100 changed"});

    // The pick reach test: tried while r <= 2 x 3.5 x g, r > 0.
    auto pick = [&](std::string title, double range, double resolution, const char* documented) {
        rows.push_back(
            {std::move(title), [range, resolution](Scene& s) { return PickTries(s, range, resolution); }, documented});
    };
    for (int denominator : {7, 5, 10, 13}) {
        const double g = 1.0 / denominator;
        const double reach = 2.0 * 3.5 * g;
        const double above = std::nextafter(reach, 2.0), below = std::nextafter(reach, 0.0);
        pick(Printf("r = 2 x 3.5 x g rounded (%.17g), g = 1/%d", reach, denominator), reach, g, "tried");
        pick(Printf("r = the double above 2 x 3.5 x g (%.17g), g = 1/%d", above, denominator), above, g, "skipped");
        pick(Printf("r = the double below 2 x 3.5 x g (%.17g), g = 1/%d", below, denominator), below, g, "tried");
    }
    pick("r = 0", 0.0, 1.0, "skipped");
    pick("r not a number", kNaN, 1.0, "skipped");

    // The sort measure: base resolution halved (level - 1) times, rounded
    // to a double; higher first, equal ones keep their order.
    auto sort = [&](std::string title, std::vector<SortEntry> entries, const char* documented) {
        rows.push_back({std::move(title), [entries](Scene& s) { return SortedOrder(s, entries); }, documented});
    };
    sort("keys 2 1 2 1, measures 2 (8 at level 3) and 4 (4 at level 1) within key 1",
         {{2, 0.0, 0}, {1, 8.0, 3}, {2, 0.0, 0}, {1, 4.0, 1}}, "3 1 2 0");
    sort("0.5 (1 at level 2) before 0.75 (0.75 at level 1)", {{0, 1.0, 2}, {0, 0.75, 1}}, "1 0");
    sort("3 x 2^-1074 halved rounds to 2^-1073, equal to 2^-1073",
         {{0, 3 * std::numeric_limits<double>::denorm_min(), 2}, {0, 2 * std::numeric_limits<double>::denorm_min(), 1}},
         "0 1");
    sort("1 halved 1075 times rounds to 0, equal to 0", {{0, 0.0, 1}, {0, 1.0, 1076}}, "0 1");
    sort("the least double above 0 before 1 halved 1075 times",
         {{0, 1.0, 1076}, {0, std::numeric_limits<double>::denorm_min(), 1}}, "1 0");
    return rows;
}

class PrecisionTest : public SceneGraphTest {
protected:
    // An object with its fakes; its render thread waits from its next request
    // for the render device on, and the render device is there for the
    // threads that ask the rows.
    std::unique_ptr<Scene> MakeScene()
    {
        auto scene = std::make_unique<Scene>();
        scene->graph = Create();
        scene->group = Query<ISceneGroup>(scene->graph.Get());
        scene->camera = components.Camera();
        scene->layerManager = components.LayerManager();
        EXPECT_TRUE(scene->group && scene->camera && scene->layerManager);
        if (!scene->group || !scene->camera || !scene->layerManager)
            return nullptr;
        std::shared_ptr<Event> parked = scene->parked, released = scene->released;
        scene->camera->SetCallHook("GetRenderDevice", [parked, released] {
            if (t_asksTheRows)
                return;
            parked->Set();
            released->Wait(kHangGuardMs);
        });
        // The render thread asks on every pass until it has a device.
        EXPECT_TRUE(parked->Wait(kHangGuardMs)) << "the render thread never asked for the render device";
        scene->camera->SetRenderDevice(MakeFake<FakeRenderDevice>().Get());
        return scene;
    }
};

// What one thread answered.
struct ThreadAnswers {
    int precisionBefore = 0;
    int precisionAfter = 0;
    std::vector<std::string> answers;
};

TEST_F(PrecisionTest, EveryDecisionGivesTheDoubleAnswerAtEveryX87Precision)
{
    ClassFactory();  // loads the DLL, whose clock import is patched next
    // A still view goes idle without waiting 35 seconds.
    const SimulatedCalendarClock clock;
    ASSERT_TRUE(clock) << "OVSceneGraph.dll imports no _time64 from msvcrt.dll";
    const auto rows = std::make_shared<const std::vector<Row>>(Decisions());

    for (const Precision& precision : kPrecisions) {
        SCOPED_TRACE(precision.name);
        std::shared_ptr<Scene> scene = MakeScene();
        ASSERT_TRUE(scene);
        auto result = std::make_shared<ThreadAnswers>();
        const unsigned control = precision.control;
        // _PC_64 is 0: whether to set is told by the width, not the value.
        const bool setPrecision = precision.bits != 0;
        const bool finished = FinishesOnAnotherThread([scene, result, rows, control, setPrecision] {
            t_asksTheRows = true;
            MSG message;
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the queue the level messages go to
            if (setPrecision)
                _controlfp(control, _MCW_PC);
            result->precisionBefore = MeasuredPrecision();
            for (const Row& row : *rows)
                result->answers.push_back(row.ask(*scene));
            result->precisionAfter = MeasuredPrecision();
        });
        ASSERT_TRUE(finished) << "the rows did not finish";
        if (precision.bits) {
            EXPECT_EQ(result->precisionBefore, precision.bits) << "the thread does not run at the precision set";
        }
        EXPECT_EQ(result->precisionAfter, result->precisionBefore) << "the object changed the thread's precision";
        ASSERT_EQ(result->answers.size(), rows->size());
        for (size_t i = 0; i < rows->size(); ++i)
            EXPECT_EQ(result->answers[i], (*rows)[i].documented) << (*rows)[i].name;
        scene.reset();
    }
}

}  // namespace
