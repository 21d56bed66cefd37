// The named nested groups.
//
// The render passes walk the map as well as the list, so its changes are
// list changes like the list's; reads go through the map's storage lock
// only. A group leaving the map is released after the locks. Nothing is
// asked of a group here: the map only holds it.

#include "layers/layer_collection.h"

#include "components/failure_texts.h"
#include "layers/render_thread_callable.h"

using namespace FailureTexts;

HRESULT LayerCollection::AddGroup(const MethodSite& call, BSTR name, ISceneGroup* group)
{
    // A null group would be handed out by GetGroup and walked by the passes.
    if (!group)
        return call.Refuse(L"no group was given (a null pointer).");
    RefuseProxy(call, group, L"group");
    Bstr key = Bstr::CopyOf(name);
    ComPtr<ISceneGroup> held(group);
    bool stored = false;
    {
        const ListChange change(*this);
        stored = change.Map().Add(key, held);
    }
    // A name the collation calls equal to a stored one (the same text, or
    // one differing only in what the collation ignores) keeps the first
    // group; the refused one is released here, after the locks.
    return stored ? S_OK : call.Refuse(L"a group of that name is there already; it stays.");
}

HRESULT LayerCollection::GroupCount(const MethodSite& call, LONG* count) const
{
    if (!count)
        call.Fail(E_POINTER, kNullOut, L"count");
    *count = m_groups.Count();
    return S_OK;
}

HRESULT LayerCollection::FindGroup(const MethodSite& call, BSTR name, ISceneGroup** group) const
{
    if (!group)
        call.Fail(E_POINTER, kNullOut, L"group");
    *group = nullptr;
    ComPtr<ISceneGroup> found;
    if (!m_groups.Find(Bstr::CopyOf(name), found))
        return call.Refuse(L"no group of that name.");
    *group = found.Detach();
    return S_OK;
}

HRESULT LayerCollection::RemoveGroup(BSTR name)
{
    Bstr key = Bstr::CopyOf(name);
    ComPtr<ISceneGroup> removed;
    {
        const ListChange change(*this);
        removed = change.Map().Remove(key);
    }
    return S_OK;
}

HRESULT LayerCollection::RemoveAllGroups()
{
    GroupMap::Entries removed;
    {
        const ListChange change(*this);
        removed = change.Map().TakeAll();
    }
    return S_OK;
}
