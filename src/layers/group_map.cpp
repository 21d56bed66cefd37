/*
 * Keeps the named groups in a map sorted by a locale's collation, with the storage lock held
 * throughout each operation. Lookups copy references out, so a group outlives its entry. Removals
 * move references out, so that erasing an entry releases no group under the lock.
 */
#include "layers/group_map.h"

bool GroupNameLess::operator()(const Bstr& a, const Bstr& b) const
{
    // VARCMP_LT is 0 and VARCMP_EQ is 1, both success codes, so only an exact match means less.
    return VarBstrCmp(a.Get(), b.Get(), m_locale, 0) == static_cast<HRESULT>(VARCMP_LT);
}

long GroupMap::Count() const
{
    Lock guard(m_storage);
    return static_cast<long>(m_entries.size());
}

bool GroupMap::Add(Bstr& key, ComPtr<ISceneGroup>& group)
{
    Lock guard(m_storage);
    // try_emplace leaves both arguments alone when the key exists.
    return m_entries.try_emplace(std::move(key), std::move(group)).second;
}

bool GroupMap::Find(const Bstr& key, ComPtr<ISceneGroup>& group) const
{
    Lock guard(m_storage);
    auto found = m_entries.find(key);
    if (found == m_entries.end())
        return false;
    group = found->second;
    return true;
}

ComPtr<ISceneGroup> GroupMap::Remove(const Bstr& key)
{
    Lock guard(m_storage);
    auto found = m_entries.find(key);
    if (found == m_entries.end())
        return nullptr;
    ComPtr<ISceneGroup> removed = std::move(found->second);
    m_entries.erase(found);
    return removed;
}

std::vector<ComPtr<ISceneGroup>> GroupMap::Groups() const
{
    std::vector<ComPtr<ISceneGroup>> groups;
    Lock guard(m_storage);
    groups.reserve(m_entries.size());
    for (const auto& entry : m_entries)
        groups.push_back(entry.second);
    return groups;
}

GroupMap::Entries GroupMap::TakeAll()
{
    Lock guard(m_storage);
    // Swapping maps swaps their orders too: without this copy, m_entries could end up sorting by a
    // different locale.
    Entries taken(m_entries.key_comp());
    taken.swap(m_entries);
    return taken;
}
