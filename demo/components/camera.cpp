// The camera: where the view looks, animated by the host through IDemoCamera,
// read by the scene graph through ICamera, and the layers' way to the device.

#include <cmath>
#include "classes.h"
#include "com/com_ptr.h"
#include "com/critical_section.h"
#include "com/uuidof.h"
#include "geo.h"
#include "object.h"

namespace {

class DemoCamera : public DemoObject<DemoCamera, ICamera, IDemoCamera> {
public:
    STDMETHODIMP GetPosition(double* x, double* y, double* z) override
    {
        if (!x || !y || !z)
            return E_POINTER;
        const DemoView view = CurrentView();
        *x = view.longitude;
        *y = view.latitude;
        *z = AltitudeForRange(view.range);
        return S_OK;
    }
    STDMETHODIMP GetViewRange(double* range) override
    {
        if (!range)
            return E_POINTER;
        *range = CurrentView().range;
        return S_OK;
    }
    STDMETHODIMP GetRenderDevice(IRenderDevice** device) override
    {
        if (!device)
            return E_POINTER;
        Lock lock(m_lock);
        m_renderDevice.CopyTo(device);
        return S_OK;
    }
    STDMETHODIMP SetRenderDevice(IRenderDevice* device) override
    {
        ComPtr<IRenderDevice> held(device);
        Lock lock(m_lock);
        m_renderDevice.Swap(held);
        return S_OK;
    }
    // The two scalar view values are heading and tilt, in degrees.
    STDMETHODIMP GetViewValueB(double* value) override
    {
        if (!value)
            return E_POINTER;
        *value = CurrentView().tilt * 180.0 / kPi;
        return S_OK;
    }
    STDMETHODIMP GetViewValueA(double* value) override
    {
        if (!value)
            return E_POINTER;
        *value = CurrentView().heading * 180.0 / kPi;
        return S_OK;
    }
    // The view does not depend on the window: whoever draws takes the frame's
    // size from the device.
    STDMETHODIMP SetWindow(long) override { return S_OK; }
    // The demo camera has no use for the layer manager, and holding it would
    // make a cycle with the manager, which holds the camera it last saw.
    STDMETHODIMP SetLayerManager(ILayerManager*) override { return S_OK; }

    STDMETHODIMP SetView(const DemoView* view) override
    {
        if (!view)
            return E_POINTER;
        const DemoView normalised = Normalised(*view);
        Lock lock(m_lock);
        m_view = normalised;
        return S_OK;
    }
    STDMETHODIMP GetView(DemoView* view) override
    {
        if (!view)
            return E_POINTER;
        *view = CurrentView();
        return S_OK;
    }
    STDMETHODIMP GetDevice(IDirect3DDevice9** device) override
    {
        if (!device)
            return E_POINTER;
        *device = nullptr;
        ComPtr<IRenderDevice> renderDevice;
        {
            Lock lock(m_lock);
            renderDevice = m_renderDevice;
        }
        if (!renderDevice)
            return S_FALSE;
        ComPtr<IUnknown> unknown;
        renderDevice->GetDevice(unknown.Put());
        if (!unknown)
            return S_FALSE;
        return unknown->QueryInterface(IID_IDirect3DDevice9, reinterpret_cast<void**>(device));
    }

private:
    DemoView CurrentView()
    {
        Lock lock(m_lock);
        return m_view;
    }

    CriticalSection m_lock;
    // The whole globe, seen from above the Atlantic.
    DemoView m_view{-30.0 * kPi / 180.0, 20.0 * kPi / 180.0, 3.0, 0.0, 0.0};
    ComPtr<IRenderDevice> m_renderDevice;
};

}  // namespace

HRESULT CreateCamera(REFIID iid, void** out) { return DemoCamera::CreateInstance(iid, out); }
