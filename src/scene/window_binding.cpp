// Binding the external components to the host window.

#include "scene/window_binding.h"

#include "com/com_ptr.h"
#include "components/failure_texts.h"

using namespace FailureTexts;

HRESULT BindHostWindow(const MethodSite& call, SceneComponents& components, LONG window)
{
    const ComPtr<IRenderWindow> renderWindow = components.RenderWindow();
    const ComPtr<ICamera> camera = components.Camera();
    if (!renderWindow || !camera)
        return call.Refuse(!renderWindow ? kNoRenderWindow : kNoCamera);
    // Handles travel as 32-bit integers; sign-extend as Windows does.
    const HWND handle = static_cast<HWND>(LongToHandle(window));
    // A value that is no window would reach Direct3D as a device window:
    // refused before anyone is told it. 0 is passed on: it unbinds.
    if (handle && !IsWindow(handle))
        call.Fail(E_INVALIDARG, L"window 0x%08lX is not a window handle (IsWindow answers FALSE).",
                  static_cast<unsigned long>(window));
    const HWND previous = components.HostWindow();
    components.SetHostWindow(handle);
    const ComPtr<IViewController> controller = components.ViewController();
    // The controller's and the camera's answers are not checked: only the
    // render window's decides whether the object is bound.
    if (controller)
        controller->AttachWindow(window);
    const HRESULT bound = renderWindow->SetWindow(window);
    if (FAILED(bound)) {
        // A render window that refuses the window is taken to keep its
        // old one: the controller and the level messages go back to it,
        // and the camera, not told yet, stays with it too.
        components.SetHostWindow(previous);
        if (controller)
            controller->AttachWindow(HandleToLong(previous));
        ThrowIfFailed(bound, L"the render window's SetWindow (the object stays bound to its previous window)",
                      renderWindow.Get(), &IID_IRenderWindow);
    }
    camera->SetWindow(window);

    // The camera is handed the render window's device even when there is
    // none; the object itself takes it from the camera later.
    ComPtr<IRenderDevice> device;
    renderWindow->GetRenderDevice(device.Put());
    camera->SetRenderDevice(device.Get());
    return S_OK;
}

HRESULT UnbindHostWindow(const MethodSite& call, SceneComponents& components)
{
    const ComPtr<IRenderWindow> renderWindow = components.RenderWindow();
    if (!renderWindow)
        return call.Refuse(kNoRenderWindow);
    const HRESULT hr = renderWindow->SetWindow(0);
    ThrowIfFailed(hr, L"the render window's SetWindow(0)", renderWindow.Get(), &IID_IRenderWindow);
    return hr;
}
