// Host window binding and the object's properties.

#include "scene/scene_graph.h"

STDMETHODIMP CSceneGraph::GetTag(BSTR* text)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::SetTag(BSTR text)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::GetRenderWindow(IRenderWindow** renderWindow)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::GetCamera(ICamera** camera)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::AttachWindow(LONG window)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::DetachWindow()
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::Pause()
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::Resume()
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::ResetFrameCount()
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::IsDeviceLost(VARIANT_BOOL* lost)
{
    return E_NOTIMPL;
}
