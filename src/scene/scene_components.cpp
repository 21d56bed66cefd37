// Creation and release of the external components.

#include "scene/scene_components.h"

HRESULT SceneComponents::Create()
{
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
    return S_OK;
}

void SceneComponents::CreateViewController()
{
    ComPtr<IViewController> controller;
    CreateComponent(controller, CLSID_ViewController);
    m_pViewController.Exchange(std::move(controller));
}

ComPtr<IDirect3DDevice9> SceneComponents::StoreDirect3DDevice(const ComPtr<IDirect3DDevice9>& device)
{
    if (m_pD3DDevice.StoreIfEmpty(device))
        return device;
    return m_pD3DDevice.Load();
}

HRESULT SceneComponents::CheckHostWindow() const
{
    const HWND window = m_hWnd;
    return window && !IsWindow(window) ? kHostWindowGone : S_OK;
}

void SceneComponents::PrepareRelease()
{
    if (const ComPtr<IViewController> controller = m_pViewController.Load())
        controller->Close();
    if (const ComPtr<ICamera> camera = m_pCamera.Load())
        camera->SetLayerManager(nullptr);
}

bool SceneComponents::StopLoaderService()
{
    {
        const ComPtr<ILoaderService> loader = m_pLoaderService.Load();
        if (!loader)
            return false;
        loader->Stop();
    }
    m_pLoaderService.Reset();
    return true;
}

void SceneComponents::ReleaseScene()
{
    m_pLayerManager.Reset();
    m_pCamera.Reset();
    m_pRenderWindow.Reset();
    m_pRenderDevice.Reset();
    m_pD3DDevice.Reset();
}
