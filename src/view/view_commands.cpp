#include "view/view_commands.h"

#include <cwchar>
#include "com/variant.h"

using namespace FailureTexts;

namespace ViewCommands {

HRESULT Forwarded(HRESULT hr, const ComPtr<IViewController>& controller, const wchar_t* controllerMethod)
{
    if (FAILED(hr)) {
        wchar_t what[64];
        _snwprintf(what, 64, L"the view controller's %ls", controllerMethod);
        what[63] = L'\0';
        ThrowIfFailed(hr, what, controller.Get(), &IID_IViewController);
    }
    return hr;
}

HRESULT ApplySettings(const MethodSite& call, const SceneComponents& components, double x, double y, LONG a, LONG b,
                      LONG c, LONG d, BSTR text, LONG style)
{
    const ComPtr<IViewController> controller = components.ViewController();
    if (!controller)
        return call.Refuse(kNoViewController);
    // One command of six calls: the controller's answers are not its answer.
    controller->SetLocation(x, y, kUnsetLocationZ);
    controller->SetFrame(a, b, c, d);
    controller->SetStyle(style);
    controller->SetState(-1);
    controller->SetFlag(1);
    Variant copy = Variant::TextCopy(text);
    controller->SetText(copy.Get());
    return S_OK;
}

HRESULT ClearState(const MethodSite& call, const SceneComponents& components, ControllerAnswer answer)
{
    const ComPtr<IViewController> controller = components.ViewController();
    if (!controller)
        return call.Refuse(kNoViewController);
    const HRESULT hr = controller->SetState(0);
    if (answer == ControllerAnswer::Ignored)
        return S_OK;
    return Forwarded(hr, controller, L"SetState");
}

HRESULT SetText(const MethodSite& call, const SceneComponents& components, BSTR text)
{
    const ComPtr<IViewController> controller = components.ViewController();
    if (!controller)
        return call.Refuse(kNoViewController);
    Variant copy = Variant::TextCopy(text);
    return Forwarded(controller->SetText(copy.Get()), controller, L"SetText");
}

HRESULT CreateController(const MethodSite& call, SceneComponents& components, FrameGate& frames)
{
    if (components.HasViewController())
        return S_OK;
    ComPtr<IViewController> created;
    SceneComponents::CreateNamed(created, CLSID_ViewController, L"view controller", call.Object());
    // The trace has the creation's answer already.
    if (!created)
        return call.Refuse(L"the view controller could not be created.");
    bool stored;
    {
        const FrameGate::Hold frame(frames);
        stored = components.StoreViewControllerIfEmpty(created);
    }
    // Another caller stored one first: theirs stays, ours goes. The
    // controller's answer to the window it is given is not the command's.
    if (stored)
        created->AttachWindow(HandleToLong(components.HostWindow()));
    return S_OK;
}

HRESULT HandOutController(const MethodSite& call, const SceneComponents& components, IViewController** controller)
{
    const ComPtr<IViewController> held = components.ViewController();
    if (!held)
        return call.Refuse(kNoViewController);
    // Not every component's QueryInterface survives a null out pointer.
    if (!controller)
        call.Fail(E_POINTER, kNullOut, L"controller");
    const HRESULT hr = held->QueryInterface(IID_IViewController, reinterpret_cast<void**>(controller));
    ThrowIfFailed(hr, L"the view controller's QueryInterface for IViewController");
    return hr;
}

HRESULT ReplaceController(SceneComponents& components, FrameGate& frames, IViewController* controller)
{
    // Dropped after the gate is left: a controller's last release may take
    // its time, and frames wait for the gate.
    ComPtr<IViewController> previous;
    {
        const FrameGate::Hold frame(frames);
        previous = components.ExchangeViewController(ComPtr<IViewController>(controller));
    }
    return S_OK;
}

HRESULT SetLayerManagerOption(const SceneComponents& components, LONG value)
{
    // The option is the layer manager's affair: its answer is not the command's.
    if (const ComPtr<ILayerManager> layerManager = components.LayerManager())
        layerManager->SetOption(value);
    return S_OK;
}

void ClearStateAtShutdown(const MethodSite& call, const SceneComponents& components) noexcept
{
    // Takes no lock, so Shutdown, holding the thread-control lock, cannot
    // deadlock here. What the controller answered is in the trace.
    static_cast<void>(RunMethod(call, [&] { return ClearState(call, components, ControllerAnswer::Returned); }));
}

}  // namespace ViewCommands
