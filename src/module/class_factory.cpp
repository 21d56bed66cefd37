#include "module/class_factory.h"

#include <atomic>
#include "OVSceneGraph.h"
#include "com/com_object.h"
#include "com/server_module.h"
#include "scene/scene_graph.h"

namespace {

class CSceneGraphClassObject final : public IClassFactory {
public:
    // IUnknown. The count starts with the class table's own reference; the
    // module is locked exactly while clients hold references.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = Interfaces::Find(*this, iid);
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override
    {
        const LONG count = ++m_refCount;
        if (count == 2)
            TheModule().Lock();
        return count;
    }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG count = --m_refCount;
        if (count == 1)
            TheModule().Unlock();
        // The class table's reference is never dropped while the module is loaded.
        return count;
    }

    // IClassFactory
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        return CSceneGraph::CreateInstance(outer, iid, out);
    }
    STDMETHODIMP LockServer(BOOL lock) override
    {
        if (lock)
            TheModule().Lock();
        else
            TheModule().Unlock();
        return S_OK;
    }

private:
    // The counting is the class object's own (the module lock follows the
    // clients' references); the table is the one every COM object here uses.
    using Interfaces = InterfaceTable<Answer<IClassFactory>>;

    std::atomic<LONG> m_refCount{1};
};

}  // namespace

HRESULT GetSceneGraphClassObject(REFIID iid, void** out)
{
    // A function-local static is initialised once even when two threads ask
    // at the same time.
    static CSceneGraphClassObject classObject;
    return classObject.QueryInterface(iid, out);
}

HRESULT GetClassObject(const CLSID* clsid, const IID* iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!clsid || !iid)
        return E_INVALIDARG;
    if (*clsid != CLSID_SceneGraph)
        return CLASS_E_CLASSNOTAVAILABLE;
    return GetSceneGraphClassObject(*iid, out);
}
