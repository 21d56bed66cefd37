// Module entry and the standard COM server exports.

#include <windows.h>
#include "com/com_error.h"
#include "module/class_factory.h"
#include "com/dual_dispatch.h"
#include "module/exception_runtime.h"
#include "com/server_module.h"
#include "module/path_environment.h"
#include "module/registration.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    TheModule().SetInstance(instance);
    if (reason == DLL_PROCESS_ATTACH)
        PrepareExceptionRuntime();
    // Once per load: after that PATH is the host's to change.
    if (reason == DLL_PROCESS_ATTACH) {
        try {
            PutModuleFolderInPath(instance);
        } catch (...) {
            // Out of memory: PATH stays as it was.
        }
    }
    if (reason == DLL_PROCESS_ATTACH && TheModule().InitFailed())
        return FALSE;
    // Unloaded by FreeLibrary (not process exit): the type information is
    // still safe to release.
    if (reason == DLL_PROCESS_DETACH && !reserved)
        ReleaseTypeInfo();
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return TheModule().GetLockCount() == 0 ? S_OK : S_FALSE; }

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out)
{
    // Checked where they are pointers (class_factory.cpp).
    return GetClassObject(&clsid, &iid, out);
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer()
{
    return RunMethod([] { return RegisterModule(); });
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    return RunMethod([] { return UnregisterModule(); });
}
