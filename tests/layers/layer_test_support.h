#pragma once
// What the layer tests share: an object with its ISceneGroup, lists of fake
// layers put in place without side effects, the list read back as labels,
// and the check that no lock is left held.

#include <gtest/gtest.h>
// The fixture first: it brings windows.h, which com/bstr.h expects.
#include "scene_graph_fixture.h"
#include "other_thread.h"
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "com/bstr.h"

using Layers = std::vector<ComPtr<FakeLayer>>;

// A fake layer that runs a hook inside Update, GetName or a query for one of
// the two marker interfaces (the other methods take FakeBase::SetCallHook).
// Hooks are set before the layer is handed in; they must not hold a reference
// on the object.
class HookedLayer : public FakeLayer {
public:
    using FakeLayer::FakeLayer;
    std::function<void()> onUpdate;
    std::function<void()> onGetName;
    std::function<void()> onMarkerQuery;

    STDMETHODIMP Update(ICamera* camera) override
    {
        if (onUpdate)
            onUpdate();
        return FakeLayer::Update(camera);
    }
    STDMETHODIMP GetName(BSTR* name) override
    {
        if (onGetName)
            onGetName();
        return FakeLayer::GetName(name);
    }

protected:
    std::optional<HRESULT> QueryHook(REFIID iid, void** out) override
    {
        if ((iid == IID_ILeadingLayer || iid == IID_ITrailingLayer) && onMarkerQuery)
            onMarkerQuery();
        return FakeLayer::QueryHook(iid, out);
    }
};

// The journal without the render thread's own requests for the render device.
inline std::string Calls(const std::string& prefix = "")
{
    std::string joined;
    for (const std::string& entry : TheJournal().Entries(prefix)) {
        if (entry == "Camera.GetRenderDevice")
            continue;
        joined += (joined.empty() ? "" : " ") + entry;
    }
    return joined;
}

class LayerTest : public SceneGraphTest {
protected:
    void SetUp() override
    {
        SceneGraphTest::SetUp();
        if (!HasFatalFailure())
            Open();
    }
    void TearDown() override
    {
        group.Reset();
        object.Reset();
        SceneGraphTest::TearDown();
    }

    // Creates the object; the tests that register fewer components call it
    // again. Unless asked for, the render thread is stopped (Pause), so that
    // its passes add nothing to what a test sees of the layers.
    void Open(bool withRenderThread = false)
    {
        group.Reset();
        object.Reset();
        object = Create();
        group = Query<ISceneGroup>(object.Get());
        ASSERT_TRUE(group);
        if (!withRenderThread)
            object->Pause();
        TheJournal().Clear();
    }

    // Layers of these kinds, appended in order and then given their kinds,
    // so that placing them makes no call a test would see; the journal is
    // cleared afterwards.
    Layers Fill(const std::vector<long>& kinds)
    {
        Layers layers;
        for (long kind : kinds) {
            auto layer = MakeFake<FakeLayer>();
            EXPECT_HR(group->AddLayer(layer.Get()), S_OK);
            layer->SetKind(kind);
            layers.push_back(layer);
        }
        TheJournal().Clear();
        return layers;
    }

    // The list as labels, "Layer#2 Layer#1".
    std::string Order() const
    {
        std::string joined;
        LONG count = 0;
        group->GetLayerCount(&count);
        for (LONG i = 0; i < count; ++i) {
            ComPtr<ILayer> layer;
            group->GetLayer(i, layer.Put());
            joined += (i ? " " : "") + ObjectArg(layer.Get());
        }
        return joined;
    }

    // Neither the frame gate nor m_csLayers is left held: another thread gets
    // through an operation that blocks on both.
    bool LocksAreFree()
    {
        auto stranger = MakeFake<FakeLayer>("Stranger");
        ComPtr<ISceneGroup> target = group;
        auto result = std::make_shared<HRESULT>(E_FAIL);
        bool finished =
            FinishesOnAnotherThread([target, stranger, result] { *result = target->RemoveLayer(stranger.Get()); });
        return finished && *result == S_OK;
    }

    static Bstr Text(const wchar_t* text) { return Bstr::CopyOf(text); }

    ComPtr<ISceneGraph> object;
    ComPtr<ISceneGroup> group;
};

// Registers every component class but the layer manager.
constexpr ComponentSet kNoLayerManager = kAllComponents & ~static_cast<ComponentSet>(Component::LayerManager);
