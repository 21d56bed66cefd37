#pragma once
// IDispatch support for the dual interfaces: one type-information record per
// interface, loaded from the registered Orvex 1.0 type library on first use
// under the module-wide lock, with a cache of member names.

#include <oaidl.h>
#include <string>
#include <vector>
#include "com/bstr.h"
#include "com/com_ptr.h"

class TypeInfoHolder {
public:
    explicit TypeInfoHolder(const IID& iid) noexcept : m_iid(iid) {}

    HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** out);
    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, LCID locale, DISPID* ids);
    HRESULT Invoke(IDispatch* self, DISPID member, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argumentError, LCID locale);
    // Drops the type information when the module is unloaded.
    void Release();

private:
    struct Name {
        std::wstring text;
        DISPID id;
    };
    // The loaded type information, or the load failure (retried next call).
    HRESULT Load(LCID locale, ComPtr<ITypeInfo>& info);

    const IID& m_iid;
    ComPtr<ITypeInfo> m_info;
    std::vector<Name> m_names;
};

// Whether the parameters of an Invoke are whole enough to hand to the type
// information, which reads them without looking: the structure itself,
// cArgs arguments at rgvarg, cNamedArgs identifiers at rgdispidNamedArgs, and
// no more named arguments than arguments. S_OK, or E_INVALIDARG, which is
// what ITypeInfo::Invoke documents for an argument that is not valid.
HRESULT CheckDispatchParameters(const DISPPARAMS* params);

TypeInfoHolder& SceneGraphTypeInfo();
TypeInfoHolder& SceneGroupTypeInfo();
void ReleaseTypeInfo();

// The IDispatch methods of one dual interface, answered from its own type
// information, so that each interface runs its own methods.
template <class Interface, TypeInfoHolder& (*Holder)()>
class DualDispatch : public Interface {
public:
    STDMETHODIMP GetTypeInfoCount(UINT* count) override
    {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT index, LCID locale, ITypeInfo** out) override
    {
        return Holder().GetTypeInfo(index, locale, out);
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override
    {
        return Holder().GetIDsOfNames(names, count, locale, ids);
    }
    STDMETHODIMP Invoke(DISPID member, REFIID, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argumentError) override
    {
        return Holder().Invoke(static_cast<Interface*>(this), member, flags, params, result, exception, argumentError,
                               locale);
    }
};
