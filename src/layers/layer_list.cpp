// The layer list: adding, inserting, looking up and removing layers.

#include "scene/scene_graph.h"

STDMETHODIMP CSceneGraph::GetLayerCount(LONG* count)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::AddLayer(ILayer* layer)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::InsertLayerAfterKind1(ILayer* layer)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::RemoveLayer(ILayer* layer)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::GetLayer(LONG index, ILayer** layer)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::InsertLayerAt(LONG index, ILayer* layer)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::TestLayer(LONG a, LONG b, LONG c, LONG d, VARIANT_BOOL* result)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::RefreshLayer(ILayer* layer)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::InsertLayerAfterKind3(ILayer* layer)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::RemoveAllLayers()
{
    return RunMethod([&] {
        LayerVector removed;
        {
            Lock render(m_csRender);
            Lock layers(m_csLayers);
            LONG scratch = 0;
            for (const ComPtr<ILayer>& layer : m_vecLayers.Snapshot()) {
                if (m_pLayerManager)
                    m_pLayerManager->UnregisterLayer(layer.Get());
                layer->OnDeviceLost(&scratch);
            }
            removed = m_vecLayers.TakeAll();
        }
        // The references go after the locks are left.
        return S_OK;
    });
}
