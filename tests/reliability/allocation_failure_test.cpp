// Allocation failure inside the module, in the manner of SQLite's tests: for
// each call of a table, the Nth allocation the module makes during the call
// fails, for N = 1, 2, ... until the call makes no allocation that fails;
// then the same with every allocation failing from the Nth on, memory that
// does not come back. After each run of a call: a documented answer, the
// process alive (no exception out of the module), the object working again
// once memory is back, and once it is gone no block left that the module
// allocated, no reference left on a fake and the module unloadable.
//
// The first calls of a process (the class object, the type information of
// each interface) and the registration exports run in child processes of
// this program, where nothing has happened before them.

#include <gtest/gtest.h>
// The fixture first: it brings windows.h, which com/bstr.h expects.
#include "scene_graph_fixture.h"
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>
#include "child_process.h"
#include "com/bstr.h"
#include "failing_allocations.h"
#include "reliability_support.h"
#include "server_registration.h"
#include "test_device.h"

namespace {

const char* ModeName(AllocationFailure mode)
{
    return mode == AllocationFailure::Once ? "the Nth allocation fails" : "every allocation from the Nth on fails";
}

// What one object and its surroundings are made of for one run of a call.
struct Object {
    ComPtr<ISceneGraph> graph;
    ComPtr<ISceneGroup> group;
    std::vector<ComPtr<FakeLayer>> layers;
    ComPtr<ISceneGraph> nested;
    ComPtr<FakeRenderDevice> renderDevice;
    ComPtr<RecordingDevice> device;
    ComPtr<ILayer> found;
    Bstr text;
    HWND window = nullptr;  // attached
    std::wstring snapshot;  // a file in a folder of the test's
    int calls = 0;          // of the row's call on this object, so that each has arguments of its own
};

struct Row {
    const char* name;
    // The call, on an object the loop made (or, for creation, on none).
    std::function<HRESULT(Object&)> call;
    // What the call answers without a failure, when that is not S_OK.
    std::set<HRESULT> healthy = {S_OK};
    // The call makes the object itself.
    bool creates = false;
    // Frames need the render thread running and a device.
    bool frames = false;
    // What a layer added afterwards answers (a shut-down object has no
    // layer manager).
    HRESULT addAfterwards = S_OK;
};

// The group face of an object the caller holds.
ISceneGroup* GroupOf(ISceneGraph* graph)
{
    ComPtr<ISceneGroup> group;
    graph->QueryInterface(IID_ISceneGroup, reinterpret_cast<void**>(group.Put()));
    return group.Get();
}

ComPtr<FakeLayer> NewLayer(Object& o, long kind)
{
    auto layer = MakeFake<FakeLayer>("Layer" + std::to_string(o.layers.size()));
    layer->SetKind(kind);
    o.layers.push_back(layer);
    return layer;
}

void Release(Object& o)
{
    if (o.graph)
        o.graph->Shutdown();
    if (o.nested)
        o.nested->Shutdown();
    o = Object();
}

std::vector<Row> Rows()
{
    auto name = [](Object& o, const wchar_t* prefix) {
        o.text = Bstr::CopyOf((std::wstring(prefix) + std::to_wstring(o.calls)).c_str());
        return o.text.Get();
    };
    return {
        {"CreateInstance", nullptr, {S_OK}, true},
        {"AddLayer", [](Object& o) { return o.group->AddLayer(NewLayer(o, 3).Get()); }},
        {"InsertLayerAt", [](Object& o) { return o.group->InsertLayerAt(1, NewLayer(o, 4).Get()); }},
        {"InsertLayerAfterKind1", [](Object& o) { return o.group->InsertLayerAfterKind1(NewLayer(o, 5).Get()); }},
        {"InsertLayerAfterKind3", [](Object& o) { return o.group->InsertLayerAfterKind3(NewLayer(o, 6).Get()); }},
        {"RemoveLayer", [](Object& o) { return o.group->RemoveLayer(o.layers[o.calls % 3].Get()); }},
        {"RemoveAllLayers", [](Object& o) { return o.group->RemoveAllLayers(); }},
        {"SortLayers", [](Object& o) { return o.group->SortLayers(); }},
        {"MoveLayerEarlier", [](Object& o) { return o.group->MoveLayerEarlier(o.layers[2].Get()); }},
        {"MoveLayerLater", [](Object& o) { return o.group->MoveLayerLater(o.layers[0].Get()); }},
        {"FindLayerByName",
         [](Object& o) {
             o.found.Reset();
             const Bstr wanted = Bstr::CopyOf(L"Layer1");
             return o.group->FindLayerByName(wanted.Get(), o.found.Put());
         }},
        {"AddGroup", [name](Object& o) { return o.group->AddGroup(name(o, L"group"), GroupOf(o.nested.Get())); }},
        {"GetGroup",
         [](Object& o) {
             ComPtr<ISceneGroup> group;
             const Bstr wanted = Bstr::CopyOf(L"kept");
             return o.group->GetGroup(wanted.Get(), group.Put());
         }},
        {"RemoveGroup",
         [](Object& o) {
             const Bstr wanted = Bstr::CopyOf(L"kept");
             return o.group->RemoveGroup(wanted.Get());
         },
         {S_OK, S_FALSE}},
        {"SetTag", [name](Object& o) { return o.graph->SetTag(name(o, L"tag")); }},
        {"GetTag",
         [](Object& o) {
             Bstr tag;
             return o.graph->GetTag(tag.Put());
         }},
        {"SetViewText", [name](Object& o) { return o.group->SetViewText(name(o, L"text")); }},
        {"ApplyViewSettings",
         [name](Object& o) { return o.group->ApplyViewSettings(1, 2, 3, 4, 5, 6, name(o, L"settings"), 7); }},
        {"UpdateLayers", [](Object& o) { return o.group->UpdateLayers(); }},
        {"DrawLayers", [](Object& o) { return o.group->DrawLayers(); }},
        {"NotifyLayers", [](Object& o) { return o.group->NotifyLayers(3); }, {S_OK, S_FALSE}},
        {"PickLocation",
         [](Object& o) {
             double a = 0, b = 0;
             return o.group->PickLocation(5, 5, &a, &b);
         }},
        {"RefreshAllLayers", [](Object& o) { return o.graph->RefreshAllLayers(); }},
        {"ResubmitAllLayers", [](Object& o) { return o.graph->ResubmitAllLayers(); }},
        {"ResizeView", [](Object& o) { return o.graph->ResizeView(64 + o.calls, 48); }},
        // A pass or a frame may find the render thread's pass in the way.
        {"UpdateScene", [](Object& o) { return o.graph->UpdateScene(); }, {S_OK, S_FALSE}, false, true},
        {"RenderScene", [](Object& o) { return o.graph->RenderScene(); }, {S_OK, S_FALSE}, false, true},
        {"GetLayer",
         [](Object& o) {
             ComPtr<ILayer> layer;
             return o.group->GetLayer(1, layer.Put());
         }},
        {"RefreshLayer", [](Object& o) { return o.group->RefreshLayer(o.layers[1].Get()); }},
        {"TestLayer",
         [](Object& o) {
             VARIANT_BOOL answer = VARIANT_FALSE;
             return o.group->TestLayer(1, 2, 3, 4, &answer);
         }},
        {"ResetViewState", [](Object& o) { return o.group->ResetViewState(); }},
        {"CreateViewController", [](Object& o) { return o.group->CreateViewController(); }},
        {"AttachWindow", [](Object& o) { return o.graph->AttachWindow(HandleToLong(o.window)); }},
        {"DetachWindow", [](Object& o) { return o.graph->DetachWindow(); }},
        {"Resume", [](Object& o) { return o.graph->Resume(); }, {S_FALSE}},
        {"SaveSnapshot",
         [](Object& o) {
             const Bstr file = Bstr::CopyOf(o.snapshot.c_str());
             return o.graph->SaveSnapshot(file.Get(), 32, 24);
         },
         {S_OK},
         false,
         true},
        {"SaveSnapshotRegion",
         [](Object& o) {
             const Bstr file = Bstr::CopyOf(o.snapshot.c_str());
             return o.graph->SaveSnapshotRegion(file.Get(), 0, 0, 16, 12, 32, 24);
         },
         {S_OK},
         false,
         true},
        {"Shutdown", [](Object& o) { return o.graph->Shutdown(); }, {S_OK}, false, false, E_POINTER},
    };
}

class AllocationFailureTest : public SceneGraphTest {
protected:
    void SetUp() override
    {
        SceneGraphTest::SetUp();
        if (HasFatalFailure())
            return;
        // Loads the module.
        ClassFactory();
        allocations = std::make_unique<FailingAllocations>(GetModuleHandleW(L"OVSceneGraph.dll"));
        ASSERT_TRUE(allocations->Installed()) << "the module's allocation imports were not found";
        realDevice = std::make_unique<TestDevice>(64, 48);
        ASSERT_TRUE(*realDevice) << "no Direct3D device";
    }
    void TearDown() override
    {
        allocations.reset();
        realDevice.reset();
        SceneGraphTest::TearDown();
    }

