// What a C++ host reads with GetErrorInfo after a failing call: the error
// object of that call, with the interface, the source and a description of
// the cause; a component's own error object where the component sets them;
// the missing component named when creation fails; and nothing touched by a
// call that succeeds.

#include <gtest/gtest.h>
#include "scene_graph_fixture.h"
#include <functional>
#include <string>
#include <vector>
#include "com/bstr.h"
#include "error_object.h"
#include "outer_object.h"
#include "reliability_support.h"

namespace {

// Gives a class id as its braced text, the form in which the creation descriptions are expected to
// name a component's class.
std::wstring ClassText(REFCLSID clsid)
{
    // The braced form is 38 characters, 39 with the terminator, so 40 is always enough and
    // StringFromGUID2 has no short buffer to refuse.
    wchar_t text[40];
    StringFromGUID2(clsid, text, 40);
    return text;
}

// A view controller that says it sets error objects for IViewController, and
// whose failing calls leave one (as its hook makes them).
class ExplainingController : public FakeViewController {
public:
    // Whether it answers ISupportErrorInfo for IViewController.
    explicit ExplainingController(bool supports) : FakeViewController("Explaining"), m_support(*this, supports) {}

protected:
    // Adds ISupportErrorInfo to what the fake answers and leaves every other interface to the base
    // hook. The interface is handed out whatever the constructor was told; the flag changes only
    // what InterfaceSupportsErrorInfo says. A caller therefore has to ask that second question and
    // cannot stop at a successful QueryInterface.
    std::optional<HRESULT> QueryHook(REFIID iid, void** out) override
    {
        if (iid == IID_ISupportErrorInfo) {
            *out = static_cast<ISupportErrorInfo*>(&m_support);
            // The support object forwards AddRef and Release to the controller, so the reference
            // handed out is counted here. Without it the caller's Release would take one that
            // belongs to somebody else.
            AddRef();
            return S_OK;
        }
        return FakeViewController::QueryHook(iid, out);
    }

private:
    // Has no count of its own: its three IUnknown methods go to the controller, so a pointer to it
    // keeps the whole controller alive and asking it for IUnknown gives the controller's identity,
    // as COM requires.
    class Support final : public ISupportErrorInfo {
    public:
        Support(ExplainingController& owner, bool supports) : m_owner(owner), m_supports(supports) {}
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return m_owner.QueryInterface(iid, out); }
        STDMETHODIMP_(ULONG) AddRef() override { return m_owner.AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_owner.Release(); }
        // S_FALSE is a success code too, so a caller must compare with S_OK; SUCCEEDED would take
        // the refusal for a yes.
        STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) override
        {
            return m_supports && iid == IID_IViewController ? S_OK : S_FALSE;
        }

    private:
        ExplainingController& m_owner;
        bool m_supports;
    };
    // A member, so it is destroyed with its owner and its reference to the owner cannot outlive
    // it. Its constructor only stores that reference, which is all it may do while the controller
    // is still being built.
    Support m_support;
};

// Adds a real window for the AttachWindow calls, and Check, which runs a table of failing calls
// against one set of expectations.
class ErrorInfoTest : public SceneGraphTest {
protected:
    void SetUp() override
    {
        SceneGraphTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so it has to be asked
        // for here before going on.
        if (HasFatalFailure())
            return;
        // A popup of the system's own static class needs no class registration, and without
        // WS_VISIBLE it never shows.
        window =
            CreateWindowExW(0, L"static", L"error info", WS_POPUP, 0, 0, 64, 48, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(window);
    }
    // GoogleTest runs TearDown even when SetUp failed, so the window may still be null here.
    void TearDown() override
    {
        if (window)
            DestroyWindow(window);
        SceneGraphTest::TearDown();
    }

    // One failing call: how to make it, the result it must answer, and what its error object must
    // then hold.
    struct Row {
        const char* call;
        std::function<HRESULT()> make;
        HRESULT expected;
        const IID* iid;
        // Each must be in the description.
        std::vector<std::wstring> phrases;
    };

    // Each row's failure replaces an error object left before it, with one
    // of its own.
    void Check(const std::vector<Row>& rows)
    {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.call);
            // With this object in place, a call that makes none of its own is caught by the source
            // check below; on an empty thread it would show only as a missing object.
            LeaveErrorObject(L"an earlier call", L"stale: no call of this row made it");
            EXPECT_HR(row.make(), row.expected);
            // COM keeps the error object per thread, so it has to be read on the thread that made
            // the call and before another call can replace it.
            const ErrorObject error = TakeErrorObject();
            // Returns from Check alone: the remaining rows of this table are skipped, but the test
            // that called it goes on.
            ASSERT_TRUE(error.present);
            EXPECT_TRUE(IsEqualGUID(error.iid, *row.iid));
            EXPECT_EQ(error.source, L"OVSceneGraph.SceneGraph");
            // Phrases are looked for anywhere in the text, so the wording between them may change.
            // Both texts are printed on a miss, since the phrase alone would not show what was
            // said instead.
            for (const std::wstring& phrase : row.phrases)
                EXPECT_NE(error.description.find(phrase), std::wstring::npos)
                    << Narrow(error.description.c_str()) << "\n  lacks: " << Narrow(phrase.c_str());
        }
    }

    HWND window = nullptr;
};

