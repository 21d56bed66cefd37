#include "render_device.h"

#include "support/hidden_device.h"

namespace {

DeviceOptions DemoDeviceOptions()
{
    DeviceOptions options;
    // 32-bit pixels, so that snapshots can read the view as it is.
    options.backBufferFormat = D3DFMT_X8R8G8B8;
    // Copy keeps the last frame in the back buffer after presenting, which is
    // what a snapshot between frames reads.
    options.swapEffect = D3DSWAPEFFECT_COPY;
    // The layers' geometry is computed in double precision on the drawing
    // thread: the device must leave the FPU as it is.
    options.behaviour |= D3DCREATE_FPU_PRESERVE;
    return options;
}

void ClientSize(HWND window, UINT* width, UINT* height)
{
    RECT client{};
    if (window && GetClientRect(window, &client) && client.right > 0 && client.bottom > 0) {
        *width = static_cast<UINT>(client.right);
        *height = static_cast<UINT>(client.bottom);
    } else {
        *width = 800;
        *height = 600;
    }
}

}  // namespace

HRESULT RenderDevice::Bind(HWND window)
{
    // A device reset onto a handle that is no window leaves wined3d unable
    // to survive the next reset: such a handle changes nothing.
    if (!IsWindow(window))
        return kWindowGone;
    Lock lock(m_lock);
    if (m_device) {
        if (window == m_parameters.hDeviceWindow) {
            m_window = window;
            return S_OK;
        }
        const D3DPRESENT_PARAMETERS previous = m_parameters;
        m_parameters.hDeviceWindow = window;
        ClientSize(window, &m_parameters.BackBufferWidth, &m_parameters.BackBufferHeight);
        const HRESULT hr = ResetLocked();
        if (FAILED(hr)) {
            m_parameters = previous;
            return hr;
        }
        m_window = window;
        return hr;
    }
    if (!m_direct3d)
        m_direct3d = ComPtr<IDirect3D9>::Attach(Direct3DCreate9(D3D_SDK_VERSION));
    if (!m_direct3d)
        return E_FAIL;
    UINT width = 0, height = 0;
    ClientSize(window, &width, &height);
    const DeviceOptions options = DemoDeviceOptions();
    m_parameters = PresentParametersFor(window, width, height, options);
    HRESULT hr = m_direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, options.behaviour, &m_parameters,
                                          m_device.Put());
    if (FAILED(hr)) {
        m_device = nullptr;
        return hr;
    }
    m_window = window;
    return S_OK;
}

void RenderDevice::Unbind()
{
    Lock lock(m_lock);
    m_window = nullptr;
}

HRESULT RenderDevice::Resize(long width, long height)
{
    Lock lock(m_lock);
    // The host may destroy its window without unbinding it first; a reset
    // onto it would break the device for the next window (see Bind).
    if (m_device && !IsWindow(m_parameters.hDeviceWindow))
        return kWindowGone;
    if (width > 0 && height > 0) {
        m_parameters.BackBufferWidth = static_cast<UINT>(width);
        m_parameters.BackBufferHeight = static_cast<UINT>(height);
    } else {
        ClientSize(m_parameters.hDeviceWindow, &m_parameters.BackBufferWidth, &m_parameters.BackBufferHeight);
    }
    if (!m_device)
        return S_FALSE;
    return ResetLocked();
}

HRESULT RenderDevice::ResetLocked()
{
    // The device holds nothing in the default pool itself; the layers let go
    // of theirs when they are told the device is lost.
    return m_device->Reset(&m_parameters);
}

HRESULT RenderDevice::BeginFrame()
{
    Lock lock(m_lock);
    if (!m_device || !m_window)
        return S_FALSE;
    // Presenting into a destroyed window draws nothing and fails nowhere.
    if (!IsWindow(m_window))
        return kWindowGone;
    if (m_inScene)
        return E_UNEXPECTED;
    HRESULT hr = m_device->BeginScene();
    if (FAILED(hr))
        return hr;
    m_inScene = true;
    D3DVIEWPORT9 viewport{0, 0, m_parameters.BackBufferWidth, m_parameters.BackBufferHeight, 0.0f, 1.0f};
    m_device->SetViewport(&viewport);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, kSpaceColour, 1.0f, 0);
    return S_OK;
}

HRESULT RenderDevice::EndFrame()
{
    Lock lock(m_lock);
    if (!m_device || !m_inScene)
        return S_FALSE;
    m_inScene = false;
    HRESULT hr = m_device->EndScene();
    if (FAILED(hr))
        return hr;
    hr = m_device->Present(nullptr, nullptr, m_window, nullptr);
    return hr == D3DERR_DEVICELOST ? D3DERR_DEVICELOST : hr;
}

HRESULT RenderDevice::GetDevice(IUnknown** device)
{
    if (!device)
        return E_POINTER;
    Lock lock(m_lock);
    *device = m_device.Get();
    if (*device)
        (*device)->AddRef();
    return S_OK;
}
