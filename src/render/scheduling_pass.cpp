// Frame scheduling: one pass of the render thread.

#include "TesselDownload.h"
#include "render/layer_passes.h"
#include "render/render_reports.h"
#include "render/pass_decision.h"
#include "scene/scene_graph.h"

namespace {

// The download library's threads set the flag; a pass reads it and an
// updating pass clears it.
bool TileDownloadComplete()
{
    return __atomic_load_n(&CTSDownloadRequest::m_bTileDownloadComplete, __ATOMIC_SEQ_CST);
}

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

STDMETHODIMP CSceneGraph::UpdateScene()
{
    const MethodSite site = GraphCall(L"UpdateScene");
    return RunMethod(site, [&]() -> HRESULT {
        RefusalMemory& told = m_scheduler.PassRefusals();
        if (m_scheduler.IsPaused())
            return RefuseOnce(site, told, kPassPausedText);
        const ComPtr<ICamera> camera = m_components.Camera();
        if (!camera)
            return RefuseOnce(site, told, kPassNoCameraText);
        if (!m_components.HasRenderDevice()) {
            // The only place the render device reaches the object.
            ComPtr<IRenderDevice> device;
            camera->GetRenderDevice(device.Put());
            if (!device)
                return RefuseOnce(site, told, kPassNoRenderDeviceText);
            m_components.StoreRenderDevice(device);
        }

        PassInputs inputs;
        double z = 0.0;
        camera->GetViewValueA(&inputs.valueA);
        camera->GetViewValueB(&inputs.valueB);
        camera->GetViewRange(&inputs.range);
        camera->GetPosition(&inputs.x, &inputs.y, &z);
        const ComPtr<ILayerManager> layerManager = m_components.LayerManager();
        if (!layerManager)
            site.Fail(E_POINTER, L"%ls", kNoLayerManagerText);
        layerManager->HasChanges(&inputs.layersChanged);
        inputs.tileDownloadComplete = TileDownloadComplete();
        if (TraceOn())
            told.Forget();
        if (m_scheduler.DecidePass(inputs) == PassAction::Idle)
            return S_OK;

        ClearTileDownloadComplete();
        layerManager->UpdateView(camera.Get());
        LayerCollection::TryUpdate update(m_layers);
        if (!update)
            return RefuseOnce(site, told, kLayersBusyText);
        // S_FALSE from the pass (already running on this thread, through a
        // nesting of groups) is not this pass giving up.
        LayerPassOutcome layersUpdated(LayerPass::Update);
        RunUpdatePass(this, m_layers, m_components, m_nLevel, layersUpdated);
        layersUpdated.RaiseIfNothingDone(this);
        return S_OK;
    });
}
