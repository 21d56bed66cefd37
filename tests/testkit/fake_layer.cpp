#include "fake_layer.h"

// ---- FakeAttachment

FakeAttachment::FakeAttachment(std::string label)
    : FakeBase(label.empty() ? "Attachment#" + std::to_string(NextFakeNumber("Attachment")) : label,
               typeid(FakeAttachment))
{
    AddIdentity(static_cast<LayerAttachment*>(this));
}

void* FakeAttachment::FindInterface(REFIID iid)
{
    if (iid == IID_IUnknown || iid == IID_LayerAttachment)
        return static_cast<LayerAttachment*>(this);
    return nullptr;
}

STDMETHODIMP FakeAttachment::SetLayerManager(ILayerManager* layerManager)
{
    return Call("SetLayerManager", {ObjectArg(layerManager)});
}

// ---- FakeLayer

FakeLayer::FakeLayer(std::string label)
    : FakeBase(label.empty() ? "Layer#" + std::to_string(NextFakeNumber("Layer")) : label, typeid(FakeLayer))
{
    AddIdentity(static_cast<ILayer*>(this));
    AddIdentity(static_cast<ILeadingLayer*>(this));
    AddIdentity(static_cast<ITrailingLayer*>(this));
    std::wstring name(Label().begin(), Label().end());
    m_name = name;
}

FakeLayer::~FakeLayer() = default;

void* FakeLayer::FindInterface(REFIID iid)
{
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_ILayer)
        return static_cast<ILayer*>(this);
    if (iid == IID_ILeadingLayer && m_leading)
        return static_cast<ILeadingLayer*>(this);
    if (iid == IID_ITrailingLayer && m_trailing)
        return static_cast<ITrailingLayer*>(this);
    return nullptr;
}

STDMETHODIMP FakeLayer::QueryInterface(REFIID iid, void** out)
{
    HRESULT forced = m_markerQueryResult;
    if (FAILED(forced) && (iid == IID_ILeadingLayer || iid == IID_ITrailingLayer)) {
        if (out)
            *out = nullptr;
        return forced;
    }
    return QueryFake(iid, out);
}

void FakeLayer::SetName(std::optional<std::wstring> name)
{
    Lock guard(m_lock);
    m_name = std::move(name);
}

void FakeLayer::SetKind(long kind) { SetKindSequence({kind}); }

void FakeLayer::SetKindSequence(std::vector<long> kinds)
{
    if (kinds.empty())
        kinds.push_back(0);
    Lock guard(m_lock);
    m_kinds = std::move(kinds);
    m_nextKind = 0;
}

void FakeLayer::SetBaseResolution(double resolution)
{
    Lock guard(m_lock);
    m_baseResolution = resolution;
}

void FakeLayer::SetAttachment(LayerAttachment* attachment)
{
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
