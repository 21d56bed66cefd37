// The render loop's methods: each runs its part in render/.

#include "render/drawing.h"
#include "render/layer_passes.h"
#include "render/scheduling_pass.h"
#include "scene/scene_graph.h"

STDMETHODIMP CSceneGraph::UpdateScene()
{
    const MethodSite call = GraphCall(L"UpdateScene");
    return RunMethod(call, [&] { return RunSchedulingPass(call, RenderLoop()); });
}

STDMETHODIMP CSceneGraph::RenderScene()
{
    // The frame runs its own boundary, after the idle paths (render/drawing.h).
    return RenderFrame(
        m_scheduler, [this]() noexcept { return GraphCall(L"RenderScene"); },
        [this]() noexcept { return RenderLoop(); });
}

STDMETHODIMP CSceneGraph::ResizeView(LONG width, LONG height)
{
    const MethodSite call = GraphCall(L"ResizeView");
    return RunMethod(call, [&] { return ResizeRenderWindow(call, RenderLoop(), width, height); });
}

STDMETHODIMP CSceneGraph::UpdateLayers()
{
    const MethodSite call = GroupCall(L"UpdateLayers");
    return RunMethod(call, [&] { return RunUpdatePassForClient(call, RenderLoop()); });
}

STDMETHODIMP CSceneGraph::DrawLayers()
{
    const MethodSite call = GroupCall(L"DrawLayers");
    return RunMethod(call, [&] { return RunDrawPassForClient(call, RenderLoop()); });
}
