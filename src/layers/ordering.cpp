// Layer ordering, search, broadcast and picking.
//
// Whatever walks or reorders the list for a client holds m_csRender then
// m_csLayers, like every change of the list, so neither render pass runs
// meanwhile; the broadcast only tries m_csLayers and never waits.

#include <cwchar>
#include "layers/layer_order.h"
#include "scene/scene_graph.h"

namespace {

constexpr long kPickedKind = 1;

long KindOf(ILayer* layer)
{
    LONG kind = 0;
    layer->GetKind(&kind);
    return kind;
}

long OrderOf(ILayer* layer)
{
    LONG order = 0;
    layer->GetOrder(&order);
    return order;
}

double MeasureOf(ILayer* layer)
{
    double baseResolution = 0.0;
    layer->GetBaseResolution(&baseResolution);
    LONG level = 0;
    layer->GetLevel(&level);
    return ResolutionMeasure(baseResolution, level);
}

// Kinds whose moves the layer manager follows.
bool IsMoveReported(long kind)
{
    return kind == 1 || kind == 4 || kind == 5;
}

// Whether neighbour carries the marker interface. Only E_NOINTERFACE means
// it does not; any other failure is the caller's to raise.
bool CarriesMarker(ILayer* neighbour, REFIID marker)
{
    ComPtr<IUnknown> answer;
    HRESULT hr = neighbour->QueryInterface(marker, reinterpret_cast<void**>(answer.Put()));
    if (hr == E_NOINTERFACE)
        return false;
    ThrowIfFailed(hr);
    return true;
}

}  // namespace

