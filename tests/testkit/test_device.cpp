#include "test_device.h"

ComPtr<IDirect3DDevice9> CreateTestDevice(UINT width, UINT height, HWND* windowOut)
{
    if (windowOut)
        *windowOut = nullptr;
    HWND window = CreateWindowExW(0, L"static", L"test device", WS_POPUP, 0, 0, static_cast<int>(width),
                                  static_cast<int>(height), nullptr, nullptr, GetModuleHandleW(nullptr),
                                  nullptr);
    if (!window)
        return nullptr;
    ComPtr<IDirect3D9> direct3d = ComPtr<IDirect3D9>::Attach(Direct3DCreate9(D3D_SDK_VERSION));
    ComPtr<IDirect3DDevice9> device;
    if (direct3d) {
        D3DPRESENT_PARAMETERS parameters = {};
        parameters.BackBufferWidth = width;
        parameters.BackBufferHeight = height;
        parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
        parameters.BackBufferCount = 1;
        parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
        parameters.hDeviceWindow = window;
        parameters.Windowed = TRUE;
        parameters.EnableAutoDepthStencil = TRUE;
        parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
        parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        if (FAILED(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                          D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
                                          &parameters, device.Put())))
            device.Reset();
    }
    if (!device) {
        DestroyWindow(window);
        return nullptr;
    }
    if (windowOut)
        *windowOut = window;
    return device;
}

TestDevice::TestDevice(UINT width, UINT height) : m_device(CreateTestDevice(width, height, &m_window)) {}

TestDevice::~TestDevice()
{
    m_device.Reset();
    if (m_window)
        DestroyWindow(m_window);
}
