// COM identity of the SceneGraph object: creation through the class object,
// the interface table, reference counting and aggregation.

#include "scene/scene_graph.h"

#include "com/com_object.h"
#include "com/trace.h"
#include "com/server_module.h"

#include <climits>
#include <new>

namespace {
// The count during the final release, so that references taken and dropped
// while the components shut down never start a second destruction.
constexpr LONG kReleasingCount = LONG_MIN / 2;

HRESULT Explained(const MethodSite& site, HRESULT hr, const wchar_t* text)
{
    site.Report(hr, text);
    return hr;
}
}  // namespace

HRESULT CSceneGraph::CreateInstance(IUnknown* outer, REFIID iid, void** out)
{
    const MethodSite creation = CreationSite(nullptr);
    if (!out)
        return Explained(creation, E_POINTER, L"the out pointer is null.");
    *out = nullptr;
    if (outer && iid != IID_IUnknown)
        return Explained(creation, CLASS_E_NOAGGREGATION,
                         L"an aggregating object must ask for IUnknown, the inner object's own unknown.");

    CSceneGraph* object = new (std::nothrow) CSceneGraph(outer);
    if (!object)
        return Explained(creation, E_OUTOFMEMORY, L"");
    if (FAILED(object->Construct())) {
        // The error object says what failed; it is taken off the thread
        // while the partly made object goes, and put back after.
        ComPtr<IErrorInfo> why;
        GetErrorInfo(0, why.Put());
        delete object;
        SetErrorInfo(0, why.Get());
        return E_OUTOFMEMORY;
    }

    // A temporary reference while the second step runs; dropping it must not
    // destroy the object.
    ++object->m_refCount;
    HRESULT hr = object->CompleteConstruction();
    --object->m_refCount;

    if (SUCCEEDED(hr))
        hr = outer ? object->m_innerUnknown.QueryInterface(iid, out) : object->InternalQueryInterface(iid, out);
    if (FAILED(hr)) {
        *out = nullptr;
        object->FinalRelease();
        Explained(creation, hr, L"the object does not have the interface asked for.");
    }
    return hr;
}

CSceneGraph::CSceneGraph(IUnknown* outer) : m_pOuterUnknown(outer), m_innerUnknown(*this) {}

CSceneGraph::~CSceneGraph() = default;

void* CSceneGraph::InterfaceFor(CSceneGraph& object, REFIID iid) noexcept
{
    // The first row, ISceneGraph, also answers IUnknown; IDispatch is ISceneGroup's.
    using Interfaces = InterfaceTable<Answer<ISceneGraph>, Answer<ISceneGroup>, Answer<IDispatch, ISceneGroup>,
                                      Answer<ISupportErrorInfo>>;
    return Interfaces::Find(object, iid);
}

HRESULT CSceneGraph::InternalQueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = InterfaceFor(*this, iid);
    if (!*out)
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP CSceneGraph::InterfaceSupportsErrorInfo(REFIID iid)
{
    return iid == IID_ISceneGraph || iid == IID_ISceneGroup ? S_OK : S_FALSE;
}

ULONG CSceneGraph::InternalAddRef() { return static_cast<ULONG>(++m_refCount); }

ULONG CSceneGraph::InternalRelease()
{
    const LONG count = --m_refCount;
    if (count == 0)
        FinalRelease();
    return static_cast<ULONG>(count);
}

STDMETHODIMP CSceneGraph::QueryInterface(REFIID iid, void** out)
{
    return m_pOuterUnknown ? m_pOuterUnknown->QueryInterface(iid, out) : InternalQueryInterface(iid, out);
}

STDMETHODIMP_(ULONG) CSceneGraph::AddRef() { return m_pOuterUnknown ? m_pOuterUnknown->AddRef() : InternalAddRef(); }

STDMETHODIMP_(ULONG) CSceneGraph::Release() { return m_pOuterUnknown ? m_pOuterUnknown->Release() : InternalRelease(); }

STDMETHODIMP CSceneGraph::InnerUnknown::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown) {
        *out = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    *out = InterfaceFor(m_owner, iid);
    if (!*out)
        return E_NOINTERFACE;
    // Interfaces handed out go through the outer unknown's count.
    m_owner.AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CSceneGraph::InnerUnknown::AddRef() { return m_owner.InternalAddRef(); }

STDMETHODIMP_(ULONG) CSceneGraph::InnerUnknown::Release() { return m_owner.InternalRelease(); }

void CSceneGraph::FinalRelease()
{
    m_refCount = kReleasingCount;
    TraceLine(this, L"final release");
    {
        Lock threadControl(m_csThreadControl);
        PrepareRelease();
        StopRenderThread();
        TearDown();
        {
            // Released after the locks are left, the groups first.
            EntryVector layers;
            GroupMap::Entries groups;
            {
                LayerCollection::ListChange change(m_layers);
                groups = change.Map().TakeAll();
                layers = change.List().TakeAll();
            }
        }
        m_tag.Clear();
        m_components.ReleaseViewController();
    }
    const bool holdsModuleLock = m_bHoldsModuleLock;
    delete this;
    // Last of all, so that the module never looks unloadable while the
    // render thread or the teardown still runs.
    if (holdsModuleLock)
        TheModule().Unlock();
}
