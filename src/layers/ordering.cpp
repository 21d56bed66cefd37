// Layer ordering, search, broadcast and picking.

#include "scene/scene_graph.h"

STDMETHODIMP CSceneGraph::FindLayerByName(BSTR name, ILayer** layer)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::SortLayers()
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::MoveLayerEarlier(ILayer* layer)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::MoveLayerLater(ILayer* layer)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::NotifyLayers(LONG value)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::PickLocation(LONG x, LONG y, double* a, double* b)
{
    return E_NOTIMPL;
}
