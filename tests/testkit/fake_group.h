/*
 * Declares a group that a test fills beforehand and the code under test then reads through five
 * working methods. Setters and working methods meet in the same private members, so a change made
 * by a test shows in the next call. The layer list, the group count and the inner group are
 * independent of one another: setting one does not adjust the others. Since the inner group is
 * itself an ISceneGroup, fakes can be chained to follow an update or draw call down several
 * levels.
 */
#pragma once
// A recording fake of a nested group (ISceneGroup). Answers what the object
// asks of a group it holds; every other method is not implemented.

#include <set>
#include "OVSceneGraph.h"
#include "fake_base.h"

class FakeGroup : public ComObject<FakeGroup, FakeBase, DispatchStub<ISceneGroup>> {
public:
    using Interfaces = InterfaceTable<Answer<ISceneGroup>, Answer<IDispatch, ISceneGroup>>;

    // Label "Group#n" unless one is given.
    explicit FakeGroup(std::string label = {});
    ~FakeGroup() override;

    // A layer GetLayer hands out (held with a reference).
    void AppendLayer(ILayer* layer);
    // Sets only the number GetGroupCount reports. Giving the fake an inner group does not change
    // it.
    void SetGroupCount(long count) { m_groupCount = count; }
    // GetLayer(index) answers null with S_OK.
    void SetNullLayerAt(long index);
    // UpdateLayers / DrawLayers are passed on to inner after being recorded
    // (held with a reference; null stops it).
    void SetInner(ISceneGroup* inner);

    STDMETHODIMP GetLayerCount(LONG* count) override;
    STDMETHODIMP GetLayer(LONG index, ILayer** layer) override;
    STDMETHODIMP GetGroupCount(LONG* count) override;
    STDMETHODIMP UpdateLayers() override;
    STDMETHODIMP DrawLayers() override;

    // From here on the overrides return without going through Call, so they leave no journal entry
    // and cannot be given another result there.
    STDMETHODIMP AddLayer(ILayer*) override { return E_NOTIMPL; }
    STDMETHODIMP InsertLayerAfterKind1(ILayer*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveLayer(ILayer*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveAllLayers() override { return E_NOTIMPL; }
    STDMETHODIMP InsertLayerAt(LONG, ILayer*) override { return E_NOTIMPL; }
    // Methods that hand out an interface pointer also set it to null, so the caller has no stale
    // pointer to release after the failure.
    STDMETHODIMP FindLayerByName(BSTR, ILayer** layer) override { return NotImplemented(layer); }
    STDMETHODIMP SortLayers() override { return E_NOTIMPL; }
    // The answer is left untouched, so a caller has to go by the result and not by the value.
    STDMETHODIMP TestLayer(LONG, LONG, LONG, LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP RefreshLayer(ILayer*) override { return E_NOTIMPL; }
    STDMETHODIMP MoveLayerEarlier(ILayer*) override { return E_NOTIMPL; }
    STDMETHODIMP MoveLayerLater(ILayer*) override { return E_NOTIMPL; }
    STDMETHODIMP AddGroup(BSTR, ISceneGroup*) override { return E_NOTIMPL; }
    STDMETHODIMP GetGroup(BSTR, ISceneGroup** group) override { return NotImplemented(group); }
    STDMETHODIMP RemoveGroup(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveAllGroups() override { return E_NOTIMPL; }
    STDMETHODIMP NotifyLayers(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP PickLocation(LONG, LONG, double*, double*) override { return E_NOTIMPL; }
    STDMETHODIMP InsertLayerAfterKind3(ILayer*) override { return E_NOTIMPL; }
    STDMETHODIMP ApplyViewSettings(double, double, LONG, LONG, LONG, LONG, BSTR, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP ResetViewState() override { return E_NOTIMPL; }
    STDMETHODIMP CreateViewController() override { return E_NOTIMPL; }
    STDMETHODIMP SetViewLocation(double, double) override { return E_NOTIMPL; }
    STDMETHODIMP SetViewFrame(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetViewText(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP SetViewState(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP ClearViewState() override { return E_NOTIMPL; }
    STDMETHODIMP SetViewFlag(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP ReservedViewCommand(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetViewStyle(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetViewOptionA(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetViewOptionB(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetViewIndexedOption(LONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetViewOptionC(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetLayerManagerOption(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetViewController(IViewController** controller) override { return NotImplemented(controller); }
    STDMETHODIMP SetViewController(IViewController*) override { return E_NOTIMPL; }

private:
    // Common body of the unimplemented methods with an interface out pointer; T is deduced from
    // the argument, and a null out is accepted.
    template <class T>
    static HRESULT NotImplemented(T** out)
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
    // Returns a counted copy taken under the lock, so the inner group can be called without m_lock
    // and stays alive even if SetInner replaces it meanwhile.
    ComPtr<ISceneGroup> Inner() const;

    // A layer's index is its position here. Layers are only appended, so an index keeps its
    // meaning for the life of the fake.
    std::vector<ComPtr<ILayer>> m_layers;
    // Kept apart from m_layers, so an index can be marked before its layer is appended. Marks are
    // not taken back.
    std::set<long> m_nullLayers;
    // Atomic because it is set and read without m_lock.
    std::atomic<long> m_groupCount{0};
    ComPtr<ISceneGroup> m_inner;
};
