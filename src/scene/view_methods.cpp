// The view commands of ISceneGroup, forwarded to the view part
// (view/view_commands.h).

#include "scene/scene_graph.h"
#include "view/view_commands.h"

using ViewCommands::ControllerAnswer;

template <auto Method, class... Args>
HRESULT CSceneGraph::ViewControllerCommand(const wchar_t* command, const wchar_t* controllerMethod, Args... args)
{
    const MethodSite call = GroupCall(command);
    return RunMethod(call,
                     [&] { return ViewCommands::Forward<Method>(call, m_components, controllerMethod, args...); });
}

STDMETHODIMP CSceneGraph::ApplyViewSettings(double x, double y, LONG a, LONG b, LONG c, LONG d, BSTR text, LONG style)
{
    const MethodSite call = GroupCall(L"ApplyViewSettings");
    return RunMethod(call,
                     [&] { return ViewCommands::ApplySettings(call, m_components, x, y, a, b, c, d, text, style); });
}

// The same body as ClearViewState; this one's answer ignores the controller's.
STDMETHODIMP CSceneGraph::ResetViewState()
{
    const MethodSite call = GroupCall(L"ResetViewState");
    return RunMethod(call, [&] { return ViewCommands::ClearState(call, m_components, ControllerAnswer::Ignored); });
}

STDMETHODIMP CSceneGraph::ClearViewState()
{
    const MethodSite call = GroupCall(L"ClearViewState");
    return RunMethod(call, [&] { return ViewCommands::ClearState(call, m_components, ControllerAnswer::Returned); });
}

STDMETHODIMP CSceneGraph::CreateViewController()
{
    const MethodSite call = GroupCall(L"CreateViewController");
    return RunMethod(call, [&] { return ViewCommands::CreateController(call, m_components, m_frameGate); });
}

STDMETHODIMP CSceneGraph::SetViewText(BSTR text)
{
    const MethodSite call = GroupCall(L"SetViewText");
    return RunMethod(call, [&] { return ViewCommands::SetText(call, m_components, text); });
}

STDMETHODIMP CSceneGraph::SetViewLocation(double x, double y)
{
    return ViewControllerCommand<&IViewController::SetLocation>(L"SetViewLocation", L"SetLocation", x, y,
                                                                ViewCommands::kUnsetLocationZ);
}

STDMETHODIMP CSceneGraph::SetViewFrame(LONG a, LONG b, LONG c, LONG d)
{
    return ViewControllerCommand<&IViewController::SetFrame>(L"SetViewFrame", L"SetFrame", a, b, c, d);
}

STDMETHODIMP CSceneGraph::SetViewState(LONG state)
{
    return ViewControllerCommand<&IViewController::SetState>(L"SetViewState", L"SetState", state);
}

STDMETHODIMP CSceneGraph::SetViewFlag(LONG value)
{
    return ViewControllerCommand<&IViewController::SetFlag>(L"SetViewFlag", L"SetFlag", value);
}

STDMETHODIMP CSceneGraph::SetViewStyle(LONG value)
{
    return ViewControllerCommand<&IViewController::SetStyle>(L"SetViewStyle", L"SetStyle", value);
}

STDMETHODIMP CSceneGraph::SetViewOptionA(LONG value)
{
    return ViewControllerCommand<&IViewController::SetOptionA>(L"SetViewOptionA", L"SetOptionA", value);
}

STDMETHODIMP CSceneGraph::SetViewOptionB(LONG value)
{
    return ViewControllerCommand<&IViewController::SetOptionB>(L"SetViewOptionB", L"SetOptionB", value);
}

STDMETHODIMP CSceneGraph::SetViewIndexedOption(LONG index, LONG value)
{
    return ViewControllerCommand<&IViewController::SetIndexedOption>(L"SetViewIndexedOption", L"SetIndexedOption",
                                                                     index, value);
}

STDMETHODIMP CSceneGraph::SetViewOptionC(LONG value)
{
    return ViewControllerCommand<&IViewController::SetOptionC>(L"SetViewOptionC", L"SetOptionC", value);
}

// The arguments are not read: the command is kept for its place in the interface.
STDMETHODIMP CSceneGraph::ReservedViewCommand(LONG, LONG, LONG, LONG)
{
    const MethodSite call = GroupCall(L"ReservedViewCommand");
    return RunMethod(call, [] { return S_OK; });
}

STDMETHODIMP CSceneGraph::SetLayerManagerOption(LONG value)
{
    const MethodSite call = GroupCall(L"SetLayerManagerOption");
    return RunMethod(call, [&] { return ViewCommands::SetLayerManagerOption(m_components, value); });
}

STDMETHODIMP CSceneGraph::GetViewController(IViewController** controller)
{
    const MethodSite call = GroupCall(L"GetViewController");
    return RunMethod(call, [&] { return ViewCommands::HandOutController(call, m_components, controller); });
}

STDMETHODIMP CSceneGraph::SetViewController(IViewController* controller)
{
    const MethodSite call = GroupCall(L"SetViewController");
    return RunMethod(call, [&] { return ViewCommands::ReplaceController(m_components, m_frameGate, controller); });
}
