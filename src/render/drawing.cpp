// Frame drawing, device loss and resize.

#include "render/drawing.h"

#include "com/error_info.h"
#include "com/trace.h"
#include "components/frame_gate.h"
#include "components/scene_components.h"
#include "layers/layer_collection.h"
#include "render/layer_passes.h"
#include "render/render_reports.h"

namespace {

// Linear filtering on sampler 0. The states are read first and written only
// when they differ, so a normal frame changes no state. A failed read leaves
// the preset 0, which is not linear: the state is written, which is all a
// failure could call for; a failed write changes nothing the frame needs.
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

// The layers told around the render window's Resize, under the frame gate
// and then the update lock. Only a size the render window took is kept for
// the next reset: a refused one would be refused at every reset that
// follows. Frames are wanted again after a refusal too: the next one resets
// the device at the size kept.
ResizeResult ResizeUnderLocks(const RenderParts& parts, IRenderWindow* renderWindow, LONG width, LONG height)
{
    ResizeResult result;
    {
        const LayerCollection::ListChange change(parts.layers);
        const LayerVector entries = change.List().Snapshot();
        // The layers are given a flag they may write; it is never read back.
        // What they answer is not checked: a layer that cannot let go of its
        // device resources now has no other time to, and the reset goes on.
        LONG lostFlag = VARIANT_TRUE;
        for (const ComPtr<ILayer>& layer : entries)
            layer->OnDeviceLost(&lostFlag);
        result.hr = renderWindow->Resize(width, height);
        if (SUCCEEDED(result.hr)) {
            // Stored under the locks, so that two resizes keep the pair whole.
            parts.state.KeepViewSize(width, height);
        } else if (CalleeLeftErrorObject(renderWindow, IID_IRenderWindow)) {
            // Taken before the layers are called, which may leave their own.
            GetErrorInfo(0, result.windowError.Put());
        }
        // Told also after a refusal, so that every OnDeviceLost has its
        // OnDeviceReset; the next reset tells the layers both again. Their
        // answers are not checked, as above.
        LONG resetFlag = VARIANT_TRUE;
        for (const ComPtr<ILayer>& layer : entries)
            layer->OnDeviceReset(&resetFlag);
    }
    parts.scheduler.ResetFrameCount();
    parts.scheduler.RequestRefresh();
    return result;
}

void TraceReset(const void* object, HRESULT hr, LONG width, LONG height, const RenderState& state)
{
    if (!TraceOn())
        return;
    if (SUCCEEDED(hr)) {
        TraceLine(object, L"Direct3D device reset: the render window took %ld x %ld", width, height);
        return;
    }
    wchar_t code[64];
    FormatHResult(code, 64, hr);
    TraceLine(object,
              L"Direct3D device reset refused: the render window's Resize(%ld, %ld) answered %ls; the view "
              L"keeps %ld x %ld",
              width, height, code, state.ViewWidth(), state.ViewHeight());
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

HRESULT RefuseSkippedFrame(const MethodSite& call, FrameScheduler& scheduler, FrameSkipped why) noexcept
{
    return RefuseOnce(call, scheduler.FrameRefusals(), why == FrameSkipped::Paused ? kPausedText : kIdleText);
}

HRESULT DrawFrame(const MethodSite& call, const RenderParts& parts) noexcept
{
    const void* const object = call.Object();
    SceneComponents& components = parts.components;
    RefusalMemory& told = parts.scheduler.FrameRefusals();
    return RunMethod(call, [&]() -> HRESULT {
        RaiseIfHostWindowGone(call, components);

        const ComPtr<IRenderDevice> renderDevice = components.RenderDevice();
        if (!renderDevice)
            return RefuseOnce(call, told, kNoRenderDeviceText);
        ComPtr<IDirect3DDevice9> device = components.Direct3DDevice();
        if (!device) {
            device = HandedOutDirect3DDevice(renderDevice.Get());
            if (!device)
                return RefuseOnce(call, told, kNoDirect3DDeviceText);
            // Kept from now on: a reset keeps the same device object. Should
            // another thread have cached one first, theirs is used.
            device = components.StoreDirect3DDevice(device);
        }

        const HRESULT level = device->TestCooperativeLevel();
        if (level == D3DERR_DEVICENOTRESET) {
            const LONG width = parts.state.ViewWidth();
            const LONG height = parts.state.ViewHeight();
            // A device whose reset the render window keeps refusing needs one
            // at every frame: told until the first refusal, and again once a
            // frame was drawn.
            const bool tell = TraceOn() && !told.WasLast(kResetRefusedFormat);
            if (tell)
                TraceLine(object,
                          L"the Direct3D device needs a reset (TestCooperativeLevel answers "
                          L"0x%08lX (D3DERR_DEVICENOTRESET)): resetting it at %ld x %ld",
                          static_cast<unsigned long>(level), width, height);
            const ComPtr<IRenderWindow> renderWindow = components.RenderWindow();
            if (!renderWindow)
                return RefuseOnce(call, told, kNoResetWindowText);
            // The render window's own error object is not this call's: the
            // frame answers S_FALSE.
            const ResizeResult reset = ResizeUnderLocks(parts, renderWindow.Get(), width, height);
            if (tell)
                TraceReset(object, reset.hr, width, height, parts.state);
            // A device whose reset failed is drawn on no more than a lost one.
            if (FAILED(reset.hr)) {
                wchar_t code[64];
                FormatHResult(code, 64, reset.hr);
                return RefuseOnceFormatted(call, told, kResetRefusedFormat, width, height, code);
            }
        } else if (FAILED(level)) {
            wchar_t code[64];
            FormatHResult(code, 64, level);
            return RefuseOnceFormatted(call, told,
                                       level == D3DERR_DEVICELOST ? kDeviceLostFormat : kCooperativeLevelFormat, code);
        }

        // The layer manager's preparation is its own affair: a frame is drawn
        // whatever it answers.
        if (const ComPtr<ILayerManager> layerManager = components.LayerManager()) {
            layerManager->PrepareFrame();
            layerManager->ProcessPending();
        }

        FrameGate::TryFrame frame(parts.frameGate);
        if (!frame)
            return RefuseOnce(call, told, kFrameBusyText);
        if (const HRESULT begun = renderDevice->BeginFrame(); begun != S_OK) {
            // Not a refusal (S_OK, as the render device decides), but a frame not drawn all the same.
            if (TraceOn() && told.IsNew(kBeginFrameFormat)) {
                wchar_t code[64];
                FormatHResult(code, 64, begun);
                TraceLine(object, kBeginFrameFormat, code);
            }
            return S_OK;
        }
        ForceLinearFiltering(device.Get());
        // A clear that fails leaves the old stencil: the layers draw all the same.
        device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
        // One camera for the layers and the overlay of the frame.
        const ComPtr<ICamera> camera = components.Camera();
        LayerPassOutcome layersDrawn(LayerPass::Draw);
        RunDrawPass(object, parts.layers, components, camera.Get(), layersDrawn);
        // The overlay is the view controller's: whatever it answers, the
        // frame is ended and counts as drawn.
        if (const ComPtr<IViewController> controller = components.ViewController()) {
            controller->UpdateOverlay(camera.Get());
            controller->DrawOverlay(camera.Get());
        }
        // The frame is ended also when no layer could draw into it.
        const bool lost = renderDevice->EndFrame() == D3DERR_DEVICELOST;
        if (parts.state.SetDeviceLost(lost) && TraceOn())
            TraceLine(object, lost ? L"Direct3D device lost: the render device's EndFrame answered 0x88760868 "
                                     L"(D3DERR_DEVICELOST)"
                                   : L"the Direct3D device is no longer lost: EndFrame succeeded");
        if (TraceOn())
            told.Forget();
        layersDrawn.RaiseIfNothingDone(object);
        return S_OK;
    });
}

HRESULT ResizeRenderWindow(const MethodSite& call, const RenderParts& parts, LONG width, LONG height)
{
    const ComPtr<IRenderWindow> renderWindow = parts.components.RenderWindow();
    if (!renderWindow)
        call.Fail(E_POINTER, kNoRenderWindowText);
    RaiseIfHostWindowGone(call, parts.components);
    ResizeResult resized = ResizeUnderLocks(parts, renderWindow.Get(), width, height);
    TraceReset(call.Object(), resized.hr, width, height, parts.state);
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
    call.Fail(resized.hr,
              L"Reset of the Direct3D device failed with %ls: the render window refused %ld x %ld, and the view "
              L"keeps %ld x %ld.",
              code, width, height, parts.state.ViewWidth(), parts.state.ViewHeight());
}
