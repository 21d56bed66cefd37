// A host that uses OVSceneGraph.dll and the demo components without the
// registry: beside it in its folder the modules, the type library, their
// assembly manifests and its own application manifest (regfree_host.exe.manifest).
// It creates SceneGraph by class, by ProgID and on a thread of its own, drives ISceneGroup through
// IDispatch, lets the render thread tell a level, draws frames with the demo
// components and saves a snapshot to the path it is given. Prints one line per
// step; exit code 0 when every step held, 2 when SceneGraph could not be
// created (the line says the HRESULT), 1 for any other failure.

#include <windows.h>
#include <objbase.h>
#include <cstdio>
#include <string>
#include <thread>
#include "OVSceneGraph.h"
#include "com/bstr.h"
#include "com/com_ptr.h"
#include "com/unique_resource.h"
#include "com/variant.h"
#include "demo_components.h"

namespace {

constexpr UINT kLevelMessage = WM_USER + 1000;
constexpr int kWidth = 320, kHeight = 240;

bool g_ok = true;

void Step(bool held, const char* what, HRESULT hr)
{
    printf("%s: %s (0x%08lX)\n", what, held ? "ok" : "FAILED", static_cast<unsigned long>(hr));
    fflush(stdout);
    g_ok = g_ok && held;
}

std::wstring FolderOf(HMODULE module)
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return {};
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\'));
}

// The modules the classes came from lie in this program's folder: found
// through its manifests, not somewhere the registry names.
bool LoadedBesideMe(const wchar_t* module)
{
    HMODULE handle = GetModuleHandleW(module);
    return handle && _wcsicmp(FolderOf(handle).c_str(), FolderOf(nullptr).c_str()) == 0;
}

// The object's method table lies in that module: the object itself, of
// that module's class, not a proxy.
bool IsInModule(IUnknown* object, const wchar_t* module)
{
    HMODULE handle = GetModuleHandleW(module);
    MEMORY_BASIC_INFORMATION memory{};
    return object && handle && VirtualQuery(*reinterpret_cast<void**>(object), &memory, sizeof memory) &&
           memory.AllocationBase == handle;
}

struct Apartment {
    HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ~Apartment()
    {
        if (SUCCEEDED(result))
            CoUninitialize();
    }
};

struct OwnedWindow {
    HWND handle = nullptr;
    ~OwnedWindow()
    {
        if (handle)
            DestroyWindow(handle);
    }
};

HWND MakeWindow()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"RegistrationFreeHost";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"registration-free host", WS_OVERLAPPEDWINDOW, 0, 0,
                                  kWidth, kHeight, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (window)
        ShowWindow(window, SW_SHOW);
    return window;
}

// Pumps the window's messages until the render thread has told a level.
bool WaitForLevel(HWND window, DWORD milliseconds)
{
    const ULONGLONG end = GetTickCount64() + milliseconds;
    while (GetTickCount64() < end) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == kLevelMessage && message.hwnd == window)
                return true;
            DispatchMessageW(&message);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return false;
}

HRESULT DispatchId(IDispatch* object, const wchar_t* name, DISPID* id)
{
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    return object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, id);
}

// Calls a method by name; arguments in reverse order, as DISPPARAMS holds them.
HRESULT CallByName(IDispatch* object, const wchar_t* name, VARIANT* arguments, UINT count, VARIANT* result)
{
    DISPID id = 0;
    HRESULT hr = DispatchId(object, name, &id);
    if (FAILED(hr))
        return hr;
    DISPPARAMS parameters{arguments, nullptr, count, 0};
    return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters, result, nullptr, nullptr);
}

// ISceneGroup through the object's IDispatch: its type information, and a
// layer added and counted by name.
void DriveGroupThroughDispatch(ISceneGraph* graph, ILayer* layer)
{
    ComPtr<IDispatch> dispatch;
    HRESULT hr = graph->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(dispatch.Put()));
    Step(SUCCEEDED(hr), "IDispatch", hr);
    if (FAILED(hr))
        return;
    ComPtr<ITypeInfo> info;
    hr = dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Put());
    TYPEATTR* attributes = nullptr;
    bool isGroup = false;
    if (SUCCEEDED(hr) && SUCCEEDED(info->GetTypeAttr(&attributes))) {
        isGroup = attributes->guid == IID_ISceneGroup;
        info->ReleaseTypeAttr(attributes);
    }
    Step(SUCCEEDED(hr) && isGroup, "type information of ISceneGroup", hr);

    Variant argument;
    VARIANT* value = argument.Put();
    value->vt = VT_DISPATCH;
    value->pdispVal = nullptr;
    hr = layer ? layer->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&value->pdispVal)) : E_POINTER;
    if (SUCCEEDED(hr))
        hr = CallByName(dispatch.Get(), L"AddLayer", value, 1, nullptr);
    Step(hr == S_OK, "AddLayer through IDispatch", hr);

    Variant count;
    hr = CallByName(dispatch.Get(), L"GetLayerCount", nullptr, 0, count.Put());
    const bool one = SUCCEEDED(hr) && count.Get().vt == VT_I4 && count.Get().lVal == 1;
    Step(one, "GetLayerCount through IDispatch is 1", hr);
}

