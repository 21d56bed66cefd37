// Creating the object: alone, aggregated, with components missing, and its
// interface table.

#include <gtest/gtest.h>
#include "scene_graph_fixture.h"
#include "client_calls.h"
#include "outer_object.h"
#include "process_threads.h"

namespace {

using CreationTest = SceneGraphTest;

TEST_F(CreationTest, ConstructionWiresTheCameraAndStartsTheLoader)
{
    ComPtr<ISceneGraph> object = Create();
    EXPECT_EQ(ClientCalls(), "Camera.SetLayerManager(LayerManager) LoaderService.Start");
    EXPECT_HR(CanUnloadNow(), S_FALSE);
    object.Reset();
    EXPECT_HR(CanUnloadNow(), S_OK);
}

TEST_F(CreationTest, NullOutPointerIsRejected)
{
    EXPECT_HR(ClassFactory()->CreateInstance(nullptr, IID_ISceneGraph, nullptr), E_POINTER);
    EXPECT_EQ(LiveFakeCount(), 0);
}

struct MissingComponentCase {
    const char* what;
    ComponentSet available;
    HRESULT expected;
    const char* calls;  // client calls from creation to the final release
};

TEST_F(CreationTest, EachComponentMissingInTurn)
{
    const MissingComponentCase cases[] = {
        {"no camera", kAllComponents & ~static_cast<unsigned>(Component::Camera), E_OUTOFMEMORY, ""},
        {"no loader service", kAllComponents & ~static_cast<unsigned>(Component::LoaderService), E_OUTOFMEMORY,
         "Camera.SetLayerManager(LayerManager)"},
        {"no render window", kAllComponents & ~static_cast<unsigned>(Component::RenderWindow), S_OK,
         "Camera.SetLayerManager(LayerManager) LoaderService.Start ViewController.Close "
         "Camera.SetLayerManager(null) LoaderService.Stop"},
        {"no layer manager", kAllComponents & ~static_cast<unsigned>(Component::LayerManager), S_OK,
         "Camera.SetLayerManager(null) LoaderService.Start ViewController.Close Camera.SetLayerManager(null) "
         "LoaderService.Stop"},
        {"no view controller", kAllComponents & ~static_cast<unsigned>(Component::ViewController), S_OK,
         "Camera.SetLayerManager(LayerManager) LoaderService.Start Camera.SetLayerManager(null) "
         "LoaderService.Stop"},
    };
    for (const MissingComponentCase& c : cases) {
        RegisterOnly(c.available);
        TheJournal().Clear();
        const size_t threadsBefore = CountProcessThreads();

        ComPtr<ISceneGraph> object;
        HRESULT hr = ClassFactory()->CreateInstance(nullptr, IID_ISceneGraph, reinterpret_cast<void**>(object.Put()));
        EXPECT_HR(hr, c.expected) << c.what;
        EXPECT_EQ(object.Get() != nullptr, SUCCEEDED(hr)) << c.what << ": " << HResultText(hr);
        object.Reset();

        EXPECT_EQ(ClientCalls(), c.calls) << c.what;
        EXPECT_EQ(LiveFakeCount(), 0) << c.what;
        EXPECT_EQ(CountProcessThreads(), threadsBefore) << c.what << ": a render thread was left";
        EXPECT_HR(CanUnloadNow(), S_OK) << c.what;
    }
}

TEST_F(CreationTest, ComponentsThatDoNotRunOrLackTheirInterfaceCountAsMissing)
{
    struct Case {
        const char* what;
        void (FakeComponents::*inject)(Component);
        Component component;
        HRESULT expected;
    };
    const Case cases[] = {
        {"camera refuses to run", &FakeComponents::FailRun, Component::Camera, E_OUTOFMEMORY},
        {"camera lacks ICamera", &FakeComponents::FailQuery, Component::Camera, E_OUTOFMEMORY},
        {"loader refuses to run", &FakeComponents::FailRun, Component::LoaderService, E_OUTOFMEMORY},
        {"render window refuses to run", &FakeComponents::FailRun, Component::RenderWindow, S_OK},
        {"view controller lacks IViewController", &FakeComponents::FailQuery, Component::ViewController, S_OK},
    };
    for (const Case& c : cases) {
        RegisterOnly(kAllComponents);
        (components.*c.inject)(c.component);
        ComPtr<ISceneGraph> object;
        EXPECT_HR(ClassFactory()->CreateInstance(nullptr, IID_ISceneGraph, reinterpret_cast<void**>(object.Put())),
                  c.expected)
            << c.what;
        object.Reset();
        EXPECT_EQ(LiveFakeCount(), 0) << c.what;
    }
}

TEST_F(CreationTest, InterfaceTheObjectLacksDestroysItAtOnce)
{
    const size_t threadsBefore = CountProcessThreads();
    IUnknown* out = reinterpret_cast<IUnknown*>(1);
    EXPECT_HR(ClassFactory()->CreateInstance(nullptr, IID_IPersist, reinterpret_cast<void**>(&out)), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // Destroyed before CreateInstance returned: the loader was stopped, the
    // components are gone and so is the render thread.
    EXPECT_EQ(ClientCalls(), "Camera.SetLayerManager(LayerManager) LoaderService.Start ViewController.Close "
                             "Camera.SetLayerManager(null) LoaderService.Stop");
    EXPECT_EQ(LiveFakeCount(), 0);
    EXPECT_EQ(CountProcessThreads(), threadsBefore);
    EXPECT_HR(CanUnloadNow(), S_OK);
}

TEST_F(CreationTest, InterfaceTableAndIdentity)
{
    ComPtr<ISceneGraph> object = Create();
    ComPtr<IUnknown> unknown = Query<IUnknown>(object.Get());
    ComPtr<ISceneGroup> group = Query<ISceneGroup>(object.Get());
    ComPtr<IDispatch> dispatch = Query<IDispatch>(object.Get());
    ASSERT_TRUE(unknown && group && dispatch);
    EXPECT_EQ(static_cast<void*>(unknown.Get()), static_cast<void*>(object.Get()));
    EXPECT_EQ(static_cast<void*>(dispatch.Get()), static_cast<void*>(group.Get()));
    EXPECT_EQ(static_cast<void*>(Query<IUnknown>(group.Get()).Get()), static_cast<void*>(object.Get()));
    EXPECT_EQ(static_cast<void*>(Query<ISceneGraph>(dispatch.Get()).Get()), static_cast<void*>(object.Get()));

    // Failures leave error objects for both interfaces, and for nothing else.
    ComPtr<ISupportErrorInfo> support = Query<ISupportErrorInfo>(group.Get());
    ASSERT_TRUE(support);
    EXPECT_EQ(static_cast<void*>(Query<IUnknown>(support.Get()).Get()), static_cast<void*>(object.Get()));
    EXPECT_HR(support->InterfaceSupportsErrorInfo(IID_ISceneGraph), S_OK);
    EXPECT_HR(support->InterfaceSupportsErrorInfo(IID_ISceneGroup), S_OK);
    EXPECT_HR(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    EXPECT_HR(support->InterfaceSupportsErrorInfo(IID_IUnknown), S_FALSE);

    for (REFIID missing : {IID_IPersist, IID_IProvideClassInfo, IID_IClassFactory}) {
        void* out = reinterpret_cast<void*>(1);
        EXPECT_HR(object->QueryInterface(missing, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_HR(object->QueryInterface(IID_ISceneGroup, nullptr), E_POINTER);
}

TEST_F(CreationTest, AggregationAnswersThroughTheOuterObject)
{
    OuterObject outer;
    ASSERT_HR(ClassFactory()->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(outer.inner.Put())), S_OK);
    ASSERT_TRUE(outer.inner);

    ComPtr<ISceneGraph> graph;
    ASSERT_HR(outer.QueryInterface(IID_ISceneGraph, reinterpret_cast<void**>(graph.Put())), S_OK);
    EXPECT_EQ(outer.References(), 2) << "an interface of the inner object counts on the outer one";
    EXPECT_EQ(static_cast<void*>(Query<IUnknown>(graph.Get()).Get()), static_cast<void*>(&outer))
        << "identity is the outer object";
    EXPECT_EQ(static_cast<void*>(Query<ISceneGroup>(graph.Get()).Get()),
              static_cast<void*>(Query<IDispatch>(outer.inner.Get()).Get()));
    graph.Reset();
    EXPECT_EQ(outer.References(), 1);

    outer.inner.Reset();
    EXPECT_EQ(ClientCalls(), "Camera.SetLayerManager(LayerManager) LoaderService.Start ViewController.Close "
                             "Camera.SetLayerManager(null) LoaderService.Stop");
    EXPECT_HR(CanUnloadNow(), S_OK);
}

TEST_F(CreationTest, AggregationOnlyForIUnknown)
{
    OuterObject outer;
    void* out = reinterpret_cast<void*>(1);
    EXPECT_HR(ClassFactory()->CreateInstance(&outer, IID_ISceneGraph, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(LiveFakeCount(), 0) << "nothing was created";
    EXPECT_EQ(TheJournal().Joined(), "");
}

}  // namespace
