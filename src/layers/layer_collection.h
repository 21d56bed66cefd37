#pragma once
// The layer list and the nested-group map with the three locks that order
// their changes against the render passes.
//
//   lock          taken by                                   how
//   m_csRender    frames (RenderScene), list and map changes  frames only try it (TryFrame) and skip
//                 and client walks, resize and refresh-all,    when it is busy; everything else waits
//                 controller replacement, the snapshot's       (Frame, ListChange, AddChange)
//                 read of the scene device
//   m_csLayers    scheduling passes (UpdateScene) and          passes and the broadcast only try it
//                 NotifyLayers; every list and map change      (TryUpdate) and skip; changes wait
//   m_csAddLayer  AddLayer alone, innermost                    (AddChange)
//
// The order is always m_csRender, m_csLayers, m_csAddLayer; the guards below
// are the only ways to take them, so no code writes an order by hand. The
// locks are recursive: a call coming in on a thread that holds them (an
// apartment pumping during an outgoing call) runs in full.
//
//   state         written by                  guarded by
//   m_vecLayers   client threads (changes)     ListChange or AddChange; the storage lock inside
//                                              the list for readers that take no guard (counts,
//                                              single entries, the passes' snapshots)
//   m_mapGroups   client threads (changes)     ListChange; its storage lock for readers
//
// Changing accessors are reached only through a held change guard; readers
// use the const accessors of the collection, which never wait behind a frame.

#include "com/critical_section.h"
#include "layers/layer_storage.h"

class LayerCollection {
public:
    // Readers: consistent copies under the storage locks, no waiting on a frame.
    const LayerList& List() const { return m_vecLayers; }
    const GroupMap& Map() const { return m_mapGroups; }

    // The frame lock alone, waiting: work on the scene device or the view
    // controller that no frame may see halfway.
    class Frame {
    public:
        explicit Frame(LayerCollection& collection) : m_frame(collection.m_csRender) {}

    private:
        Lock m_frame;
    };

    // The frame lock if it is free: a frame, which never waits for a client.
    class TryFrame {
    public:
        explicit TryFrame(LayerCollection& collection) : m_frame(collection.m_csRender) {}
        explicit operator bool() const { return static_cast<bool>(m_frame); }

    private:
        TryLock m_frame;
    };

    // The update lock if it is free: a scheduling pass or the broadcast,
    // which never wait for a client.
    class TryUpdate {
    public:
        explicit TryUpdate(LayerCollection& collection) : m_update(collection.m_csLayers) {}
        explicit operator bool() const { return static_cast<bool>(m_update); }

    private:
        TryLock m_update;
    };

    // The frame lock, then the update lock: a change of the list or the map,
    // or a client walk that no render pass may run beside.
    class ListChange {
    public:
        explicit ListChange(LayerCollection& collection)
            : m_collection(collection), m_frame(collection.m_csRender), m_update(collection.m_csLayers)
        {
        }
        LayerList& List() const { return m_collection.m_vecLayers; }
        GroupMap& Map() const { return m_collection.m_mapGroups; }

    private:
        LayerCollection& m_collection;
        Lock m_frame;
        Lock m_update;
    };

    // A list change with the add lock innermost: AddLayer's append.
    class AddChange : public ListChange {
    public:
        explicit AddChange(LayerCollection& collection) : ListChange(collection), m_add(collection.m_csAddLayer) {}

    private:
        Lock m_add;
    };

private:
    // Created in this order, the order they are taken in.
    CriticalSection m_csRender;
    CriticalSection m_csLayers;
    CriticalSection m_csAddLayer;
    LayerList m_vecLayers;
    GroupMap m_mapGroups;
};