// Runs two tables, one before Shutdown and one after it. The rows capture the locals by reference,
// which holds because Check calls each of them before it returns.
TEST_F(ErrorInfoTest, EachFailingCallLeavesADescriptionOfItsOwnCause)
{
    ComPtr<ISceneGraph> graph = Create();
    ComPtr<ISceneGroup> group = Query<ISceneGroup>(graph.Get());
    ComPtr<FakeViewController> controller = components.ViewController();
    ComPtr<FakeRenderWindow> renderWindow = components.RenderWindow();
    auto layer = MakeFake<FakeLayer>("Kind3");
    layer->SetKind(3);
    // A valid second out value, so that the null one is the only thing wrong in the PickLocation
    // row.
    double b = 0.0;
    // The description is expected to show this value in upper-case hexadecimal, so a change here
    // needs the same change in the phrase of its row.
    const LONG notAWindow = 0x7fff0123;

    Check({
        {"GetLayerCount(null)",
         [&] { return group->GetLayerCount(nullptr); },
         E_POINTER,
         &IID_ISceneGroup,
         {L"GetLayerCount: ", L"'count' is null"}},
        {"GetLayer(0, null)",
         [&] { return group->GetLayer(0, nullptr); },
         E_POINTER,
         &IID_ISceneGroup,
         {L"GetLayer: ", L"'layer' is null"}},
        {"FindLayerByName(null name)",
         [&] {
             // The out pointer is good here; only the name is null, so the description has a
             // single cause to give.
             ComPtr<ILayer> found;
             return group->FindLayerByName(nullptr, found.Put());
         },
         E_POINTER,
         &IID_ISceneGroup,
         {L"FindLayerByName: ", L"'name' is null"}},
        {"PickLocation(null a)",
         [&] { return group->PickLocation(1, 2, nullptr, &b); },
         E_POINTER,
         &IID_ISceneGroup,
         {L"PickLocation: ", L"'a' is null"}},
        {"GetGroupCount(null)",
         [&] { return group->GetGroupCount(nullptr); },
         E_POINTER,
         &IID_ISceneGroup,
         {L"'count' is null"}},
        {"GetTag(null)",
         [&] { return graph->GetTag(nullptr); },
         E_FAIL,
         &IID_ISceneGraph,
         {L"GetTag: ", L"'text' is null"}},
        {"GetCamera(null)",
         [&] { return graph->GetCamera(nullptr); },
         E_FAIL,
         &IID_ISceneGraph,
         {L"GetCamera: ", L"'viewCamera' is null"}},
        {"AttachWindow(no window)",
         [&] { return graph->AttachWindow(notAWindow); },
         E_INVALIDARG,
         &IID_ISceneGraph,
         {L"AttachWindow: ", L"0x7FFF0123 is not a window handle"}},
        {"AttachWindow, the render window refusing it",
         [&] {
             // The fault is set for this one call. The answer is kept in hr first, so that
             // SetWindow can be set to succeed again before the row returns and later rows and
             // Shutdown meet a healthy render window.
             renderWindow->SetResult("SetWindow", E_ACCESSDENIED);
             // Window handles carry only 32 significant bits even in a 64-bit process, so the LONG
             // parameter loses nothing.
             const HRESULT hr = graph->AttachWindow(HandleToLong(window));
             renderWindow->SetResult("SetWindow", S_OK);
             return hr;
         },
         E_ACCESSDENIED,
         &IID_ISceneGraph,
         {L"AttachWindow: ", L"the render window's SetWindow", L"0x80070005 (E_ACCESSDENIED)"}},
        {"SetViewFlag, the controller failing",
         [&] {
             // Set and taken back around the one call, as for the render window above.
             controller->SetResult("SetFlag", E_UNEXPECTED);
             const HRESULT hr = group->SetViewFlag(1);
             controller->SetResult("SetFlag", S_OK);
             return hr;
         },
         E_UNEXPECTED,
         &IID_ISceneGroup,
         {L"SetViewFlag: ", L"the view controller's SetFlag failed with 0x8000FFFF (E_UNEXPECTED)"}},
        {"GetViewController(null)",
         [&] { return group->GetViewController(nullptr); },
         E_POINTER,
         &IID_ISceneGroup,
         {L"'controller' is null"}},
    });
    EXPECT_HR(graph->Shutdown(), S_OK);

    // What needs the layer manager, once Shutdown has released it.
    Check({
        {"AddLayer of kind 3",
         [&] { return group->AddLayer(layer.Get()); },
         E_POINTER,
         &IID_ISceneGroup,
         {L"AddLayer: ", L"kind 3", L"layer manager"}},
        {"InsertLayerAt",
         [&] { return group->InsertLayerAt(0, layer.Get()); },
         E_POINTER,
         &IID_ISceneGroup,
         {L"InsertLayerAt: ", L"layer manager"}},
        {"SortLayers",
         [&] { return group->SortLayers(); },
         E_POINTER,
         &IID_ISceneGroup,
         {L"SortLayers: ", L"layer manager"}},
    });
    // Takes out any layer that the calls above may have left in the group, so that the graph ends
    // without a reference to the fake.
    group->RemoveAllLayers();
}

