#include "support/hidden_device.h"

#include <utility>

D3DPRESENT_PARAMETERS PresentParametersFor(HWND window, UINT width, UINT height, const DeviceOptions& options)
{
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = width;
    parameters.BackBufferHeight = height;
    parameters.BackBufferFormat = options.backBufferFormat;
    parameters.BackBufferCount = 1;
    parameters.MultiSampleType = options.multiSample;
    parameters.SwapEffect = options.swapEffect;
    parameters.hDeviceWindow = window;
    parameters.Windowed = TRUE;
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return parameters;
}

HiddenWindow::HiddenWindow(int width, int height, DWORD style)
    : m_window(CreateWindowExW(0, L"static", L"", style, 0, 0, width, height, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr))
{}

HiddenWindow::~HiddenWindow()
{
    if (m_window)
        DestroyWindow(m_window);
}

HiddenWindow::HiddenWindow(HiddenWindow&& other) noexcept : m_window(std::exchange(other.m_window, nullptr)) {}

HiddenWindow& HiddenWindow::operator=(HiddenWindow&& other) noexcept
{
    if (this != &other) {
        if (m_window)
            DestroyWindow(m_window);
        m_window = std::exchange(other.m_window, nullptr);
    }
    return *this;
}

HiddenDevice::HiddenDevice(UINT width, UINT height, const DeviceOptions& options)
{
    // Made in locals and kept only all together, so that a failure leaves nothing behind.
    HiddenWindow window(static_cast<int>(width), static_cast<int>(height));
    if (!window) {
        const DWORD error = GetLastError();
        m_result = error ? HRESULT_FROM_WIN32(error) : E_FAIL;
        return;
    }
    ComPtr<IDirect3D9> direct3d = ComPtr<IDirect3D9>::Attach(Direct3DCreate9(D3D_SDK_VERSION));
    if (!direct3d) {
        m_result = E_FAIL;
        return;
    }
    D3DPRESENT_PARAMETERS parameters = PresentParametersFor(window.Get(), width, height, options);
    ComPtr<IDirect3DDevice9> device;
    m_result = direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window.Get(), options.behaviour, &parameters,
                                      device.Put());
    if (FAILED(m_result) || !device) {
        if (SUCCEEDED(m_result))
            m_result = E_FAIL;
        return;
    }
    m_window = std::move(window);
    m_direct3d = std::move(direct3d);
    m_device = std::move(device);
}