    // An object as the rows expect it: three layers of kinds 1, 3 and 4, a
    // group "kept", a render device with a recording Direct3D device, the
    // render thread paused unless the row draws frames.
    void Make(Object& o, const Row& row)
    {
        o.graph = Create();
        o.group = Query<ISceneGroup>(o.graph.Get());
        for (long kind : {1, 3, 4})
            ASSERT_HR(o.group->AddLayer(NewLayer(o, kind).Get()), S_OK);
        o.renderDevice = MakeFake<FakeRenderDevice>();
        o.device = MakeFake<RecordingDevice>(realDevice->Device());
        o.renderDevice->SetD3DDevice(o.device.Get());
        // Attaching hands the camera the render window's device.
        components.RenderWindow()->SetRenderDeviceToHandOut(o.renderDevice.Get());
        o.window = realDevice->Window();
        ASSERT_HR(o.graph->AttachWindow(HandleToLong(o.window)), S_OK);
        o.snapshot = folder.PathOf(L"snapshot.bmp");
        components.Camera()->SetViewRange(1.0);
        // Made last: the fakes reached through components are the newest.
        o.nested = Create();
        const Bstr kept = Bstr::CopyOf(L"kept");
        ASSERT_HR(o.group->AddGroup(kept.Get(), GroupOf(o.nested.Get())), S_OK);
        if (!row.frames) {
            ASSERT_HR(o.graph->Pause(), S_FALSE);
            ASSERT_HR(o.nested->Pause(), S_FALSE);
        } else {
            // The Direct3D device is known from the first frame on; frames
            // are wanted for 60 calls after ResetFrameCount.
            ASSERT_HR(o.graph->ResetFrameCount(), S_OK);
            HRESULT last = E_FAIL;
            ASSERT_TRUE(WaitUntil([&] { return (last = o.graph->RenderScene()) == S_OK; }))
                << "no frame: " << HResultText(last);
        }
    }

