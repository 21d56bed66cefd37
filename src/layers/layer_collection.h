#pragma once
// The layer list and the nested-group map, with the lock that orders their
// changes against the scheduling passes.
//
//   lock          taken by                                   how
//   frame gate    every list and map change and client walk  waiting, first (components/frame_gate.h;
//                 (ListChange)                               frames only try it)
//   m_csLayers    scheduling passes (UpdateScene) and        passes and the broadcast only try it
//                 NotifyLayers; every list and map change    (TryUpdate) and skip; changes wait
//
// The order is always the frame gate, then m_csLayers; the guards below are
// the only ways to take them, so no code writes an order by hand. Both are
// recursive: a call coming in on a thread that holds them (an apartment
// pumping during an outgoing call) runs in full.
//
//   state         written by                  guarded by
//   m_vecLayers   client threads (changes)     ListChange; the storage lock inside the list for
//                                              readers that take no guard (counts, single
//                                              entries, the passes' snapshots)
//   m_mapGroups   client threads (changes)     ListChange; its storage lock for readers
//
// Changing accessors are reached only through a held change guard; readers
// use the const accessors of the collection, which never wait behind a frame.

#include "com/critical_section.h"
#include "components/frame_gate.h"
#include "layers/layer_storage.h"

class LayerCollection {
public:
    // The gate that frames take; the collection's changes hold it first.
    explicit LayerCollection(FrameGate& frames) noexcept : m_frames(frames) {}

    // Readers: consistent copies under the storage locks, no waiting on a frame.
    const LayerList& List() const { return m_vecLayers; }
    const GroupMap& Map() const { return m_mapGroups; }

    // The update lock if it is free: a scheduling pass or the broadcast,
    // which never wait for a client.
    class TryUpdate {
    public:
        explicit TryUpdate(LayerCollection& collection) : m_update(collection.m_csLayers) {}
        explicit operator bool() const { return static_cast<bool>(m_update); }

    private:
        TryLock m_update;
    };

    // The frame gate, then the update lock: a change of the list or the map,
    // or a client walk that no render pass may run beside.
    class ListChange {
    public:
        explicit ListChange(LayerCollection& collection)
            : m_collection(collection), m_frame(collection.m_frames), m_update(collection.m_csLayers)
        {
        }
        LayerList& List() const { return m_collection.m_vecLayers; }
        GroupMap& Map() const { return m_collection.m_mapGroups; }

    private:
        LayerCollection& m_collection;
        FrameGate::Hold m_frame;
        Lock m_update;
    };

private:
    FrameGate& m_frames;
    CriticalSection m_csLayers;
    LayerList m_vecLayers;
    GroupMap m_mapGroups;
};
