#include "module/registration.h"

#include <shlwapi.h>
#include <string>
#include "OVSceneGraph.h"
#include "com/apartment.h"
#include "com/com_ptr.h"
#include "com/result_macros.h"
#include "com/scope_exit.h"
#include "com/server_module.h"
#include "com/unique_resource.h"
#include "module/registrar.h"

namespace {

// Adds "APPID" (the AppID in braces) to a run of the registration scripts.
HRESULT AddAppIdReplacement(IRegistrar* registrar)
{
    wchar_t appId[40];
    RETURN_HR_IF(E_UNEXPECTED, !StringFromGUID2(APPID_OVSceneGraph, appId, ARRAYSIZE(appId)));
    return registrar->AddReplacement(L"APPID", appId);
}

// The module path as a script string: single quotes are doubled, as the
// script syntax wants inside '...'.
std::wstring ScriptText(const wchar_t* text)
{
    std::wstring quoted;
    for (const wchar_t* c = text; *c; ++c) {
        quoted += *c;
        if (*c == L'\'')
            quoted += L'\'';
    }
    return quoted;
}

// The class's key below HKEY_CLASSES_ROOT: CLSID\{...}.
std::wstring ClassKey()
{
    wchar_t classId[40];
    // Not checked: a GUID in braces is 38 characters and always fits.
    StringFromGUID2(CLSID_SceneGraph, classId, ARRAYSIZE(classId));
    return std::wstring(L"CLSID\\") + classId;
}

// The keys script 102 owns whole: the class key and both ProgID keys. The
// registrar leaves a key that holds a subkey it did not write (and, in the
// class key's case, a class without its server), so unregistration removes
// what is left of them with everything below.
HRESULT RemoveClassKeys()
{
    const std::wstring keys[] = {ClassKey(), L"OVSceneGraph.SceneGraph.1", L"OVSceneGraph.SceneGraph"};
    for (const std::wstring& key : keys) {
        const LSTATUS status = SHDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
            return HRESULT_FROM_WIN32(status);
    }
    return S_OK;
}

// Whether the module of the other bitness registers the class too, in the
// other view of the registry on 64-bit Windows. The class key is per view,
// but the ProgID and AppID keys are one key for both views (Windows 7
// onwards); they stay while the other module's class needs them. On 32-bit
// Windows there is no other view.
bool OtherViewRegistersTheClass()
{
#if defined(_WIN64)
    const REGSAM otherView = KEY_WOW64_32KEY;
#else
    BOOL wow64 = FALSE;
    if (!IsWow64Process(GetCurrentProcess(), &wow64) || !wow64)
        return false;
    const REGSAM otherView = KEY_WOW64_64KEY;
#endif
    UniqueKey server;
    return RegOpenKeyExW(HKEY_CLASSES_ROOT, (ClassKey() + L"\\InprocServer32").c_str(), 0, KEY_QUERY_VALUE | otherView,
                         server.Put()) == ERROR_SUCCESS;
}

enum class Mode { Register, Unregister };

HRESULT RunScripts(Mode mode, const UINT (&scripts)[2])
{
    // The thread locale is LOCALE_SYSTEM_DEFAULT while the scripts run.
    const LCID savedLocale = GetThreadLocale();
    SetThreadLocale(LOCALE_SYSTEM_DEFAULT);
    ScopeExit restoreLocale{[savedLocale] { SetThreadLocale(savedLocale); }};
    // The registrar is a COM object: a caller that has not entered an
    // apartment (regsvr32 has) gets one for the length of the run; one that
    // is in either kind keeps it.
    Apartment apartment(COINIT_APARTMENTTHREADED);

    wchar_t modulePath[1024];
    const DWORD length = GetModuleFileNameW(TheModule().Instance(), modulePath, ARRAYSIZE(modulePath));
    RETURN_HR_IF(HRESULT_FROM_WIN32(GetLastError()), length == 0);
    RETURN_HR_IF(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), length >= ARRAYSIZE(modulePath));

    ComPtr<IRegistrar> registrar;
    RETURN_IF_FAILED(CoCreateInstance(kClsidRegistrar, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IRegistrar),
                                      reinterpret_cast<void**>(registrar.Put())));
    RETURN_IF_FAILED(AddAppIdReplacement(registrar.Get()));
    RETURN_IF_FAILED(registrar->AddReplacement(L"MODULE", ScriptText(modulePath).c_str()));

    for (UINT script : scripts) {
        RETURN_IF_FAILED(mode == Mode::Register ? registrar->ResourceRegister(modulePath, script, L"REGISTRY")
                                                : registrar->ResourceUnregister(modulePath, script, L"REGISTRY"));
        if (mode == Mode::Unregister && script == kClassScript)
            RETURN_IF_FAILED(RemoveClassKeys());
    }
    return S_OK;
}

}  // namespace

HRESULT RegisterModule() { return RunScripts(Mode::Register, {kAppIdScript, kClassScript}); }

HRESULT UnregisterModule()
{
    // Only this view's class key goes; the shared keys are the other module's too.
    if (OtherViewRegistersTheClass()) {
        const LSTATUS status = SHDeleteKeyW(HKEY_CLASSES_ROOT, ClassKey().c_str());
        return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(status);
    }
    return RunScripts(Mode::Unregister, {kClassScript, kAppIdScript});
}