    HRESULT Call(const Row& row, Object& o)
    {
        ++o.calls;
        if (!row.creates)
            return row.call(o);
        o.graph.Reset();
        return ClassFactory()->CreateInstance(nullptr, IID_ISceneGraph, reinterpret_cast<void**>(o.graph.Put()));
    }

    // Runs row under mode for N = 1, 2, ... until a run fails no allocation;
    // the number of runs that had a failure.
    long Loop(const Row& row, AllocationFailure mode)
    {
        long failingRuns = 0;
        for (long nth = 1;; ++nth) {
            SCOPED_TRACE(std::string(row.name) + ", " + ModeName(mode) + ", N = " + std::to_string(nth));
            const unsigned long serial = NextFakeSerial();
            const long blocksBefore = allocations->LiveBlocks();
            Object o;
            if (!row.creates)
                Make(o, row);
            if (HasFatalFailure())
                return failingRuns;

            allocations->Arm(mode, nth);
            const HRESULT hr = Call(row, o);
            allocations->Disarm();
            const bool failed = allocations->Failed() > 0;
            if (failed) {
                ++failingRuns;
                EXPECT_HR(hr, E_OUTOFMEMORY) << "a call whose allocation failed";
                if (row.creates) {
                    EXPECT_FALSE(o.graph) << "a failed creation hands out no object";
                }
                // Memory is back: the same call works.
                const HRESULT again = Call(row, o);
                EXPECT_TRUE(row.healthy.count(again)) << "afterwards answered " << HResultText(again);
            } else {
                EXPECT_TRUE(row.healthy.count(hr)) << "without a failure answered " << HResultText(hr);
            }
            if (o.graph && !row.creates) {
                // The object still works as a whole.
                EXPECT_HR(o.group->AddLayer(NewLayer(o, 7).Get()), row.addAfterwards) << "the object afterwards";
            }
            Release(o);
            EXPECT_EQ(LiveFakeCountSince(serial), 0) << "a fake was left alive";
            EXPECT_EQ(allocations->LiveBlocks(), blocksBefore) << "blocks the module allocated are left:\n"
                                                               << allocations->DescribeLiveBlocks();
            EXPECT_HR(CanUnloadNow(), S_OK);
            if (!failed || HasFailure())
                return failingRuns;
        }
    }

