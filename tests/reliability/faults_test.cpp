// Injected component faults. Each row of the table runs the same life of an
// object: creation, window binding, layers and groups, passes, frames on a
// real Direct3D device, the list, group, view and property operations, a
// snapshot, and teardown. The row names a fault and the results that differ
// from a healthy run; every run must also end with nothing leaked, no lock
// left held, no thread left behind and the module unloadable.
//
// Besides the table: the cooperative level cycling through lost and not-reset
// 1,000 times, and nested groups that lead back to themselves.

#include <gtest/gtest.h>
// The fixture first: it brings windows.h, which com/bstr.h expects.
#include "scene_graph_fixture.h"
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include "com/bstr.h"
#include "import_patch.h"
#include "process_threads.h"
#include "reliability_support.h"
#include "test_device.h"

namespace {

// What every injected failure answers.
constexpr HRESULT kInjected = static_cast<HRESULT>(0x8004F00D);

// The methods of each fake that a row can make fail.
const std::vector<std::string> kViewControllerMethods = {
    "SetState", "SetLocation", "SetOptionA",  "SetIndexedOption", "SetOptionC",   "SetOptionB", "SetStyle",
    "SetFlag",  "SetText",     "DrawOverlay", "UpdateOverlay",    "AttachWindow", "Close",      "SetFrame"};
// SetResult is keyed by these strings, so the compiler does not notice a name that differs from
// the fake's method.
const std::vector<std::string> kRenderWindowMethods = {"SetWindow", "GetRenderDevice", "Resize"};
const std::vector<std::string> kCameraMethods = {"GetPosition",     "GetViewRange",   "GetRenderDevice",
                                                 "SetRenderDevice", "GetViewValueB",  "GetViewValueA",
                                                 "SetWindow",       "SetLayerManager"};
const std::vector<std::string> kRenderDeviceMethods = {"BeginFrame", "EndFrame", "GetDevice"};
const std::vector<std::string> kLayerManagerMethods = {
    "UpdateLayer",  "RegisterLayer",  "UnregisterLayer",  "HasChanges",    "PrepareFrame", "TestLayer",
    "RefreshLayer", "PickLayer",      "ResubmitLayer",    "Resume",        "Pause",        "SetOption",
    "UpdateView",   "MoveLayerLater", "MoveLayerEarlier", "ProcessPending"};
const std::vector<std::string> kLoaderServiceMethods = {"Start", "Stop"};
// The marker query is not in this list, because it has a setter of its own; FailLayers sets both.
const std::vector<std::string> kLayerMethods = {
    "GetName", "GetVisible", "Notify",       "GetKind",       "GetAttachment",     "GetOrder",
    "Draw",    "Update",     "OnDeviceLost", "OnDeviceReset", "GetBaseResolution", "GetLevel"};
const std::vector<std::string> kAttachmentMethods = {"SetLayerManager"};
// Two kinds of method: those that let a caller walk into the group, and the passes the group runs
// itself. One row fails only the passes and names the two directly.
const std::vector<std::string> kGroupMethods = {"GetLayerCount", "GetLayer", "GetGroupCount", "UpdateLayers",
                                                "DrawLayers"};

// The results a step accepts.
struct Expected {
    // A set, since some steps have two right answers depending on what the render thread is doing
    // at that moment.
    std::set<HRESULT> results;
    bool Accepts(HRESULT hr) const { return results.count(hr) != 0; }
    std::string Text() const
    {
        std::string text;
        for (HRESULT hr : results)
            text += (text.empty() ? "" : " or ") + HResultText(hr);
        return text;
    }
};
Expected Is(HRESULT hr) { return {{hr}}; }
Expected Either(HRESULT a, HRESULT b) { return {{a, b}}; }

using Results = std::map<std::string, Expected>;

// A layer whose kind is another one at every call.
class ShiftingKindLayer : public FakeLayer {
public:
    using FakeLayer::FakeLayer;
    // The base answers first and its result is kept, so an injected failure still shows; only the
    // value written is replaced. Successive calls walk the table and start over after its ten
    // entries: the first call gives 255, the second 1, the eleventh 255 again.
    STDMETHODIMP GetKind(LONG* kind) override
    {
        HRESULT hr = FakeLayer::GetKind(kind);
        static const LONG kKinds[] = {255, 1, 6, 4, 3, 5, 7, 0, 1, 2};
        if (kind)
            *kind = kKinds[m_next++ % (sizeof kKinds / sizeof kKinds[0])];
        return hr;
    }

private:
    // Atomic because the object's render thread and the test's own calls may ask the same layer at
    // once.
    std::atomic<unsigned> m_next{0};
};

// Everything one run of the scenario made, for the rows to reach.
struct Scene {
    ComPtr<ISceneGraph> graph;
    ComPtr<ISceneGroup> group;
    ComPtr<FakeViewController> controller;
    ComPtr<FakeRenderWindow> renderWindow;
    ComPtr<FakeCamera> camera;
    ComPtr<FakeLayerManager> layerManager;
    ComPtr<FakeLoaderService> loader;
    ComPtr<FakeRenderDevice> renderDevice;
    ComPtr<RecordingDevice> device;
    std::vector<ComPtr<FakeLayer>> layers;       // handed to the object
    std::vector<ComPtr<FakeLayer>> groupLayers;  // handed out by the nested groups
    std::vector<ComPtr<FakeAttachment>> attachments;
    std::vector<ComPtr<FakeGroup>> groups;
    // Filled by the IsDeviceLost step, which comes after the frames, for the row's check to read.
    VARIANT_BOOL deviceLost = VARIANT_FALSE;
    // Holds a reference to one of the layers, so it must be reset before the layers' counts are
    // compared.
    ComPtr<ILayer> found;
    long faultsInjected = 0;

