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
#include "scene/scene_graph.h"

using LayerKind::KindOf;

STDMETHODIMP CSceneGraph::GetLayerCount(LONG* count)
{
    return RunMethod([&]() -> HRESULT {
        if (!count)
            return E_POINTER;
        *count = m_layers.List().Count();
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::AddLayer(ILayer* layer)
{
    return RunMethod([&]() -> HRESULT {
        if (!layer)
            return S_FALSE;
        ThrowIfFailed(CheckCallableFromRenderThread(layer));
        if (KindOf(layer) == LayerKind::kUpdatedOnAdd255)
            layer->Update(m_components.Camera().Get());
        // Asked before the layer is listed: from listing it to registering it
        // nothing calls out to the layer, so no call coming in on this thread
        // can take it out of the list in between and leave it registered.
        const long kind = KindOf(layer);
        {
            const LayerCollection::AddChange change(m_layers);
            change.List().Append(layer);
        }
        const ComPtr<ILayerManager> layerManager = m_components.LayerManager();
        if (LayerKind::IsRegisteredOnAdd(kind)) {
            if (!layerManager)
                throw ComError(E_POINTER);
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
HRESULT CSceneGraph::InsertLayerAfterRun(ILayer* layer, long runKind)
{
    return RunMethod([&]() -> HRESULT {
        if (!layer)
            return S_FALSE;
        ThrowIfFailed(CheckCallableFromRenderThread(layer));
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
    return InsertLayerAfterRun(layer, LayerKind::kPickedSurface1);
}

STDMETHODIMP CSceneGraph::InsertLayerAfterKind3(ILayer* layer)
{
    return InsertLayerAfterRun(layer, LayerKind::kRegistered3);
}

STDMETHODIMP CSceneGraph::RemoveLayer(ILayer* layer)
{
    return RunMethod([&]() -> HRESULT {
        if (!layer)
            return S_FALSE;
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
    return RunMethod([&]() -> HRESULT {
        if (!layer)
            return E_POINTER;
        *layer = nullptr;
        ComPtr<ILayer> entry = m_layers.List().At(index);
        if (!entry)
            return S_FALSE;
        *layer = entry.Detach();
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::InsertLayerAt(LONG index, ILayer* layer)
{
    return RunMethod([&]() -> HRESULT {
        if (!layer)
            return S_FALSE;
        ThrowIfFailed(CheckCallableFromRenderThread(layer));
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
            throw ComError(E_POINTER);
        layerManager->RegisterLayer(layer);
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::TestLayer(LONG a, LONG b, LONG c, LONG d, VARIANT_BOOL* result)
{
    return RunMethod([&]() -> HRESULT {
        if (a == 0)
            return S_FALSE;
        if (result)
            *result = VARIANT_FALSE;
        const ComPtr<ILayerManager> layerManager = m_components.LayerManager();
        if (!layerManager)
            return S_FALSE;
        return layerManager->TestLayer(a, b, c, d, result);
    });
}

STDMETHODIMP CSceneGraph::RefreshLayer(ILayer* layer)
{
    return RunMethod([&]() -> HRESULT {
        if (!layer)
            return S_FALSE;
        if (const ComPtr<ILayerManager> layerManager = m_components.LayerManager())
            layerManager->RefreshLayer(layer);
        m_scheduler.RequestRefresh();
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::RemoveAllLayers()
{
    return RunMethod([&] {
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
