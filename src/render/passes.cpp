// The layer update and draw passes and the level of detail.

#include "scene/scene_graph.h"

STDMETHODIMP CSceneGraph::UpdateLayers()
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::DrawLayers()
{
    return E_NOTIMPL;
}
