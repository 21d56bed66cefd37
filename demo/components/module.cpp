// Entry points of OVDemoComponents.dll: class objects, unloading, and the
// registration of every class under HKEY_CLASSES_ROOT.

#include <windows.h>
#include <objbase.h>
#include <shlwapi.h>
#include <string>
#include "classes.h"
#include "com/com_error.h"
#include "com/unique_resource.h"
#include "object.h"

namespace {

// Serves COM's requests to the DLL from the DemoClasses table. DllGetClassObject finds the row for
// a CLSID and wraps it in a factory, whose CreateInstance calls that row's create function.
// Registration and its removal walk the same table, and registration writes the module path found
// through the handle that DllMain stores here. Two atomic counts, live objects and server locks,
// decide when the DLL may be unloaded.
HINSTANCE g_module = nullptr;

// Being a DemoObject, a factory counts as a live object itself, so the module stays loaded while a
// client holds one.
class ClassFactory : public DemoObject<ClassFactory, IClassFactory> {
public:
    ClassFactory() = default;
    // Must be called before CreateInstance, which uses m_class without a check. The row is
    // borrowed, so it has to outlive the factory.
    void SetClass(const DemoClass* demoClass) { m_class = demoClass; }

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return m_class->create(iid, out);
    }
    STDMETHODIMP LockServer(BOOL lock) override
    {
        // Locks nest: two calls with TRUE need two with FALSE before the count is back to zero.
        if (lock)
            ++ServerLocks();
        else
            --ServerLocks();
        return S_OK;
    }

private:
    const DemoClass* m_class = nullptr;
};

std::wstring GuidText(const GUID& guid)
{
    // A GUID in braces takes 38 characters and a terminator, so 40 is enough.
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

// Writes the default value (name null) or a named value of a key, creating it.
HRESULT WriteValue(const std::wstring& key, const wchar_t* name, const std::wstring& data)
{
    UniqueKey handle;
    LONG status = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                  nullptr, handle.Put(), nullptr);
    if (status != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(status);
    // The size is in bytes and includes the terminator: "Both" is stored as (4 + 1) * 2 = 10
    // bytes.
    status = RegSetValueExW(handle.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                            static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

// shlwapi's SHDeleteKeyW: advapi32's RegDeleteTreeW, which does the same,
// keeps the module from loading on Windows XP.
HRESULT DeleteTree(const std::wstring& key)
{
    const LSTATUS status = SHDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
    // A key that is not there counts as deleted, so a first registration and a repeated removal
    // both succeed.
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND)
        return S_OK;
    return HRESULT_FROM_WIN32(status);
}

// The old CLSID tree goes first, so no stale subkey survives a new registration. After a failure
// the remaining writes are skipped and that error is returned.
HRESULT RegisterClass(const DemoClass& demoClass, const std::wstring& modulePath)
{
    const std::wstring classKey = L"CLSID\\" + GuidText(*demoClass.clsid);
    HRESULT hr = DeleteTree(classKey);
    if (SUCCEEDED(hr))
        hr = WriteValue(classKey, nullptr, demoClass.description);
    if (SUCCEEDED(hr))
        hr = WriteValue(classKey + L"\\InprocServer32", nullptr, modulePath);
    if (SUCCEEDED(hr))
        hr = WriteValue(classKey + L"\\InprocServer32", L"ThreadingModel", L"Both");
    if (SUCCEEDED(hr) && demoClass.progId) {
        hr = WriteValue(classKey + L"\\ProgID", nullptr, demoClass.progId);
        if (SUCCEEDED(hr))
            hr = WriteValue(demoClass.progId, nullptr, demoClass.description);
        if (SUCCEEDED(hr))
            hr = WriteValue(std::wstring(demoClass.progId) + L"\\CLSID", nullptr, GuidText(*demoClass.clsid));
    }
    return hr;
}

HRESULT UnregisterClass(const DemoClass& demoClass)
{
    HRESULT hr = DeleteTree(L"CLSID\\" + GuidText(*demoClass.clsid));
    if (demoClass.progId) {
        // The ProgID is removed even if the CLSID key could not be; the first error is the one
        // reported.
        const HRESULT progIdResult = DeleteTree(demoClass.progId);
        if (SUCCEEDED(hr))
            hr = progIdResult;
    }
    return hr;
}

}  // namespace

std::atomic<long>& LiveObjects()
{
    // A function-local static is ready at its first use, whatever the order in which other files'
    // globals are built.
    static std::atomic<long> count{0};
    return count;
}

std::atomic<long>& ServerLocks()
{
    static std::atomic<long> count{0};
    return count;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    for (size_t i = 0; i < DemoClassCount(); ++i) {
        const DemoClass& demoClass = DemoClasses()[i];
        if (clsid != *demoClass.clsid)
            continue;
        ClassFactory* factory = new (std::nothrow) ClassFactory();
        if (!factory)
            return E_OUTOFMEMORY;
        // This temporary reference keeps the factory alive through QueryInterface. After Release
        // only the client's reference remains, or, if the interface was refused, none, and the
        // factory is gone.
        factory->AddRef();
        factory->SetClass(&demoClass);
        const HRESULT hr = factory->QueryInterface(iid, out);
        factory->Release();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() { return LiveObjects() == 0 && ServerLocks() == 0 ? S_OK : S_FALSE; }

STDAPI DllRegisterServer()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(g_module, path, MAX_PATH);
    // A result equal to the buffer size means the path was cut short, and a cut path must not be
    // registered.
    if (length == 0 || length >= MAX_PATH)
        return E_FAIL;
    return RunMethod([&] {
        for (size_t i = 0; i < DemoClassCount(); ++i) {
            const HRESULT hr = RegisterClass(DemoClasses()[i], path);
            if (FAILED(hr))
                return hr;
        }
        return S_OK;
    });
}

STDAPI DllUnregisterServer()
{
    return RunMethod([] {
        HRESULT result = S_OK;
        for (size_t i = 0; i < DemoClassCount(); ++i) {
            const HRESULT hr = UnregisterClass(DemoClasses()[i]);
            // The loop goes on after a failure so that the other classes are still removed, and
            // keeps the first error.
            if (FAILED(hr) && SUCCEEDED(result))
                result = hr;
        }
        return result;
    });
}

extern "C" LONG WINAPI DemoLiveObjectCount() { return LiveObjects(); }
