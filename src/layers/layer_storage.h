#pragma once
// Storage of the layer list and of the nested-group map. Every change of the
// order happens under the object's frame and update locks; the short storage
// lock here only keeps the containers consistent for the readers that take
// neither (count and index reads, nested passes, direct client calls), so a
// reader never waits behind a frame being drawn.

#include <map>
#include <vector>
#include "OVSceneGraph.h"
#include "com/bstr.h"
#include "com/com_ptr.h"
#include "com/critical_section.h"

using LayerVector = std::vector<ComPtr<ILayer>>;

class LayerList {
public:
    long Count() const;
    // The entry at index, with a reference of its own; null when out of range.
    ComPtr<ILayer> At(long index) const;
    // A copy of the entries, each with a reference of its own.
    LayerVector Snapshot() const;
    // Index of the first entry identical to layer, or -1.
    long IndexOf(ILayer* layer) const;

    void Append(ILayer* layer);
    // Inserts before index; an index at or past the end appends.
    void Insert(size_t index, ILayer* layer);
    // Removes the entry at index and hands its reference to the caller.
    ComPtr<ILayer> EraseAt(size_t index);
    // Empties the list and hands every reference to the caller.
    LayerVector TakeAll();
    // Replaces the entries (a reordering); the old references go to the caller.
    LayerVector Assign(LayerVector entries);
    // Exchanges two entries; false (nothing changed) when either is out of range.
    bool Exchange(size_t first, size_t second);

private:
    mutable CriticalSection m_storage;
    LayerVector m_entries;
};

// Orders group names as VarBstrCmp does in the user's locale, no flags.
struct GroupNameLess {
    bool operator()(const Bstr& a, const Bstr& b) const;
};

class GroupMap {
public:
    using Entries = std::map<Bstr, ComPtr<ISceneGroup>, GroupNameLess>;

    long Count() const;
    // Adds the entry unless one with the same key exists; tells which. A
    // rejected key and group are freed only after the storage lock is left.
    bool Add(Bstr key, ComPtr<ISceneGroup> group);
    // The stored group (with a reference of its own) and whether the key exists.
    bool Find(const Bstr& key, ComPtr<ISceneGroup>& group) const;
    // Removes the entry; its reference goes to the caller (null if none).
    ComPtr<ISceneGroup> Remove(const Bstr& key);
    // The groups in key order, each with a reference of its own.
    std::vector<ComPtr<ISceneGroup>> Groups() const;
    // Empties the map; the entries go to the caller.
    Entries TakeAll();

private:
    mutable CriticalSection m_storage;
    Entries m_entries;
};
