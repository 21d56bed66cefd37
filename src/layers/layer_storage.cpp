/*
 * Holds the layers in order and the groups by name, with every container access made under
 * m_storage. Calls that remove something move it into their return value, so the caller drops the
 * reference once the lock is free. Reads hand out copies, which later changes do not touch.
 */
#include "layers/layer_storage.h"

long LayerList::Count() const
{
    Lock guard(m_storage);
    return static_cast<long>(m_entries.size());
}

ComPtr<ILayer> LayerList::At(long index) const
{
    Lock guard(m_storage);
    if (index < 0 || static_cast<size_t>(index) >= m_entries.size())
        return nullptr;
    return m_entries[static_cast<size_t>(index)];
}

LayerVector LayerList::Snapshot() const
{
    Lock guard(m_storage);
    return m_entries;
}

long LayerList::IndexOf(ILayer* layer) const
{
    Lock guard(m_storage);
    // Compares pointers and stops at the first match: in A B A, asking for A gives 0.
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].Get() == layer)
            return static_cast<long>(i);
    }
    return -1;
}

void LayerList::Append(ILayer* layer)
{
    // Built before the lock and moved in under it.
    ComPtr<ILayer> entry(layer);
    Lock guard(m_storage);
    m_entries.push_back(std::move(entry));
}

void LayerList::Insert(size_t index, ILayer* layer)
{
    ComPtr<ILayer> entry(layer);
    Lock guard(m_storage);
    if (index >= m_entries.size())
        m_entries.push_back(std::move(entry));
    else
        m_entries.insert(m_entries.begin() + static_cast<std::ptrdiff_t>(index), std::move(entry));
}

ComPtr<ILayer> LayerList::EraseAt(size_t index)
{
    Lock guard(m_storage);
    if (index >= m_entries.size())
        return nullptr;
    // Moved out before the erase, which would otherwise drop the list's reference under the lock.
    ComPtr<ILayer> removed = std::move(m_entries[index]);
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
    return removed;
}

LayerVector LayerList::TakeAll()
{
    LayerVector taken;
    Lock guard(m_storage);
    taken.swap(m_entries);
    return taken;
}

LayerVector LayerList::Assign(LayerVector entries)
{
    Lock guard(m_storage);
    // Replaces the whole list, including layers added since the caller built its vector; after the
    // swap, entries holds the former list.
    m_entries.swap(entries);
    return entries;
}

bool LayerList::Exchange(size_t first, size_t second)
{
    Lock guard(m_storage);
    if (first >= m_entries.size() || second >= m_entries.size())
        return false;
    m_entries[first].Swap(m_entries[second]);
    return true;
}

bool GroupNameLess::operator()(const Bstr& a, const Bstr& b) const
{
    // A failed comparison is not VARCMP_LT and so counts as not less. The order follows the user's
    // locale, and an ordered container takes two names as one key when neither is less.
    return VarBstrCmp(a.Get(), b.Get(), LOCALE_USER_DEFAULT, 0) == static_cast<HRESULT>(VARCMP_LT);
}

long GroupMap::Count() const
{
    Lock guard(m_storage);
    return static_cast<long>(m_entries.size());
}

// The first group under a name stays: adding another returns false and replaces nothing.
bool GroupMap::Add(Bstr key, ComPtr<ISceneGroup> group)
{
    Lock guard(m_storage);
    // try_emplace leaves both arguments alone when the key exists, so they
    // are released with the parameters, outside the lock.
    return m_entries.try_emplace(std::move(key), std::move(group)).second;
}

bool GroupMap::Find(const Bstr& key, ComPtr<ISceneGroup>& group) const
{
    Lock guard(m_storage);
    auto found = m_entries.find(key);
    // On a miss the caller's pointer keeps what it held.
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
    Entries taken;
    Lock guard(m_storage);
    taken.swap(m_entries);
    return taken;
}
