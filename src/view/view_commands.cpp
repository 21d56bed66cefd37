// View commands forwarded to the view controller.
//
// Each command works on its own reference to the controller (Load), so a
// controller replaced meanwhile stays alive until the command is done with
// it. Replacing the controller happens under the drawing lock, so a frame
// never switches controllers halfway and the old one is released only once
// no frame uses it.

#include "components/failure_texts.h"
#include "scene/scene_graph.h"
#include "com/variant.h"

using namespace FailureTexts;

namespace {

// A command's answer is the controller's. A failure keeps the controller's
// own error object when it leaves one, or says which of its calls failed.
HRESULT Forwarded(HRESULT hr, const ComPtr<IViewController>& controller, const wchar_t* command)
{
    if (FAILED(hr)) {
        wchar_t what[64];
        _snwprintf(what, 64, L"the view controller's %ls", command);
        what[63] = L'\0';
        ThrowIfFailed(hr, what, controller.Get(), &IID_IViewController);
    }
    return hr;
}

// The third coordinate the controller's SetLocation is always given.
constexpr double kUnsetLocationZ = -999999.0;

}  // namespace

STDMETHODIMP CSceneGraph::ApplyViewSettings(double x, double y, LONG a, LONG b, LONG c, LONG d, BSTR text,
                                   LONG style)
{
    const MethodSite call = GroupCall(L"ApplyViewSettings");
    return RunMethod(call, [&]() -> HRESULT {
        const ComPtr<IViewController> controller = m_components.ViewController();
        if (!controller)
            return call.Refuse(kNoViewController);
        controller->SetLocation(x, y, kUnsetLocationZ);
        controller->SetFrame(a, b, c, d);
        controller->SetStyle(style);
        controller->SetState(-1);
        controller->SetFlag(1);
        Variant copy = Variant::TextCopy(text);
        controller->SetText(copy.Get());
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::ResetViewState()
{
    const MethodSite call = GroupCall(L"ResetViewState");
    return RunMethod(call, [&]() -> HRESULT {
        const ComPtr<IViewController> controller = m_components.ViewController();
        if (!controller)
            return call.Refuse(kNoViewController);
        controller->SetState(0);
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::CreateViewController()
{
    const MethodSite call = GroupCall(L"CreateViewController");
    return RunMethod(call, [&]() -> HRESULT {
        if (m_components.HasViewController())
            return S_OK;
        ComPtr<IViewController> created;
        SceneComponents::CreateNamed(created, CLSID_ViewController, L"view controller", this);
        // The trace has the creation's answer already.
        if (!created)
            return call.Refuse(L"the view controller could not be created.");
        bool stored;
        {
            const FrameGate::Hold frame(m_frameGate);
            stored = m_components.StoreViewControllerIfEmpty(created);
        }
        // Another caller stored one first: theirs stays, ours goes.
        if (stored)
            created->AttachWindow(HandleToLong(m_components.HostWindow()));
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::SetViewLocation(double x, double y)
{
    const MethodSite call = GroupCall(L"SetViewLocation");
    return RunMethod(call, [&]() -> HRESULT {
        const ComPtr<IViewController> controller = m_components.ViewController();
        if (!controller)
            return call.Refuse(kNoViewController);
        return Forwarded(controller->SetLocation(x, y, kUnsetLocationZ), controller, L"SetLocation");
    });
}

STDMETHODIMP CSceneGraph::SetViewFrame(LONG a, LONG b, LONG c, LONG d)
{
    const MethodSite call = GroupCall(L"SetViewFrame");
    return RunMethod(call, [&]() -> HRESULT {
        const ComPtr<IViewController> controller = m_components.ViewController();
        if (!controller)
            return call.Refuse(kNoViewController);
        return Forwarded(controller->SetFrame(a, b, c, d), controller, L"SetFrame");
    });
}

STDMETHODIMP CSceneGraph::SetViewText(BSTR text)
{
    const MethodSite call = GroupCall(L"SetViewText");
    return RunMethod(call, [&]() -> HRESULT {
        const ComPtr<IViewController> controller = m_components.ViewController();
        if (!controller)
            return call.Refuse(kNoViewController);
        Variant copy = Variant::TextCopy(text);
        return Forwarded(controller->SetText(copy.Get()), controller, L"SetText");
    });
}

STDMETHODIMP CSceneGraph::SetViewState(LONG state)
{
    const MethodSite call = GroupCall(L"SetViewState");
    return RunMethod(call, [&]() -> HRESULT {
        const ComPtr<IViewController> controller = m_components.ViewController();
        if (!controller)
            return call.Refuse(kNoViewController);
        return Forwarded(controller->SetState(state), controller, L"SetState");
    });
}

STDMETHODIMP CSceneGraph::SetViewFlag(LONG value)
{
    const MethodSite call = GroupCall(L"SetViewFlag");
    return RunMethod(call, [&]() -> HRESULT {
        const ComPtr<IViewController> controller = m_components.ViewController();
        if (!controller)
            return call.Refuse(kNoViewController);
        return Forwarded(controller->SetFlag(value), controller, L"SetFlag");
    });
}

STDMETHODIMP CSceneGraph::ReservedViewCommand(LONG, LONG, LONG, LONG)
{
    const MethodSite call = GroupCall(L"ReservedViewCommand");
    return RunMethod(call, []() -> HRESULT { return S_OK; });
}

STDMETHODIMP CSceneGraph::SetViewStyle(LONG value)
{
    const MethodSite call = GroupCall(L"SetViewStyle");
    return RunMethod(call, [&]() -> HRESULT {
        const ComPtr<IViewController> controller = m_components.ViewController();
        if (!controller)
            return call.Refuse(kNoViewController);
        return Forwarded(controller->SetStyle(value), controller, L"SetStyle");
    });
}

STDMETHODIMP CSceneGraph::SetViewOptionA(LONG value)
{
    const MethodSite call = GroupCall(L"SetViewOptionA");
    return RunMethod(call, [&]() -> HRESULT {
        const ComPtr<IViewController> controller = m_components.ViewController();
        if (!controller)
            return call.Refuse(kNoViewController);
        return Forwarded(controller->SetOptionA(value), controller, L"SetOptionA");
    });
}

STDMETHODIMP CSceneGraph::SetViewOptionB(LONG value)
{
    const MethodSite call = GroupCall(L"SetViewOptionB");
    return RunMethod(call, [&]() -> HRESULT {
        const ComPtr<IViewController> controller = m_components.ViewController();
        if (!controller)
            return call.Refuse(kNoViewController);
        return Forwarded(controller->SetOptionB(value), controller, L"SetOptionB");
    });
}

STDMETHODIMP CSceneGraph::SetViewIndexedOption(LONG index, LONG value)
{
    const MethodSite call = GroupCall(L"SetViewIndexedOption");
    return RunMethod(call, [&]() -> HRESULT {
        const ComPtr<IViewController> controller = m_components.ViewController();
        if (!controller)
            return call.Refuse(kNoViewController);
        return Forwarded(controller->SetIndexedOption(index, value), controller, L"SetIndexedOption");
    });
}

STDMETHODIMP CSceneGraph::SetViewOptionC(LONG value)
{
    const MethodSite call = GroupCall(L"SetViewOptionC");
    return RunMethod(call, [&]() -> HRESULT {
        const ComPtr<IViewController> controller = m_components.ViewController();
        if (!controller)
            return call.Refuse(kNoViewController);
        return Forwarded(controller->SetOptionC(value), controller, L"SetOptionC");
    });
}

STDMETHODIMP CSceneGraph::SetLayerManagerOption(LONG value)
{
    const MethodSite call = GroupCall(L"SetLayerManagerOption");
    return RunMethod(call, [&]() -> HRESULT {
        if (const ComPtr<ILayerManager> layerManager = m_components.LayerManager())
            layerManager->SetOption(value);
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::GetViewController(IViewController** controller)
{
    const MethodSite call = GroupCall(L"GetViewController");
    return RunMethod(call, [&]() -> HRESULT {
        const ComPtr<IViewController> held = m_components.ViewController();
        if (!held)
            return call.Refuse(kNoViewController);
        // Not every component's QueryInterface survives a null out pointer.
        if (!controller)
            call.Fail(E_POINTER, kNullOut, L"controller");
        const HRESULT hr = held->QueryInterface(IID_IViewController, reinterpret_cast<void**>(controller));
        ThrowIfFailed(hr, L"the view controller's QueryInterface for IViewController");
        return hr;
    });
}

STDMETHODIMP CSceneGraph::SetViewController(IViewController* controller)
{
    const MethodSite call = GroupCall(L"SetViewController");
    return RunMethod(call, [&]() -> HRESULT {
        // Dropped after the lock is left: a controller's last release may
        // take its time, and frames wait for this lock.
        ComPtr<IViewController> previous;
        {
            const FrameGate::Hold frame(m_frameGate);
            previous = m_components.ExchangeViewController(ComPtr<IViewController>(controller));
        }
        return S_OK;
    });
}

// Shutdown calls this too, holding the thread-control lock only; it takes no
// lock of its own, so it cannot deadlock there.
STDMETHODIMP CSceneGraph::ClearViewState()
{
    const MethodSite call = GroupCall(L"ClearViewState");
    return RunMethod(call, [&]() -> HRESULT {
        const ComPtr<IViewController> controller = m_components.ViewController();
        if (!controller)
            return call.Refuse(kNoViewController);
        return Forwarded(controller->SetState(0), controller, L"SetState");
    });
}
