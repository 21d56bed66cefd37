// The layer list: adding, inserting, looking up, refreshing and removing
// layers.
//
// Every change of the list is a list change (the frame gate, then the update
// lock), so that neither the draw pass nor the update pass walks it
// meanwhile. Reads of the count and of single entries go through the list's
// own storage lock only and never wait behind a frame.
//
// Those locks are recursive: a call that comes in on the same thread while
// an operation calls out (an apartment pumping during an outgoing call) runs
// in full. What an operation decides before a callout is therefore applied
// to the entries it saw, as they are after the callout, never to a copy.
//
// What the layers and the layer manager answer to being told (Update,
// RegisterLayer, UnregisterLayer, OnDeviceLost, RefreshLayer, ResubmitLayer,
// SetLayerManager) is not checked: the list is the object's, and a component
// that cannot follow a change has no say in it. Only TestLayer, a question
// put to the layer manager for the caller, passes its answer on.

#include "layers/layer_collection.h"

#include "components/failure_texts.h"
#include "layers/layer_decisions.h"
#include "layers/layer_kind.h"
#include "layers/render_thread_callable.h"

using LayerKind::KindOf;
using namespace FailureTexts;

HRESULT LayerCollection::Count(const MethodSite& call, LONG* count) const
{
    if (!count)
        call.Fail(E_POINTER, kNullOut, L"count");
    *count = m_list.Count();
    return S_OK;
}

HRESULT LayerCollection::Add(const MethodSite& call, ILayer* layer)
{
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
        const ListChange change(*this);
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
    m_scheduling.RequestRefresh();
    return S_OK;
}

HRESULT LayerCollection::InsertAfterRun(const MethodSite& call, ILayer* layer, long runKind)
{
    if (!layer)
        return call.Refuse(kNoLayer);
    RefuseProxy(call, layer, L"layer");
    {
        const ListChange change(*this);
        LayerList& list = change.List();
        const uint64_t version = list.Version();
        const EntryVector seen = list.Entries();
        const size_t runEnd = PositionAfterRun(seen.size(), runKind, [&](size_t index) -> std::optional<long> {
            // Taken out by a call that came in during an earlier kind.
            if (!seen[index]->IsListed())
                return std::nullopt;
            return KindOf(seen[index]->Layer());
        });
        size_t position = runEnd;
        if (list.Version() != version)
            position = PositionAmongSeen(list.IndexesOf(seen), runEnd, static_cast<size_t>(list.Count()));
        list.Insert(position, layer);
    }
    m_scheduling.RequestRefresh();
    return S_OK;
}

HRESULT LayerCollection::InsertAt(const MethodSite& call, LONG index, ILayer* layer)
{
    if (!layer)
        return call.Refuse(kNoLayer);
    RefuseProxy(call, layer, L"layer");
    {
        const ListChange change(*this);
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
}

HRESULT LayerCollection::Remove(const MethodSite& call, ILayer* layer)
{
    if (!layer)
        return call.Refuse(kNoLayer);
    const ListChange change(*this);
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
}

HRESULT LayerCollection::RemoveAll()
{
    EntryVector removed;
    {
        const ListChange change(*this);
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
}

HRESULT LayerCollection::At(const MethodSite& call, LONG index, ILayer** layer) const
{
    if (!layer)
        call.Fail(E_POINTER, kNullOut, L"layer");
    *layer = nullptr;
    ComPtr<ILayer> entry = m_list.At(index);
    if (!entry)
        return call.Refuse(L"no layer at that index.");
    *layer = entry.Detach();
    return S_OK;
}

HRESULT LayerCollection::TestLayer(const MethodSite& call, LONG a, LONG b, LONG c, LONG d, VARIANT_BOOL* result) const
{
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
}

void LayerCollection::RefreshOne(ILayer* layer)
{
    if (const ComPtr<ILayerManager> layerManager = m_components.LayerManager())
        layerManager->RefreshLayer(layer);
    m_scheduling.RequestRefresh();
}

HRESULT LayerCollection::Refresh(const MethodSite& call, ILayer* layer)
{
    if (!layer)
        return call.Refuse(kNoLayer);
    RefreshOne(layer);
    return S_OK;
}

HRESULT LayerCollection::RefreshAll()
{
    {
        const ListChange change(*this);
        for (const ComPtr<ILayer>& layer : change.List().Snapshot())
            RefreshOne(layer.Get());
    }
    m_scheduling.RequestRefresh();
    return S_OK;
}

HRESULT LayerCollection::ResubmitAll(const MethodSite& call)
{
    {
        const ListChange change(*this);
        const LayerVector entries = change.List().Snapshot();
        const ComPtr<ILayerManager> layerManager = m_components.LayerManager();
        if (!entries.empty() && !layerManager)
            call.Fail(E_POINTER, L"there is no layer manager to hand the layers to: none could be created, or "
                                 L"the object was shut down.");
        for (const ComPtr<ILayer>& layer : entries)
            layerManager->ResubmitLayer(layer.Get());
    }
    m_scheduling.RequestRefresh();
    return S_OK;
}
