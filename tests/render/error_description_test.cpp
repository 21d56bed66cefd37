// The error objects the render loop's methods leave with a failure: the
// method's own, with its interface and a description in the host's terms, or
// the one a layer left when it said why it failed; and none left over from
// the work a method did inside its call.

#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include "error_object.h"
#include "render_fixture.h"

namespace {

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// A layer that says it sets error objects for ILayer (ISupportErrorInfo) and,
// when explain is set, leaves one with each failed Draw and Update.
class ExplainingLayer : public FakeLayer {
public:
    ExplainingLayer(std::string label, std::wstring why) : FakeLayer(std::move(label)), m_why(std::move(why)) {}

    STDMETHODIMP Draw(ICamera* camera) override { return Explained(FakeLayer::Draw(camera)); }
    STDMETHODIMP Update(ICamera* camera) override { return Explained(FakeLayer::Update(camera)); }

private:
    class Support final : public ISupportErrorInfo {
    public:
        explicit Support(ExplainingLayer& owner) : m_owner(owner) {}
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return m_owner.QueryInterface(iid, out); }
        STDMETHODIMP_(ULONG) AddRef() override { return m_owner.AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_owner.Release(); }
        STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) override { return iid == IID_ILayer ? S_OK : S_FALSE; }

    private:
        ExplainingLayer& m_owner;
    };

    std::optional<HRESULT> QueryHook(REFIID iid, void** out) override
    {
        if (iid == IID_ISupportErrorInfo) {
            *out = static_cast<ISupportErrorInfo*>(&m_support);
            AddRef();
            return S_OK;
        }
        return FakeLayer::QueryHook(iid, out);
    }
    HRESULT Explained(HRESULT hr)
    {
        if (FAILED(hr))
            LeaveErrorObject(L"ExplainingLayer", m_why.c_str(), IID_ILayer);
        return hr;
    }

    const std::wstring m_why;
    Support m_support{*this};
};

class ErrorDescriptionTest : public RenderTest {
protected:
    // A host window of the test's that the host then destroys.
    HWND AttachDestroyedWindow()
    {
        HWND window =
            CreateWindowExW(0, L"static", L"host", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
        EXPECT_TRUE(window);
        EXPECT_HR(graph->AttachWindow(HandleToLong(window)), S_OK);
        DestroyWindow(window);
        return window;
    }

    // Calls the method with no error object on the thread, and checks what
    // it answered and the error object it left.
    void ExpectFailure(const char* what, const std::function<HRESULT()>& call, HRESULT expected, const IID& iid,
                       const std::wstring& description)
    {
        SCOPED_TRACE(what);
        SetErrorInfo(0, nullptr);
        EXPECT_HR(call(), expected);
        const ErrorObject left = TakeErrorObject();
        ASSERT_TRUE(left.present) << "no error object";
        EXPECT_TRUE(IsEqualGUID(left.iid, iid)) << "the error object is not for the method's interface";
        EXPECT_EQ(Narrow(left.source), "OVSceneGraph.SceneGraph");
        EXPECT_EQ(Narrow(left.description), Narrow(description));
    }
};

std::wstring WindowText(HWND window)
{
    wchar_t text[16];
    swprintf(text, 16, L"0x%08lX", HandleToUlong(window));
    return text;
}

TEST_F(ErrorDescriptionTest, MissingComponentsAreNamed)
{
    RegisterOnly(Component::Camera | Component::LoaderService | Component::ViewController);
    MakeScene();
    ProvideDevice(false);
    ComPtr<FakeLayer> layer = AddLayer(0);
    ExpectFailure(
        "ResizeView", [&] { return graph->ResizeView(640, 480); }, E_POINTER, IID_ISceneGraph,
        L"ResizeView: the object has no render window: none could be created, or the object was shut "
        L"down.");
    ExpectFailure(
        "ResubmitAllLayers", [&] { return graph->ResubmitAllLayers(); }, E_POINTER, IID_ISceneGraph,
        L"ResubmitAllLayers: there is no layer manager to hand the layers to: none could be created, or "
        L"the object was shut down.");
    ExpectFailure(
        "UpdateScene", [&] { return graph->UpdateScene(); }, E_POINTER, IID_ISceneGraph,
        L"UpdateScene: the object has no layer manager: none could be created, or the object was shut "
        L"down.");
    ExpectFailure(
        "UpdateLayers", [&] { return group->UpdateLayers(); }, E_POINTER, IID_ISceneGroup,
        L"UpdateLayers: layer 0 of the list was updated, and there is no layer manager to hand it to: "
        L"none could be created, or the object was shut down.");

    // Shut down, the object has no camera either.
    EXPECT_HR(group->RemoveAllLayers(), S_OK);
    EXPECT_HR(graph->Shutdown(), S_OK);
    ExpectFailure(
        "UpdateLayers after Shutdown", [&] { return group->UpdateLayers(); }, E_POINTER, IID_ISceneGroup,
        L"UpdateLayers: there is no camera to take the level of detail from: the object was shut down.");
}

TEST_F(ErrorDescriptionTest, ADestroyedHostWindowAndARefusedResetAreSaidSo)
{
    MakeScene();
    ProvideDevice();
    ASSERT_HR(graph->ResizeView(640, 480), S_OK);
    renderWindow->SetResult("Resize", D3DERR_INVALIDCALL);
    ExpectFailure(
        "ResizeView refused", [&] { return graph->ResizeView(20000, 20000); }, D3DERR_INVALIDCALL, IID_ISceneGraph,
        L"ResizeView: Reset of the Direct3D device failed with 0x8876086C (D3DERR_INVALIDCALL): the "
        L"render window refused 20000 x 20000, and the view keeps 640 x 480.");
    // An error object the render window leaves without saying it sets them
    // is not taken for its explanation.
    renderWindow->SetCallHook("Resize", [] { LeaveErrorObject(L"RenderWindow", L"not asked", IID_IRenderWindow); });
    ExpectFailure(
        "ResizeView refused, an error object left", [&] { return graph->ResizeView(20000, 20000); }, D3DERR_INVALIDCALL,
        IID_ISceneGraph,
        L"ResizeView: Reset of the Direct3D device failed with 0x8876086C (D3DERR_INVALIDCALL): the "
        L"render window refused 20000 x 20000, and the view keeps 640 x 480.");
    renderWindow->SetCallHook("Resize", nullptr);
    renderWindow->SetResult("Resize", S_OK);

    const HWND window = AttachDestroyedWindow();
    const std::wstring gone = L": the window attached to the object (" + WindowText(window) +
                              L") was destroyed: attach another window, or 0.";
    ExpectFailure(
        "RenderScene", [&] { return graph->RenderScene(); }, HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE),
        IID_ISceneGraph, L"RenderScene" + gone);
    ExpectFailure(
        "ResizeView", [&] { return graph->ResizeView(10, 10); }, HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE),
        IID_ISceneGraph, L"ResizeView" + gone);
}

