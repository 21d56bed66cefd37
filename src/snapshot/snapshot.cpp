// Saving the current view as an image file.

#include "scene/scene_graph.h"

STDMETHODIMP CSceneGraph::SaveSnapshot(BSTR fileName, ULONG width, ULONG height)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::SaveSnapshotRegion(BSTR fileName, LONG left, LONG top, LONG width, LONG height,
                                    ULONG outputWidth, ULONG outputHeight)
{
    return E_NOTIMPL;
}
