#pragma once
// The render device: the Direct3D 9 device of one host window, made and
// reset by the render window, framed and handed out through IRenderDevice.

#include <d3d9.h>
#include "OVSceneGraph.h"
#include "com/com_ptr.h"
#include "com/critical_section.h"
#include "object.h"

class RenderDevice : public DemoObject<RenderDevice, IRenderDevice> {
public:
    // Background of every frame.
    static constexpr D3DCOLOR kSpaceColour = D3DCOLOR_XRGB(4, 8, 22);
    // What binding to, resizing in or framing for a window that is gone
    // answers.
    static constexpr HRESULT kWindowGone = static_cast<HRESULT>(0x80070578);  // ERROR_INVALID_WINDOW_HANDLE

    // Makes the device for the window on first use; later windows get the
    // same device, reset to present into them. A failure keeps the binding
    // as it was.
    HRESULT Bind(HWND window);
    // Frames are refused until the next Bind.
    void Unbind();
    // New back-buffer size (0 or less: the window's client size), by a reset.
    HRESULT Resize(long width, long height);

    STDMETHODIMP BeginFrame() override;
    STDMETHODIMP EndFrame() override;
    STDMETHODIMP GetDevice(IUnknown** device) override;

private:
    HRESULT ResetLocked();

    CriticalSection m_lock;
    ComPtr<IDirect3D9> m_direct3d;
    ComPtr<IDirect3DDevice9> m_device;
    D3DPRESENT_PARAMETERS m_parameters{};
    HWND m_window = nullptr;
    bool m_inScene = false;
};
