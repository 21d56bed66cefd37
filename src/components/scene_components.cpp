// Creation and release of the external components.

#include "components/scene_components.h"

#include "com/com_error.h"
#include "com/error_info.h"
#include "com/trace.h"

namespace {

// The braced text of a class id takes 38 characters and a terminator, so 40 are enough; if the
// conversion fails, the text is empty.
struct ClassText {
    wchar_t text[40];
    explicit ClassText(REFCLSID clsid) noexcept
    {
        if (StringFromGUID2(clsid, text, 40) == 0)
            text[0] = L'\0';
    }
};

// Creation fails without this component: raised as E_OUTOFMEMORY, whatever
// its creation answered, with a description that says what that was.
[[noreturn]] void RaiseMissing(const wchar_t* name, REFCLSID clsid, HRESULT hr)
{
    wchar_t code[64];
    FormatHResult(code, 64, hr);
    // The ClassText temporary lives until this whole statement ends, so its text is still valid
    // while the description is formatted.
    RaiseComError(E_OUTOFMEMORY, L"the %ls (class %ls) could not be created: its creation answered %ls.", name,
                  ClassText(clsid).text, code);
}

}  // namespace

void TraceComponent(const void* object, const wchar_t* name, REFCLSID clsid, HRESULT hr) noexcept
{
    if (!TraceOn())
        return;
    if (SUCCEEDED(hr)) {
        TraceLine(object, L"component created: %ls", name);
        return;
    }
    wchar_t code[64];
    FormatHResult(code, 64, hr);
    TraceLine(object, L"component missing: %ls (class %ls): %ls", name, ClassText(clsid).text, code);
}

void SceneComponents::Create(const void* object)
{
    ComPtr<IRenderWindow> renderWindow;
    ComPtr<ICamera> camera;
    ComPtr<ILayerManager> layerManager;
    CreateNamed(renderWindow, CLSID_RenderWindow, L"render window", object);
    // The camera's result is kept for RaiseMissing. A missing render window or layer manager is
    // only traced, and creation goes on; the camera is then handed a null layer manager.
    const HRESULT cameraMade = CreateNamed(camera, CLSID_Camera, L"camera", object);
    CreateNamed(layerManager, CLSID_LayerManager, L"layer manager", object);
    // Stored before the camera is checked: when RaiseMissing leaves this method, the slots already
    // hold what was created, for ReleaseScene to release.
    m_pRenderWindow.Exchange(renderWindow);
    m_pCamera.Exchange(camera);
    m_pLayerManager.Exchange(layerManager);
    if (!camera)
        RaiseMissing(L"camera", CLSID_Camera, cameraMade);
    camera->SetLayerManager(layerManager.Get());

    ComPtr<ILoaderService> loader;
    const HRESULT loaderMade = CreateNamed(loader, CLSID_LoaderService, L"loader service", object);
    m_pLoaderService.Exchange(loader);
    if (!loader)
        RaiseMissing(L"loader service", CLSID_LoaderService, loaderMade);
    loader->Start();
}

void SceneComponents::CreateViewController(const void* object)
{
    ComPtr<IViewController> controller;
    CreateNamed(controller, CLSID_ViewController, L"view controller", object);
    // A failed creation leaves controller null, and that null is stored too, so a controller held
    // before is dropped either way.
    m_pViewController.Exchange(std::move(controller));
}

ComPtr<IDirect3DDevice9> HandedOutDirect3DDevice(IRenderDevice* renderDevice)
{
    ComPtr<IDirect3DDevice9> device;
    if (!renderDevice)
        return device;
    ComPtr<IUnknown> handedOut;
    // A failure hands out nothing, which is what is checked.
    renderDevice->GetDevice(handedOut.Put());
    if (handedOut)
        handedOut.As(device);
    return device;
}

ComPtr<IDirect3DDevice9> SceneComponents::StoreDirect3DDevice(const ComPtr<IDirect3DDevice9>& device)
{
    if (m_pD3DDevice.StoreIfEmpty(device))
        return device;
    // Another thread stored its device first, so the caller gets that one and every frame uses the
    // same device. The load is a separate step: a ReleaseScene in between makes the answer null.
    return m_pD3DDevice.Load();
}

HRESULT SceneComponents::CheckHostWindow() const
{
    // Read once, so that the null test and IsWindow judge the same handle even if SetHostWindow
    // runs meanwhile.
    const HWND window = m_hWnd;
    return window && !IsWindow(window) ? kHostWindowGone : S_OK;
}

void SceneComponents::PrepareRelease()
{
    // The slots stay filled here; ReleaseViewController and ReleaseScene empty them later.
    if (const ComPtr<IViewController> controller = m_pViewController.Load())
        controller->Close();
    if (const ComPtr<ICamera> camera = m_pCamera.Load())
        camera->SetLayerManager(nullptr);
}

bool SceneComponents::StopLoaderService()
{
    {
        // The inner scope drops this reference before the slot is reset, so none taken here
        // outlasts the slot's own.
        const ComPtr<ILoaderService> loader = m_pLoaderService.Load();
        if (!loader)
            return false;
        loader->Stop();
    }
    // The emptied slot is what makes a later call answer false.
    m_pLoaderService.Reset();
    return true;
}

void SceneComponents::ReleaseScene()
{
    // Each slot is emptied on its own, so a concurrent reader may still get the camera when the
    // layer manager is already gone.
    m_pLayerManager.Reset();
    m_pCamera.Reset();
    m_pRenderWindow.Reset();
    m_pRenderDevice.Reset();
    m_pD3DDevice.Reset();
}
