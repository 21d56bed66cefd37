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
        CreateComponent(m_pRenderWindow, CLSID_RenderWindow);
        CreateComponent(m_pCamera, CLSID_Camera);
        CreateComponent(m_pLayerManager, CLSID_LayerManager);
        if (!m_pCamera)
            return E_OUTOFMEMORY;
        m_pCamera->SetLayerManager(m_pLayerManager.Get());

        CreateComponent(m_pLoaderService, CLSID_LoaderService);
        if (!m_pLoaderService)
            return E_OUTOFMEMORY;
        m_pLoaderService->Start();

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

void CSceneGraph::TearDown()
{
    if (!m_pLoaderService)
        return;
    m_pLoaderService->Stop();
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
    if (m_pCamera)
        m_pCamera->SetLayerManager(nullptr);
}

STDMETHODIMP CSceneGraph::Shutdown()
{
    Lock threadControl(m_csThreadControl);
    StopRenderThread();
    ClearViewState();
    TearDown();
    return S_OK;
}
