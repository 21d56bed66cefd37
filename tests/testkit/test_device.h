#pragma once
// A real Direct3D 9 device on a hidden window, for tests that need pixels.

#include <windows.h>
#include <d3d9.h>
#include "com/com_ptr.h"

// A device with an A8R8G8B8 back buffer of width x height and a D24S8 depth
// buffer, made on a new hidden window of the calling thread. The window is
// handed to windowOut (the caller destroys it), or else lives until the
// thread ends. Null when Direct3D cannot make the device.
ComPtr<IDirect3DDevice9> CreateTestDevice(UINT width, UINT height, HWND* windowOut = nullptr);

// Owns a test device and its window.
class TestDevice {
public:
    TestDevice(UINT width, UINT height);
    ~TestDevice();
    TestDevice(const TestDevice&) = delete;
    TestDevice& operator=(const TestDevice&) = delete;

    IDirect3DDevice9* Device() const { return m_device.Get(); }
    HWND Window() const { return m_window; }
    explicit operator bool() const { return m_device.Get() != nullptr; }

private:
    HWND m_window = nullptr;
    ComPtr<IDirect3DDevice9> m_device;
};
