#include "module/registration.h"

// Registration is not built yet.
HRESULT RegisterModule()
{
    return E_NOTIMPL;
}

HRESULT UnregisterModule()
{
    return E_NOTIMPL;
}
