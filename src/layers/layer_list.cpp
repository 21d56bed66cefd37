// The layer list: adding, inserting, looking up and removing layers.
//
// Every change of the list holds m_csRender then m_csLayers, so that neither
// the draw pass nor the update pass walks it meanwhile. Reads of the count
// and of single entries go through the list's own storage lock only and
// never wait behind a frame.

#include "layers/layer_order.h"
#include "scene/scene_graph.h"

namespace {

// Kinds the layer manager handles once AddLayer has placed them.
bool IsRegisteredOnAdd(long kind)
{
    return kind == 1 || kind == 3 || kind == 4 || kind == 5 || kind == 7;
}

constexpr long kKindUpdatedOnAdd = 255;
constexpr long kKindWithAttachment = 6;

long KindOf(ILayer* layer)
{
    LONG kind = 0;
    layer->GetKind(&kind);
    return kind;
}

}  // namespace

STDMETHODIMP CSceneGraph::GetLayerCount(LONG* count)
{
    return RunMethod([&]() -> HRESULT {
        if (!count)
            return E_POINTER;
        *count = m_vecLayers.Count();
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::AddLayer(ILayer* layer)
{
    return RunMethod([&]() -> HRESULT {
        if (!layer)
            return S_FALSE;
        if (KindOf(layer) == kKindUpdatedOnAdd)
            layer->Update(m_pCamera.Load().Get());
        {
            Lock render(m_csRender);
            Lock layers(m_csLayers);
            Lock addLayer(m_csAddLayer);
            m_vecLayers.Append(layer);
        }
        long kind = KindOf(layer);
        const ComPtr<ILayerManager> layerManager = m_pLayerManager.Load();
        if (IsRegisteredOnAdd(kind)) {
            if (!layerManager)
                throw ComError(E_POINTER);
            layerManager->RegisterLayer(layer);
        }
        if (kind == kKindWithAttachment) {
            ComPtr<LayerAttachment> attachment;
            layer->GetAttachment(attachment.Put());
            if (attachment)
                attachment->SetLayerManager(layerManager.Get());
        }
        m_bRefresh = 1;
        return S_OK;
    });
}

// Places layer right after the first unbroken run of runKind, or at the end.
HRESULT CSceneGraph::InsertLayerAfterRun(ILayer* layer, long runKind)
{
    return RunMethod([&]() -> HRESULT {
        if (!layer)
            return S_FALSE;
        {
            Lock render(m_csRender);
            Lock layers(m_csLayers);
            LayerVector entries = m_vecLayers.Snapshot();
            RunEnd run(runKind);
            size_t position = entries.size();
            for (size_t i = 0; i < entries.size(); ++i) {
                if (run.EndsBefore(KindOf(entries[i].Get()))) {
                    position = i;
                    break;
                }
            }
            m_vecLayers.Insert(position, layer);
        }
        m_bRefresh = 1;
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::InsertLayerAfterKind1(ILayer* layer)
{
    return InsertLayerAfterRun(layer, 1);
}

STDMETHODIMP CSceneGraph::InsertLayerAfterKind3(ILayer* layer)
{
    return InsertLayerAfterRun(layer, 3);
}

STDMETHODIMP CSceneGraph::RemoveLayer(ILayer* layer)
{
    return RunMethod([&]() -> HRESULT {
        if (!layer)
            return S_FALSE;
        Lock render(m_csRender);
        Lock layers(m_csLayers);
        long index = m_vecLayers.IndexOf(layer);
        if (index >= 0) {
            if (const ComPtr<ILayerManager> layerManager = m_pLayerManager.Load())
                layerManager->UnregisterLayer(layer);
            m_vecLayers.EraseAt(static_cast<size_t>(index));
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
        ComPtr<ILayer> entry = m_vecLayers.At(index);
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
        {
            Lock render(m_csRender);
            Lock layers(m_csLayers);
            if (index >= 0 && index < m_vecLayers.Count())
                m_vecLayers.Insert(static_cast<size_t>(index), layer);
            else
                m_vecLayers.Append(layer);
        }
        const ComPtr<ILayerManager> layerManager = m_pLayerManager.Load();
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
        const ComPtr<ILayerManager> layerManager = m_pLayerManager.Load();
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
        if (const ComPtr<ILayerManager> layerManager = m_pLayerManager.Load())
            layerManager->RefreshLayer(layer);
        m_bRefresh = 1;
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::RemoveAllLayers()
{
    return RunMethod([&] {
        LayerVector removed;
        {
            Lock render(m_csRender);
            Lock layers(m_csLayers);
            LONG scratch = 0;
            const ComPtr<ILayerManager> layerManager = m_pLayerManager.Load();
            for (const ComPtr<ILayer>& layer : m_vecLayers.Snapshot()) {
                if (layerManager)
                    layerManager->UnregisterLayer(layer.Get());
                layer->OnDeviceLost(&scratch);
            }
            removed = m_vecLayers.TakeAll();
        }
        // The references go after the locks are left.
        return S_OK;
    });
}
