// A console host of the OVSceneGraph scene graph: creates the object through
// COM, reads its layer count through ISceneGroup, attaches a hidden window,
// updates and draws the scene, shuts the object down and releases it. Prints
// every step with its result; exits 0 only when every step succeeded.

#include <windows.h>
#include <wrl/client.h>
#include <cstdio>
#include "OVSceneGraph.h"

using Microsoft::WRL::ComPtr;

namespace {

// COM for this thread, for as long as the holder lives. The product, its demo
// and its tests share one such holder (src/com/apartment.h); this program is
// built against the SDK alone, as a client's would be, and the SDK carries the
// interfaces, not the module's own helpers, so it writes its own (and its own
// window holder below).
class ComApartment {
public:
    ComApartment() : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment()
    {
        if (SUCCEEDED(m_result))
            CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    HRESULT Result() const { return m_result; }

private:
    HRESULT m_result;
};

// A hidden window the scene is drawn into, destroyed with its holder.
class HiddenWindow {
public:
    HiddenWindow()
        : m_window(CreateWindowExW(0, L"STATIC", L"OVSceneGraph example host", WS_POPUP, 0, 0, 640, 480, nullptr,
                                   nullptr, GetModuleHandleW(nullptr), nullptr))
    {}
    ~HiddenWindow()
    {
        if (m_window)
            DestroyWindow(m_window);
    }
    HiddenWindow(const HiddenWindow&) = delete;
    HiddenWindow& operator=(const HiddenWindow&) = delete;
    HWND Get() const { return m_window; }

private:
    HWND m_window;
};

bool Step(const char* what, HRESULT hr)
{
    std::printf("%-28s 0x%08lX %s\n", what, static_cast<unsigned long>(hr), SUCCEEDED(hr) ? "ok" : "FAILED");
    return SUCCEEDED(hr);
}

// Everything the host does with the object; every reference is released
// before it returns, and the window is destroyed after the object let it go.
bool RunScene()
{
    HiddenWindow window;
    if (!window.Get()) {
        std::printf("CreateWindowEx failed: %lu\n", GetLastError());
        return false;
    }

    ComPtr<ISceneGraph> graph;
    if (!Step("CoCreateInstance(SceneGraph)",
              CoCreateInstance(CLSID_SceneGraph, nullptr, CLSCTX_INPROC_SERVER, IID_ISceneGraph,
                               reinterpret_cast<void**>(graph.GetAddressOf()))))
        return false;

    ComPtr<ISceneGroup> group;
    if (!Step("QueryInterface(ISceneGroup)",
              graph->QueryInterface(IID_ISceneGroup, reinterpret_cast<void**>(group.GetAddressOf()))))
        return false;
    long layers = -1;
    if (!Step("GetLayerCount", group->GetLayerCount(&layers)))
        return false;
    std::printf("%-28s %ld\n", "layers", layers);

    // Window handles travel as 32-bit integers in both bitnesses.
    bool ok = Step("AttachWindow", graph->AttachWindow(HandleToLong(window.Get())));
    ok = ok && Step("UpdateScene", graph->UpdateScene());
    ok = ok && Step("RenderScene", graph->RenderScene());
    // Shut down in every case, so that the render thread and the components go.
    ok = Step("Shutdown", graph->Shutdown()) && ok;
    return ok;
}

}  // namespace

int main()
{
    std::printf("OVSceneGraph example host (%u-bit)\n", static_cast<unsigned>(sizeof(void*) * 8));
    bool ok = false;
    {
        ComApartment com;
        if (Step("CoInitializeEx", com.Result()))
            ok = RunScene();
    }
    std::printf("%s\n", ok ? "example host: success" : "example host: FAILED");
    std::fflush(stdout);
    return ok ? 0 : 1;
}
