// Calls OVSceneGraph.dll's exports through the import library: the COM entry
// points (__stdcall in 32-bit code, declared by the Windows headers) and a
// sibling-class member exported as data. Exit code 0 when each import
// reached the module's own export.

#include <windows.h>
#include <cstdio>
#include "OVSceneGraph.h"

// CTSObject's method table, an export of the module under its mangled name.
extern "C" __declspec(dllimport) void* _ZTV9CTSObject[];

int main()
{
    bool ok = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    IClassFactory* factory = nullptr;
    const HRESULT classObject =
        DllGetClassObject(CLSID_SceneGraph, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    std::printf("DllGetClassObject(SceneGraph): 0x%08lX\n", static_cast<unsigned long>(classObject));
    ok = ok && classObject == S_OK && factory;
    if (factory)
        factory->Release();
    const HRESULT canUnload = DllCanUnloadNow();
    std::printf("DllCanUnloadNow: 0x%08lX\n", static_cast<unsigned long>(canUnload));
    ok = ok && canUnload == S_OK;

    HMODULE module = GetModuleHandleW(L"OVSceneGraph.dll");
    const void* exported = module ? reinterpret_cast<const void*>(GetProcAddress(module, "_ZTV9CTSObject")) : nullptr;
    const bool sameTable = exported && exported == static_cast<const void*>(_ZTV9CTSObject);
    std::printf("_ZTV9CTSObject: %s\n", sameTable ? "the module's export" : "NOT the module's export");
    ok = ok && sameTable;
    CoUninitialize();
    std::printf("%s\n", ok ? "exports host: success" : "exports host: FAILED");
    std::fflush(stdout);
    return ok ? 0 : 1;
}
