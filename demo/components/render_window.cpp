// The render window: binds one render device to the host window and sizes it.

#include "classes.h"
#include "render_device.h"

namespace {

// Passes window calls on to a single RenderDevice created together with this object. The wrapper
// can be handed out before any window is set, because the Direct3D device inside is made only when
// Bind first gets a real window.
class DemoRenderWindow : public DemoObject<DemoRenderWindow, IRenderWindow> {
public:
    DemoRenderWindow() : m_device(new RenderDevice()) {}

    STDMETHODIMP SetWindow(long window) override
    {
        if (window == 0) {
            m_device->Unbind();
            return S_OK;
        }
        // LongToHandle sign-extends the 32-bit value to pointer width in a 64-bit build.
        return m_device->Bind(static_cast<HWND>(LongToHandle(window)));
    }
    STDMETHODIMP GetRenderDevice(IRenderDevice** device) override
    {
        if (!device)
            return E_POINTER;
        *device = m_device.Get();
        (*device)->AddRef();
        return S_OK;
    }
    STDMETHODIMP Resize(long width, long height) override { return m_device->Resize(width, height); }

private:
    // Never replaced after construction, so the methods read it without a lock.
    const ComPtr<RenderDevice> m_device;
};

}  // namespace

HRESULT CreateRenderWindow(REFIID iid, void** out) { return DemoRenderWindow::CreateInstance(iid, out); }
