// The layer update and draw passes over nested groups and the own list, and
// the level-of-detail message. The camera has no render device here, so the
// render thread makes no pass of its own beside the test's.

#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <vector>
#include "import_patch.h"
#include "render/level_of_detail.h"
#include "render_fixture.h"
#include "unit/client_calls.h"

namespace {

using LayerPassesTest = RenderTest;

// A nested group of fake layers, put into the object's map under name.
ComPtr<FakeGroup> AddFakeGroup(ISceneGroup* outer, const wchar_t* name, const std::string& label)
{
    ComPtr<FakeGroup> nested = MakeFake<FakeGroup>(label);
    BSTR key = SysAllocString(name);
    EXPECT_HR(outer->AddGroup(key, nested.Get()), S_OK);
    SysFreeString(key);
    return nested;
}

TEST_F(LayerPassesTest, UpdatePassWalksGroupsInKeyOrderThenOwnLayers)
{
    MakeScene();
    ComPtr<FakeGroup> second = AddFakeGroup(group.Get(), L"b", "GroupB");
    ComPtr<FakeGroup> first = AddFakeGroup(group.Get(), L"a", "GroupA");
    first->SetGroupCount(1);
    first->AppendLayer(MakeFake<FakeLayer>("NotWalked").Get());
    // Kinds are not asked in nested groups; an index without a layer is skipped.
    ComPtr<FakeLayer> nestedSurface = MakeFake<FakeLayer>("N1");
    nestedSurface->SetKind(4);
    second->AppendLayer(nestedSurface.Get());
    second->AppendLayer(MakeFake<FakeLayer>("Missing").Get());
    second->SetNullLayerAt(1);
    second->AppendLayer(MakeFake<FakeLayer>("N3").Get());
    for (long kind : {0, 4, 5, 1, 3})
        AddLayer(kind);
    TheJournal().Clear();

    EXPECT_HR(group->UpdateLayers(), S_OK);
    EXPECT_EQ(ClientCalls(), "GroupA.GetGroupCount GroupA.UpdateLayers "
                             "GroupB.GetGroupCount GroupB.GetLayerCount "
                             "GroupB.GetLayer(0) N1.Update(Camera) LayerManager.UpdateLayer(N1,Camera) "
                             "GroupB.GetLayer(1) "
                             "GroupB.GetLayer(2) N3.Update(Camera) LayerManager.UpdateLayer(N3,Camera) "
                             "Layer#1.GetKind Layer#1.Update(Camera) LayerManager.UpdateLayer(Layer#1,Camera) "
                             "Layer#2.GetKind Layer#3.GetKind Layer#4.GetKind "
                             "Layer#5.GetKind Layer#5.Update(Camera) LayerManager.UpdateLayer(Layer#5,Camera) "
                             "Camera.GetViewRange");
    EXPECT_HR(group->RemoveAllGroups(), S_OK);
}

TEST_F(LayerPassesTest, UpdatePassWithoutLayerManagerStopsAtTheFirstLayer)
{
    RegisterOnly(Component::Camera | Component::RenderWindow | Component::LoaderService | Component::ViewController);
    MakeScene();
    AddLayer(0);
    AddLayer(0);
    TheJournal().Clear();
    EXPECT_HR(group->UpdateLayers(), E_POINTER);
    EXPECT_EQ(ClientCalls(), "Layer#1.GetKind Layer#1.Update(Camera)");

    // With nothing to hand over, only the level is computed.
    EXPECT_HR(group->RemoveAllLayers(), S_OK);
    TheJournal().Clear();
    EXPECT_HR(group->UpdateLayers(), S_OK);
    EXPECT_EQ(ClientCalls(), "Camera.GetViewRange");
}

TEST_F(LayerPassesTest, DrawPassClearsDepthOnceBeforeTheFirstVisibleSurfaceLayer)
{
    MakeScene();
    ProvideDevice();
    // A frame caches the device; then the render thread is stopped so that
    // only the test's passes run.
    ASSERT_HR(graph->RenderScene(), S_OK);
    graph->Pause();

    struct Layer {
        long kind;
        VARIANT_BOOL visible;
    };
    const VARIANT_BOOL hidden = VARIANT_FALSE, shown = VARIANT_TRUE;
    const struct {
        const char* name;
        std::vector<Layer> layers;
        const char* calls;
    } cases[] = {
        {"kinds 3, 1 hidden, 5, 1",
         {{3, shown}, {1, hidden}, {5, shown}, {1, shown}},
         "L0.GetKind L0.Draw(Camera) L1.GetKind L1.GetVisible L1.Draw(Camera) "
         "L2.GetKind L2.GetVisible Device.Clear(0,6,0,1,0) L2.Draw(Camera) L3.Draw(Camera)"},
        {"first layer of kind 4",
         {{4, shown}, {4, shown}},
         "L0.GetKind L0.GetVisible Device.Clear(0,6,0,1,0) L0.Draw(Camera) L1.Draw(Camera)"},
        {"visible answers 1 in the low bits",
         {{5, static_cast<VARIANT_BOOL>(1)}},
         "L0.GetKind L0.GetVisible Device.Clear(0,6,0,1,0) L0.Draw(Camera)"},
        {"no surface layer visible",
         {{1, hidden}, {0, shown}},
         "L0.GetKind L0.GetVisible L0.Draw(Camera) L1.GetKind L1.Draw(Camera)"},
        {"empty list", {}, ""},
    };
    for (const auto& c : cases) {
        std::vector<ComPtr<FakeLayer>> layers;
        for (const Layer& layer : c.layers)
            layers.push_back(AddLayer(layer.kind, layer.visible, "L" + std::to_string(layers.size())));
        TheJournal().Clear();
        EXPECT_HR(group->DrawLayers(), S_OK) << c.name;
        EXPECT_EQ(ClientCalls(), c.calls) << c.name;
        EXPECT_HR(group->RemoveAllLayers(), S_OK);
    }
}

TEST_F(LayerPassesTest, DrawPassWithoutDeviceStillDraws)
{
    MakeScene();
    AddLayer(5);
    AddLayer(1);
    TheJournal().Clear();
    EXPECT_HR(group->DrawLayers(), S_OK);
    EXPECT_EQ(Count("Layer#1.Draw(Camera)"), 1u);
    EXPECT_EQ(Count("Layer#2.Draw(Camera)"), 1u);
}

TEST_F(LayerPassesTest, DrawPassWalksNestedGroupsWithoutKindsOrClears)
{
    MakeScene();
    ComPtr<FakeGroup> outer = AddFakeGroup(group.Get(), L"outer", "Outer");
    outer->SetGroupCount(2);
    ComPtr<FakeGroup> plain = AddFakeGroup(group.Get(), L"plain", "Plain");
    ComPtr<FakeLayer> surface = MakeFake<FakeLayer>("N1");
    surface->SetKind(5);
    plain->AppendLayer(surface.Get());
    plain->AppendLayer(MakeFake<FakeLayer>("Missing").Get());
    plain->SetNullLayerAt(1);
    plain->AppendLayer(MakeFake<FakeLayer>("N3").Get());
    AddLayer(0);
    TheJournal().Clear();

    EXPECT_HR(group->DrawLayers(), S_OK);
    EXPECT_EQ(ClientCalls(),
              "Outer.GetGroupCount Outer.DrawLayers "
              "Plain.GetGroupCount Plain.GetLayerCount Plain.GetLayer(0) N1.Draw(Camera) Plain.GetLayer(1) "
              "Plain.GetLayer(2) N3.Draw(Camera) "
              "Layer#1.GetKind Layer#1.Draw(Camera)");
    EXPECT_HR(group->RemoveAllGroups(), S_OK);
}

TEST_F(LayerPassesTest, NestingThatLeadsBackEndsThePass)
{
    MakeScene();
    AddLayer(0);
    // A group that passes both passes on to the object itself.
    ComPtr<FakeGroup> loop = AddFakeGroup(group.Get(), L"loop", "Loop");
    loop->SetGroupCount(1);
    loop->SetInner(group.Get());
    TheJournal().Clear();
    EXPECT_HR(group->UpdateLayers(), S_OK);
    EXPECT_EQ(ClientCalls(),
              "Loop.GetGroupCount Loop.UpdateLayers "
              "Layer#1.GetKind Layer#1.Update(Camera) LayerManager.UpdateLayer(Layer#1,Camera) Camera.GetViewRange");
    TheJournal().Clear();
    EXPECT_HR(group->DrawLayers(), S_OK);
    EXPECT_EQ(ClientCalls(), "Loop.GetGroupCount Loop.DrawLayers Layer#1.GetKind Layer#1.Draw(Camera)");
    loop->SetInner(nullptr);

    // Two objects nested in each other: each runs its pass once.
    ComPtr<ISceneGraph> otherGraph = Create();
    ComPtr<ISceneGroup> other = Query<ISceneGroup>(otherGraph.Get());
    ComPtr<FakeLayer> otherLayer = MakeFake<FakeLayer>("Other");
    ASSERT_HR(other->AddLayer(otherLayer.Get()), S_OK);
    BSTR a = SysAllocString(L"a"), b = SysAllocString(L"b");
    EXPECT_HR(group->AddGroup(b, other.Get()), S_OK);
    EXPECT_HR(other->AddGroup(a, group.Get()), S_OK);
    SysFreeString(a);
    SysFreeString(b);
    TheJournal().Clear();
    EXPECT_HR(group->UpdateLayers(), S_OK);
    EXPECT_HR(group->DrawLayers(), S_OK);
    EXPECT_EQ(Count("Other.Update(Camera)"), 1u);
    EXPECT_EQ(Count("Layer#1.Update(Camera)"), 1u);
    EXPECT_EQ(Count("Other.Draw(Camera)"), 1u);
    EXPECT_EQ(Count("Layer#1.Draw(Camera)"), 1u);
    // The two hold each other: separate them before they are released.
    EXPECT_HR(other->RemoveAllGroups(), S_OK);
    EXPECT_HR(group->RemoveAllGroups(), S_OK);
}

// A pass answers the first failure when every layer it called failed, and
// every nested group that ran its own pass failed that pass; a pass that did
// part of its work, or had nothing to do, answers S_OK.
TEST_F(LayerPassesTest, PassFailsOnlyWhenEveryLayerItCalledFailed)
{
    MakeScene();
    constexpr HRESULT kRefused = D3DERR_INVALIDCALL;
    struct Layer {
        long kind;
        HRESULT answer;
    };
    const struct {
        const char* name;
        std::vector<Layer> own;
        std::vector<HRESULT> nestedLayers;  // the layers of a plain nested group
        HRESULT nestedPass;                 // a group that runs its own pass; S_FALSE: no such group
        HRESULT update, draw;
    } cases[] = {
        {"every own layer fails", {{0, kRefused}, {3, E_FAIL}}, {}, S_FALSE, kRefused, kRefused},
        {"one of two fails", {{0, S_OK}, {3, E_FAIL}}, {}, S_FALSE, S_OK, S_OK},
        {"a layer answers S_FALSE", {{0, S_FALSE}, {3, E_FAIL}}, {}, S_FALSE, S_OK, S_OK},
        {"empty", {}, {}, S_FALSE, S_OK, S_OK},
        // Kind 4 is left out of the update pass: that pass calls only the other.
        {"the only layer updated fails", {{4, S_OK}, {3, E_FAIL}}, {}, S_FALSE, E_FAIL, S_OK},
        {"only a layer the update pass leaves out", {{4, E_FAIL}}, {}, S_FALSE, S_OK, E_FAIL},
        {"nested layers and own layers all fail", {{0, E_FAIL}}, {kRefused, E_FAIL}, S_FALSE, kRefused, kRefused},
        {"a nested layer draws", {{0, E_FAIL}}, {E_FAIL, S_OK}, S_FALSE, S_OK, S_OK},
        {"a nested pass succeeds", {{0, E_FAIL}}, {}, S_OK, S_OK, S_OK},
        {"a nested pass fails first", {{0, E_FAIL}}, {}, kRefused, kRefused, kRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ComPtr<FakeLayer>> layers;
        for (const Layer& layer : c.own) {
            layers.push_back(AddLayer(layer.kind));
            layers.back()->SetResult("Update", layer.answer);
            layers.back()->SetResult("Draw", layer.answer);
        }
        if (c.nestedPass != S_FALSE) {
            ComPtr<FakeGroup> nesting = AddFakeGroup(group.Get(), L"a", "Nesting");
            nesting->SetGroupCount(1);
            nesting->SetResult("UpdateLayers", c.nestedPass);
            nesting->SetResult("DrawLayers", c.nestedPass);
        }
        if (!c.nestedLayers.empty()) {
            ComPtr<FakeGroup> plain = AddFakeGroup(group.Get(), L"b", "Plain");
            for (HRESULT answer : c.nestedLayers) {
                ComPtr<FakeLayer> nested = MakeFake<FakeLayer>();
                nested->SetResult("Update", answer);
                nested->SetResult("Draw", answer);
                plain->AppendLayer(nested.Get());
            }
        }
        EXPECT_HR(group->UpdateLayers(), c.update);
        EXPECT_HR(group->DrawLayers(), c.draw);
        EXPECT_HR(group->RemoveAllGroups(), S_OK);
        EXPECT_HR(group->RemoveAllLayers(), S_OK);
    }
}

void DispatchPending()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
}

TEST_F(LayerPassesTest, LevelIsPostedToTheHostWindowOncePerChange)
{
    LevelWindow window;
    ASSERT_TRUE(window.Handle());
    MakeScene();
    // The camera gets no render device, so only the test runs passes.
    renderWindow->HandOutNoDevice();
    ASSERT_HR(graph->AttachWindow(HandleToLong(window.Handle())), S_OK);

    const double ranges[] = {0.0, 0.0, 1.0, 0.5, 0.5, 0.51, std::numeric_limits<double>::quiet_NaN(), -1.0};
    for (double range : ranges) {
        camera->SetViewRange(range);
        EXPECT_HR(group->UpdateLayers(), S_OK);
    }
    DispatchPending();
    // Posted, not sent: nothing arrives until the window's messages are read.
    EXPECT_EQ(LevelWindow::Levels(), (std::vector<WPARAM>{21, 5, 6, 21}));
    EXPECT_EQ(LevelWindow::Parameters(), (std::vector<LPARAM>{0, 0, 0, 0}));
}

// The windows the module posted level messages to, through its patched
// import of PostMessageW.
std::vector<HWND> g_postedTo;

BOOL WINAPI RecordingPostMessage(HWND window, UINT message, WPARAM, LPARAM)
{
    if (message == kLevelMessage)
        g_postedTo.push_back(window);
    return TRUE;
}

// AttachWindow takes only windows; the handles below are chosen for their bits.
BOOL WINAPI EveryHandleIsAWindow(HWND) { return TRUE; }

// Window handles travel as 32-bit integers; a 64-bit host's handles are
// those integers sign-extended (the upper half all ones when bit 31 is set),
// and the object must post to exactly that handle, not to the zero-extended
// one. On 32-bit both are the same pointer.
TEST_F(LayerPassesTest, TheHostWindowIsTheSignExtendedHandle)
{
    struct Case {
        const char* what;
        LONG attached;
        ULONG_PTR posted;
    };
    const bool is64 = sizeof(void*) == 8;
    const Case cases[] = {
        {"bit 31 clear", 0x00012346, 0x00012346},
        {"bit 31 set", static_cast<LONG>(0x80001234u),
         is64 ? static_cast<ULONG_PTR>(0xFFFFFFFF80001234ull) : static_cast<ULONG_PTR>(0x80001234u)},
    };
    MakeScene();
    renderWindow->HandOutNoDevice();
    const ImportPatch post(GetModuleHandleW(L"OVSceneGraph.dll"), "user32.dll", "PostMessageW",
                           reinterpret_cast<void*>(RecordingPostMessage));
    ASSERT_TRUE(post) << "OVSceneGraph.dll imports no PostMessageW from user32.dll";
    const ImportPatch isWindow(GetModuleHandleW(L"OVSceneGraph.dll"), "user32.dll", "IsWindow",
                               reinterpret_cast<void*>(EveryHandleIsAWindow));
    ASSERT_TRUE(isWindow) << "OVSceneGraph.dll imports no IsWindow from user32.dll";
    double range = 1.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_postedTo.clear();
        ASSERT_HR(graph->AttachWindow(c.attached), S_OK);
        // A new range, so that the level changes and is posted.
        range /= 2;
        camera->SetViewRange(range);
        EXPECT_HR(group->UpdateLayers(), S_OK);
        EXPECT_EQ(g_postedTo, (std::vector<HWND>{reinterpret_cast<HWND>(c.posted)}));
        // The components are told the integer the host gave.
        EXPECT_EQ(Count("Camera.SetWindow(" + std::to_string(c.attached) + ")"), 1u) << TheJournal().Joined("Camera.");
    }
}

TEST_F(LayerPassesTest, LevelWithoutHostWindowGoesToANullWindowAndIsKept)
{
    MakeScene();
    DispatchPending();
    camera->SetViewRange(1.0);
    // A null window posts to the calling thread's own queue.
    EXPECT_HR(group->UpdateLayers(), S_OK);
    EXPECT_HR(group->UpdateLayers(), S_OK);
    std::vector<WPARAM> levels;
    MSG message;
    while (PeekMessageW(&message, reinterpret_cast<HWND>(-1), kLevelMessage, kLevelMessage, PM_REMOVE)) {
        EXPECT_EQ(message.hwnd, nullptr);
        levels.push_back(message.wParam);
    }
    EXPECT_EQ(levels, (std::vector<WPARAM>{5}));
}

}  // namespace
