#pragma once
// The SceneGraph class object, created on the first request and held by the
// module's class table until the module is unloaded.

#include <objbase.h>

HRESULT GetSceneGraphClassObject(REFIID iid, void** out);

// DllGetClassObject's answer. The identifiers come as pointers: callers do
// pass null, and a reference the compiler may assume is never null cannot
// be checked. A null out pointer gives E_POINTER, a null identifier
// E_INVALIDARG.
HRESULT GetClassObject(const CLSID* clsid, const IID* iid, void** out);
