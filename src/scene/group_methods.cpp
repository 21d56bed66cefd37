// The layer and group methods of the object: each runs its layer operation
// (layers/layer_collection.h) inside the method's boundary.

#include "layers/layer_kind.h"
#include "scene/scene_graph.h"

STDMETHODIMP CSceneGraph::GetLayerCount(LONG* count)
{
    const MethodSite call = GroupCall(L"GetLayerCount");
    return RunMethod(call, [&] { return m_layers.Count(call, count); });
}

STDMETHODIMP CSceneGraph::AddLayer(ILayer* layer)
{
    const MethodSite call = GroupCall(L"AddLayer");
    return RunMethod(call, [&] { return m_layers.Add(call, layer); });
}

STDMETHODIMP CSceneGraph::InsertLayerAfterKind1(ILayer* layer)
{
    const MethodSite call = GroupCall(L"InsertLayerAfterKind1");
    return RunMethod(call, [&] { return m_layers.InsertAfterRun(call, layer, LayerKind::kPickedSurface1); });
}

STDMETHODIMP CSceneGraph::InsertLayerAfterKind3(ILayer* layer)
{
    const MethodSite call = GroupCall(L"InsertLayerAfterKind3");
    return RunMethod(call, [&] { return m_layers.InsertAfterRun(call, layer, LayerKind::kRegistered3); });
}

STDMETHODIMP CSceneGraph::InsertLayerAt(LONG index, ILayer* layer)
{
    const MethodSite call = GroupCall(L"InsertLayerAt");
    return RunMethod(call, [&] { return m_layers.InsertAt(call, index, layer); });
}

STDMETHODIMP CSceneGraph::RemoveLayer(ILayer* layer)
{
    const MethodSite call = GroupCall(L"RemoveLayer");
    return RunMethod(call, [&] { return m_layers.Remove(call, layer); });
}

STDMETHODIMP CSceneGraph::RemoveAllLayers()
{
    return RunMethod(GroupCall(L"RemoveAllLayers"), [&] { return m_layers.RemoveAll(); });
}

STDMETHODIMP CSceneGraph::GetLayer(LONG index, ILayer** layer)
{
    const MethodSite call = GroupCall(L"GetLayer");
    return RunMethod(call, [&] { return m_layers.At(call, index, layer); });
}

STDMETHODIMP CSceneGraph::TestLayer(LONG a, LONG b, LONG c, LONG d, VARIANT_BOOL* result)
{
    const MethodSite call = GroupCall(L"TestLayer");
    return RunMethod(call, [&] { return m_layers.TestLayer(call, a, b, c, d, result); });
}

STDMETHODIMP CSceneGraph::RefreshLayer(ILayer* layer)
{
    const MethodSite call = GroupCall(L"RefreshLayer");
    return RunMethod(call, [&] { return m_layers.Refresh(call, layer); });
}

STDMETHODIMP CSceneGraph::RefreshAllLayers()
{
    return RunMethod(GraphCall(L"RefreshAllLayers"), [&] { return m_layers.RefreshAll(); });
}

STDMETHODIMP CSceneGraph::ResubmitAllLayers()
{
    const MethodSite call = GraphCall(L"ResubmitAllLayers");
    return RunMethod(call, [&] { return m_layers.ResubmitAll(call); });
}

STDMETHODIMP CSceneGraph::FindLayerByName(BSTR name, ILayer** layer)
{
    const MethodSite call = GroupCall(L"FindLayerByName");
    return RunMethod(call, [&] { return m_layers.FindByName(call, name, layer); });
}

STDMETHODIMP CSceneGraph::SortLayers()
{
    const MethodSite call = GroupCall(L"SortLayers");
    return RunMethod(call, [&] { return m_layers.Sort(call); });
}

STDMETHODIMP CSceneGraph::MoveLayerEarlier(ILayer* layer)
{
    const MethodSite call = GroupCall(L"MoveLayerEarlier");
    return RunMethod(call, [&] { return m_layers.MoveOnePlace(call, layer, true); });
}

STDMETHODIMP CSceneGraph::MoveLayerLater(ILayer* layer)
{
    const MethodSite call = GroupCall(L"MoveLayerLater");
    return RunMethod(call, [&] { return m_layers.MoveOnePlace(call, layer, false); });
}

STDMETHODIMP CSceneGraph::NotifyLayers(LONG value)
{
    const MethodSite call = GroupCall(L"NotifyLayers");
    return RunMethod(call, [&] { return m_layers.Notify(call, value); });
}

STDMETHODIMP CSceneGraph::PickLocation(LONG x, LONG y, double* a, double* b)
{
    const MethodSite call = GroupCall(L"PickLocation");
    return RunMethod(call, [&] { return m_layers.Pick(call, x, y, a, b); });
}

STDMETHODIMP CSceneGraph::AddGroup(BSTR name, ISceneGroup* group)
{
    const MethodSite call = GroupCall(L"AddGroup");
    return RunMethod(call, [&] { return m_layers.AddGroup(call, name, group); });
}

STDMETHODIMP CSceneGraph::GetGroupCount(LONG* count)
{
    const MethodSite call = GroupCall(L"GetGroupCount");
    return RunMethod(call, [&] { return m_layers.GroupCount(call, count); });
}

STDMETHODIMP CSceneGraph::GetGroup(BSTR name, ISceneGroup** group)
{
    const MethodSite call = GroupCall(L"GetGroup");
    return RunMethod(call, [&] { return m_layers.FindGroup(call, name, group); });
}

STDMETHODIMP CSceneGraph::RemoveGroup(BSTR name)
{
    return RunMethod(GroupCall(L"RemoveGroup"), [&] { return m_layers.RemoveGroup(name); });
}

STDMETHODIMP CSceneGraph::RemoveAllGroups()
{
    return RunMethod(GroupCall(L"RemoveAllGroups"), [&] { return m_layers.RemoveAllGroups(); });
}
