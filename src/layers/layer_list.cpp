// The layer list: adding, inserting, looking up and removing layers.
//
// Every change of the list is a list change (the frame lock, then the update
// lock), so that neither the draw pass nor the update pass walks it
// meanwhile. Reads of the count and of single entries go through the list's
// own storage lock only and never wait behind a frame.
//
// Those locks are recursive: a call that comes in on the same thread while
// an operation calls out (an apartment pumping during an outgoing call) runs
// in full. What an operation decides before a callout is therefore applied
// to the entries it saw, as they are after the callout, never to a copy.

#include "layers/layer_kind.h"
#include "layers/layer_order.h"
#include "layers/render_thread_callable.h"
#include "components/failure_texts.h"
#include "scene/scene_graph.h"

using LayerKind::KindOf;
using namespace FailureTexts;

STDMETHODIMP CSceneGraph::GetLayerCount(LONG* count)
{
    const MethodSite call = GroupCall(L"GetLayerCount");
    return RunMethod(call, [&]() -> HRESULT {
        if (!count)
            call.Fail(E_POINTER, kNullOut, L"count");
        *count = m_layers.List().Count();
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::AddLayer(ILayer* layer)
{
    const MethodSite call = GroupCall(L"AddLayer");
    return RunMethod(call, [&]() -> HRESULT {
        if (!layer)
            return call.Refuse(kNoLayer);
        RefuseProxy(call, layer, L"layer");
        if (KindOf(layer) == LayerKind::kUpdatedOnAdd255)
            layer->Update(m_components.Camera().Get());
        // Asked before the layer is listed: from listing it to registering it
        // nothing calls out to the layer, so no call coming in on this thread
        // can take it out of the list in between and leave it registered.
        const long kind = KindOf(layer);
        {
            const LayerCollection::ListChange change(m_layers);
            change.List().Append(layer);
        }
        const ComPtr<ILayerManager> layerManager = m_components.LayerManager();
        if (LayerKind::IsRegisteredOnAdd(kind)) {
            if (!layerManager)
                call.Fail(E_POINTER, kNoLayerManagerToRegister, kind);
            layerManager->RegisterLayer(layer);
        }
        if (kind == LayerKind::kWithAttachment6) {
            ComPtr<LayerAttachment> attachment;
            layer->GetAttachment(attachment.Put());
            if (attachment)
                attachment->SetLayerManager(layerManager.Get());
        }
        m_scheduler.RequestRefresh();
        return S_OK;
    });
}

// Places layer right after the first unbroken run of runKind, or at the end.
HRESULT CSceneGraph::InsertLayerAfterRun(const MethodSite& call, ILayer* layer, long runKind)
{
    return RunMethod(call, [&]() -> HRESULT {
        if (!layer)
            return call.Refuse(kNoLayer);
        RefuseProxy(call, layer, L"layer");
        {
            const LayerCollection::ListChange change(m_layers);
            LayerList& list = change.List();
            const uint64_t version = list.Version();
            const EntryVector seen = list.Entries();
            RunEnd run(runKind);
            size_t runEnd = seen.size();
            for (size_t i = 0; i < seen.size(); ++i) {
                // Taken out by a call that came in during an earlier kind.
                if (!seen[i]->IsListed())
                    continue;
                if (run.EndsBefore(KindOf(seen[i]->Layer()))) {
                    runEnd = i;
                    break;
                }
            }
            size_t position = runEnd;
            if (list.Version() != version)
                position = PositionAmongSeen(list.IndexesOf(seen), runEnd, static_cast<size_t>(list.Count()));
            list.Insert(position, layer);
        }
        m_scheduler.RequestRefresh();
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::InsertLayerAfterKind1(ILayer* layer)
{
    return InsertLayerAfterRun(GroupCall(L"InsertLayerAfterKind1"), layer, LayerKind::kPickedSurface1);
}

STDMETHODIMP CSceneGraph::InsertLayerAfterKind3(ILayer* layer)
{
    return InsertLayerAfterRun(GroupCall(L"InsertLayerAfterKind3"), layer, LayerKind::kRegistered3);
}

STDMETHODIMP CSceneGraph::RemoveLayer(ILayer* layer)
{
    const MethodSite call = GroupCall(L"RemoveLayer");
    return RunMethod(call, [&]() -> HRESULT {
        if (!layer)
            return call.Refuse(kNoLayer);
        const LayerCollection::ListChange change(m_layers);
        // The entry leaves the list before the layer manager hears of it, so
        // a call coming in during the unregistration (a sort registering
        // every entry again, say) no longer finds it.
        const Entry entry = change.List().FirstEntryOf(layer);
        if (entry && change.List().Erase(entry)) {
            if (const ComPtr<ILayerManager> layerManager = m_components.LayerManager())
                layerManager->UnregisterLayer(layer);
            // The caller's reference keeps the layer alive; the value is not read back.
            LONG scratch = 0;
            layer->OnDeviceLost(&scratch);
        }
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::GetLayer(LONG index, ILayer** layer)
{
    const MethodSite call = GroupCall(L"GetLayer");
    return RunMethod(call, [&]() -> HRESULT {
        if (!layer)
            call.Fail(E_POINTER, kNullOut, L"layer");
        *layer = nullptr;
        ComPtr<ILayer> entry = m_layers.List().At(index);
        if (!entry)
            return call.Refuse(L"no layer at that index.");
        *layer = entry.Detach();
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::InsertLayerAt(LONG index, ILayer* layer)
{
    const MethodSite call = GroupCall(L"InsertLayerAt");
    return RunMethod(call, [&]() -> HRESULT {
        if (!layer)
            return call.Refuse(kNoLayer);
        RefuseProxy(call, layer, L"layer");
        {
            const LayerCollection::ListChange change(m_layers);
            LayerList& list = change.List();
            if (index >= 0 && index < list.Count())
                list.Insert(static_cast<size_t>(index), layer);
            else
                list.Append(layer);
        }
        const ComPtr<ILayerManager> layerManager = m_components.LayerManager();
        if (!layerManager)
            call.Fail(E_POINTER, kNoLayerManagerToRegisterAny);
        layerManager->RegisterLayer(layer);
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::TestLayer(LONG a, LONG b, LONG c, LONG d, VARIANT_BOOL* result)
{
    const MethodSite call = GroupCall(L"TestLayer");
    return RunMethod(call, [&]() -> HRESULT {
        if (a == 0)
            return call.Refuse(L"the first argument is 0.");
        if (result)
            *result = VARIANT_FALSE;
        const ComPtr<ILayerManager> layerManager = m_components.LayerManager();
        if (!layerManager)
            return call.Refuse(kNoLayerManager);
        const HRESULT hr = layerManager->TestLayer(a, b, c, d, result);
        ThrowIfFailed(hr, L"the layer manager's TestLayer", layerManager.Get(), &IID_ILayerManager);
        return hr;
    });
}

STDMETHODIMP CSceneGraph::RefreshLayer(ILayer* layer)
{
    const MethodSite call = GroupCall(L"RefreshLayer");
    return RunMethod(call, [&]() -> HRESULT {
        if (!layer)
            return call.Refuse(kNoLayer);
        if (const ComPtr<ILayerManager> layerManager = m_components.LayerManager())
            layerManager->RefreshLayer(layer);
        m_scheduler.RequestRefresh();
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::RemoveAllLayers()
{
    return RunMethod(GroupCall(L"RemoveAllLayers"), [&] {
        EntryVector removed;
        {
            const LayerCollection::ListChange change(m_layers);
            // Every entry leaves the list before the layer manager and the
            // layers hear of it, so a call coming in during those calls finds
            // the list empty: what it adds stays, and it cannot remove or tell
            // again what is being removed here.
            removed = change.List().TakeAll();
            LONG scratch = 0;
            const ComPtr<ILayerManager> layerManager = m_components.LayerManager();
            for (const Entry& entry : removed) {
                if (layerManager)
                    layerManager->UnregisterLayer(entry->Layer());
                entry->Layer()->OnDeviceLost(&scratch);
            }
        }
        // The references go after the locks are left.
        return S_OK;
    });
}
