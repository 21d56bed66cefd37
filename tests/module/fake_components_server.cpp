// The testkit's fakes of the five component classes as a registerable
// in-process server (threading model "Both"), so that a process other than
// the test program, such as a script host, can create scene graph objects.

#include <windows.h>
#include <string>
#include "fake_components.h"
#include "com/unique_resource.h"

namespace {

// Serves COM objects from one table that pairs each CLSID with a function building its object;
// class lookup, registration and unregistration all walk that table. DllGetClassObject finds the
// factory for a CLSID, and the factory's CreateInstance builds a new object and queries it for the
// requested interface. DllMain has to store the module handle first: with a null handle,
// DllRegisterServer would write the path of the host program instead of this DLL.
HMODULE g_module = nullptr;

struct ClassEntry {
    const CLSID* clsid;
    ComPtr<IUnknown> (*make)();
};

template <class Fake, class Interface>
ComPtr<IUnknown> Make()
{
    ComPtr<Fake> fake = MakeFake<Fake>();
    // The cast picks the base through which IUnknown is reached, which matters for a class that
    // inherits it along more than one path.
    return ComPtr<IUnknown>(static_cast<Interface*>(fake.Get()));
}

// A new row also needs a factory at the same index in DllGetClassObject, whose loop runs to the
// size of this table and indexes both arrays.
const ClassEntry kClasses[] = {
    {&CLSID_ViewController, &Make<FakeViewController, IViewController>},
    {&CLSID_RenderWindow, &Make<FakeRenderWindow, IRenderWindow>},
    {&CLSID_Camera, &Make<FakeCamera, ICamera>},
    {&CLSID_LayerManager, &Make<FakeLayerManager, ILayerManager>},
    {&CLSID_LoaderService, &Make<FakeLoaderService, ILoaderService>},
};

class Factory final : public ComObject<Factory, ComObjectRoot, IClassFactory> {
public:
    using Interfaces = InterfaceTable<Answer<IClassFactory>>;
    // Made once: they live as long as the module, which never unloads.
    static constexpr Lifetime kLifetime = Lifetime::ByScope;

    explicit Factory(const ClassEntry& entry) : m_entry(entry) {}

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // The temporary pointer holds the new object until the statement ends, so after a failed
        // query no reference is left behind.
        return m_entry.make()->QueryInterface(iid, out);
    }
    // No lock count is needed, because DllCanUnloadNow answers S_FALSE regardless.
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    // A reference, so the entry must outlive the factory; the rows of kClasses have static
    // storage.
    const ClassEntry& m_entry;
};

std::wstring ClassKey(const CLSID& clsid)
{
    // A GUID in text form takes 38 characters and a nul, 39 in all.
    wchar_t text[40];
    StringFromGUID2(clsid, text, 40);
    return std::wstring(L"CLSID\\") + text;
}

LONG SetString(HKEY key, const wchar_t* name, const std::wstring& value)
{
    // The size is in bytes and includes the nul: "Both" gives (4 + 1) * 2 = 10. A null name sets
    // the key's default value.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        g_module = instance;
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Built on the first call that gets here, whichever class it asks for, and reused afterwards.
    static Factory* factories[] = {new Factory(kClasses[0]), new Factory(kClasses[1]), new Factory(kClasses[2]),
                                   new Factory(kClasses[3]), new Factory(kClasses[4])};
    for (size_t i = 0; i < ARRAYSIZE(kClasses); ++i) {
        if (clsid == *kClasses[i].clsid)
            return factories[i]->QueryInterface(iid, out);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

// The fakes keep global state of the process; the module stays loaded.
extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return S_FALSE; }

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer()
{
    wchar_t path[MAX_PATH];
    if (!GetModuleFileNameW(g_module, path, MAX_PATH))
        return HRESULT_FROM_WIN32(GetLastError());
    for (const ClassEntry& entry : kClasses) {
        UniqueKey server;
        // Creates missing parent keys and opens existing ones, so registering again overwrites the
        // values.
        LONG error = RegCreateKeyExW(HKEY_CLASSES_ROOT, (ClassKey(*entry.clsid) + L"\\InprocServer32").c_str(), 0,
                                     nullptr, 0, KEY_WRITE, nullptr, server.Put(), nullptr);
        // Each write runs only if the step before it succeeded, so error keeps the first failure.
        if (error == ERROR_SUCCESS)
            error = SetString(server.Get(), nullptr, path);
        if (error == ERROR_SUCCESS)
            error = SetString(server.Get(), L"ThreadingModel", L"Both");
        if (error != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(error);
    }
    return S_OK;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    // Removes the class key together with its InprocServer32 subkey; results are ignored, so an
    // absent key does not stop the loop.
    for (const ClassEntry& entry : kClasses)
        RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKey(*entry.clsid).c_str());
    return S_OK;
}
