// Frame drawing, device loss and resize.

#include "scene/scene_graph.h"

namespace {

// Frames drawn after a reset of the frame count whatever the scheduling says.
constexpr LONG kFrameAllowance = 60;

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

// Counts one more frame attempt, held at the allowance. A reset by another
// thread in between is never overwritten with a stale count.
void CountFrame(std::atomic<LONG>& count)
{
    LONG current = count.load();
    LONG next;
    do {
        next = current < kFrameAllowance ? current + 1 : kFrameAllowance;
    } while (!count.compare_exchange_weak(current, next));
}

}  // namespace

STDMETHODIMP CSceneGraph::RenderScene()
{
    return RunMethod([&]() -> HRESULT {
        if (m_bPaused)
            return S_FALSE;
        if (!m_bRenderNeeded && m_nFrameCount >= kFrameAllowance && m_bIdleSkip)
            return S_FALSE;
        CountFrame(m_nFrameCount);

        ComPtr<IRenderDevice> renderDevice = m_pRenderDevice.Load();
        if (!renderDevice)
            return S_FALSE;
        ComPtr<IDirect3DDevice9> device = m_pD3DDevice.Load();
        if (!device) {
            ComPtr<IUnknown> handedOut;
            renderDevice->GetDevice(handedOut.Put());
            if (handedOut)
                handedOut.As(device);
            if (!device)
                return S_FALSE;
            // Kept from now on: a reset keeps the same device object. Should
            // another thread have cached one first, theirs is used.
            if (!m_pD3DDevice.StoreIfEmpty(device))
                device = m_pD3DDevice.Load();
        }

        const HRESULT level = device->TestCooperativeLevel();
        if (level == D3DERR_DEVICENOTRESET)
            ResizeView(m_nViewWidth, m_nViewHeight);
        else if (FAILED(level))
            return S_FALSE;

        if (const ComPtr<ILayerManager> layerManager = m_pLayerManager.Load()) {
            layerManager->PrepareFrame();
            layerManager->ProcessPending();
        }

        TryLock frame(m_csRender);
        if (!frame)
            return S_FALSE;
        if (renderDevice->BeginFrame() != S_OK)
            return S_OK;
        ForceLinearFiltering(device.Get());
        device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
        DrawLayers();
        if (ComPtr<IViewController> controller = m_pViewController.Load()) {
            const ComPtr<ICamera> camera = m_pCamera.Load();
            controller->UpdateOverlay(camera.Get());
            controller->DrawOverlay(camera.Get());
        }
        m_bDeviceLost = renderDevice->EndFrame() == D3DERR_DEVICELOST ? 1 : 0;
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::ResizeView(LONG width, LONG height)
{
    return RunMethod([&]() -> HRESULT {
        const ComPtr<IRenderWindow> renderWindow = m_pRenderWindow.Load();
        if (!renderWindow)
            return E_POINTER;
        m_nViewWidth = width;
        m_nViewHeight = height;
        {
            Lock frame(m_csRender);
            Lock layers(m_csLayers);
            const LayerVector entries = m_vecLayers.Snapshot();
            // The layers are given a flag they may write; it is never read back.
            LONG lostFlag = VARIANT_TRUE;
            for (const ComPtr<ILayer>& layer : entries)
                layer->OnDeviceLost(&lostFlag);
            renderWindow->Resize(width, height);
            LONG resetFlag = VARIANT_TRUE;
            for (const ComPtr<ILayer>& layer : entries)
                layer->OnDeviceReset(&resetFlag);
        }
        m_nFrameCount = 0;
        m_bRefresh = 1;
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::RefreshAllLayers()
{
    return RunMethod([&]() -> HRESULT {
        {
            Lock frame(m_csRender);
            Lock layers(m_csLayers);
            for (const ComPtr<ILayer>& layer : m_vecLayers.Snapshot())
                RefreshLayer(layer.Get());
        }
        m_bRefresh = 1;
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::ResubmitAllLayers()
{
    return RunMethod([&]() -> HRESULT {
        {
            Lock frame(m_csRender);
            Lock layers(m_csLayers);
            const LayerVector entries = m_vecLayers.Snapshot();
            const ComPtr<ILayerManager> layerManager = m_pLayerManager.Load();
            if (!entries.empty() && !layerManager)
                return E_POINTER;
            for (const ComPtr<ILayer>& layer : entries)
                layerManager->ResubmitLayer(layer.Get());
        }
        m_bRefresh = 1;
        return S_OK;
    });
}
