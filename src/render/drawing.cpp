// Frame drawing, device loss and resize.

#include "com/error_info.h"
#include "com/trace.h"
#include "render/passes.h"
#include "render/render_reports.h"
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

// What the render window's Resize, which resizes and resets the device,
// answered, and the error object it left with a failure, if any.
struct ResizeResult {
    HRESULT hr = S_OK;
    ComPtr<IErrorInfo> windowError;
};

// The layers told around the render window's Resize, under the frame lock
// and then the update lock. Only a size the render window took is kept for
// the next reset: a refused one would be refused at every reset that
// follows. Frames are wanted again after a refusal too: the next one resets
// the device at the size kept.
ResizeResult ResizeUnderLocks(LayerCollection& layers, FrameScheduler& scheduler, IRenderWindow* renderWindow,
                              LONG width, LONG height, std::atomic<LONG>& keptWidth, std::atomic<LONG>& keptHeight)
{
    ResizeResult result;
    {
        const LayerCollection::ListChange change(layers);
        const LayerVector entries = change.List().Snapshot();
        // The layers are given a flag they may write; it is never read back.
        LONG lostFlag = VARIANT_TRUE;
        for (const ComPtr<ILayer>& layer : entries)
            layer->OnDeviceLost(&lostFlag);
        result.hr = renderWindow->Resize(width, height);
        if (SUCCEEDED(result.hr)) {
            // Stored under the locks, so that two resizes keep the pair whole.
            keptWidth = width;
            keptHeight = height;
        } else if (CalleeLeftErrorObject(renderWindow, IID_IRenderWindow)) {
            // Taken before the layers are called, which may leave their own.
            GetErrorInfo(0, result.windowError.Put());
        }
        // Told also after a refusal, so that every OnDeviceLost has its
        // OnDeviceReset; the next reset tells the layers both again.
        LONG resetFlag = VARIANT_TRUE;
        for (const ComPtr<ILayer>& layer : entries)
            layer->OnDeviceReset(&resetFlag);
    }
    scheduler.ResetFrameCount();
    scheduler.RequestRefresh();
    return result;
}

void TraceReset(const void* object, HRESULT hr, LONG width, LONG height, LONG keptWidth, LONG keptHeight)
{
    if (!TraceOn())
        return;
    if (SUCCEEDED(hr)) {
        TraceLine(object, L"Direct3D device reset: the render window took %ld x %ld", width, height);
        return;
    }
    wchar_t code[64];
    FormatHResult(code, 64, hr);
    TraceLine(object, L"Direct3D device reset refused: the render window's Resize(%ld, %ld) answered %ls; the view "
                      L"keeps %ld x %ld",
              width, height, code, keptWidth, keptHeight);
}

// The frame's refusals, each told once in a row (RefuseOnce).
constexpr const wchar_t* kPausedText = L"the object is paused";
constexpr const wchar_t* kIdleText = L"nothing to draw: the view is still and the allowance of 60 frames is used up";
constexpr const wchar_t* kNoRenderDeviceText =
    L"there is no render device yet: the render thread takes it from the camera once a window is attached";
constexpr const wchar_t* kNoDirect3DDeviceText = L"the render device has no Direct3D device yet";
constexpr const wchar_t* kDeviceLostFormat =
    L"the Direct3D device is lost (TestCooperativeLevel answers %ls): frames are skipped until it can be reset";
constexpr const wchar_t* kCooperativeLevelFormat = L"the Direct3D device's TestCooperativeLevel answers %ls";
constexpr const wchar_t* kNoResetWindowText =
    L"the Direct3D device needs a reset, and there is no render window to reset it";
constexpr const wchar_t* kResetRefusedFormat =
    L"the Direct3D device needs a reset, and the render window refused it: Resize(%ld, %ld) answered %ls";
constexpr const wchar_t* kBeginFrameFormat = L"RenderScene drew nothing: the render device's BeginFrame answered %ls";
constexpr const wchar_t* kFrameBusyText =
    L"another thread holds the frame lock (a change of the layers, a resize or a snapshot)";

}  // namespace

