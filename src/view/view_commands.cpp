// View commands forwarded to the view controller.

#include "scene/scene_graph.h"

STDMETHODIMP CSceneGraph::ApplyViewSettings(double x, double y, LONG a, LONG b, LONG c, LONG d, BSTR text,
                                   LONG style)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::ResetViewState()
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::CreateViewController()
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::SetViewLocation(double x, double y)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::SetViewFrame(LONG a, LONG b, LONG c, LONG d)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::SetViewText(BSTR text)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::SetViewState(LONG state)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::SetViewFlag(LONG value)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::ReservedViewCommand(LONG a, LONG b, LONG c, LONG d)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::SetViewStyle(LONG value)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::SetViewOptionA(LONG value)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::SetViewOptionB(LONG value)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::SetViewIndexedOption(LONG index, LONG value)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::SetViewOptionC(LONG value)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::SetLayerManagerOption(LONG value)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::GetViewController(IViewController** controller)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::SetViewController(IViewController* controller)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSceneGraph::ClearViewState()
{
    ComPtr<IViewController> controller = m_pViewController.Load();
    if (!controller)
        return S_FALSE;
    return controller->SetState(0);
}
