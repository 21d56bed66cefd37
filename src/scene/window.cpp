// Host window binding and the object's properties.

#include "scene/scene_graph.h"

STDMETHODIMP CSceneGraph::GetTag(BSTR* text)
{
    return RunMethod([&]() -> HRESULT {
        if (!text)
            return E_FAIL;
        // Cleared first, so that a copy that cannot be made leaves null.
        *text = nullptr;
        Lock tag(m_csTag);
        *text = Bstr::CopyOf(m_bstrTag.Get()).Detach();
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::SetTag(BSTR text)
{
    return RunMethod([&]() -> HRESULT {
        Lock tag(m_csTag);
        // The old text goes first, so a failed copy leaves no text at all.
        m_bstrTag.Reset();
        m_bstrTag = Bstr::CopyOf(text);
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::GetRenderWindow(IRenderWindow** renderWindow)
{
    return RunMethod([&]() -> HRESULT {
        if (!renderWindow)
            return E_FAIL;
        m_components.RenderWindow().CopyTo(renderWindow);
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::GetCamera(ICamera** camera)
{
    return RunMethod([&]() -> HRESULT {
        if (!camera)
            return E_FAIL;
        m_components.Camera().CopyTo(camera);
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::AttachWindow(LONG window)
{
    return RunMethod([&]() -> HRESULT {
        const ComPtr<IRenderWindow> renderWindow = m_components.RenderWindow();
        const ComPtr<ICamera> camera = m_components.Camera();
        if (!renderWindow || !camera)
            return S_FALSE;
        // Handles travel as 32-bit integers; sign-extend as Windows does.
        const HWND handle = static_cast<HWND>(LongToHandle(window));
        // A value that is no window would reach Direct3D as a device window:
        // refused before anyone is told it. 0 is passed on: it unbinds.
        if (handle && !IsWindow(handle))
            return E_INVALIDARG;
        const HWND previous = m_components.HostWindow();
        m_components.SetHostWindow(handle);
        const ComPtr<IViewController> controller = m_components.ViewController();
        if (controller)
            controller->AttachWindow(window);
        const HRESULT bound = renderWindow->SetWindow(window);
        if (FAILED(bound)) {
            // A render window that refuses the window is taken to keep its
            // old one: the controller and the level messages go back to it,
            // and the camera, not told yet, stays with it too.
            m_components.SetHostWindow(previous);
            if (controller)
                controller->AttachWindow(HandleToLong(previous));
            return bound;
        }
        camera->SetWindow(window);

        // The camera is handed the render window's device even when there is
        // none; the object itself takes it from the camera later.
        ComPtr<IRenderDevice> device;
        renderWindow->GetRenderDevice(device.Put());
        camera->SetRenderDevice(device.Get());
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::DetachWindow()
{
    return RunMethod([&]() -> HRESULT {
        const ComPtr<IRenderWindow> renderWindow = m_components.RenderWindow();
        if (!renderWindow)
            return S_FALSE;
        return renderWindow->SetWindow(0);
    });
}

STDMETHODIMP CSceneGraph::Pause()
{
    return RunMethod([&]() -> HRESULT {
        Lock threadControl(m_csThreadControl);
        m_scheduler.SetPaused(true);
        StopRenderThread();
        if (const ComPtr<ILayerManager> layerManager = m_components.LayerManager())
            layerManager->Pause();
        if (const ComPtr<ILoaderService> loader = m_components.LoaderService()) {
            loader->Stop();
            loader->Start();
        }
        return S_FALSE;
    });
}

STDMETHODIMP CSceneGraph::Resume()
{
    return RunMethod([&]() -> HRESULT {
        Lock threadControl(m_csThreadControl);
        m_scheduler.SetPaused(false);
        if (const ComPtr<ILayerManager> layerManager = m_components.LayerManager())
            layerManager->Resume();
        // A shut-down object has nothing left to update: no thread for it.
        if (m_components.HasLoaderService())
            ThrowIfFailed(StartRenderThread());
        return S_FALSE;
    });
}

STDMETHODIMP CSceneGraph::ResetFrameCount()
{
    return RunMethod([&]() -> HRESULT {
        m_scheduler.ResetFrameCount();
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::IsDeviceLost(VARIANT_BOOL* lost)
{
    return RunMethod([&]() -> HRESULT {
        if (!lost)
            return S_FALSE;
        *lost = m_bDeviceLost == 1 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}
