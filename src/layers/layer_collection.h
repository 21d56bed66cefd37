#pragma once
// The layer list and the nested-group map, the lock that orders their
// changes against the scheduling passes, and the operations of the object's
// layer interface on them.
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
//   m_list        client threads (changes)     ListChange; the storage lock inside the list for
//                                              readers that take no guard (counts, single
//                                              entries, the passes' snapshots)
//   m_groups      client threads (changes)     ListChange; its storage lock for readers
//
// Changing accessors are reached only through a held change guard; readers
// use the const accessors of the collection, which never wait behind a frame.

#include <cstdint>
#include "OVSceneGraph.h"
#include "com/com_error.h"
#include "com/critical_section.h"
#include "components/frame_gate.h"
#include "components/scene_components.h"
#include "layers/group_map.h"
#include "layers/layer_list.h"

// What the layer operations ask of the frame scheduling, which belongs to the
// render part (built on this one): the object passes its scheduler in.
class SchedulingRequests {
public:
    // The next scheduling pass counts as changed: what the layers show changed.
    virtual void RequestRefresh() = 0;
    // The flag that lets frames be skipped while the view is idle (a pick
    // keeps it down while the layer manager has not settled the answer).
    virtual void SetIdleSkip(uint8_t value) = 0;

protected:
    ~SchedulingRequests() = default;
};

class LayerCollection {
public:
    // The gate that frames take (the collection's changes hold it first), the
    // components the operations tell, and the scheduling they ask for passes.
    LayerCollection(FrameGate& frames, const SceneComponents& components, SchedulingRequests& scheduling) noexcept
        : m_frames(frames), m_components(components), m_scheduling(scheduling)
    {}

    // Readers: consistent copies under the storage locks, no waiting on a frame.
    const LayerList& List() const { return m_list; }
    const GroupMap& Map() const { return m_groups; }

    // The operations of the layer interface. They run inside the method's
    // boundary (RunMethod): call explains what they refuse (S_FALSE) and
    // raises what fails.
    //
    // The list (layers/list_operations.cpp).
    HRESULT Count(const MethodSite& call, LONG* count) const;
    HRESULT Add(const MethodSite& call, ILayer* layer);
    // Right after the first unbroken run of runKind, or at the end.
    HRESULT InsertAfterRun(const MethodSite& call, ILayer* layer, long runKind);
    HRESULT InsertAt(const MethodSite& call, LONG index, ILayer* layer);
    HRESULT Remove(const MethodSite& call, ILayer* layer);
    // Every layer out of the list, each unregistered and told that its device
    // is lost; also the teardown's step. Never fails.
    HRESULT RemoveAll();
    HRESULT At(const MethodSite& call, LONG index, ILayer** layer) const;
    HRESULT TestLayer(const MethodSite& call, LONG a, LONG b, LONG c, LONG d, VARIANT_BOOL* result) const;
    HRESULT Refresh(const MethodSite& call, ILayer* layer);
    HRESULT RefreshAll();
    HRESULT ResubmitAll(const MethodSite& call);
    //
    // Ordering, search, broadcast and picking (layers/ordering_search_picking.cpp).
    HRESULT FindByName(const MethodSite& call, BSTR name, ILayer** layer);
    HRESULT Sort(const MethodSite& call);
    // One place earlier or later, unless the neighbour passed is pinned.
    HRESULT MoveOnePlace(const MethodSite& call, ILayer* layer, bool earlier);
    HRESULT Notify(const MethodSite& call, LONG value);
    HRESULT Pick(const MethodSite& call, LONG x, LONG y, double* a, double* b);
    //
    // The nested groups (layers/group_operations.cpp).
    HRESULT AddGroup(const MethodSite& call, BSTR name, ISceneGroup* group);
    HRESULT GroupCount(const MethodSite& call, LONG* count) const;
    HRESULT FindGroup(const MethodSite& call, BSTR name, ISceneGroup** group) const;
    HRESULT RemoveGroup(BSTR name);
    HRESULT RemoveAllGroups();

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
        {}
        LayerList& List() const { return m_collection.m_list; }
        GroupMap& Map() const { return m_collection.m_groups; }

    private:
        LayerCollection& m_collection;
        FrameGate::Hold m_frame;
        Lock m_update;
    };

private:
    // The layer of one refresh, under a list change already held.
    void RefreshOne(ILayer* layer);

    FrameGate& m_frames;
    const SceneComponents& m_components;
    SchedulingRequests& m_scheduling;
    CriticalSection m_csLayers;
    LayerList m_list;
    GroupMap m_groups;
};
