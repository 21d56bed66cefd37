// Frame scheduling: one pass of the render thread.

#include "scene/scene_graph.h"

STDMETHODIMP CSceneGraph::UpdateScene()
{
    if (m_bPaused)
        return S_FALSE;
    if (!m_pCamera)
        return S_FALSE;
    if (m_pRenderDevice.IsNull()) {
        // The only place the render device reaches the object.
        ComPtr<IRenderDevice> device;
        m_pCamera->GetRenderDevice(device.Put());
        if (!device)
            return S_FALSE;
        m_pRenderDevice.StoreIfEmpty(device);
    }
    // Change detection and the layer update are not built yet.
    return E_NOTIMPL;
}
