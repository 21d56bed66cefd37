#pragma once
// A real Direct3D 9 device on a hidden window of the calling thread, as the
// tests, the demo's tests and the benchmarks draw on it, and the present
// parameters every device here is made with, the demo's render device on its
// host window included.

#include <windows.h>
#include <d3d9.h>
#include "com/com_ptr.h"

// What the devices here differ in; the rest is always the same: one back
// buffer, windowed, a D24S8 depth and stencil buffer, presented at once.
struct DeviceOptions {
    D3DFORMAT backBufferFormat = D3DFMT_A8R8G8B8;
    D3DMULTISAMPLE_TYPE multiSample = D3DMULTISAMPLE_NONE;
    D3DSWAPEFFECT swapEffect = D3DSWAPEFFECT_DISCARD;
    // Software vertex processing is what wined3d offers everywhere; the object's
    // render thread and the caller's thread both use the device.
    DWORD behaviour = D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED;
};

D3DPRESENT_PARAMETERS PresentParametersFor(HWND window, UINT width, UINT height, const DeviceOptions& options);

// A hidden popup of the system class "static", destroyed with its holder;
// empty when it cannot be made.
class HiddenWindow {
public:
    HiddenWindow() noexcept = default;
    HiddenWindow(int width, int height, DWORD style = WS_POPUP);
    ~HiddenWindow();
    HiddenWindow(HiddenWindow&& other) noexcept;
    HiddenWindow& operator=(HiddenWindow&& other) noexcept;
    HiddenWindow(const HiddenWindow&) = delete;
    HiddenWindow& operator=(const HiddenWindow&) = delete;

    HWND Get() const { return m_window; }
    // The handle as AttachWindow and IRenderWindow::SetWindow take it.
    LONG Handle() const { return HandleToLong(m_window); }
    explicit operator bool() const { return m_window != nullptr; }

private:
    HWND m_window = nullptr;
};

// A device with a width x height back buffer on a new hidden window of the
// calling thread, holding its window and Direct3D object. When any step
// fails there is none of them, and Result() tells why.
class HiddenDevice {
public:
    HiddenDevice(UINT width, UINT height, const DeviceOptions& options = {});
    HiddenDevice(const HiddenDevice&) = delete;
    HiddenDevice& operator=(const HiddenDevice&) = delete;

    IDirect3DDevice9* Device() const { return m_device.Get(); }
    HWND Window() const { return m_window.Get(); }
    HRESULT Result() const { return m_result; }
    explicit operator bool() const { return m_device.Get() != nullptr; }

private:
    // Released in the reverse order: the device, the Direct3D object, the window.
    HiddenWindow m_window;
    ComPtr<IDirect3D9> m_direct3d;
    ComPtr<IDirect3DDevice9> m_device;
    HRESULT m_result = E_FAIL;
};