// Every layer failed: each method that ran the pass names the first failure
// in its own error object, for its own interface.
TEST_F(ErrorDescriptionTest, APassInWhichEveryLayerFailedNamesTheFirstFailure)
{
    MakeScene();
    ComPtr<FakeLayer> first = AddLayer(0, VARIANT_TRUE, "Roads");
    ComPtr<FakeLayer> second = AddLayer(3);
    ProvideDevice();
    ASSERT_HR(graph->RenderScene(), S_OK);
    for (FakeLayer* layer : {first.Get(), second.Get()}) {
        layer->SetResult("Draw", layer == first.Get() ? D3DERR_INVALIDCALL : E_FAIL);
        layer->SetResult("Update", layer == first.Get() ? E_OUTOFMEMORY : E_FAIL);
    }
    const std::wstring drawn = L"every layer drawn failed; the first failure was layer 0 (\"Roads\") of the list, "
                               L"which answered 0x8876086C (D3DERR_INVALIDCALL) to ILayer::Draw.";
    const std::wstring updated = L"every layer updated failed; the first failure was layer 0 (\"Roads\") of the "
                                 L"list, which answered 0x8007000E (E_OUTOFMEMORY) to ILayer::Update.";
    ExpectFailure(
        "RenderScene", [&] { return graph->RenderScene(); }, D3DERR_INVALIDCALL, IID_ISceneGraph,
        L"RenderScene: " + drawn);
    ExpectFailure(
        "DrawLayers", [&] { return group->DrawLayers(); }, D3DERR_INVALIDCALL, IID_ISceneGroup,
        L"DrawLayers: " + drawn);
    ExpectFailure(
        "UpdateLayers", [&] { return group->UpdateLayers(); }, E_OUTOFMEMORY, IID_ISceneGroup,
        L"UpdateLayers: " + updated);
    // The render thread's own pass may hold the layers: S_FALSE until the
    // test's pass gets them.
    ExpectFailure(
        "UpdateScene",
        [&] {
            HRESULT pass = S_FALSE;
            EXPECT_TRUE(WaitUntil([&] { return (pass = graph->UpdateScene()) != S_FALSE; }));
            return pass;
        },
        E_OUTOFMEMORY, IID_ISceneGraph, L"UpdateScene: " + updated);

    // A nested group's pass that failed first, and a nested layer.
    ComPtr<FakeGroup> nesting = MakeFake<FakeGroup>("Nesting");
    nesting->SetGroupCount(1);
    nesting->SetResult("DrawLayers", E_ABORT);
    ComPtr<FakeGroup> plain = MakeFake<FakeGroup>("Plain");
    ComPtr<FakeLayer> nested = MakeFake<FakeLayer>("Nested");
    nested->SetResult("Update", E_NOTIMPL);
    plain->AppendLayer(nested.Get());
    BSTR a = SysAllocString(L"a"), b = SysAllocString(L"b");
    EXPECT_HR(group->AddGroup(a, nesting.Get()), S_OK);
    EXPECT_HR(group->AddGroup(b, plain.Get()), S_OK);
    SysFreeString(a);
    SysFreeString(b);
    nested->SetResult("Draw", E_FAIL);
    ExpectFailure(
        "DrawLayers, a nested pass first", [&] { return group->DrawLayers(); }, E_ABORT, IID_ISceneGroup,
        L"DrawLayers: every layer drawn failed; the first failure was the own pass of a nested group, "
        L"which answered 0x80004004 (E_ABORT) to ISceneGroup::DrawLayers.");
    nesting->SetGroupCount(0);
    ExpectFailure(
        "UpdateLayers, a nested layer first", [&] { return group->UpdateLayers(); }, E_NOTIMPL, IID_ISceneGroup,
        L"UpdateLayers: every layer updated failed; the first failure was layer 0 (\"Nested\") of a "
        L"nested group, which answered 0x80004001 (E_NOTIMPL) to ILayer::Update.");
    EXPECT_HR(group->RemoveAllGroups(), S_OK);
}

