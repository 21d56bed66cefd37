#pragma once
// Storage of the layer list. Every change of the order happens under the
// collection's frame gate and update lock (layers/layer_collection.h); the
// short storage lock here only keeps the container consistent for the readers
// that take neither (count and index reads, nested passes, direct client
// calls), so a reader never waits behind a frame being drawn.
//
// The object's locks are recursive, and a thread that calls out to a layer
// can run another call of the same object in the middle (an apartment
// pumping messages during an outgoing call). So the list hands out its
// entries, not only their layers: an operation that called out keeps the
// entries it saw and asks afterwards which of them are still listed and
// where, instead of writing back a copy it made before the callout.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>
#include "OVSceneGraph.h"
#include "com/com_ptr.h"
#include "com/critical_section.h"

using LayerVector = std::vector<ComPtr<ILayer>>;

// One place in the list: a layer with the reference the list holds on it.
// The entry outlives its place while an operation still holds it; it then
// tells that it left the list.
class LayerEntry {
public:
    explicit LayerEntry(ILayer* layer) : m_layer(layer) {}
    ILayer* Layer() const { return m_layer.Get(); }
    bool IsListed() const { return m_listed; }

private:
    friend class LayerList;
    const ComPtr<ILayer> m_layer;
    std::atomic<bool> m_listed{true};
    // Where its list last found it: written and read by that list under its
    // storage lock, and trusted only once the list holds the entry there.
    std::atomic<size_t> m_place{0};
};

using Entry = std::shared_ptr<LayerEntry>;
using EntryVector = std::vector<Entry>;

class LayerList {
public:
    long Count() const;
    // The layer at index, with a reference of its own; null when out of range.
    ComPtr<ILayer> At(long index) const;
    // A copy of the layers, each with a reference of its own.
    LayerVector Snapshot() const;
    // The entries, in order.
    EntryVector Entries() const;
    // The first entry of layer (by identity), or null.
    Entry FirstEntryOf(ILayer* layer) const;
    // The present index of each of entries, -1 for one that left the list.
    std::vector<long> IndexesOf(const EntryVector& entries) const;
    // Changes with every insertion, removal and reordering.
    uint64_t Version() const;
    // A sort registers every entry again with the layer manager; it counts
    // the round it starts, so that it can tell when a sort coming in during
    // one of those calls has done its work for it.
    uint64_t BeginRegistrationRound();
    uint64_t RegistrationRound() const;

    Entry Append(ILayer* layer);
    // Inserts before index; an index at or past the end appends.
    Entry Insert(size_t index, ILayer* layer);
    // Takes entry out of the list; false when it had already left.
    bool Erase(const Entry& entry);
    // Empties the list; the entries go to the caller.
    EntryVector TakeAll();
    // Puts the entries of order that are still listed into the places they
    // hold now, in the order given (an entry given twice counts where it is
    // first given); every other entry keeps its index. Linear in the lengths
    // of the list and of order.
    void Reorder(const EntryVector& order);
    // Exchanges first with second when second directly follows first; tells
    // whether it did.
    bool ExchangeIfAdjacent(const Entry& first, const Entry& second);

private:
    void Changed() { ++m_version; }

    mutable CriticalSection m_storage;
    EntryVector m_entries;
    uint64_t m_version = 0;
    uint64_t m_registrationRound = 0;
};
