/*
 * Serves the layers and counts a test has put into a group and passes update and draw calls on to
 * an inner group. Layers are looked up by their place in the order of appending. Shared members
 * are guarded by m_lock, which is not held while the inner group is called.
 */
#include "fake_group.h"

FakeGroup::FakeGroup(std::string label)
    : ComObject(label.empty() ? "Group#" + std::to_string(NextFakeNumber("Group")) : label, typeid(FakeGroup))
{}

// Layers and the inner group are released after the fake has left the list
// of live fakes, outside any lock of its own.
FakeGroup::~FakeGroup() = default;

void FakeGroup::AppendLayer(ILayer* layer)
{
    Lock guard(m_lock);
    m_layers.emplace_back(layer);
}

void FakeGroup::SetNullLayerAt(long index)
{
    Lock guard(m_lock);
    m_nullLayers.insert(index);
}

void FakeGroup::SetInner(ISceneGroup* inner)
{
    // Declared before the guard, so the previous inner group is released after the lock is gone.
    ComPtr<ISceneGroup> held(inner);
    Lock guard(m_lock);
    m_inner.Swap(held);
}

ComPtr<ISceneGroup> FakeGroup::Inner() const
{
    Lock guard(m_lock);
    return m_inner;
}

STDMETHODIMP FakeGroup::GetLayerCount(LONG* count)
{
    HRESULT result = Call("GetLayerCount");
    if (!count)
        return E_POINTER;
    if (WritesOut()) {
        Lock guard(m_lock);
        *count = static_cast<LONG>(m_layers.size());
    }
    return result;
}

STDMETHODIMP FakeGroup::GetLayer(LONG index, ILayer** layer)
{
    HRESULT result = Call("GetLayer", {Arg(index)});
    if (!layer)
        return E_POINTER;
    if (!WritesOut())
        return result;
    Lock guard(m_lock);
    *layer = nullptr;
    // The range is checked before the null marks: with two layers, index 2 answers E_INVALIDARG
    // even if SetNullLayerAt(2) was called.
    if (index < 0 || static_cast<size_t>(index) >= m_layers.size())
        return E_INVALIDARG;
    if (!m_nullLayers.count(index))
        m_layers[index].CopyTo(layer);
    return result;
}

STDMETHODIMP FakeGroup::GetGroupCount(LONG* count)
{
    HRESULT result = Call("GetGroupCount");
    if (!count)
        return E_POINTER;
    if (WritesOut())
        *count = m_groupCount;
    return result;
}

STDMETHODIMP FakeGroup::UpdateLayers()
{
    HRESULT result = Call("UpdateLayers");
    // A failure stops here and does not reach the inner group; otherwise the inner group's result
    // becomes the answer.
    if (FAILED(result))
        return result;
    if (ComPtr<ISceneGroup> inner = Inner())
        return inner->UpdateLayers();
    return result;
}

STDMETHODIMP FakeGroup::DrawLayers()
{
    HRESULT result = Call("DrawLayers");
    if (FAILED(result))
        return result;
    if (ComPtr<ISceneGroup> inner = Inner())
        return inner->DrawLayers();
    return result;
}
