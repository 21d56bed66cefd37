// The named nested groups.
//
// The render passes walk the map as well as the list, so its changes are
// list changes like the list's; reads go through the map's storage lock
// only. A group leaving the map is released after the locks.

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
            const LayerCollection::ListChange change(m_layers);
            change.Map().Add(key, held);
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
        *count = m_layers.Map().Count();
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
        if (!m_layers.Map().Find(Bstr::CopyOf(name), found))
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
            const LayerCollection::ListChange change(m_layers);
            removed = change.Map().Remove(key);
        }
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::RemoveAllGroups()
{
    return RunMethod([&]() -> HRESULT {
        GroupMap::Entries removed;
        {
            const LayerCollection::ListChange change(m_layers);
            removed = change.Map().TakeAll();
        }
        return S_OK;
    });
}