    // Every fake of the run that has the calls a row may break.
    template <class Each>
    void ForEachFake(Each&& each)
    {
        // The first entries can be null when the row leaves a component out. The layers,
        // attachments and groups below are made by the test itself and need no such test.
        for (FakeBase* fake : std::initializer_list<FakeBase*>{controller.Get(), renderWindow.Get(), camera.Get(),
                                                               layerManager.Get(), loader.Get(), renderDevice.Get()})
            if (fake)
                each(*fake);
        for (auto& layer : layers)
            each(*layer.Get());
        for (auto& layer : groupLayers)
            each(*layer.Get());
        for (auto& attachment : attachments)
            each(*attachment.Get());
        for (auto& nested : groups)
            each(*nested.Get());
    }
    // Makes each listed method answer hr and counts one fault for each. A null fake is skipped, so
    // an injection may name a component that its row does not have.
    void Fail(FakeBase* fake, const std::vector<std::string>& methods, HRESULT hr = kInjected)
    {
        if (!fake)
            return;
        for (const std::string& method : methods) {
            fake->SetResult(method, hr);
            ++faultsInjected;
        }
    }
    // Covers the object's own layers and those of the nested groups. In the scenario that is 11
    // and 2 layers with 12 methods and one marker query each, which adds 169 faults.
    void FailLayers()
    {
        for (auto* list : {&layers, &groupLayers}) {
            for (auto& layer : *list) {
                Fail(layer.Get(), kLayerMethods);
                layer->SetMarkerQueryResult(kInjected);
                ++faultsInjected;
            }
        }
    }
    // The fake then leaves the caller's variable as it was, so what the object does next rests on
    // the value it gave that variable before the call.
    void LeaveOutUnwritten(FakeBase* fake)
    {
        if (fake) {
            fake->SetLeaveOutUnwritten(true);
            ++faultsInjected;
        }
    }
};

// One row of the table. FaultCases fills it by position, so a new member belongs at the end, with
// a default, or every row shifts.
struct FaultCase {
    std::string name;
    ComponentSet registered;
    // Run on the registration before the object is created.
    std::function<void(FakeComponents&)> beforeCreation;
    // Run once the fakes exist, before the first call.
    std::function<void(Scene&)> inject;
    // The steps whose results differ from a healthy run.
    Results results;
    // Further checks once the steps have run.
    std::function<void(Scene&)> check;
    // The layers answer another kind at every call.
    bool kindsShift = false;
    // A kernel call of the module (CreateEventW, CreateThread) that fails,
    // from before the creation or from right after it to the end of the run.
    const char* failingKernelCall = nullptr;
    // Has an effect only together with failingKernelCall.
    bool kernelCallFailsAtCreation = true;
};

// What a kernel call answers when the system is out of resources.
HANDLE WINAPI FailingCreateEventW(LPSECURITY_ATTRIBUTES, BOOL, BOOL, LPCWSTR)
{
    // A caller that turns GetLastError into its result finds a reason here, as it would after the
    // real call.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}
// Called through the module's import table in place of the real function, so the parameters and
// the WINAPI convention have to match it exactly.
HANDLE WINAPI FailingCreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD)
{
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

// Patches the import of OVSceneGraph.dll only, so the test's own threads can still be created
// while the fault is in place. RunScenario keeps the returned patch to the end of the row.
std::unique_ptr<ImportPatch> FailKernelCall(const char* function)
{
    // Every name but CreateThread gets the CreateEventW replacement. A third function needs a
    // branch of its own, or the module would call it with the wrong parameters.
    void* replacement = std::string(function) == "CreateThread" ? reinterpret_cast<void*>(FailingCreateThread)
                                                                : reinterpret_cast<void*>(FailingCreateEventW);
    auto patch =
        std::make_unique<ImportPatch>(GetModuleHandleW(L"OVSceneGraph.dll"), "kernel32.dll", function, replacement);
    // Without this check, a row whose function is not imported would run with no fault at all.
    EXPECT_TRUE(*patch) << "the module imports no " << function;
    return patch;
}

// What a healthy run answers at each step.
const Results& HealthyResults()
{
    // Built once and shared. The keys must be spelt as RunScenario passes them to step, which
    // fails fatally on a name found neither here nor in the row. Rows therefore list only what
    // differs, and an empty list means that the fault must not show in any result.
    static const Results results = {
        {"CreateInstance", Is(S_OK)},
        {"AttachWindow", Is(S_OK)},
        // The layer lock may be held by the render thread's own pass.
        {"UpdateScene", Either(S_OK, S_FALSE)},
        {"AddLayer kind 1", Is(S_OK)},
        {"AddLayer kind 3", Is(S_OK)},
        {"AddLayer kind 4", Is(S_OK)},
        {"AddLayer kind 5", Is(S_OK)},
        {"AddLayer kind 6", Is(S_OK)},
        {"AddLayer kind 7", Is(S_OK)},
        {"AddLayer kind 255", Is(S_OK)},
        {"AddLayer kind 0", Is(S_OK)},
        {"InsertLayerAfterKind1", Is(S_OK)},
        {"InsertLayerAfterKind3", Is(S_OK)},
        {"InsertLayerAt", Is(S_OK)},
        {"AddGroup", Is(S_OK)},
        {"RenderScene", Is(S_OK)},
        {"UpdateLayers", Is(S_OK)},
        {"DrawLayers", Is(S_OK)},
        {"ResizeView", Is(S_OK)},
        {"RefreshAllLayers", Is(S_OK)},
        {"ResubmitAllLayers", Is(S_OK)},
        {"SortLayers", Is(S_OK)},
        {"MoveLayerEarlier", Is(S_OK)},
        {"MoveLayerLater", Is(S_OK)},
        {"FindLayerByName", Is(S_OK)},
        {"PickLocation", Is(S_OK)},
        {"NotifyLayers", Either(S_OK, S_FALSE)},
        {"TestLayer", Is(S_OK)},
        {"RefreshLayer", Is(S_OK)},
        {"ApplyViewSettings", Is(S_OK)},
        {"ResetViewState", Is(S_OK)},
        {"SetViewLocation", Is(S_OK)},
        {"SetViewFrame", Is(S_OK)},
        {"SetViewText", Is(S_OK)},
        {"SetViewState", Is(S_OK)},
        {"ClearViewState", Is(S_OK)},
        {"SetViewFlag", Is(S_OK)},
        {"ReservedViewCommand", Is(S_OK)},
        {"SetViewStyle", Is(S_OK)},
        {"SetViewOptionA", Is(S_OK)},
        {"SetViewOptionB", Is(S_OK)},
        {"SetViewIndexedOption", Is(S_OK)},
        {"SetViewOptionC", Is(S_OK)},
        {"SetLayerManagerOption", Is(S_OK)},
        {"GetViewController", Is(S_OK)},
        {"CreateViewController", Is(S_OK)},
        {"GetTag", Is(S_OK)},
        {"SetTag", Is(S_OK)},
        {"GetRenderWindow", Is(S_OK)},
        {"GetCamera", Is(S_OK)},
        {"IsDeviceLost", Is(S_OK)},
        {"ResetFrameCount", Is(S_OK)},
        {"SaveSnapshot", Is(S_OK)},
        {"DetachWindow", Is(S_OK)},
        {"Pause", Is(S_FALSE)},
        {"Resume", Is(S_FALSE)},
        {"RemoveLayer", Is(S_OK)},
        {"RemoveAllGroups", Is(S_OK)},
        {"Shutdown", Is(S_OK)},
    };
    return results;
}

// The view commands that need the controller, answered S_FALSE without one.
Results WithoutController()
{
    Results results;
    // Steps left out keep their healthy answer: ReservedViewCommand, for one, must still answer
    // S_OK without a controller.
    for (const char* step :
         {"ApplyViewSettings", "ResetViewState", "SetViewLocation", "SetViewFrame", "SetViewText", "SetViewState",
          "ClearViewState", "SetViewFlag", "SetViewStyle", "SetViewOptionA", "SetViewOptionB", "SetViewIndexedOption",
          "SetViewOptionC", "GetViewController", "CreateViewController"})
        results[step] = Is(S_FALSE);
    return results;
}

// The commands that return what the controller answers.
Results ControllerAnswers(HRESULT hr)
{
    Results results;
    // Shorter than the list above by ApplyViewSettings, ResetViewState, GetViewController and
    // CreateViewController. With a controller that is there but fails, those four still have to
    // answer S_OK.
    for (const char* step :
         {"SetViewLocation", "SetViewFrame", "SetViewText", "SetViewState", "ClearViewState", "SetViewFlag",
          "SetViewStyle", "SetViewOptionA", "SetViewOptionB", "SetViewIndexedOption", "SetViewOptionC"})
        results[step] = Is(hr);
    return results;
}

// What a missing layer manager changes: E_POINTER where a layer is to be
// handed to it, S_FALSE where it is asked for an answer.
Results WithoutLayerManager()
{
    Results results;
    // Adding kinds 6, 255 and 0 and the two InsertLayerAfterKind calls are not listed, so they
    // must succeed with no layer manager.
    for (const char* step :
         {"UpdateScene", "AddLayer kind 1", "AddLayer kind 3", "AddLayer kind 4", "AddLayer kind 5", "AddLayer kind 7",
          "InsertLayerAt", "UpdateLayers", "ResubmitAllLayers", "SortLayers", "MoveLayerEarlier", "MoveLayerLater"})
        results[step] = Is(E_POINTER);
    results["PickLocation"] = Is(S_FALSE);
    results["TestLayer"] = Is(S_FALSE);
    return results;
}

Results WithoutRenderWindow()
{
    // UpdateScene and RenderScene stay healthy, because the scenario gives the render device to
    // the camera directly when there is no render window to hand it out.
    return {{"AttachWindow", Is(S_FALSE)}, {"DetachWindow", Is(S_FALSE)}, {"ResizeView", Is(E_POINTER)}};
}

// No render device ever reaches the object: no pass gets past it, no frame
// and no snapshot is made.
Results WithoutRenderDevice()
{
    return {{"UpdateScene", Is(S_FALSE)}, {"RenderScene", Is(S_FALSE)}, {"SaveSnapshot", Is(S_FALSE)}};
}

// No Direct3D device: passes run, frames and snapshots give up.
Results WithoutDirect3DDevice() { return {{"RenderScene", Is(S_FALSE)}, {"SaveSnapshot", Is(S_FALSE)}}; }

// The render window refuses the window: AttachWindow answers its failure
// and hands the camera no render device, so frames and snapshots give up.
Results RefusedWindow()
{
    return {{"AttachWindow", Is(kInjected)}, {"RenderScene", Is(S_FALSE)}, {"SaveSnapshot", Is(S_FALSE)}};
}

// Joins several sets of differences into one; where two parts name the same step, the later part
// wins.
Results Merge(std::initializer_list<Results> parts)
{
    Results merged;
    for (const Results& part : parts) {
        for (const auto& entry : part)
            merged[entry.first] = entry.second;
    }
    return merged;
}

// One entry is enough, because the scenario makes no further call on an object that was not
// created.
const Results kCreationFails = {{"CreateInstance", Is(E_OUTOFMEMORY)}};

ComponentSet AllBut(Component component) { return kAllComponents & ~static_cast<ComponentSet>(component); }

// The journal is cleared before each creation, so a zero here speaks for the whole run of the row.
// The scene is not needed; the parameter is there to fit FaultCase::check.
void ExpectNoFrameDrawn(Scene&)
{
    EXPECT_EQ(TheJournal().Count("Device.GetSamplerState(0,7)"), 0u) << "samplers untouched";
    EXPECT_EQ(TheJournal().Count("RenderDevice.EndFrame"), 0u);
    EXPECT_EQ(TheJournal().Count("ViewController.DrawOverlay(Camera)"), 0u);
}

// The count of 3 is that of the RenderScene steps, so no other step, the snapshot included, may
// end a frame through the render device. The journal notes the call and not its success, which is
// why the rows with a failing EndFrame can use this check too.
void ExpectFramesDrawn(Scene& scene)
{
    EXPECT_EQ(TheJournal().Count("RenderDevice.EndFrame"), 3u);
    EXPECT_EQ(scene.deviceLost, VARIANT_FALSE) << "a failing EndFrame is not a lost device";
}

// Builds the table: the healthy run, three rows for each of the five components, then the failing
// methods, the unwritten out values and the faults of frames, device and threads, 45 rows in all.
std::vector<FaultCase> FaultCases()
{
    // With nothing overridden, this row puts HealthyResults itself to the test, on which the other
    // rows lean.
    std::vector<FaultCase> cases = {
        {"healthy", kAllComponents, nullptr, nullptr, {}, ExpectFramesDrawn},
    };

    struct Missing {
        Component component;
        const char* name;
        Results results;
    };
    const Missing missing[] = {
        {Component::ViewController, "view controller", Merge({WithoutController()})},
        {Component::RenderWindow, "render window", WithoutRenderWindow()},
        {Component::Camera, "camera", kCreationFails},
        {Component::LayerManager, "layer manager", WithoutLayerManager()},
        {Component::LoaderService, "loader service", kCreationFails},
    };
    // A component can be out of reach in three ways: its class is not registered, it refuses to
    // run, or it runs but does not give its interface. The object must answer alike in all three,
    // so they share one set of results.
    for (const Missing& entry : missing) {
        // Copied to a local so that the injections capture it by value; they run long after this
        // loop has ended.
        const Component component = entry.component;
        const std::string name = entry.name;
        cases.push_back({"no " + name + " class", AllBut(component), nullptr, nullptr, entry.results, nullptr});
        cases.push_back({name + " refuses to run", kAllComponents,
                         [component](FakeComponents& classes) { classes.FailRun(component); }, nullptr, entry.results,
                         nullptr});
        cases.push_back({name + " hides its interface", kAllComponents,
                         [component](FakeComponents& classes) { classes.FailQuery(component); }, nullptr, entry.results,
                         nullptr});
    }

    const std::vector<FaultCase> failing = {
        {"every view controller method fails", kAllComponents, nullptr,
         [](Scene& s) { s.Fail(s.controller.Get(), kViewControllerMethods); }, ControllerAnswers(kInjected), nullptr},
        {"every render window method fails", kAllComponents, nullptr,
         [](Scene& s) { s.Fail(s.renderWindow.Get(), kRenderWindowMethods); },
         Merge({RefusedWindow(), {{"DetachWindow", Is(kInjected)}, {"ResizeView", Is(kInjected)}}}),
         ExpectNoFrameDrawn},
        {"every camera method fails",
         kAllComponents,
         nullptr,
         [](Scene& s) { s.Fail(s.camera.Get(), kCameraMethods); },
         {},
         ExpectFramesDrawn},
        {"every render device method fails",
         kAllComponents,
         nullptr,
         [](Scene& s) { s.Fail(s.renderDevice.Get(), kRenderDeviceMethods); },
         {},
         ExpectNoFrameDrawn},
        {"every layer manager method fails",
         kAllComponents,
         nullptr,
         [](Scene& s) { s.Fail(s.layerManager.Get(), kLayerManagerMethods); },
         {{"TestLayer", Is(kInjected)}},
         ExpectFramesDrawn},
        {"every loader service method fails",
         kAllComponents,
         nullptr,
         [](Scene& s) { s.Fail(s.loader.Get(), kLoaderServiceMethods); },
         {},
         nullptr},
        // The marker queries fail too: a move past a neighbour raises that failure.
        {"every layer method and marker query fails",
         kAllComponents,
         nullptr,
         [](Scene& s) { s.FailLayers(); },
         {{"MoveLayerEarlier", Is(kInjected)}, {"MoveLayerLater", Is(kInjected)}},
         nullptr},
        // Nothing a pass calls does its work: the frames and passes say so,
        // and each frame is still ended.
        {"every layer method and every nested group's own pass fails",
         kAllComponents,
         nullptr,
         [](Scene& s) {
             // In the row above the nested groups' own passes still work, and the frames and
             // passes answer S_OK. Failing those passes as well leaves nothing that succeeds, and
             // only then does the injected failure come through.
             s.FailLayers();
             for (auto& nested : s.groups)
                 s.Fail(nested.Get(), {"UpdateLayers", "DrawLayers"});
         },
         {{"MoveLayerEarlier", Is(kInjected)},
          {"MoveLayerLater", Is(kInjected)},
          {"RenderScene", Is(kInjected)},
          {"UpdateLayers", Is(kInjected)},
          {"DrawLayers", Is(kInjected)}},
         ExpectFramesDrawn},
        {"every attachment method fails",
         kAllComponents,
         nullptr,
         [](Scene& s) {
             for (auto& attachment : s.attachments)
                 s.Fail(attachment.Get(), kAttachmentMethods);
         },
         {},
         nullptr},
        {"every nested group method fails",
         kAllComponents,
         nullptr,
         [](Scene& s) {
             // Only the nested groups fail here; the object's own layers still do their work, so
             // no result changes.
             for (auto& nested : s.groups)
                 s.Fail(nested.Get(), kGroupMethods);
         },
         {},
         nullptr},
        {"every method of every component, layer and group fails", kAllComponents, nullptr,
         [](Scene& s) {
             // All faults at once show which one wins: RenderScene answers S_FALSE and not the
             // injected failure, since the refused window means that no render device reaches it.
             s.Fail(s.controller.Get(), kViewControllerMethods);
             s.Fail(s.renderWindow.Get(), kRenderWindowMethods);
             s.Fail(s.camera.Get(), kCameraMethods);
             s.Fail(s.renderDevice.Get(), kRenderDeviceMethods);
             s.Fail(s.layerManager.Get(), kLayerManagerMethods);
             s.Fail(s.loader.Get(), kLoaderServiceMethods);
             s.FailLayers();
             for (auto& attachment : s.attachments)
                 s.Fail(attachment.Get(), kAttachmentMethods);
             for (auto& nested : s.groups)
                 s.Fail(nested.Get(), kGroupMethods);
         },
         Merge({ControllerAnswers(kInjected),
                RefusedWindow(),
                {{"DetachWindow", Is(kInjected)},
                 {"ResizeView", Is(kInjected)},
                 {"TestLayer", Is(kInjected)},
                 {"MoveLayerEarlier", Is(kInjected)},
                 {"MoveLayerLater", Is(kInjected)},
                 {"UpdateLayers", Is(kInjected)},
                 {"DrawLayers", Is(kInjected)}}}),
         ExpectNoFrameDrawn},
    };
    cases.insert(cases.end(), failing.begin(), failing.end());

    const std::vector<FaultCase> unwritten = {
        {"the camera leaves its out values unwritten", kAllComponents, nullptr,
         [](Scene& s) { s.LeaveOutUnwritten(s.camera.Get()); }, WithoutRenderDevice(), ExpectNoFrameDrawn},
        {"the render window leaves its out values unwritten", kAllComponents, nullptr,
         [](Scene& s) { s.LeaveOutUnwritten(s.renderWindow.Get()); }, WithoutRenderDevice(), ExpectNoFrameDrawn},
        {"the render device leaves its out values unwritten", kAllComponents, nullptr,
         [](Scene& s) { s.LeaveOutUnwritten(s.renderDevice.Get()); }, WithoutDirect3DDevice(), ExpectNoFrameDrawn},
        {"the layer manager leaves its out values unwritten",
         kAllComponents,
         nullptr,
         [](Scene& s) { s.LeaveOutUnwritten(s.layerManager.Get()); },
         {},
         ExpectFramesDrawn},
        {"the layers leave their out values unwritten",
         kAllComponents,
         nullptr,
         [](Scene& s) {
             for (auto& layer : s.layers)
                 s.LeaveOutUnwritten(layer.Get());
         },
         {},
         [](Scene& s) {
             // FindLayerByName still answers S_OK in this row, as no result is overridden, so the
             // null pointer is the only sign that nothing was found.
             EXPECT_FALSE(s.found) << "a layer whose name is not written has no name";
             EXPECT_EQ(TheJournal().Count("LayerManager.MoveLayerEarlier(K4)"), 0u)
                 << "a kind that is not written is 0, whose moves are not reported";
         }},
        {"the nested groups leave their out values unwritten",
         kAllComponents,
         nullptr,
         [](Scene& s) {
             for (auto& nested : s.groups)
                 s.LeaveOutUnwritten(nested.Get());
         },
         {},
         [](Scene&) {
             EXPECT_EQ(TheJournal().Count("G1.Draw(Camera)"), 0u) << "a count that is not written is 0";
             EXPECT_EQ(TheJournal().Count("Inner.UpdateLayers"), 0u);
         }},
        {"every fake leaves its out values unwritten", kAllComponents, nullptr,
         [](Scene& s) { s.ForEachFake([&](FakeBase& fake) { s.LeaveOutUnwritten(&fake); }); }, WithoutRenderDevice(),
         ExpectNoFrameDrawn},
    };
    cases.insert(cases.end(), unwritten.begin(), unwritten.end());

    // Makes an injection that queues the same cooperative level three times. The level is captured
    // by value, since the returned function outlives this call.
    auto queueLevels = [](HRESULT level) {
        return [level](Scene& s) {
            // One answer for each of the three RenderScene steps. With fewer, a later frame would
            // find the device healthy and no longer answer as the row expects; the two numbers
            // have to change together.
            for (int i = 0; i < 3; ++i)
                s.device->QueueCooperativeLevel(level);
            s.faultsInjected += 3;
        };
    };
    const std::vector<FaultCase> frames = {
        {"BeginFrame fails",
         kAllComponents,
         nullptr,
         [](Scene& s) { s.Fail(s.renderDevice.Get(), {"BeginFrame"}); },
         {},
         ExpectNoFrameDrawn},
        {"EndFrame fails",
         kAllComponents,
         nullptr,
         [](Scene& s) { s.Fail(s.renderDevice.Get(), {"EndFrame"}); },
         {},
         ExpectFramesDrawn},
        {"EndFrame reports the device lost",
         kAllComponents,
         nullptr,
         [](Scene& s) { s.Fail(s.renderDevice.Get(), {"EndFrame"}, D3DERR_DEVICELOST); },
         {},
         [](Scene& s) { EXPECT_EQ(s.deviceLost, VARIANT_TRUE); }},
        {"the device is lost",
         kAllComponents,
         nullptr,
         queueLevels(D3DERR_DEVICELOST),
         {{"RenderScene", Is(S_FALSE)}},
         ExpectNoFrameDrawn},
        {"the cooperative level fails otherwise",
         kAllComponents,
         nullptr,
         queueLevels(E_FAIL),
         {{"RenderScene", Is(S_FALSE)}},
         ExpectNoFrameDrawn},
        {"the device needs a reset before every frame",
         kAllComponents,
         nullptr,
         queueLevels(D3DERR_DEVICENOTRESET),
         {},
         [](Scene& s) {
             // The frames are drawn in the same calls that reset the device, so the usual three
             // are expected besides the three resets.
             ExpectFramesDrawn(s);
             EXPECT_EQ(TheJournal().Count("RenderWindow.Resize(800,600)"), 3u)
                 << "reset with the stored size, never resized before";
         }},
        // The size kept is the one the render window last took: never
        // resized, 800 x 600. No frame is drawn on a device left unreset.
        {"the device needs a reset that the render window refuses",
         kAllComponents,
         nullptr,
         [queueLevels](Scene& s) {
             // The same refusal also meets the later ResizeView step, which is why that step has a
             // result of its own in this row.
             s.Fail(s.renderWindow.Get(), {"Resize"}, D3DERR_INVALIDCALL);
             queueLevels(D3DERR_DEVICENOTRESET)(s);
         },
         {{"RenderScene", Is(S_FALSE)}, {"ResizeView", Is(D3DERR_INVALIDCALL)}},
         [](Scene& s) {
             // A refused reset is tried again at the next frame: three attempts, and no frame from
             // any of them.
             ExpectNoFrameDrawn(s);
             EXPECT_EQ(TheJournal().Count("RenderWindow.Resize(800,600)"), 3u);
         }},
        {"layer kinds change at every call", kAllComponents, nullptr, nullptr, {}, ExpectFramesDrawn, true},
        // The render thread and its events: no object without them, and a
        // Resume that could not start the thread says so.
        {"the render thread's events cannot be made", kAllComponents, nullptr, nullptr, kCreationFails, nullptr, false,
         "CreateEventW"},
        {"the render thread cannot be made", kAllComponents, nullptr, nullptr, kCreationFails, nullptr, false,
         "CreateThread"},
        {"the render thread cannot be made again after a pause",
         kAllComponents,
         nullptr,
         nullptr,
         {{"Resume", Is(E_OUTOFMEMORY)}},
         nullptr,
         false,
         "CreateThread",
         false},
    };
    cases.insert(cases.end(), frames.begin(), frames.end());
    return cases;
}

// Adds a real Direct3D device, which the recording device wraps, and a folder for snapshots. One
// device serves all rows of a test.
class FaultTest : public SceneGraphTest {
protected:
    void SetUp() override
    {
        SceneGraphTest::SetUp();
        if (HasFatalFailure())
            return;
        // The frames need a device that really works; its window is also the one the scenario
        // attaches.
        realDevice = std::make_unique<TestDevice>(64, 48);
        ASSERT_TRUE(*realDevice) << "no Direct3D device";
    }
    void TearDown() override
    {
        realDevice.reset();
        SceneGraphTest::TearDown();
    }

    // Neither the frame gate nor m_csLayers is held: another thread gets
    // through an operation that blocks on both.
    static bool LocksAreFree(const ComPtr<ISceneGroup>& group)
    {
        // The group never held this layer, so removing it changes nothing and answers S_OK, yet
        // the call still has to get through the locks.
        auto stranger = MakeFake<FakeLayer>("Stranger");
        // Shared, like the captures by value below, because a thread stuck on a held lock outlives
        // this function and must not reach into its stack.
        auto result = std::make_shared<HRESULT>(E_FAIL);
        const bool finished =
            FinishesOnAnotherThread([group, stranger, result] { *result = group->RemoveLayer(stranger.Get()); });
        // The result is read only once the other thread is known to have finished, so the two
        // never touch it at the same time.
        return finished && *result == S_OK;
    }

    // One life of an object with the fault of the row.
    void RunScenario(const FaultCase& row, Watchdog::Progress& progress, Figures& figures);

    std::unique_ptr<TestDevice> realDevice;
    TempFolder folder;
};

// Registers the components, creates the object, wires the fakes, injects the fault and then makes
// every call in a fixed order, keeping each answer. The row's check runs before Shutdown, while
// the scene is whole. After the release the answers are compared, then references, live fakes,
// threads and the unload answer. The order matters: several checks rest on what has or has not run
// before.
void FaultTest::RunScenario(const FaultCase& row, Watchdog::Progress& progress, Figures& figures)
{
    // Marks where this row's fakes begin, so that the leak check at the end does not count older
    // ones.
    const unsigned long serial = NextFakeSerial();
    const size_t threadsBefore = CountProcessThreads();
    // Comes before beforeCreation, which makes its changes to the registration set up here.
    components.Register(row.registered);
    if (row.beforeCreation)
        row.beforeCreation(components);
    // Cleared before creation, so that the counts in the row's check belong to this row alone.
    TheJournal().Clear();
    std::unique_ptr<ImportPatch> kernelFault;
    if (row.failingKernelCall && row.kernelCallFailsAtCreation)
        kernelFault = FailKernelCall(row.failingKernelCall);

    std::map<std::string, std::vector<HRESULT>> answered;
    // Keeps the answer under the step's name, as a list because some steps run several times. The
    // comparison waits until after the release, so a wrong answer does not cut the run short. The
    // tick comes after the call has returned: one that hangs brings none, and the watchdog can
    // tell.
    auto step = [&](const std::string& name, HRESULT hr) {
        progress.Tick();
        answered[name].push_back(hr);
    };

    Scene s;
    // The count of each fake before the first call. The pointers hold no reference, so none may be
    // used once its fake can be gone.
    std::vector<std::pair<FakeBase*, long>> held;
    {
        // Starts as a value that is neither null nor a real pointer, so that a failing creation
        // has to write the null itself to pass the check below.
        ISceneGraph* created = reinterpret_cast<ISceneGraph*>(1);
        const HRESULT hr = ClassFactory()->CreateInstance(nullptr, IID_ISceneGraph, reinterpret_cast<void**>(&created));
        step("CreateInstance", hr);
        if (FAILED(hr)) {
            EXPECT_EQ(created, nullptr);
        } else {
            // Takes over the reference that CreateInstance returned and adds none.
            s.graph = ComPtr<ISceneGraph>::Attach(created);
        }
    }
    // The other place for a kernel fault: creation has had its events and thread by now, and only
    // what the module asks for later fails.
    if (row.failingKernelCall && !row.kernelCallFailsAtCreation)
        kernelFault = FailKernelCall(row.failingKernelCall);
    // When creation failed there is nothing to call, but the comparison and the leak checks below
    // still run.
    if (s.graph) {
        s.group = Query<ISceneGroup>(s.graph.Get());
        s.controller = components.ViewController();
        s.renderWindow = components.RenderWindow();
        s.camera = components.Camera();
        s.layerManager = components.LayerManager();
        s.loader = components.LoaderService();
        // No null test is needed: in the rows without a usable camera or loader service, creation
        // fails and this block is not entered.
        s.camera->SetViewRange(1.0);
        s.renderDevice = MakeFake<FakeRenderDevice>();
        s.device = MakeFake<RecordingDevice>(realDevice->Device());
        s.renderDevice->SetD3DDevice(s.device.Get());

        struct LayerPlan {
            const char* label;
            long kind;
        };
        // The eight layers named K and a number go in through AddLayer. The last three, of kind 2,
        // are kept for the three insert calls.
        for (const LayerPlan& plan :
             {LayerPlan{"K1", 1}, LayerPlan{"K3", 3}, LayerPlan{"K4", 4}, LayerPlan{"K5", 5}, LayerPlan{"K6", 6},
              LayerPlan{"K7", 7}, LayerPlan{"K255", 255}, LayerPlan{"K0", 0}, LayerPlan{"After1", 2},
              LayerPlan{"After3", 2}, LayerPlan{"At", 2}}) {
            // Both branches must give the same type, so the shifting layer is passed on as a plain
            // FakeLayer pointer, which takes its own reference before the temporary drops its own.
            ComPtr<FakeLayer> layer = row.kindsShift ? ComPtr<FakeLayer>(MakeFake<ShiftingKindLayer>(plan.label).Get())
                                                     : MakeFake<FakeLayer>(plan.label);
            // Without effect on what a shifting layer reports, because its GetKind replaces the
            // value afterwards.
            layer->SetKind(plan.kind);
            layer->SetOrder(static_cast<long>(s.layers.size()));
            layer->SetBaseResolution(1.0);
            // Widens the label character by character, which is right for plain ASCII labels such
            // as these.
            layer->SetName(std::wstring(plan.label, plan.label + strlen(plan.label)));
            // Only the layer of kind 6 carries an attachment, so the attachment faults reach the
            // object through this one layer.
            if (plan.kind == 6) {
                s.attachments.push_back(MakeFake<FakeAttachment>());
                layer->SetAttachment(s.attachments.back().Get());
            }
            s.layers.push_back(layer);
        }
        s.groups = {MakeFake<FakeGroup>("Plain"), MakeFake<FakeGroup>("Nesting"), MakeFake<FakeGroup>("Inner")};
        FakeGroup* const plain = s.groups[0].Get();
        FakeGroup* const nesting = s.groups[1].Get();
        // Plain holds two layers, which the passes can visit; Nesting holds one group, Inner, so
        // that a pass has a second level to go down to.
        for (const char* label : {"G1", "G2"}) {
            s.groupLayers.push_back(MakeFake<FakeLayer>(label));
            plain->AppendLayer(s.groupLayers.back().Get());
        }
        nesting->SetGroupCount(1);
        nesting->SetInner(s.groups[2].Get());

        // What the test itself holds of each fake; the object must give
        // back every reference it takes.
        s.ForEachFake([&](FakeBase& fake) { held.emplace_back(&fake, fake.References()); });
        // Injected after the counts were taken and before the first call, so the fault is in place
        // for every step that follows.
        if (row.inject)
            row.inject(s);

        const Bstr text = Bstr::CopyOf(L"text");
        const Bstr k3 = Bstr::CopyOf(L"K3");
        const HWND window = realDevice->Window();
        const LONG windowHandle = HandleToLong(window);
        ISceneGraph* graph = s.graph.Get();
        ISceneGroup* group = s.group.Get();

        // Normally the render window hands out the render device when a window is attached.
        // Without one the test gives it to the camera itself, so that passes and frames still run
        // in those rows.
        if (s.renderWindow)
            s.renderWindow->SetRenderDeviceToHandOut(s.renderDevice.Get());
        else
            s.camera->SetRenderDevice(s.renderDevice.Get());
        step("AttachWindow", graph->AttachWindow(windowHandle));
        // These passes run while the object has no layers yet; UpdateLayers and DrawLayers below
        // cover the filled one.
        for (int i = 0; i < 3; ++i)
            step("UpdateScene", graph->UpdateScene());

        // Finds a layer by its label and lends the pointer without a reference. A label that does
        // not exist gives null, which AddLayer answers with S_FALSE, so a misspelt one shows as a
        // wrong result.
        auto layer = [&](const char* label) -> ILayer* {
            for (auto& candidate : s.layers) {
                if (candidate->Label() == label)
                    return candidate.Get();
            }
            return nullptr;
        };
        for (const char* kind : {"1", "3", "4", "5", "6", "7", "255", "0"})
            step(std::string("AddLayer kind ") + kind, group->AddLayer(layer((std::string("K") + kind).c_str())));
        step("InsertLayerAfterKind1", group->InsertLayerAfterKind1(layer("After1")));
        step("InsertLayerAfterKind3", group->InsertLayerAfterKind3(layer("After3")));
        step("InsertLayerAt", group->InsertLayerAt(2, layer("At")));
        // The temporary string lives to the end of the full expression, and so through the call.
        step("AddGroup", group->AddGroup(Bstr::CopyOf(L"plain").Get(), plain));
        step("AddGroup", group->AddGroup(Bstr::CopyOf(L"nesting").Get(), nesting));

        // Three frames: ExpectFramesDrawn, the queued cooperative levels and the resize counts of
        // the reset rows all rely on this number.
        for (int i = 0; i < 3; ++i)
            step("RenderScene", graph->RenderScene());
        step("UpdateLayers", group->UpdateLayers());
        step("DrawLayers", group->DrawLayers());
        // Comes after the frames on purpose of the reset rows: their resets must find the size
        // never set, 800 x 600, and not 320 x 240.
        step("ResizeView", graph->ResizeView(320, 240));
        step("RefreshAllLayers", graph->RefreshAllLayers());
        step("ResubmitAllLayers", graph->ResubmitAllLayers());
        step("SortLayers", group->SortLayers());
        // K4 is the layer whose moves the row with unwritten layer values looks for in the
        // journal.
        step("MoveLayerEarlier", group->MoveLayerEarlier(layer("K4")));
        step("MoveLayerLater", group->MoveLayerLater(layer("K4")));
        step("FindLayerByName", group->FindLayerByName(k3.Get(), s.found.Put()));
        double a = 0, b = 0;
        step("PickLocation", group->PickLocation(10, 10, &a, &b));
        step("NotifyLayers", group->NotifyLayers(7));
        VARIANT_BOOL answer = VARIANT_TRUE;
        step("TestLayer", group->TestLayer(1, 2, 3, 4, &answer));
        step("RefreshLayer", group->RefreshLayer(layer("K5")));

        step("ApplyViewSettings", group->ApplyViewSettings(1, 2, 3, 4, 5, 6, text.Get(), 7));
        step("ResetViewState", group->ResetViewState());
        step("SetViewLocation", group->SetViewLocation(1, 2));
        step("SetViewFrame", group->SetViewFrame(1, 2, 3, 4));
        step("SetViewText", group->SetViewText(text.Get()));
        step("SetViewState", group->SetViewState(3));
        step("ClearViewState", group->ClearViewState());
        step("SetViewFlag", group->SetViewFlag(1));
        step("ReservedViewCommand", group->ReservedViewCommand(1, 2, 3, 4));
        step("SetViewStyle", group->SetViewStyle(2));
        step("SetViewOptionA", group->SetViewOptionA(1));
        step("SetViewOptionB", group->SetViewOptionB(1));
        step("SetViewIndexedOption", group->SetViewIndexedOption(1, 2));
        step("SetViewOptionC", group->SetViewOptionC(1));
        step("SetLayerManagerOption", group->SetLayerManagerOption(1));
        {
            // The block drops the reference before the counts are checked. Within it, the name
            // hides the list of counts declared above.
            ComPtr<IViewController> held;
            step("GetViewController", group->GetViewController(held.Put()));
        }
        step("CreateViewController", group->CreateViewController());

        {
            // The block ends the references to the render window and the camera, each of which
            // would otherwise add one to the count checked at the end.
            Bstr tag;
            step("SetTag", graph->SetTag(text.Get()));
            step("GetTag", graph->GetTag(tag.Put()));
            ComPtr<IRenderWindow> renderWindow;
            step("GetRenderWindow", graph->GetRenderWindow(renderWindow.Put()));
            ComPtr<ICamera> camera;
            step("GetCamera", graph->GetCamera(camera.Put()));
        }
        // Asked after the frames, because the answer depends on how the last of them ended.
        step("IsDeviceLost", graph->IsDeviceLost(&s.deviceLost));
        step("ResetFrameCount", graph->ResetFrameCount());
        const std::wstring snapshot = folder.PathOf(L"fault.bmp");
        step("SaveSnapshot", graph->SaveSnapshot(Bstr::CopyOf(snapshot.c_str()).Get(), 32, 32));
        // Each row uses the same file name, so the file must not stay for the next one. In rows
        // where no snapshot is made there is nothing to delete, and the result is ignored.
        DeleteFileW(snapshot.c_str());
        step("DetachWindow", graph->DetachWindow());
        step("Pause", graph->Pause());
        // Pause ended the render thread, so Resume has to make a new one. This is where the
        // CreateThread fault put in after creation takes effect.
        step("Resume", graph->Resume());
        step("RemoveLayer", group->RemoveLayer(layer("K1")));

        // Runs while the object and all fakes are still there, so the check sees the journal
        // before Shutdown adds to it.
        if (row.check)
            row.check(s);
        progress.Step("locks");
        // Asked while the group is still in use; a lock left behind by any step above would stop
        // the other thread.
        EXPECT_TRUE(LocksAreFree(s.group)) << "a lock was left held";

        step("RemoveAllGroups", group->RemoveAllGroups());
        step("Shutdown", graph->Shutdown());
        progress.Step("final release");
        // This layer pointer goes first, then the group and the graph. After that only the test's
        // own references and what the fakes hold of each other should be left.
        s.found.Reset();
        s.group.Reset();
        s.graph.Reset();
    }

    for (const auto& entry : answered) {
        // The row's entry wins over the healthy one. Without a controller, SetViewText is compared
        // with S_FALSE from the row, while AddGroup, which the row does not name, is compared with
        // S_OK from HealthyResults.
        const Results::const_iterator overridden = row.results.find(entry.first);
        const Results::const_iterator healthy = HealthyResults().find(entry.first);
        // A step known to neither table is a mistake in the tables, not a result, so it ends the
        // row; the caller then stops at the fatal failure.
        ASSERT_TRUE(overridden != row.results.end() || healthy != HealthyResults().end()) << entry.first;
        const Expected& expected = overridden != row.results.end() ? overridden->second : healthy->second;
        // Every answer of a repeated step must fit: a RenderScene that is right twice and wrong
        // once still fails.
        for (HRESULT hr : entry.second)
            EXPECT_TRUE(expected.Accepts(hr))
                << entry.first << " answered " << HResultText(hr) << ", documented " << expected.Text();
    }

    // Injections into the scene count themselves. A missing class, a changed registration or a
    // failing kernel call adds one for the row.
    figures.Add("faults injected",
                s.faultsInjected +
                    (row.registered != kAllComponents || row.beforeCreation || row.failingKernelCall ? 1 : 0));
    size_t steps = 0;
    for (const auto& entry : answered)
        steps += entry.second.size();
    figures.Add("steps", static_cast<long long>(steps));

    // Every reference the object took on a fake is gone. The components are
    // held by the test alone once the ones that hold others (the camera its
    // layer manager and render device, the render window its device) are
    // gone; the other fakes are held as they were before the first call.
    auto expectOnlyTheTests = [&](auto& component) {
        if (component) {
            EXPECT_EQ(component->References(), 1) << component->Label();
            figures.Add("references checked", 1);
            // Takes this component out of the list, since the Reset below may destroy it and the
            // loop further down must not follow the pointer.
            for (auto& entry : held) {
                if (entry.first == component.Get())
                    entry.first = nullptr;
            }
            component.Reset();
        }
    };
    expectOnlyTheTests(s.camera);
    expectOnlyTheTests(s.renderWindow);
    expectOnlyTheTests(s.layerManager);
    expectOnlyTheTests(s.controller);
    expectOnlyTheTests(s.loader);
    // What is left are the render device, the layers, the attachments and the groups. They may
    // hold one another, so each is compared with its own earlier count and not with 1.
    for (const auto& entry : held) {
        if (!entry.first)
            continue;
        EXPECT_EQ(entry.first->References(), entry.second) << entry.first->Label();
        figures.Add("references checked", 1);
    }
    // Null when creation failed. The render device holds a reference to it, so that one goes first
    // and the test's own remains.
    if (s.device) {
        s.renderDevice.Reset();
        EXPECT_EQ(s.device->References(), 1) << "the Direct3D device";
        figures.Add("references checked", 1);
    }
    // The list holds plain pointers, so it is emptied before the fakes they point to are released.
    held.clear();
    // Releases everything the run still holds; only then can the count of live fakes come to zero.
    s = Scene();
    EXPECT_EQ(LiveFakeCountSince(serial), 0) << "fakes left alive";
    // A thread that has been told to end may take a moment to leave the process, so the count is
    // given time to settle.
    EXPECT_EQ(CountProcessThreadsOnceSettled(threadsBefore), threadsBefore) << "a thread was left behind";
    EXPECT_HR(CanUnloadNow(), S_OK);
}

// Runs the rows one after another in the same process, so what one leaves behind would reach the
// next; that is why every row checks its own end.
TEST_F(FaultTest, EachInjectedFaultEndsWithTheDocumentedResultsAndNothingLeaked)
{
    Watchdog watchdog;
    Watchdog::Progress& progress = watchdog.Watch("fault scenario");
    Figures figures("faults");
    long rows = 0;
    for (const FaultCase& row : FaultCases()) {
        SCOPED_TRACE(row.name);
        RunScenario(row, progress, figures);
        ++rows;
        // A failed ASSERT inside RunScenario returns only from there. The loop stops too, because
        // such a row has skipped its leak checks.
        if (HasFatalFailure())
            break;
    }
    progress.Finish();
    figures.Set("rows", rows);
    figures.Print();
}

// Each cycle makes two frames. The first finds the device lost and must be skipped with S_FALSE;
// the second finds it ready for a reset and must reset it and draw in the same call. The journal
// totals afterwards show that nothing ran more or less often than that.
TEST_F(FaultTest, CooperativeLevelCyclingThroughLostAndNotReset1000Times)
{
    constexpr int kCycles = 1000;
    Watchdog watchdog;
    Watchdog::Progress& progress = watchdog.Watch("device loss cycles");
    Figures figures("device loss");

    ComPtr<ISceneGraph> graph = Create();
    ComPtr<ISceneGroup> group = Query<ISceneGroup>(graph.Get());
    ComPtr<FakeRenderWindow> renderWindow = components.RenderWindow();
    auto renderDevice = MakeFake<FakeRenderDevice>();
    auto device = MakeFake<RecordingDevice>(realDevice->Device());
    renderDevice->SetD3DDevice(device.Get());
    // Has to come before AttachWindow, which is when the render window is asked for its render
    // device.
    renderWindow->SetRenderDeviceToHandOut(renderDevice.Get());
    ASSERT_HR(graph->AttachWindow(HandleToLong(realDevice->Window())), S_OK);
    auto first = MakeFake<FakeLayer>("First");
    auto second = MakeFake<FakeLayer>("Second");
    second->SetKind(1);
    ASSERT_HR(group->AddLayer(first.Get()), S_OK);
    ASSERT_HR(group->AddLayer(second.Get()), S_OK);
    // Waits for one good frame so that the device has been fetched before its references are
    // counted. The count then includes the one the object keeps.
    ASSERT_TRUE(WaitUntil([&] { return graph->RenderScene() == S_OK; })) << "no frame before the cycles";
    const ULONG deviceReferences = device->References();
    // Drops the entries of the setup and the first frame, so that the totals below are exact
    // multiples of the cycles.
    TheJournal().Clear();

    long lostSkipped = 0;
    long resetAndDrawn = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        // Both answers are queued at once and used in order, one by each RenderScene call.
        device->QueueCooperativeLevel(D3DERR_DEVICELOST);
        device->QueueCooperativeLevel(D3DERR_DEVICENOTRESET);
        const HRESULT lost = graph->RenderScene();
        EXPECT_HR(lost, S_FALSE) << "cycle " << cycle;
        // The comparison counts as 1 or 0, so this adds up the cycles that went as expected.
        lostSkipped += lost == S_FALSE;
        const HRESULT reset = graph->RenderScene();
        EXPECT_HR(reset, S_OK) << "cycle " << cycle;
        resetAndDrawn += reset == S_OK;
        progress.Tick();
        // Stops at the first bad cycle, as the following ones would most likely repeat the same
        // message up to a thousand times.
        if (HasFailure())
            break;
    }
    progress.Finish();

    // Each not-reset answer resizes once with the stored size (never set:
    // 800 x 600), the layers hear of it before and after, and the frame is
    // drawn in the same call.
    EXPECT_EQ(TheJournal().Count("RenderWindow.Resize(800,600)"), static_cast<size_t>(kCycles));
    // Counts every resize whatever its size; being equal to the count above, it leaves room for
    // none other than 800 x 600.
    EXPECT_EQ(TheJournal().Entries("RenderWindow.Resize").size(), static_cast<size_t>(kCycles)) << "no other size";
    for (const char* layer : {"First", "Second"}) {
        EXPECT_EQ(TheJournal().Count(std::string(layer) + ".OnDeviceLost"), static_cast<size_t>(kCycles)) << layer;
        EXPECT_EQ(TheJournal().Count(std::string(layer) + ".OnDeviceReset"), static_cast<size_t>(kCycles)) << layer;
        EXPECT_EQ(TheJournal().Count(std::string(layer) + ".Draw(Camera)"), static_cast<size_t>(kCycles)) << layer;
    }
    EXPECT_EQ(TheJournal().Count("RenderDevice.BeginFrame"), static_cast<size_t>(kCycles));
    // One query for each RenderScene call, 2000 in all, so no other thread asks the device and
    // takes an answer out of the queue.
    EXPECT_EQ(TheJournal().Count("Device.TestCooperativeLevel"), static_cast<size_t>(2 * kCycles));
    VARIANT_BOOL lost = VARIANT_TRUE;
    EXPECT_HR(graph->IsDeviceLost(&lost), S_OK);
    EXPECT_EQ(lost, VARIANT_FALSE) << "every EndFrame succeeded";
    EXPECT_EQ(device->References(), deviceReferences) << "the device is fetched once and kept across resets";
    EXPECT_HR(graph->RenderScene(), S_OK) << "frames go on after the cycles";

    EXPECT_HR(graph->Shutdown(), S_OK);
    group.Reset();
    graph.Reset();
    // The fake render window holds the render device it hands out, so it must go before that
    // device's count can be 1.
    renderWindow.Reset();
    EXPECT_EQ(first->References(), 1);
    EXPECT_EQ(second->References(), 1);
    EXPECT_EQ(renderDevice->References(), 1);
    renderDevice.Reset();
    EXPECT_EQ(device->References(), 1);
    EXPECT_HR(CanUnloadNow(), S_OK);

    figures.Set("cycles", kCycles);
    figures.Set("lost answers skipped", lostSkipped);
    figures.Set("not-reset answers reset and drawn", resetAndDrawn);
    // Two for each cycle, the lost answer and the not-reset answer.
    figures.Set("faults injected", 2 * kCycles);
    // The device across the cycles, then the two layers, the render device and the device once
    // more after the release.
    figures.Set("references checked", 5);
    figures.Print();
}

// A nesting of groups that leads back to where it started: B holds A and A
// holds B (A in B in A), and A holds itself. Each pass visits every layer
// once, returns, and the render threads and frames keep running over it.
TEST_F(FaultTest, NestedGroupsInACycleEndEachPass)
{
    Watchdog watchdog;
    Watchdog::Progress& progress = watchdog.Watch("passes over a cycle of groups");
    Figures figures("nested cycles");

    // One scene graph with the fakes that belong to it, so that both ends of the cycle can be set
    // up and taken down by the same loops.
    struct Object {
        ComPtr<ISceneGraph> graph;
        ComPtr<ISceneGroup> group;
        ComPtr<FakeLayer> layer;
        ComPtr<FakeRenderDevice> renderDevice;
        ComPtr<RecordingDevice> device;
    };
    // Makes an object with a single layer, whose label tells in the journal which object a visit
    // belongs to, and pauses it. The layer is added before the pause; S_FALSE is the ordinary
    // answer of Pause.
    auto make = [&](const char* layerLabel) {
        Object object;
        object.graph = Create();
        object.group = Query<ISceneGroup>(object.graph.Get());
        object.layer = MakeFake<FakeLayer>(layerLabel);
        object.layer->SetKind(3);
        EXPECT_HR(object.group->AddLayer(object.layer.Get()), S_OK);
        EXPECT_HR(object.graph->Pause(), S_FALSE);
        return object;
    };
    Object a = make("LayerOfA");
    Object b = make("LayerOfB");
    // These three calls close the cycle: A holds B, B holds A, and A holds itself.
    ASSERT_HR(a.group->AddGroup(Bstr::CopyOf(L"b").Get(), b.group.Get()), S_OK);
    ASSERT_HR(b.group->AddGroup(Bstr::CopyOf(L"a").Get(), a.group.Get()), S_OK);
    ASSERT_HR(a.group->AddGroup(Bstr::CopyOf(L"self").Get(), a.group.Get()), S_OK);

    // Paused: no render thread, so what each pass does is its own.
    struct Pass {
        const char* name;
        std::function<HRESULT(ISceneGroup*)> run;
        const char* call;
    };
    // The last member is joined to a layer's label to give the journal entry, as in
    // LayerOfA.Update(Camera).
    const Pass passes[] = {
        {"update", [](ISceneGroup* g) { return g->UpdateLayers(); }, ".Update(Camera)"},
        {"draw", [](ISceneGroup* g) { return g->DrawLayers(); }, ".Draw(Camera)"},
    };
    long passesRun = 0;
    for (const Pass& pass : passes) {
        // From A the pass goes into B, which leads back to A, and also straight into A again; from
        // B it starts at the other end. Either way each layer must be visited once, so a repeat
        // shows as 2 and a group skipped too early as 0.
        for (Object* start : {&a, &b}) {
            SCOPED_TRACE(std::string(pass.name) + " pass from " + start->layer->Label());
            // Cleared for each start, so that the count of 1 below stands for this pass only.
            TheJournal().Clear();
            progress.Tick();
            EXPECT_HR(pass.run(start->group.Get()), S_OK);
            ++passesRun;
            for (const char* label : {"LayerOfA", "LayerOfB"})
                EXPECT_EQ(TheJournal().Count(std::string(label) + pass.call), 1u) << label;
        }
    }

    // Running: both render threads walk the cycle while frames draw it.
    TestDevice secondDevice(64, 48);
    ASSERT_TRUE(secondDevice);
    size_t frames = 0;
    for (Object* object : {&a, &b}) {
        object->renderDevice = MakeFake<FakeRenderDevice>();
        // Each object draws on a real device of its own, so neither's frames disturb the other's.
        object->device = MakeFake<RecordingDevice>(object == &a ? realDevice->Device() : secondDevice.Device());
        object->renderDevice->SetD3DDevice(object->device.Get());
        ComPtr<ICamera> camera;
        ASSERT_HR(object->graph->GetCamera(camera.Put()), S_OK);
        // Given straight to the camera, as no window is attached here and the render window
        // therefore hands nothing out.
        camera->SetRenderDevice(object->renderDevice.Get());
        // Starts the render thread again, once the camera has its render device.
        EXPECT_HR(object->graph->Resume(), S_FALSE);
    }
    TheJournal().Clear();
    // The difference of two unsigned tick counts stays right when the counter wraps round to zero
    // between them.
    const DWORD start = GetTickCount();
    // Enough passes of both render threads to have walked the cycle many
    // times; the bound only keeps a broken run from going on for ever.
    while ((TheJournal().Count("LayerManager.UpdateView(Camera)") < 10 || frames < 200) &&
           GetTickCount() - start < 60000) {
        for (Object* object : {&a, &b}) {
            // A call that draws nothing is not an error here; only finished frames count towards
            // the 200.
            if (object->graph->RenderScene() == S_OK)
                ++frames;
        }
        progress.Tick();
        MSG message;
        // The device windows belong to this thread and the loop can last up to a minute. Taking
        // the messages out keeps the windows answering, and it also lets in messages that other
        // threads send to them.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }
    // Read once, so that the check and the printed figure use the same number while the render
    // threads are still adding entries.
    const size_t updatingPasses = TheJournal().Count("LayerManager.UpdateView(Camera)");
    EXPECT_GE(updatingPasses, 10u) << "the render threads' passes went on";
    EXPECT_GE(frames, 200u);
    progress.Finish();

    // The cycle holds both objects: the client breaks it before letting go.
    for (Object* object : {&a, &b}) {
        // Both objects let go of their groups before either is released below. Otherwise the other
        // object, or A itself, would still hold the one being released.
        EXPECT_HR(object->group->RemoveAllGroups(), S_OK);
        EXPECT_HR(object->graph->Shutdown(), S_OK);
    }
    for (Object* object : {&a, &b}) {
        object->group.Reset();
        object->graph.Reset();
        // Only the test's reference is left, which shows that the object is gone from the layer;
        // with the cycle still closed, this count would not have come down by release alone.
        EXPECT_EQ(object->layer->References(), 1);
        // The render device holds the recording device, so it goes first.
        object->renderDevice.Reset();
        EXPECT_EQ(object->device->References(), 1);
    }
    EXPECT_HR(CanUnloadNow(), S_OK);

    figures.Set("direct passes", passesRun);
    figures.Set("render-thread updating passes", static_cast<long long>(updatingPasses));
    figures.Set("frames over the cycle", static_cast<long long>(frames));
    // The layer and the device of each of the two objects.
    figures.Set("references checked", 4);
    figures.Print();
}

}  // namespace
