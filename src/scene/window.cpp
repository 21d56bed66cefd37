// Host window binding and the object's properties.

#include "components/failure_texts.h"
#include "scene/scene_graph.h"

using namespace FailureTexts;

STDMETHODIMP CSceneGraph::GetTag(BSTR* text)
{
    const MethodSite call = GraphCall(L"GetTag");
    return RunMethod(call, [&]() -> HRESULT {
        if (!text)
            call.Fail(E_FAIL, kNullOut, L"text");
        // Cleared first, so that a copy that cannot be made leaves null.
        *text = nullptr;
        Lock tag(m_csTag);
        *text = Bstr::CopyOf(m_bstrTag.Get()).Detach();
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::SetTag(BSTR text)
{
    const MethodSite call = GraphCall(L"SetTag");
    return RunMethod(call, [&]() -> HRESULT {
        Lock tag(m_csTag);
        // The old text goes first, so a failed copy leaves no text at all.
        m_bstrTag.Reset();
        m_bstrTag = Bstr::CopyOf(text);
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::GetRenderWindow(IRenderWindow** renderWindow)
{
    const MethodSite call = GraphCall(L"GetRenderWindow");
    return RunMethod(call, [&]() -> HRESULT {
        if (!renderWindow)
            call.Fail(E_FAIL, kNullOut, L"windowComponent");
        m_components.RenderWindow().CopyTo(renderWindow);
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::GetCamera(ICamera** camera)
{
    const MethodSite call = GraphCall(L"GetCamera");
    return RunMethod(call, [&]() -> HRESULT {
        if (!camera)
            call.Fail(E_FAIL, kNullOut, L"viewCamera");
        m_components.Camera().CopyTo(camera);
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::AttachWindow(LONG window)
{
    const MethodSite call = GraphCall(L"AttachWindow");
    return RunMethod(call, [&]() -> HRESULT {
        const ComPtr<IRenderWindow> renderWindow = m_components.RenderWindow();
        const ComPtr<ICamera> camera = m_components.Camera();
        if (!renderWindow || !camera)
            return call.Refuse(!renderWindow ? kNoRenderWindow : kNoCamera);
        // Handles travel as 32-bit integers; sign-extend as Windows does.
        const HWND handle = static_cast<HWND>(LongToHandle(window));
        // A value that is no window would reach Direct3D as a device window:
        // refused before anyone is told it. 0 is passed on: it unbinds.
        if (handle && !IsWindow(handle))
            call.Fail(E_INVALIDARG, L"window 0x%08lX is not a window handle (IsWindow answers FALSE).",
                      static_cast<unsigned long>(window));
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
            ThrowIfFailed(bound, L"the render window's SetWindow (the object stays bound to its previous window)",
                          renderWindow.Get(), &IID_IRenderWindow);
        }
        camera->SetWindow(window);

        // The camera is handed the render window's device even when there is
        // none; the object itself takes it from the camera later.
        ComPtr<IRenderDevice> device;
        renderWindow->GetRenderDevice(device.Put());
        camera->SetRenderDevice(device.Get());
        // The host learns the level of detail of its new window from the
        // next pass, which need not wait for the rest of the period.
        m_renderThread.Wake();
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::DetachWindow()
{
    const MethodSite call = GraphCall(L"DetachWindow");
    return RunMethod(call, [&]() -> HRESULT {
        const ComPtr<IRenderWindow> renderWindow = m_components.RenderWindow();
        if (!renderWindow)
            return call.Refuse(kNoRenderWindow);
        const HRESULT hr = renderWindow->SetWindow(0);
        ThrowIfFailed(hr, L"the render window's SetWindow(0)", renderWindow.Get(), &IID_IRenderWindow);
        return hr;
    });
}

STDMETHODIMP CSceneGraph::Pause()
{
    const MethodSite call = GraphCall(L"Pause");
    return RunMethod(call, [&]() -> HRESULT {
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
    const MethodSite call = GraphCall(L"Resume");
    return RunMethod(call, [&]() -> HRESULT {
        Lock threadControl(m_csThreadControl);
        m_scheduler.SetPaused(false);
        if (const ComPtr<ILayerManager> layerManager = m_components.LayerManager())
            layerManager->Resume();
        // A shut-down object has nothing left to update: no thread for it.
        if (m_components.HasLoaderService())
            ThrowIfFailed(StartRenderThread(), L"starting the render thread again");
        return S_FALSE;
    });
}

STDMETHODIMP CSceneGraph::ResetFrameCount()
{
    const MethodSite call = GraphCall(L"ResetFrameCount");
    return RunMethod(call, [&]() -> HRESULT {
        m_scheduler.ResetFrameCount();
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::IsDeviceLost(VARIANT_BOOL* lost)
{
    const MethodSite call = GraphCall(L"IsDeviceLost");
    return RunMethod(call, [&]() -> HRESULT {
        if (!lost)
            return call.Refuse(L"the out pointer 'lost' is null.");
        *lost = m_render.IsDeviceLost() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}
