// The named nested groups.
//
// The render passes walk the map as well as the list, so its changes hold
// m_csRender then m_csLayers like the list's; reads go through the map's
// storage lock only. A group leaving the map is released after the locks.

#include "layers/render_thread_callable.h"
#include "scene/scene_graph.h"

STDMETHODIMP CSceneGraph::AddGroup(BSTR name, ISceneGroup* group)
{
    return RunMethod([&]() -> HRESULT {
        // A null group would be handed out by GetGroup and walked by the passes.
        if (!group)
            return S_FALSE;
        ThrowIfFailed(CheckCallableFromRenderThread(group));
        Bstr key = Bstr::CopyOf(name);
        ComPtr<ISceneGroup> held(group);
        {
            Lock render(m_csRender);
            Lock layers(m_csLayers);
            m_mapGroups.Add(key, held);
        }
        // A group that was not stored is released here, after the locks.
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::GetGroupCount(LONG* count)
{
    return RunMethod([&]() -> HRESULT {
        if (!count)
            return E_POINTER;
        *count = m_mapGroups.Count();
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::GetGroup(BSTR name, ISceneGroup** group)
{
    return RunMethod([&]() -> HRESULT {
        if (!group)
            return E_POINTER;
        *group = nullptr;
        ComPtr<ISceneGroup> found;
        if (!m_mapGroups.Find(Bstr::CopyOf(name), found))
            return S_FALSE;
        *group = found.Detach();
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::RemoveGroup(BSTR name)
{
    return RunMethod([&]() -> HRESULT {
        Bstr key = Bstr::CopyOf(name);
        ComPtr<ISceneGroup> removed;
        {
            Lock render(m_csRender);
            Lock layers(m_csLayers);
            removed = m_mapGroups.Remove(key);
        }
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::RemoveAllGroups()
{
    return RunMethod([&]() -> HRESULT {
        GroupMap::Entries removed;
        {
            Lock render(m_csRender);
            Lock layers(m_csLayers);
            removed = m_mapGroups.TakeAll();
        }
        return S_OK;
    });
}