// A component that says it sets error objects keeps its own; one that does
// not say so is not believed, and the object describes the failure itself.
TEST_F(ErrorInfoTest, AComponentsOwnErrorObjectIsPassedOnOnlyWhenItSaysItSetsThem)
{
    ComPtr<ISceneGraph> graph = Create();
    ComPtr<ISceneGroup> group = Query<ISceneGroup>(graph.Get());
    for (const bool supports : {true, false}) {
        SCOPED_TRACE(supports ? "supports ISupportErrorInfo" : "does not");
        auto controller = MakeFake<ExplainingController>(supports);
        controller->SetResult("SetState", E_ACCESSDENIED);
        // Runs inside the fake's SetState, so in both rounds an error object is already on the
        // thread when the failure comes back. Only the controller's answer to
        // InterfaceSupportsErrorInfo decides whether it is kept.
        controller->SetCallHook("SetState", [] { LeaveErrorObject(L"Controller", L"the controller's own words"); });
        ASSERT_HR(group->SetViewController(controller.Get()), S_OK);

        EXPECT_HR(group->SetViewState(4), E_ACCESSDENIED);
        const ErrorObject error = TakeErrorObject();
        ASSERT_TRUE(error.present);
        if (supports) {
            EXPECT_EQ(error.description, L"the controller's own words");
            EXPECT_EQ(error.source, L"Controller");
        } else {
            // The controller's words were on the thread in this round as well; they must give way
            // to a text made of the method called, the component's method and its result.
            EXPECT_EQ(error.source, L"OVSceneGraph.SceneGraph");
            EXPECT_EQ(error.description,
                      L"SetViewState: the view controller's SetState failed with 0x80070005 (E_ACCESSDENIED).");
        }
        // Takes the controller out of the group before this round's own pointer to it goes, so the
        // next round starts without one.
        ASSERT_HR(group->SetViewController(nullptr), S_OK);
    }
}

