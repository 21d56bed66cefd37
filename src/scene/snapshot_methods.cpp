// The snapshots of ISceneGraph, forwarded to the snapshot part
// (snapshot/snapshot.h).

#include "scene/scene_graph.h"
#include "snapshot/snapshot.h"

STDMETHODIMP CSceneGraph::SaveSnapshot(BSTR fileName, ULONG width, ULONG height)
{
    const MethodSite call = GraphCall(L"SaveSnapshot");
    return RunMethod(call, [&] {
        return SaveViewImage(call, {m_components, m_frameGate, m_snapshotDirect3D}, fileName, width, height);
    });
}

STDMETHODIMP CSceneGraph::SaveSnapshotRegion(BSTR fileName, LONG left, LONG top, LONG width, LONG height,
                                             ULONG outputWidth, ULONG outputHeight)
{
    const MethodSite call = GraphCall(L"SaveSnapshotRegion");
    return RunMethod(call, [&] {
        return SaveViewRegionImage(call, {m_components, m_frameGate, m_snapshotDirect3D}, fileName, left, top, width,
                                   height, outputWidth, outputHeight);
    });
}