    std::unique_ptr<FailingAllocations> allocations;
    std::unique_ptr<TestDevice> realDevice;
    TempFolder folder;
};

TEST_F(AllocationFailureTest, EveryAllocationOfEveryCallFailsInTurnAndFromThenOn)
{
    Watchdog watchdog;
    Watchdog::Progress& progress = watchdog.Watch("allocation failure loop");
    Figures figures("allocation failure");
    // Once first, so that what a first use fills (the class object, the
    // caches of the run time) is there before the counting starts.
    {
        Object warm;
        Make(warm, Row{"warm-up", nullptr, {S_OK}, false, true});
        warm.graph->RenderScene();
        Release(warm);
    }
    for (const Row& row : Rows()) {
        for (AllocationFailure mode : {AllocationFailure::Once, AllocationFailure::FromThenOn}) {
            progress.Tick();
            const long runs = Loop(row, mode);
            figures.Add(mode == AllocationFailure::Once ? "runs with one failed allocation"
                                                        : "runs with every allocation from N on failing",
                        runs);
            if (HasFailure()) {
                ADD_FAILURE() << row.name << ": stopped at the first failing run";
                figures.Print();
                return;
            }
        }
        figures.Add("calls", 1);
    }
    progress.Finish();
    figures.Print();
}

// The first calls of a process, each in a child process of its own (the
// test below), and the registration exports: the Nth allocation of the call
// fails, for N = 1, 2, ... in the same process, until the call works. A call
// that failed must leave nothing behind that changes the next attempt, so
// each attempt is again a first call.
struct FirstCall {
    const char* name;
    // Made once before the attempts, unarmed.
    std::function<void(Object&)> prepare;
    std::function<HRESULT(Object&)> call;
};

using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using EntryFunction = HRESULT(STDAPICALLTYPE*)();

template <class Function>
Function ExportOf(const char* name)
{
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"OVSceneGraph.dll"), name)));
}

HRESULT CreateThroughTheExports(Object& o)
{
    o.graph.Reset();
    ComPtr<IClassFactory> factory;
    HRESULT hr = ExportOf<GetClassObjectFunction>("DllGetClassObject")(CLSID_SceneGraph, IID_IClassFactory,
                                                                       reinterpret_cast<void**>(factory.Put()));
    if (FAILED(hr))
        return hr;
    return factory->CreateInstance(nullptr, IID_ISceneGraph, reinterpret_cast<void**>(o.graph.Put()));
}

void MakeForDispatch(Object& o)
{
    ASSERT_HR(CreateThroughTheExports(o), S_OK);
    o.graph->QueryInterface(IID_ISceneGroup, reinterpret_cast<void**>(o.group.Put()));
}

// The identifier of a member, read from the registered type library itself,
// so that the object's own type information is not loaded by it.
DISPID MemberId(const wchar_t* member)
{
    ComPtr<ITypeLib> library;
    ComPtr<ITypeInfo> info;
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(member)};
    if (SUCCEEDED(LoadRegTypeLib(LIBID_Orvex, 1, 0, LOCALE_NEUTRAL, library.Put())) &&
        SUCCEEDED(library->GetTypeInfoOfGuid(IID_ISceneGroup, info.Put())))
        info->GetIDsOfNames(names, 1, &id);
    return id;
}

