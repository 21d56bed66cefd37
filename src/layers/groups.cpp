// The named nested groups.
//
// The render passes walk the map as well as the list, so its changes are
// list changes like the list's; reads go through the map's storage lock
// only. A group leaving the map is released after the locks.

#include "layers/render_thread_callable.h"
#include "components/failure_texts.h"
#include "scene/scene_graph.h"

using namespace FailureTexts;

STDMETHODIMP CSceneGraph::AddGroup(BSTR name, ISceneGroup* group)
{
    const MethodSite call = GroupCall(L"AddGroup");
    return RunMethod(call, [&]() -> HRESULT {
        // A null group would be handed out by GetGroup and walked by the passes.
        if (!group)
            return call.Refuse(L"no group was given (a null pointer).");
        RefuseProxy(call, group, L"group");
        Bstr key = Bstr::CopyOf(name);
        ComPtr<ISceneGroup> held(group);
        bool stored = false;
        {
            const LayerCollection::ListChange change(m_layers);
            stored = change.Map().Add(key, held);
        }
        // A name the collation calls equal to a stored one (the same text, or
        // one differing only in what the collation ignores) keeps the first
        // group; the refused one is released here, after the locks.
        return stored ? S_OK : call.Refuse(L"a group of that name is there already; it stays.");
    });
}

STDMETHODIMP CSceneGraph::GetGroupCount(LONG* count)
{
    const MethodSite call = GroupCall(L"GetGroupCount");
    return RunMethod(call, [&]() -> HRESULT {
        if (!count)
            call.Fail(E_POINTER, kNullOut, L"count");
        *count = m_layers.Map().Count();
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::GetGroup(BSTR name, ISceneGroup** group)
{
    const MethodSite call = GroupCall(L"GetGroup");
    return RunMethod(call, [&]() -> HRESULT {
        if (!group)
            call.Fail(E_POINTER, kNullOut, L"group");
        *group = nullptr;
        ComPtr<ISceneGroup> found;
        if (!m_layers.Map().Find(Bstr::CopyOf(name), found))
            return call.Refuse(L"no group of that name.");
        *group = found.Detach();
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::RemoveGroup(BSTR name)
{
    return RunMethod(GroupCall(L"RemoveGroup"), [&]() -> HRESULT {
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
    return RunMethod(GroupCall(L"RemoveAllGroups"), [&]() -> HRESULT {
        GroupMap::Entries removed;
        {
            const LayerCollection::ListChange change(m_layers);
            removed = change.Map().TakeAll();
        }
        return S_OK;
    });
}
