// The named nested groups.

#include "scene/scene_graph.h"

STDMETHODIMP CSceneGraph::AddGroup(BSTR name, ISceneGroup* group)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::GetGroupCount(LONG* count)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::GetGroup(BSTR name, ISceneGroup** group)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::RemoveGroup(BSTR name)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::RemoveAllGroups()
{
    return E_NOTIMPL;
}
