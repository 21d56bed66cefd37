// View commands forwarded to the view controller.
//
// Each command works on its own reference to the controller (Load), so a
// controller replaced meanwhile stays alive until the command is done with
// it. Replacing the controller happens under the drawing lock, so a frame
// never switches controllers halfway and the old one is released only once
// no frame uses it.

#include "scene/scene_graph.h"
#include "com/variant.h"

namespace {

// The third coordinate the controller's SetLocation is always given.
constexpr double kUnsetLocationZ = -999999.0;

}  // namespace

STDMETHODIMP CSceneGraph::ApplyViewSettings(double x, double y, LONG a, LONG b, LONG c, LONG d, BSTR text,
                                   LONG style)
{
    return RunMethod([&]() -> HRESULT {
        const ComPtr<IViewController> controller = m_components.ViewController();
        if (!controller)
            return S_FALSE;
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
    return RunMethod([&]() -> HRESULT {
        const ComPtr<IViewController> controller = m_components.ViewController();
        if (!controller)
            return S_FALSE;
        controller->SetState(0);
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::CreateViewController()
{
    return RunMethod([&]() -> HRESULT {
        if (m_components.HasViewController())
            return S_OK;
        ComPtr<IViewController> created;
        SceneComponents::CreateComponent(created, CLSID_ViewController);
        if (!created)
            return S_FALSE;
        bool stored;
        {
            const LayerCollection::Frame frame(m_layers);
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
    return RunMethod([&]() -> HRESULT {
        const ComPtr<IViewController> controller = m_components.ViewController();
        if (!controller)
            return S_FALSE;
        return controller->SetLocation(x, y, kUnsetLocationZ);
    });
}

STDMETHODIMP CSceneGraph::SetViewFrame(LONG a, LONG b, LONG c, LONG d)
{
    return RunMethod([&]() -> HRESULT {
        const ComPtr<IViewController> controller = m_components.ViewController();
        if (!controller)
            return S_FALSE;
        return controller->SetFrame(a, b, c, d);
    });
}

STDMETHODIMP CSceneGraph::SetViewText(BSTR text)
{
    return RunMethod([&]() -> HRESULT {
        const ComPtr<IViewController> controller = m_components.ViewController();
        if (!controller)
            return S_FALSE;
        Variant copy = Variant::TextCopy(text);
        return controller->SetText(copy.Get());
    });
}

STDMETHODIMP CSceneGraph::SetViewState(LONG state)
{
    return RunMethod([&]() -> HRESULT {
        const ComPtr<IViewController> controller = m_components.ViewController();
        if (!controller)
            return S_FALSE;
        return controller->SetState(state);
    });
}

STDMETHODIMP CSceneGraph::SetViewFlag(LONG value)
{
    return RunMethod([&]() -> HRESULT {
        const ComPtr<IViewController> controller = m_components.ViewController();
        if (!controller)
            return S_FALSE;
        return controller->SetFlag(value);
    });
}

STDMETHODIMP CSceneGraph::ReservedViewCommand(LONG, LONG, LONG, LONG)
{
    return RunMethod([]() -> HRESULT { return S_OK; });
}

STDMETHODIMP CSceneGraph::SetViewStyle(LONG value)
{
    return RunMethod([&]() -> HRESULT {
        const ComPtr<IViewController> controller = m_components.ViewController();
        if (!controller)
            return S_FALSE;
        return controller->SetStyle(value);
    });
}

STDMETHODIMP CSceneGraph::SetViewOptionA(LONG value)
{
    return RunMethod([&]() -> HRESULT {
        const ComPtr<IViewController> controller = m_components.ViewController();
        if (!controller)
            return S_FALSE;
        return controller->SetOptionA(value);
    });
}

STDMETHODIMP CSceneGraph::SetViewOptionB(LONG value)
{
    return RunMethod([&]() -> HRESULT {
        const ComPtr<IViewController> controller = m_components.ViewController();
        if (!controller)
            return S_FALSE;
        return controller->SetOptionB(value);
    });
}

STDMETHODIMP CSceneGraph::SetViewIndexedOption(LONG index, LONG value)
{
    return RunMethod([&]() -> HRESULT {
        const ComPtr<IViewController> controller = m_components.ViewController();
        if (!controller)
            return S_FALSE;
        return controller->SetIndexedOption(index, value);
    });
}

STDMETHODIMP CSceneGraph::SetViewOptionC(LONG value)
{
    return RunMethod([&]() -> HRESULT {
        const ComPtr<IViewController> controller = m_components.ViewController();
        if (!controller)
            return S_FALSE;
        return controller->SetOptionC(value);
    });
}

STDMETHODIMP CSceneGraph::SetLayerManagerOption(LONG value)
{
    return RunMethod([&]() -> HRESULT {
        if (const ComPtr<ILayerManager> layerManager = m_components.LayerManager())
            layerManager->SetOption(value);
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::GetViewController(IViewController** controller)
{
    return RunMethod([&]() -> HRESULT {
        const ComPtr<IViewController> held = m_components.ViewController();
        if (!held)
            return S_FALSE;
        // Not every component's QueryInterface survives a null out pointer.
        if (!controller)
            return E_POINTER;
        return held->QueryInterface(IID_IViewController, reinterpret_cast<void**>(controller));
    });
}

STDMETHODIMP CSceneGraph::SetViewController(IViewController* controller)
{
    return RunMethod([&]() -> HRESULT {
        // Dropped after the lock is left: a controller's last release may
        // take its time, and frames wait for this lock.
        ComPtr<IViewController> previous;
        {
            const LayerCollection::Frame frame(m_layers);
            previous = m_components.ExchangeViewController(ComPtr<IViewController>(controller));
        }
        return S_OK;
    });
}

// Shutdown calls this too, holding the thread-control lock only; it takes no
// lock of its own, so it cannot deadlock there.
STDMETHODIMP CSceneGraph::ClearViewState()
{
    return RunMethod([&]() -> HRESULT {
        const ComPtr<IViewController> controller = m_components.ViewController();
        if (!controller)
            return S_FALSE;
        return controller->SetState(0);
    });
}
