/* Calls OVSceneGraph.dll's exports through the import library: the COM entry
 * points (__stdcall in 32-bit code, declared by the Windows headers) and a
 * sibling-class member exported as data. A C program, so that the package's
 * identifiers reach a C-only project as widl's C source. Exit code 0 when
 * each import reached the module's own export. */

#define COBJMACROS
#include <windows.h>
#include <stdio.h>
#include "OVSceneGraph.h"

/* The level message a host waits for comes with the package's header. */
#if !defined(WM_OVSG_LEVELCHANGED) || WM_OVSG_LEVELCHANGED != 2024
#error "OVSceneGraph.h does not give the level message as 2024"
#endif

/* CTSObject's method table, an export of the module under its mangled name. */
extern __declspec(dllimport) void* _ZTV9CTSObject[];

int main(void)
{
    BOOL ok = SUCCEEDED(CoInitializeEx(NULL, COINIT_APARTMENTTHREADED));
    IClassFactory* factory = NULL;
    HRESULT classObject = DllGetClassObject(&CLSID_SceneGraph, &IID_IClassFactory, (void**)&factory);
    HRESULT canUnload;
    HMODULE module;
    const void* exported = NULL;
    BOOL sameTable;

    printf("DllGetClassObject(SceneGraph): 0x%08lX\n", (unsigned long)classObject);
    ok = ok && classObject == S_OK && factory;
    if (factory)
        IClassFactory_Release(factory);
    canUnload = DllCanUnloadNow();
    printf("DllCanUnloadNow: 0x%08lX\n", (unsigned long)canUnload);
    ok = ok && canUnload == S_OK;

    module = GetModuleHandleW(L"OVSceneGraph.dll");
    if (module)
        exported = (const void*)GetProcAddress(module, "_ZTV9CTSObject");
    sameTable = exported && exported == (const void*)_ZTV9CTSObject;
    printf("_ZTV9CTSObject: %s\n", sameTable ? "the module's export" : "NOT the module's export");
    ok = ok && sameTable;
    CoUninitialize();
    printf("%s\n", ok ? "exports host: success" : "exports host: FAILED");
    fflush(stdout);
    return ok ? 0 : 1;
}