void Fly(ISceneGraph* graph, const wchar_t* snapshot)
{
    OwnedWindow window;
    window.handle = MakeWindow();
    HRESULT hr = window.handle ? graph->AttachWindow(HandleToLong(window.handle)) : E_HANDLE;
    Step(hr == S_OK, "AttachWindow", hr);
    if (FAILED(hr))
        return;

    // The demo layer by its ProgID, as a script would.
    CLSID globeClass{};
    hr = CLSIDFromProgID(L"OVDemo.GlobeLayer", &globeClass);
    ComPtr<ILayer> globe;
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(globeClass, nullptr, CLSCTX_INPROC_SERVER, IID_ILayer,
                              reinterpret_cast<void**>(globe.Put()));
    Step(SUCCEEDED(hr) && LoadedBesideMe(L"OVDemoComponents.dll"), "demo globe layer by ProgID from beside the host",
         hr);
    DriveGroupThroughDispatch(graph, globe.Get());

    Step(WaitForLevel(window.handle, 60000), "the render thread told a level", S_OK);
    int frames = 0;
    for (int attempt = 0; attempt < 200 && frames < 3; ++attempt) {
        graph->ResetFrameCount();
        if (graph->RenderScene() == S_OK)
            ++frames;
        else
            Sleep(10);
    }
    Step(frames == 3, "three frames drawn", S_OK);

    DeleteFileW(snapshot);
    Bstr name = Bstr::CopyOf(snapshot);
    hr = graph->SaveSnapshot(name.Get(), kWidth, kHeight);
    Step(hr == S_OK && GetFileAttributesW(snapshot) != INVALID_FILE_ATTRIBUTES, "snapshot saved", hr);
    graph->DetachWindow();
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: regfree_host <snapshot file>\n");
        return 64;
    }
    Apartment apartment;
    if (FAILED(apartment.result)) {
        Step(false, "CoInitializeEx", apartment.result);
        return 1;
    }
    printf("%d-bit host\n", static_cast<int>(sizeof(void*) * 8));

    ComPtr<ISceneGraph> graph;
    HRESULT hr = CoCreateInstance(CLSID_SceneGraph, nullptr, CLSCTX_INPROC_SERVER, IID_ISceneGraph,
                                  reinterpret_cast<void**>(graph.Put()));
    if (FAILED(hr)) {
        printf("create SceneGraph: FAILED (0x%08lX)\n", static_cast<unsigned long>(hr));
        return 2;
    }
    Step(IsInModule(graph.Get(), L"OVSceneGraph.dll") && LoadedBesideMe(L"OVSceneGraph.dll"),
         "create SceneGraph from beside the host", hr);

    // Through the host's activation context a ProgID gives the context's
    // alias of the class, which creates the same class.
    CLSID byProgId{};
    hr = CLSIDFromProgID(L"OVSceneGraph.SceneGraph", &byProgId);
    Step(SUCCEEDED(hr), "ProgID OVSceneGraph.SceneGraph", hr);
    ComPtr<ISceneGraph> second;
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(byProgId, nullptr, CLSCTX_INPROC_SERVER, IID_ISceneGraph,
                              reinterpret_cast<void**>(second.Put()));
    Step(SUCCEEDED(hr) && IsInModule(second.Get(), L"OVSceneGraph.dll"), "create by ProgID", hr);
    if (second)
        second->Shutdown();

    // A thread the host starts has the process's activation context too.
    HRESULT onThread = E_FAIL;
    bool inModule = false;
    std::thread([&] {
        if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
            return;
        {
            ComPtr<ISceneGraph> other;
            onThread = CoCreateInstance(CLSID_SceneGraph, nullptr, CLSCTX_INPROC_SERVER, IID_ISceneGraph,
                                        reinterpret_cast<void**>(other.Put()));
            inModule = IsInModule(other.Get(), L"OVSceneGraph.dll");
            if (other)
                other->Shutdown();
        }
        CoUninitialize();
    }).join();
    Step(SUCCEEDED(onThread) && inModule, "create on a thread of the host's (multithreaded apartment)", onThread);

    // The object's ISceneGroup in another apartment: a proxy, made by the
    // type-library marshaler from the manifest's interface entries. This
    // thread pumps its apartment's messages while the other calls in.
    ComPtr<IStream> stream;
    hr = CoMarshalInterThreadInterfaceInStream(IID_ISceneGroup, graph.Get(), stream.Put());
    HRESULT throughProxy = hr;
    long proxyCount = -1;
    UniqueHandle called(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (SUCCEEDED(hr) && called) {
        std::thread caller([&] {
            if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
                {
                    ComPtr<ISceneGroup> proxy;
                    throughProxy = CoGetInterfaceAndReleaseStream(stream.Detach(), IID_ISceneGroup,
                                                                  reinterpret_cast<void**>(proxy.Put()));
                    if (SUCCEEDED(throughProxy))
                        throughProxy = proxy->GetLayerCount(&proxyCount);
                }
                CoUninitialize();
            }
            SetEvent(called.Get());
        });
        HANDLE handles[] = {called.Get()};
        DWORD index = 0;
        CoWaitForMultipleHandles(0, INFINITE, 1, handles, &index);
        caller.join();
    }
    Step(throughProxy == S_OK && proxyCount == 0, "ISceneGroup through a proxy from another apartment", throughProxy);

    Fly(graph.Get(), argv[1]);
    hr = graph->Shutdown();
    Step(hr == S_OK, "Shutdown", hr);
    printf("%s\n", g_ok ? "all steps held" : "some steps FAILED");
    return g_ok ? 0 : 1;
}
