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
        if (m_bPaused)
            return S_FALSE;
        const ComPtr<ICamera> camera = m_pCamera.Load();
        if (!camera)
            return S_FALSE;
        if (m_pRenderDevice.IsNull()) {
            // The only place the render device reaches the object.
            ComPtr<IRenderDevice> device;
            camera->GetRenderDevice(device.Put());
            if (!device)
                return S_FALSE;
            m_pRenderDevice.StoreIfEmpty(device);
        }

        PassInputs inputs;
        double z = 0.0;
        camera->GetViewValueA(&inputs.valueA);
        camera->GetViewValueB(&inputs.valueB);
        camera->GetViewRange(&inputs.range);
        camera->GetPosition(&inputs.x, &inputs.y, &z);
        const ComPtr<ILayerManager> layerManager = m_pLayerManager.Load();
        if (!layerManager)
            return E_POINTER;
        layerManager->HasChanges(&inputs.layersChanged);
        // Taken here rather than cleared after the decision: a changed pass
        // uses it up, and an unchanged one only happens when it was 0, so a
        // refresh forced while the pass runs is kept for the next one.
        inputs.refresh = m_bRefresh.exchange(0) != 0;
        inputs.tileDownloadComplete = TileDownloadComplete();

        PassAction action;
        {
            // A client may call this while the render thread does: the kept
            // state is read and written whole, never torn.
            Lock schedule(m_csSchedule);
            const ScheduleState state{m_dLastValueA, m_dLastValueB, m_dLastXMin, m_dLastXMax,
                                      m_dLastYMin,   m_dLastYMax,   m_bStill != 0, m_tStillSince};
            const PassDecision decision =
                DecidePassReadingClock(inputs, state, []() -> __time64_t { return _time64(nullptr); });
            m_dLastValueA = decision.next.lastValueA;
            m_dLastValueB = decision.next.lastValueB;
            m_dLastXMin = decision.next.lastXMin;
            m_dLastXMax = decision.next.lastXMax;
            m_dLastYMin = decision.next.lastYMin;
            m_dLastYMax = decision.next.lastYMax;
            m_bStill = decision.next.still ? 1 : 0;
            m_tStillSince = decision.next.stillSince;
            action = decision.action;
        }
        if (action == PassAction::Idle) {
            m_bRenderNeeded = 0;
            return S_OK;
        }

        m_bRenderNeeded = 1;
        ClearTileDownloadComplete();
        layerManager->UpdateView(camera.Get());
        TryLock layers(m_csLayers);
        if (!layers)
            return S_FALSE;
        UpdateLayers();
        return S_OK;
    });
}
