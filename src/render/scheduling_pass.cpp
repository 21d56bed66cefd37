// Frame scheduling: one pass of the render thread.

#include "render/scheduling_pass.h"

#include "TesselDownload.h"
#include "components/scene_components.h"
#include "layers/layer_collection.h"
#include "render/frame_scheduler.h"
#include "render/layer_passes.h"
#include "render/pass_decision.h"
#include "render/render_reports.h"

namespace {

// The download library's threads set the flag; a pass reads it and an
// updating pass clears it.
bool TileDownloadComplete() { return __atomic_load_n(&CTSDownloadRequest::m_bTileDownloadComplete, __ATOMIC_SEQ_CST); }

void ClearTileDownloadComplete()
{
    __atomic_store_n(&CTSDownloadRequest::m_bTileDownloadComplete, false, __ATOMIC_SEQ_CST);
}

// The pass's refusals, each told once in a row (RefuseOnce).
constexpr const wchar_t* kPassPausedText = L"the object is paused";
constexpr const wchar_t* kPassNoCameraText = L"the object has no camera: it was shut down";
constexpr const wchar_t* kPassNoRenderDeviceText =
    L"the camera has no render device yet: it gets one when a window is attached";
constexpr const wchar_t* kLayersBusyText =
    L"the layers are busy: a client is changing them or resizing the view (the next pass updates)";

}  // namespace

HRESULT RunSchedulingPass(const MethodSite& call, const RenderParts& parts)
{
    SceneComponents& components = parts.components;
    RefusalMemory& told = parts.scheduler.PassRefusals();
    if (parts.scheduler.IsPaused())
        return RefuseOnce(call, told, kPassPausedText);
    const ComPtr<ICamera> camera = components.Camera();
    if (!camera)
        return RefuseOnce(call, told, kPassNoCameraText);
    if (!components.HasRenderDevice()) {
        // The only place the render device reaches the object. A failure
        // leaves it null, which is refused below.
        ComPtr<IRenderDevice> device;
        camera->GetRenderDevice(device.Put());
        if (!device)
            return RefuseOnce(call, told, kPassNoRenderDeviceText);
        components.StoreRenderDevice(device);
    }

    // The readings are not checked: one the camera or the layer manager does
    // not give keeps its preset (0.0; changes, for the layer manager), which
    // the decision takes like any other.
    PassInputs inputs;
    double z = 0.0;
    camera->GetViewValueA(&inputs.valueA);
    camera->GetViewValueB(&inputs.valueB);
    camera->GetViewRange(&inputs.range);
    camera->GetPosition(&inputs.x, &inputs.y, &z);
    const ComPtr<ILayerManager> layerManager = components.LayerManager();
    if (!layerManager)
        call.Fail(E_POINTER, L"%ls", kNoLayerManagerText);
    layerManager->HasChanges(&inputs.layersChanged);
    inputs.tileDownloadComplete = TileDownloadComplete();
    if (TraceOn())
        told.Forget();
    if (parts.scheduler.DecidePass(inputs) == PassAction::Idle)
        return S_OK;

    ClearTileDownloadComplete();
    // The layer manager's view update is its own affair: the layers are
    // updated whatever it answers.
    layerManager->UpdateView(camera.Get());
    LayerCollection::TryUpdate update(parts.layers);
    if (!update)
        return RefuseOnce(call, told, kLayersBusyText);
    // S_FALSE from the pass (already running on this thread, through a
    // nesting of groups) is not this pass giving up.
    LayerPassOutcome layersUpdated(LayerPass::Update);
    RunUpdatePass(call.Object(), parts.layers, components, parts.state, layersUpdated);
    layersUpdated.RaiseIfNothingDone(call.Object());
    return S_OK;
}
