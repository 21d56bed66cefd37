// Frame drawing, device loss and resize.

#include "scene/scene_graph.h"

namespace {

// Linear filtering on sampler 0. The states are read first and written only
// when they differ, so a normal frame changes no state.
void ForceLinearFiltering(IDirect3DDevice9* device)
{
    for (D3DSAMPLERSTATETYPE type : {D3DSAMP_MIPFILTER, D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER}) {
        DWORD value = 0;
        device->GetSamplerState(0, type, &value);
        if (value != D3DTEXF_LINEAR)
            device->SetSamplerState(0, type, D3DTEXF_LINEAR);
    }
}

}  // namespace

STDMETHODIMP CSceneGraph::RenderScene()
{
    return RunMethod([&]() -> HRESULT {
        if (m_scheduler.IsPaused() || !m_scheduler.TakeFrame())
            return S_FALSE;
        if (const HRESULT window = m_components.CheckHostWindow(); FAILED(window))
            return window;

        const ComPtr<IRenderDevice> renderDevice = m_components.RenderDevice();
        if (!renderDevice)
            return S_FALSE;
        ComPtr<IDirect3DDevice9> device = m_components.Direct3DDevice();
        if (!device) {
            ComPtr<IUnknown> handedOut;
            renderDevice->GetDevice(handedOut.Put());
            if (handedOut)
                handedOut.As(device);
            if (!device)
                return S_FALSE;
            // Kept from now on: a reset keeps the same device object. Should
            // another thread have cached one first, theirs is used.
            device = m_components.StoreDirect3DDevice(device);
        }

        const HRESULT level = device->TestCooperativeLevel();
        if (level == D3DERR_DEVICENOTRESET) {
            // A device whose reset failed is drawn on no more than a lost one.
            if (FAILED(ResizeView(m_nViewWidth, m_nViewHeight)))
                return S_FALSE;
        } else if (FAILED(level)) {
            return S_FALSE;
        }

        if (const ComPtr<ILayerManager> layerManager = m_components.LayerManager()) {
            layerManager->PrepareFrame();
            layerManager->ProcessPending();
        }

        LayerCollection::TryFrame frame(m_layers);
        if (!frame)
            return S_FALSE;
        if (renderDevice->BeginFrame() != S_OK)
            return S_OK;
        ForceLinearFiltering(device.Get());
        device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
        const HRESULT layersDrawn = DrawLayers();
        if (const ComPtr<IViewController> controller = m_components.ViewController()) {
            const ComPtr<ICamera> camera = m_components.Camera();
            controller->UpdateOverlay(camera.Get());
            controller->DrawOverlay(camera.Get());
        }
        // The frame is ended also when no layer could draw into it.
        m_bDeviceLost = renderDevice->EndFrame() == D3DERR_DEVICELOST ? 1 : 0;
        return FAILED(layersDrawn) ? layersDrawn : S_OK;
    });
}

STDMETHODIMP CSceneGraph::ResizeView(LONG width, LONG height)
{
    return RunMethod([&]() -> HRESULT {
        const ComPtr<IRenderWindow> renderWindow = m_components.RenderWindow();
        if (!renderWindow)
            return E_POINTER;
        if (const HRESULT window = m_components.CheckHostWindow(); FAILED(window))
            return window;
        HRESULT resized = S_OK;
        {
            const LayerCollection::ListChange change(m_layers);
            const LayerVector entries = change.List().Snapshot();
            // The layers are given a flag they may write; it is never read back.
            LONG lostFlag = VARIANT_TRUE;
            for (const ComPtr<ILayer>& layer : entries)
                layer->OnDeviceLost(&lostFlag);
            resized = renderWindow->Resize(width, height);
            // Only a size the render window took is used again for a reset:
            // a refused one would be refused at every reset that follows.
            // Stored under the locks, so that two resizes keep the pair whole.
            if (SUCCEEDED(resized)) {
                m_nViewWidth = width;
                m_nViewHeight = height;
            }
            // Told also after a refusal, so that every OnDeviceLost has its
            // OnDeviceReset; the next reset tells the layers both again.
            LONG resetFlag = VARIANT_TRUE;
            for (const ComPtr<ILayer>& layer : entries)
                layer->OnDeviceReset(&resetFlag);
        }
        // Frames are wanted again after a refusal too: the next one resets
        // the device at the size kept.
        m_scheduler.ResetFrameCount();
        m_scheduler.RequestRefresh();
        return FAILED(resized) ? resized : S_OK;
    });
}

STDMETHODIMP CSceneGraph::RefreshAllLayers()
{
    return RunMethod([&]() -> HRESULT {
        {
            const LayerCollection::ListChange change(m_layers);
            for (const ComPtr<ILayer>& layer : change.List().Snapshot())
                RefreshLayer(layer.Get());
        }
        m_scheduler.RequestRefresh();
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::ResubmitAllLayers()
{
    return RunMethod([&]() -> HRESULT {
        {
            const LayerCollection::ListChange change(m_layers);
            const LayerVector entries = change.List().Snapshot();
            const ComPtr<ILayerManager> layerManager = m_components.LayerManager();
            if (!entries.empty() && !layerManager)
                return E_POINTER;
            for (const ComPtr<ILayer>& layer : entries)
                layerManager->ResubmitLayer(layer.Get());
        }
        m_scheduler.RequestRefresh();
        return S_OK;
    });
}
