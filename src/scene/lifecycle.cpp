// Construction, teardown, shutdown and the final release of the object.

#include <dwmapi.h>
#include "module/module.h"
#include "scene/scene_graph.h"

namespace {

// Desktop composition is switched off through dwmapi, bound on first use so
// that the module loads where the library is missing.
void DisableDesktopComposition()
{
    using EnableComposition = HRESULT(WINAPI*)(UINT);
    static EnableComposition enable = [] {
        HMODULE library = LoadLibraryW(L"dwmapi.dll");
        return library ? reinterpret_cast<EnableComposition>(
                             reinterpret_cast<void*>(GetProcAddress(library, "DwmEnableComposition")))
                       : nullptr;
    }();
    if (enable)
        enable(DWM_EC_DISABLECOMPOSITION);
}

}  // namespace

HRESULT CSceneGraph::Construct()
{
    return RunMethod([&]() -> HRESULT {
        ComPtr<IRenderWindow> renderWindow;
        ComPtr<ICamera> camera;
        ComPtr<ILayerManager> layerManager;
        CreateComponent(renderWindow, CLSID_RenderWindow);
        CreateComponent(camera, CLSID_Camera);
        CreateComponent(layerManager, CLSID_LayerManager);
        m_pRenderWindow.Exchange(renderWindow);
        m_pCamera.Exchange(camera);
        m_pLayerManager.Exchange(layerManager);
        if (!camera)
            return E_OUTOFMEMORY;
        camera->SetLayerManager(layerManager.Get());

        ComPtr<ILoaderService> loader;
        CreateComponent(loader, CLSID_LoaderService);
        m_pLoaderService.Exchange(loader);
        if (!loader)
            return E_OUTOFMEMORY;
        loader->Start();

        StartRenderThread();
        m_bIdleSkip = 1;
        TheModule().Lock();
        m_bHoldsModuleLock = true;
        m_bConstructed = true;
        return S_OK;
    });
}

HRESULT CSceneGraph::CompleteConstruction()
{
    ComPtr<IViewController> controller;
    CreateComponent(controller, CLSID_ViewController);
    m_pViewController.Exchange(std::move(controller));

    if (LOBYTE(LOWORD(GetVersion())) >= 6)
        DisableDesktopComposition();
    return S_OK;
}

// Callers of the object may be inside a call on other threads: each of them
// holds references of its own to the components it uses, so these resets
// only drop the object's.
void CSceneGraph::TearDown()
{
    {
        // Released before the other components, as the object's reference.
        const ComPtr<ILoaderService> loader = m_pLoaderService.Load();
        if (!loader)
            return;
        loader->Stop();
    }
    m_pLoaderService.Reset();
    RemoveAllLayers();
    m_pLayerManager.Reset();
    m_pCamera.Reset();
    m_pRenderWindow.Reset();
    m_pRenderDevice.Reset();
    m_pD3DDevice.Reset();
}

void CSceneGraph::PrepareRelease()
{
    if (ComPtr<IViewController> controller = m_pViewController.Load())
        controller->Close();
    if (const ComPtr<ICamera> camera = m_pCamera.Load())
        camera->SetLayerManager(nullptr);
}

STDMETHODIMP CSceneGraph::Shutdown()
{
    Lock threadControl(m_csThreadControl);
    StopRenderThread();
    ClearViewState();
    TearDown();
    return S_OK;
}