// Creation that fails for a missing or broken component answers
// E_OUTOFMEMORY, as it always has; the error object says which component,
// its class and what its creation answered.
TEST_F(ErrorInfoTest, CreationFailureNamesTheComponentItsClassAndTheCreationResult)
{
    const std::wstring notRegistered = L"0x80040154 (REGDB_E_CLASSNOTREG)";
    // The first two cases take a class out of the registration; the third leaves the camera
    // registered but makes running it fail. The same component is then named with a different
    // creation result, so the result cannot be a fixed text.
    struct Case {
        const char* name;
        ComponentSet registered;
        bool cameraRunFails;
        std::vector<std::wstring> phrases;
    } cases[] = {
        {"no camera class",
         kAllComponents & ~static_cast<ComponentSet>(Component::Camera),
         false,
         {L"the camera (class " + ClassText(CLSID_Camera) + L") could not be created", notRegistered}},
        {"no loader service class",
         kAllComponents & ~static_cast<ComponentSet>(Component::LoaderService),
         false,
         {L"the loader service (class " + ClassText(CLSID_LoaderService) + L") could not be created", notRegistered}},
        {"a camera that cannot be run",
         kAllComponents,
         true,
         {L"the camera (class " + ClassText(CLSID_Camera) + L") could not be created", L"0x80004005 (E_FAIL)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegisterOnly(c.registered);
        if (c.cameraRunFails)
            components.FailRun(Component::Camera);
        LeaveErrorObject(L"an earlier call", L"stale");
        ComPtr<ISceneGraph> graph;
        EXPECT_HR(ClassFactory()->CreateInstance(nullptr, IID_ISceneGraph, reinterpret_cast<void**>(graph.Put())),
                  E_OUTOFMEMORY);
        EXPECT_FALSE(graph);
        const ErrorObject error = TakeErrorObject();
        ASSERT_TRUE(error.present);
        // The call that failed was made on the class object, and no scene graph came of it, so the
        // interface named is IClassFactory.
        EXPECT_TRUE(IsEqualGUID(error.iid, IID_IClassFactory));
        EXPECT_EQ(error.source, L"OVSceneGraph.SceneGraph");
        for (const std::wstring& phrase : c.phrases)
            EXPECT_NE(error.description.find(phrase), std::wstring::npos) << Narrow(error.description.c_str());
    }
}

// The class object's other refusals say what the caller asked wrongly.
TEST_F(ErrorInfoTest, CreationRefusalsSayWhatWasAskedWrongly)
{
    // Lives on the stack for the whole test. That is enough because every creation below is
    // refused, so no inner object is left pointing at it.
    OuterObject outer;
    struct Case {
        const char* name;
        // Null means plain creation. COM lets an aggregating caller ask only for IUnknown, so the
        // first case breaks that rule with ISceneGraph, while the second aggregates nothing and
        // fails on the interface alone.
        IUnknown* outer;
        const IID* iid;
        HRESULT expected;
        std::wstring description;
    } cases[] = {
        {"aggregated, asking for ISceneGraph", &outer, &IID_ISceneGraph, CLASS_E_NOAGGREGATION,
         L"CreateInstance of OVSceneGraph.SceneGraph: an aggregating object must ask for IUnknown, the inner "
         L"object's own unknown."},
        {"an interface the object does not have", nullptr, &IID_IPersist, E_NOINTERFACE,
         L"CreateInstance of OVSceneGraph.SceneGraph: the object does not have the interface asked for."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LeaveErrorObject(L"an earlier call", L"stale");
        ComPtr<IUnknown> made;
        EXPECT_HR(ClassFactory()->CreateInstance(c.outer, *c.iid, reinterpret_cast<void**>(made.Put())), c.expected);
        EXPECT_FALSE(made);
        const ErrorObject error = TakeErrorObject();
        EXPECT_TRUE(IsEqualGUID(error.iid, IID_IClassFactory));
        EXPECT_EQ(error.description, c.description);
    }
}

// COM's rule is that a client reads the error object only after a failure:
// a call that succeeds, or does nothing by design (S_FALSE), makes no error
// object and leaves the thread's as it was.
TEST_F(ErrorInfoTest, CallsThatSucceedLeaveTheThreadsErrorObjectAlone)
{
    ComPtr<ISceneGraph> graph = Create();
    ComPtr<ISceneGroup> group = Query<ISceneGroup>(graph.Get());
    auto layer = MakeFake<FakeLayer>("Plain");
    // Left only after the graph and group exist, so that just the calls below can disturb it.
    LeaveErrorObject(L"the host", L"left by the host");
    LONG count = 0;
    ComPtr<ILayer> none;
    Bstr tag;
    EXPECT_HR(group->AddLayer(layer.Get()), S_OK);
    EXPECT_HR(group->GetLayerCount(&count), S_OK);
    // The group holds one layer at this point, so index 99 is past the end: nothing is handed out,
    // and that is no failure.
    EXPECT_HR(group->GetLayer(99, none.Put()), S_FALSE);
    EXPECT_HR(group->AddLayer(nullptr), S_FALSE);
    EXPECT_HR(graph->GetTag(tag.Put()), S_OK);
    EXPECT_HR(graph->AttachWindow(HandleToLong(window)), S_OK);
    EXPECT_HR(group->SortLayers(), S_OK);
    EXPECT_HR(group->RemoveAllLayers(), S_OK);
    // One look at the end covers all the calls above: a single one that cleared or replaced the
    // object would change what is found, though not say which it was.
    const ErrorObject error = TakeErrorObject();
    ASSERT_TRUE(error.present);
    EXPECT_EQ(error.description, L"left by the host");
}

}  // namespace