// A layer that says why it failed keeps its explanation, also when a layer
// after it leaves one of its own; a layer that leaves one without saying it
// sets them gets the object's description instead.
TEST_F(ErrorDescriptionTest, TheFirstFailedLayersOwnErrorObjectIsPassedOn)
{
    MakeScene();
    ComPtr<ExplainingLayer> explaining = MakeFake<ExplainingLayer>("Explaining", L"the tiles are not loaded");
    ComPtr<ExplainingLayer> later = MakeFake<ExplainingLayer>("Later", L"a later failure");
    ASSERT_HR(group->AddLayer(explaining.Get()), S_OK);
    ASSERT_HR(group->AddLayer(later.Get()), S_OK);
    ProvideDevice();
    ASSERT_HR(graph->RenderScene(), S_OK);
    explaining->SetResult("Draw", E_FAIL);
    later->SetResult("Draw", E_ABORT);

    for (const char* method : {"RenderScene", "DrawLayers"}) {
        SCOPED_TRACE(method);
        SetErrorInfo(0, nullptr);
        EXPECT_HR(std::string(method) == "RenderScene" ? graph->RenderScene() : group->DrawLayers(), E_FAIL);
        const ErrorObject left = TakeErrorObject();
        ASSERT_TRUE(left.present);
        EXPECT_TRUE(IsEqualGUID(left.iid, IID_ILayer));
        EXPECT_EQ(Narrow(left.source), "ExplainingLayer");
        EXPECT_EQ(Narrow(left.description), "the tiles are not loaded");
    }

    // The first failure's object is not the layer's: the object describes it.
    explaining->SetResult("Draw", S_OK);
    ComPtr<FakeLayer> silent = AddLayer(3, VARIANT_TRUE, "Silent");
    silent->SetResult("Draw", E_POINTER);
    silent->SetCallHook("Draw", [] { LeaveErrorObject(L"Silent", L"not asked", IID_ILayer); });
    EXPECT_HR(group->RemoveLayer(explaining.Get()), S_OK);
    EXPECT_HR(group->RemoveLayer(later.Get()), S_OK);
    ExpectFailure(
        "a layer that does not say it sets them", [&] { return graph->RenderScene(); }, E_POINTER, IID_ISceneGraph,
        L"RenderScene: every layer drawn failed; the first failure was layer 0 (\"Silent\") of the list, "
        L"which answered 0x80004003 (E_POINTER) to ILayer::Draw.");
}

// What RenderScene does inside its call leaves no error object of another
// method behind: a refused reset answers S_FALSE, and the thread's error
// object is still the one it had before the call.
TEST_F(ErrorDescriptionTest, ARefusedResetInsideAFrameLeavesNoErrorObject)
{
    MakeScene();
    AddLayer(0);
    ProvideDevice();
    ASSERT_HR(graph->RenderScene(), S_OK);
    renderWindow->SetResult("Resize", D3DERR_INVALIDCALL);
    device->QueueCooperativeLevel(D3DERR_DEVICENOTRESET);
    LeaveErrorObject(L"Earlier", L"an earlier failure", IID_IUnknown);
    EXPECT_HR(graph->RenderScene(), S_FALSE);
    EXPECT_EQ(Count("RenderWindow.Resize(800,600)"), 1u);
    const ErrorObject left = TakeErrorObject();
    EXPECT_EQ(Narrow(left.description), "an earlier failure");
}

}  // namespace
