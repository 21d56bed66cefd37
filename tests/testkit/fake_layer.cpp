/*
 * Plays layers and attachments whose properties a test can change between calls. Most getters just
 * report the value last set, but the kind can be a sequence that moves on as it is read. The two
 * marker interfaces are decided in QueryHook, before the interface table is consulted. Simple
 * values are atomics; the name, kinds, resolution and attachment share m_lock.
 */
#include "fake_layer.h"

// ---- FakeAttachment

FakeAttachment::FakeAttachment(std::string label)
    : ComObject(label.empty() ? "Attachment#" + std::to_string(NextFakeNumber("Attachment")) : label,
                typeid(FakeAttachment))
{}

STDMETHODIMP FakeAttachment::SetLayerManager(ILayerManager* layerManager)
{
    return Call("SetLayerManager", {ObjectArg(layerManager)});
}

// ---- FakeLayer

FakeLayer::FakeLayer(std::string label)
    : ComObject(label.empty() ? "Layer#" + std::to_string(NextFakeNumber("Layer")) : label, typeid(FakeLayer))
{
    // Widens the label one char at a time without any code page conversion, which keeps the text
    // intact for ASCII labels.
    std::wstring name(Label().begin(), Label().end());
    m_name = name;
}

FakeLayer::~FakeLayer() = default;

std::optional<HRESULT> FakeLayer::QueryHook(REFIID iid, void**)
{
    const bool leading = iid == IID_ILeadingLayer;
    // Other interfaces are left to the table and are not affected by the forced result.
    if (!leading && iid != IID_ITrailingLayer)
        return std::nullopt;
    // Read once, so the value tested is the value returned. A forced failure wins over both flags.
    const HRESULT forced = m_markerQueryResult;
    if (FAILED(forced))
        return forced;
    if (!(leading ? m_leading : m_trailing))
        return E_NOINTERFACE;
    return std::nullopt;
}

void FakeLayer::SetName(std::optional<std::wstring> name)
{
    Lock guard(m_lock);
    m_name = std::move(name);
}

void FakeLayer::SetKind(long kind) { SetKindSequence({kind}); }

void FakeLayer::SetKindSequence(std::vector<long> kinds)
{
    // GetKind indexes the list without checking for empty, so it must hold at least one kind.
    if (kinds.empty())
        kinds.push_back(0);
    Lock guard(m_lock);
    m_kinds = std::move(kinds);
    // A new sequence starts from its first kind, however far the old one had been read.
    m_nextKind = 0;
}

void FakeLayer::SetBaseResolution(double resolution)
{
    Lock guard(m_lock);
    m_baseResolution = resolution;
}

void FakeLayer::SetAttachment(LayerAttachment* attachment)
{
    // Takes the new reference before the lock and, after the swap, drops the old one once the lock
    // is released.
    ComPtr<LayerAttachment> held(attachment);
    Lock guard(m_lock);
    m_attachment.Swap(held);
}

STDMETHODIMP FakeLayer::GetName(BSTR* name)
{
    HRESULT result = Call("GetName");
    if (!name)
        return E_POINTER;
    if (WritesOut()) {
        Lock guard(m_lock);
        *name = m_name ? SysAllocString(m_name->c_str()) : nullptr;
    }
    return result;
}

STDMETHODIMP FakeLayer::GetVisible(VARIANT_BOOL* visible)
{
    HRESULT result = Call("GetVisible");
    if (!visible)
        return E_POINTER;
    if (WritesOut())
        *visible = m_visible;
    return result;
}

STDMETHODIMP FakeLayer::GetKind(LONG* kind)
{
    HRESULT result = Call("GetKind");
    if (!kind)
        return E_POINTER;
    if (WritesOut()) {
        Lock guard(m_lock);
        *kind = m_kinds[m_nextKind];
        // Kinds {6, 2} are answered as 6, 2, 2 and so on. Only a call that writes its answer moves
        // on, and the index stops at the last entry.
        if (m_nextKind + 1 < m_kinds.size())
            ++m_nextKind;
    }
    return result;
}

STDMETHODIMP FakeLayer::GetAttachment(LayerAttachment** attachment)
{
    HRESULT result = Call("GetAttachment");
    if (!attachment)
        return E_POINTER;
    if (WritesOut()) {
        Lock guard(m_lock);
        m_attachment.CopyTo(attachment);
    }
    return result;
}

STDMETHODIMP FakeLayer::GetOrder(LONG* order)
{
    HRESULT result = Call("GetOrder");
    if (!order)
        return E_POINTER;
    if (WritesOut())
        *order = m_order;
    return result;
}

STDMETHODIMP FakeLayer::GetBaseResolution(double* resolution)
{
    HRESULT result = Call("GetBaseResolution");
    if (!resolution)
        return E_POINTER;
    if (WritesOut()) {
        Lock guard(m_lock);
        *resolution = m_baseResolution;
    }
    return result;
}

STDMETHODIMP FakeLayer::GetLevel(LONG* level)
{
    HRESULT result = Call("GetLevel");
    if (!level)
        return E_POINTER;
    if (WritesOut())
        *level = m_level;
    return result;
}
