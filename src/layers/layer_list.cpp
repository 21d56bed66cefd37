/*
 * Keeps an ordered list of shared entries, each call holding the storage lock only for its own
 * duration. An operation that calls out takes Entries first, asks IndexesOf where they are now,
 * and hands entries back to Erase, Reorder or ExchangeIfAdjacent, which find them by identity
 * instead of trusting an old index. Insertions, removals and reorderings raise one version
 * counter.
 */
#include "layers/layer_list.h"

#include <algorithm>
#include <unordered_map>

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
    // The reference is taken while the lock is still held, so a concurrent removal cannot drop the
    // layer first.
    return ComPtr<ILayer>(m_entries[static_cast<size_t>(index)]->Layer());
}

LayerVector LayerList::Snapshot() const
{
    Lock guard(m_storage);
    LayerVector layers;
    layers.reserve(m_entries.size());
    for (const Entry& entry : m_entries)
        layers.emplace_back(entry->Layer());
    return layers;
}

EntryVector LayerList::Entries() const
{
    Lock guard(m_storage);
    return m_entries;
}

Entry LayerList::FirstEntryOf(ILayer* layer) const
{
    Lock guard(m_storage);
    for (const Entry& entry : m_entries) {
        if (entry->Layer() == layer)
            return entry;
    }
    return nullptr;
}

std::vector<long> LayerList::IndexesOf(const EntryVector& entries) const
{
    std::vector<long> indexes(entries.size(), -1);
    Lock guard(m_storage);
    // The map keeps this linear in the two lengths. Raw addresses are sound as keys because the
    // caller's entries keep their objects alive, so a departed entry's address cannot belong to a
    // newer one.
    std::unordered_map<const LayerEntry*, long> present;
    present.reserve(m_entries.size());
    for (size_t i = 0; i < m_entries.size(); ++i)
        present.emplace(m_entries[i].get(), static_cast<long>(i));
    for (size_t k = 0; k < entries.size(); ++k) {
        auto found = present.find(entries[k].get());
        if (found != present.end())
            indexes[k] = found->second;
    }
    return indexes;
}

uint64_t LayerList::Version() const
{
    Lock guard(m_storage);
    return m_version;
}

uint64_t LayerList::BeginRegistrationRound()
{
    Lock guard(m_storage);
    return ++m_registrationRound;
}

uint64_t LayerList::RegistrationRound() const
{
    Lock guard(m_storage);
    return m_registrationRound;
}

// SIZE_MAX is past any length, so Insert takes its push_back branch.
Entry LayerList::Append(ILayer* layer) { return Insert(SIZE_MAX, layer); }

Entry LayerList::Insert(size_t index, ILayer* layer)
{
    Entry entry = std::make_shared<LayerEntry>(layer);
    Lock guard(m_storage);
    if (index >= m_entries.size())
        m_entries.push_back(entry);
    else
        m_entries.insert(m_entries.begin() + static_cast<std::ptrdiff_t>(index), entry);
    Changed();
    return entry;
}

bool LayerList::Erase(const Entry& entry)
{
    Lock guard(m_storage);
    auto found = std::find(m_entries.begin(), m_entries.end(), entry);
    if (found == m_entries.end())
        return false;
    // The caller's share keeps the entry alive past the erase, so the flag stays readable to
    // whoever still holds it.
    entry->m_listed = false;
    m_entries.erase(found);
    Changed();
    return true;
}

EntryVector LayerList::TakeAll()
{
    EntryVector taken;
    Lock guard(m_storage);
    taken.swap(m_entries);
    for (const Entry& entry : taken)
        entry->m_listed = false;
    Changed();
    return taken;
}

void LayerList::Reorder(const EntryVector& order)
{
    Lock guard(m_storage);
    const size_t count = m_entries.size();
    for (size_t i = 0; i < count; ++i)
        m_entries[i]->m_place.store(i, std::memory_order_relaxed);
    // The entries of order still here, in the order given, and the places
    // they hold now.
    std::vector<bool> taken(count, false);
    EntryVector placed;
    placed.reserve(std::min(order.size(), count));
    for (const Entry& entry : order) {
        if (!entry)
            continue;
        const size_t place = entry->m_place.load(std::memory_order_relaxed);
        // An entry that left still carries an old place, so the slot must really hold it; taken
        // drops a repeated entry.
        if (place < count && m_entries[place] == entry && !taken[place]) {
            taken[place] = true;
            placed.push_back(entry);
        }
    }
    // For a list A B C D and an order D, X, B with X gone, places 1 and 3 are taken and the result
    // is A D C B.
    size_t next = 0;
    for (size_t i = 0; i < count; ++i) {
        if (taken[i])
            m_entries[i] = std::move(placed[next++]);
    }
    Changed();
}

bool LayerList::ExchangeIfAdjacent(const Entry& first, const Entry& second)
{
    Lock guard(m_storage);
    auto found = std::find(m_entries.begin(), m_entries.end(), first);
    if (found == m_entries.end() || found + 1 == m_entries.end() || *(found + 1) != second)
        return false;
    std::iter_swap(found, found + 1);
    Changed();
    return true;
}