STDMETHODIMP CSceneGraph::FindLayerByName(BSTR name, ILayer** layer)
{
    return RunMethod([&]() -> HRESULT {
        if (!layer)
            return E_POINTER;
        *layer = nullptr;
        if (!name)
            return E_POINTER;
        if (name[0] == L'\0')
            return S_FALSE;
        ComPtr<ILayer> found;
        {
            Lock render(m_csRender);
            Lock layers(m_csLayers);
            for (const ComPtr<ILayer>& entry : m_vecLayers.Snapshot()) {
                Bstr entryName;
                entry->GetName(entryName.Put());
                if (std::wcscmp(name, entryName.CStr()) == 0) {
                    found = entry;
                    break;
                }
            }
        }
        *layer = found.Detach();
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::SortLayers()
{
    return RunMethod([&]() -> HRESULT {
        Lock render(m_csRender);
        Lock layers(m_csLayers);
        LayerVector entries = m_vecLayers.Snapshot();
        if (entries.size() < 2)
            return S_OK;

        std::vector<long> keys;
        for (const ComPtr<ILayer>& entry : entries)
            keys.push_back(OrderOf(entry.Get()));
        LayerVector byKey;
        std::vector<long> keysByKey;
        for (size_t index : OrderByKeys(keys)) {
            byKey.push_back(entries[index]);
            keysByKey.push_back(keys[index]);
        }

        std::vector<double> measures(byKey.size(), 0.0);
        for (size_t i = 0; i < byKey.size(); ++i) {
            if (InRunOfEqualKeys(keysByKey, i))
                measures[i] = MeasureOf(byKey[i].Get());
        }
        LayerVector sorted;
        for (size_t index : OrderRunsByMeasure(keysByKey, measures))
            sorted.push_back(byKey[index]);
        m_vecLayers.Assign(sorted);

        // The layer manager learns the new order by registering every
        // layer again in it; without one the list stays reordered.
        const ComPtr<ILayerManager> layerManager = m_pLayerManager.Load();
        if (!layerManager)
            throw ComError(E_POINTER);
        for (const ComPtr<ILayer>& entry : sorted) {
            layerManager->UnregisterLayer(entry.Get());
            layerManager->RegisterLayer(entry.Get());
        }
        return S_OK;
    });
}

// One place earlier or later, unless the neighbour passed is pinned by its
// marker interface. The layer manager hears of the attempt for the kinds it
// follows, whether or not the layer moved.
HRESULT CSceneGraph::MoveLayerOnePlace(ILayer* layer, bool earlier)
{
    return RunMethod([&]() -> HRESULT {
        if (!layer)
            return S_FALSE;
        Lock render(m_csRender);
        Lock layers(m_csLayers);
        LayerVector entries = m_vecLayers.Snapshot();
        if (entries.size() < 2)
            return S_FALSE;

        long index = m_vecLayers.IndexOf(layer);
        if (index >= 0) {
            const size_t position = static_cast<size_t>(index);
            const bool hasNeighbour = earlier ? position > 0 : position + 1 < entries.size();
            if (hasNeighbour) {
                const size_t neighbour = earlier ? position - 1 : position + 1;
                if (!CarriesMarker(entries[neighbour].Get(), earlier ? IID_ILeadingLayer : IID_ITrailingLayer))
                    m_vecLayers.Exchange(neighbour, position);
            }
        }

        if (IsMoveReported(KindOf(layer))) {
            const ComPtr<ILayerManager> layerManager = m_pLayerManager.Load();
            if (!layerManager)
                throw ComError(E_POINTER);
            if (earlier)
                layerManager->MoveLayerEarlier(layer);
            else
                layerManager->MoveLayerLater(layer);
        }
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::MoveLayerEarlier(ILayer* layer)
{
    return MoveLayerOnePlace(layer, true);
}

STDMETHODIMP CSceneGraph::MoveLayerLater(ILayer* layer)
{
    return MoveLayerOnePlace(layer, false);
}

STDMETHODIMP CSceneGraph::NotifyLayers(LONG value)
{
    return RunMethod([&]() -> HRESULT {
        TryLock layers(m_csLayers);
        if (!layers)
            return S_FALSE;
        for (const ComPtr<ILayer>& entry : m_vecLayers.Snapshot())
            entry->Notify(value);
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::PickLocation(LONG x, LONG y, double* a, double* b)
{
    return RunMethod([&]() -> HRESULT {
        if (!a || !b)
            return E_POINTER;
        const ComPtr<ILayerManager> layerManager = m_pLayerManager.Load();
        if (!layerManager)
            return S_FALSE;
        const ComPtr<ICamera> camera = m_pCamera.Load();

        // These carry over from one layer to the next, as the layer manager
        // and the layers leave them.
        VARIANT_BOOL visible = VARIANT_TRUE;
        double pickedA = 0.0;
        double pickedB = 0.0;
        VARIANT_BOOL settled = VARIANT_FALSE;
        bool hitFound = false;
        PickIdleSkip idleSkip;
        {
            Lock render(m_csRender);
            Lock layers(m_csLayers);
            for (const ComPtr<ILayer>& entry : m_vecLayers.Snapshot()) {
                entry->GetVisible(&visible);
                if (visible == VARIANT_FALSE)
                    continue;
                if (KindOf(entry.Get()) != kPickedKind)
                    continue;
                if (!camera)
                    throw ComError(E_POINTER);
                double viewRange = 0.0;
                camera->GetViewRange(&viewRange);
                double baseResolution = 0.0;
                entry->GetBaseResolution(&baseResolution);
                if (!PickReachesLayer(viewRange, baseResolution))
                    continue;

                VARIANT_BOOL hit = VARIANT_FALSE;
                m_bIdleSkip = PickIdleSkip::kWhilePicking;
                layerManager->PickLayer(entry.Get(), x, y, &pickedA, &pickedB, &hit, &settled);
                if (idleSkip.SettlesAfterCall(settled != VARIANT_FALSE))
                    m_bIdleSkip = PickIdleSkip::kIdle;
                if (hit != VARIANT_FALSE) {
                    *a = pickedA;
                    *b = pickedB;
                    hitFound = true;
                    break;
                }
            }
        }
        if (idleSkip.IdleAfterWalk(hitFound))
            m_bIdleSkip = PickIdleSkip::kIdle;
        return S_OK;
    });
}