const std::vector<FirstCall>& FirstCalls()
{
    static const std::vector<FirstCall> calls = {
        {"CreateInstance", nullptr, CreateThroughTheExports},
        {"GetTypeInfo", MakeForDispatch,
         [](Object& o) {
             ComPtr<ITypeInfo> info;
             return o.group->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Put());
         }},
        {"GetIDsOfNames", MakeForDispatch,
         [](Object& o) {
             LPOLESTR names[] = {const_cast<LPOLESTR>(L"SortLayers")};
             DISPID id = DISPID_UNKNOWN;
             return o.group->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
         }},
        {"Invoke", MakeForDispatch,
         [](Object& o) {
             static const DISPID sort = MemberId(L"SortLayers");
             DISPPARAMS none{};
             return o.group->Invoke(sort, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr,
                                    nullptr);
         }},
        {"DllRegisterServer", nullptr, [](Object&) { return ExportOf<EntryFunction>("DllRegisterServer")(); }},
        {"DllUnregisterServer", nullptr, [](Object&) { return ExportOf<EntryFunction>("DllUnregisterServer")(); }},
    };
    return calls;
}

constexpr const char* kChildVariable = "OVSG_FIRST_CALL";

// Run by the test below in a child process: the call and mode it names.
TEST_F(SceneGraphTest, DISABLED_FirstCallOfAProcessWithAllocationsFailing)
{
    char wanted[64] = {};
    ASSERT_NE(GetEnvironmentVariableA(kChildVariable, wanted, sizeof wanted), 0u) << "run by FirstCallsOfAProcess";
    const std::string text = wanted;
    const AllocationFailure mode = text.back() == '+' ? AllocationFailure::FromThenOn : AllocationFailure::Once;
    const std::string name = text.substr(0, text.size() - 1);
    const FirstCall* call = nullptr;
    for (const FirstCall& candidate : FirstCalls())
        call = candidate.name == name ? &candidate : call;
    ASSERT_TRUE(call) << name;

    // Loaded, nothing called yet.
    ASSERT_TRUE(LoadLibraryW(L"OVSceneGraph.dll"));
    FailingAllocations allocations(GetModuleHandleW(L"OVSceneGraph.dll"));
    ASSERT_TRUE(allocations.Installed());
    Object o;
    if (call->prepare)
        call->prepare(o);
    ASSERT_FALSE(HasFatalFailure());

    long failingRuns = 0;
    for (long nth = 1;; ++nth) {
        SCOPED_TRACE(name + ", " + ModeName(mode) + ", N = " + std::to_string(nth));
        const long blocksBefore = allocations.LiveBlocks();
        allocations.Arm(mode, nth);
        const HRESULT hr = call->call(o);
        allocations.Disarm();
        if (allocations.Failed() == 0) {
            EXPECT_HR(hr, S_OK) << "without a failure";
            break;
        }
        ++failingRuns;
        EXPECT_HR(hr, E_OUTOFMEMORY) << "a call whose allocation failed";
        EXPECT_EQ(allocations.LiveBlocks(), blocksBefore) << "blocks the module allocated are left:\n"
                                                          << allocations.DescribeLiveBlocks();
        if (HasFailure())
            break;
    }
    Release(o);
    printf("first call %s: %ld runs with a failed allocation\n", text.c_str(), failingRuns);
}

TEST_F(AllocationFailureTest, FirstCallsOfAProcessAndTheRegistrationExports)
{
    // The type information comes from the registered library.
    const RegisteredTypeLibrary library;
    ASSERT_HR(library.Result(), S_OK);
    Figures figures("allocation failure, first calls");
    char program[MAX_PATH];
    ASSERT_NE(GetModuleFileNameA(nullptr, program, MAX_PATH), 0u);
    for (const FirstCall& call : FirstCalls()) {
        for (const char* mode : {"1", "+"}) {
            const std::string value = std::string(call.name) + mode;
            SetEnvironmentVariableA(kChildVariable, value.c_str());
            const std::string command =
                std::string("\"") + program +
                "\" --gtest_also_run_disabled_tests"
                " --gtest_filter=SceneGraphTest.DISABLED_FirstCallOfAProcessWithAllocationsFailing";
            const ProcessResult child =
                RunProcess(std::wstring(command.begin(), command.end()), BinFolder(), kHangGuardMs);
            SetEnvironmentVariableA(kChildVariable, nullptr);
            EXPECT_TRUE(child.finished) << value;
            EXPECT_EQ(child.exitCode, 0u) << value << ":\n" << child.output;
            figures.Add("child processes", 1);
            const std::string said = "first call " + value + ": ";
            const size_t at = child.output.find(said);
            if (at != std::string::npos)
                figures.Add("runs with a failed allocation", std::atol(child.output.c_str() + at + said.size()));
        }
    }
    figures.Print();
}

}  // namespace
