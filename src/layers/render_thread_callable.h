#pragma once
// Layers and nested groups are called from the render thread, which lives in
// a single-threaded apartment of its own. A proxy works only in the apartment
// it was unmarshalled in, so every call the render thread made through one
// would fail; the object refuses a proxy when it is handed in instead of
// keeping an entry that is drawn but never updated.

#include <objidl.h>
#include "com/com_error.h"
#include "com/com_ptr.h"

// RPC_E_WRONG_THREAD for a standard proxy, S_OK for anything else. The proxy
// manager answers IClientSecurity itself, without a call to the object, and
// an object of its own does not.
inline HRESULT CheckCallableFromRenderThread(IUnknown* object)
{
    ComPtr<IClientSecurity> security;
    if (SUCCEEDED(object->QueryInterface(IID_IClientSecurity, reinterpret_cast<void**>(security.Put()))) && security)
        return RPC_E_WRONG_THREAD;
    return S_OK;
}

// Raises RPC_E_WRONG_THREAD, explained, when object (what the caller handed
// in, "layer" or "group") is a standard proxy.
inline void RefuseProxy(const MethodSite& site, IUnknown* object, const wchar_t* what)
{
    if (FAILED(CheckCallableFromRenderThread(object)))
        site.Fail(RPC_E_WRONG_THREAD,
                  L"the %ls arrived as a proxy from another apartment. The render thread calls every %ls from an "
                  L"apartment of its own, where that proxy cannot be used; hand in an object of threading model "
                  L"Both or Free, not a proxy.",
                  what, what);
}