STDMETHODIMP CSceneGraph::RenderScene()
{
    RefusalMemory& told = m_scheduler.FrameRefusals();
    // The idle paths, which a host may take as often as it likes, come before
    // the boundary (nothing on them raises) and make nothing while the trace
    // is off, so that they stay a few reads; the frame itself is out of line,
    // so that they save no registers for it either.
    if (m_scheduler.IsPaused())
        return TraceOn() ? RefuseOnce(GraphCall(L"RenderScene"), told, kPausedText) : S_FALSE;
    if (!m_scheduler.TakeFrame())
        return TraceOn() ? RefuseOnce(GraphCall(L"RenderScene"), told, kIdleText) : S_FALSE;
    const auto drawFrame = [this, &told]() __attribute__((noinline)) -> HRESULT {
        const MethodSite site = GraphCall(L"RenderScene");
        return RunMethod(site, [&]() -> HRESULT {
            RaiseIfHostWindowGone(site, m_components);

            const ComPtr<IRenderDevice> renderDevice = m_components.RenderDevice();
            if (!renderDevice)
                return RefuseOnce(site, told, kNoRenderDeviceText);
            ComPtr<IDirect3DDevice9> device = m_components.Direct3DDevice();
            if (!device) {
                device = HandedOutDirect3DDevice(renderDevice.Get());
                if (!device)
                    return RefuseOnce(site, told, kNoDirect3DDeviceText);
                // Kept from now on: a reset keeps the same device object. Should
                // another thread have cached one first, theirs is used.
                device = m_components.StoreDirect3DDevice(device);
            }

            const HRESULT level = device->TestCooperativeLevel();
            if (level == D3DERR_DEVICENOTRESET) {
                const LONG width = m_nViewWidth;
                const LONG height = m_nViewHeight;
                // A device whose reset the render window keeps refusing needs one
                // at every frame: told until the first refusal, and again once a
                // frame was drawn.
                const bool tell = TraceOn() && !told.WasLast(kResetRefusedFormat);
                if (tell)
                    TraceLine(this, L"the Direct3D device needs a reset (TestCooperativeLevel answers "
                                    L"0x%08lX (D3DERR_DEVICENOTRESET)): resetting it at %ld x %ld",
                              static_cast<unsigned long>(level), width, height);
                const ComPtr<IRenderWindow> renderWindow = m_components.RenderWindow();
                if (!renderWindow)
                    return RefuseOnce(site, told, kNoResetWindowText);
                // The render window's own error object is not this call's: the
                // frame answers S_FALSE.
                const ResizeResult reset = ResizeUnderLocks(m_layers, m_scheduler, renderWindow.Get(), width, height,
                                                            m_nViewWidth, m_nViewHeight);
                if (tell)
                    TraceReset(this, reset.hr, width, height, m_nViewWidth, m_nViewHeight);
                // A device whose reset failed is drawn on no more than a lost one.
                if (FAILED(reset.hr)) {
                    wchar_t code[64];
                    FormatHResult(code, 64, reset.hr);
                    return RefuseOnceFormatted(site, told, kResetRefusedFormat, width, height, code);
                }
            } else if (FAILED(level)) {
                wchar_t code[64];
                FormatHResult(code, 64, level);
                return RefuseOnceFormatted(site, told, level == D3DERR_DEVICELOST ? kDeviceLostFormat
                                                                                    : kCooperativeLevelFormat,
                                           code);
            }

            if (const ComPtr<ILayerManager> layerManager = m_components.LayerManager()) {
                layerManager->PrepareFrame();
                layerManager->ProcessPending();
            }

            FrameGate::TryFrame frame(m_frameGate);
            if (!frame)
                return RefuseOnce(site, told, kFrameBusyText);
            if (const HRESULT begun = renderDevice->BeginFrame(); begun != S_OK) {
                // Not a refusal (S_OK, as the render device decides), but a frame not drawn all the same.
                if (TraceOn() && told.IsNew(kBeginFrameFormat)) {
                    wchar_t code[64];
                    FormatHResult(code, 64, begun);
                    TraceLine(this, kBeginFrameFormat, code);
                }
                return S_OK;
            }
            ForceLinearFiltering(device.Get());
            device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
            // One camera for the layers and the overlay of the frame.
            const ComPtr<ICamera> camera = m_components.Camera();
            LayerPassOutcome layersDrawn(LayerPass::Draw);
            RunDrawPass(this, m_layers, m_components, camera.Get(), layersDrawn);
            if (const ComPtr<IViewController> controller = m_components.ViewController()) {
                controller->UpdateOverlay(camera.Get());
                controller->DrawOverlay(camera.Get());
            }
            // The frame is ended also when no layer could draw into it.
            const uint8_t lost = renderDevice->EndFrame() == D3DERR_DEVICELOST ? 1 : 0;
            if (m_bDeviceLost.exchange(lost) != lost && TraceOn())
                TraceLine(this, lost ? L"Direct3D device lost: the render device's EndFrame answered 0x88760868 "
                                       L"(D3DERR_DEVICELOST)"
                                     : L"the Direct3D device is no longer lost: EndFrame succeeded");
            if (TraceOn())
                told.Forget();
            layersDrawn.RaiseIfNothingDone(this);
            return S_OK;
        });
    };
    return drawFrame();
}

STDMETHODIMP CSceneGraph::ResizeView(LONG width, LONG height)
{
    const MethodSite site = GraphCall(L"ResizeView");
    return RunMethod(site, [&]() -> HRESULT {
        const ComPtr<IRenderWindow> renderWindow = m_components.RenderWindow();
        if (!renderWindow)
            site.Fail(E_POINTER, kNoRenderWindowText);
        RaiseIfHostWindowGone(site, m_components);
        ResizeResult resized =
            ResizeUnderLocks(m_layers, m_scheduler, renderWindow.Get(), width, height, m_nViewWidth, m_nViewHeight);
        TraceReset(this, resized.hr, width, height, m_nViewWidth, m_nViewHeight);
        if (SUCCEEDED(resized.hr))
            return S_OK;
        if (resized.windowError) {
            // The render window said why itself.
            SetErrorInfo(0, resized.windowError.Get());
            ComError error(resized.hr);
            error.keepsErrorInfo = true;
            throw error;
        }
        wchar_t code[64];
        FormatHResult(code, 64, resized.hr);
        site.Fail(resized.hr,
                  L"Reset of the Direct3D device failed with %ls: the render window refused %ld x %ld, and the view "
                  L"keeps %ld x %ld.",
                  code, width, height, static_cast<LONG>(m_nViewWidth), static_cast<LONG>(m_nViewHeight));
    });
}
