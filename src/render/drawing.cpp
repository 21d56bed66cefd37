// Frame drawing, device loss and resize.

#include "scene/scene_graph.h"

STDMETHODIMP CSceneGraph::RenderScene()
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::ResizeView(LONG width, LONG height)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::RefreshAllLayers()
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::ResubmitAllLayers()
{
    return E_NOTIMPL;
}
