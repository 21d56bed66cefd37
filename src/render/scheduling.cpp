// Frame scheduling: one pass of the render thread.

#include "TesselDownload.h"
#include "render/schedule_decision.h"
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

}  // namespace

STDMETHODIMP CSceneGraph::UpdateScene()
{
    return RunMethod([&]() -> HRESULT {
        if (m_scheduler.IsPaused())
            return S_FALSE;
        const ComPtr<ICamera> camera = m_components.Camera();
        if (!camera)
            return S_FALSE;
        if (!m_components.HasRenderDevice()) {
            // The only place the render device reaches the object.
            ComPtr<IRenderDevice> device;
            camera->GetRenderDevice(device.Put());
            if (!device)
                return S_FALSE;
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
            return E_POINTER;
        layerManager->HasChanges(&inputs.layersChanged);
        inputs.tileDownloadComplete = TileDownloadComplete();
        if (m_scheduler.DecidePass(inputs) == PassAction::Idle)
            return S_OK;

        ClearTileDownloadComplete();
        layerManager->UpdateView(camera.Get());
        LayerCollection::TryUpdate update(m_layers);
        if (!update)
            return S_FALSE;
        // S_FALSE from the pass (already running on this thread, through a
        // nesting of groups) is not this pass giving up.
        const HRESULT layersUpdated = UpdateLayers();
        return FAILED(layersUpdated) ? layersUpdated : S_OK;
    });
}
