#pragma once
// Scoped holders for what one snapshot call creates or enters besides COM
// references: the hidden window, rectangle locks, the scene bracket and the
// render-target binding of the private device. Each undoes its step only if
// the step succeeded.

#include <windows.h>
#include <d3d9.h>
#include <utility>
#include "com/com_ptr.h"
#include "snapshot/floating_point_control.h"

// A window of the calling thread, destroyed with its holder.
class HiddenWindow {
public:
    HiddenWindow() noexcept = default;
    ~HiddenWindow() { Reset(); }
    HiddenWindow(const HiddenWindow&) = delete;
    HiddenWindow& operator=(const HiddenWindow&) = delete;
    HiddenWindow(HiddenWindow&& other) noexcept : m_window(std::exchange(other.m_window, nullptr)) {}
    HiddenWindow& operator=(HiddenWindow&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_window = std::exchange(other.m_window, nullptr);
        }
        return *this;
    }

    // A hidden popup of the system class "static"; empty when it cannot be made.
    static HiddenWindow Create()
    {
        HiddenWindow result;
        result.m_window = CreateWindowExW(0, L"static", nullptr, WS_POPUPWINDOW, 0, 0, 640, 480, nullptr,
                                          nullptr, GetModuleHandleW(nullptr), nullptr);
        if (result.m_window) {
            ShowWindow(result.m_window, SW_HIDE);
            UpdateWindow(result.m_window);
        }
        return result;
    }

    HWND Get() const noexcept { return m_window; }
    explicit operator bool() const noexcept { return m_window != nullptr; }

private:
    void Reset() noexcept
    {
        if (HWND old = std::exchange(m_window, nullptr))
            DestroyWindow(old);
    }
    HWND m_window = nullptr;
};

// The whole of a surface locked with flags 0.
class SurfaceLock {
public:
    explicit SurfaceLock(IDirect3DSurface9* surface) noexcept : m_surface(surface)
    {
        m_result = m_surface ? m_surface->LockRect(&m_rect, nullptr, 0) : E_POINTER;
        if (FAILED(m_result))
            m_surface = nullptr;
    }
    ~SurfaceLock()
    {
        if (m_surface)
            m_surface->UnlockRect();
    }
    SurfaceLock(const SurfaceLock&) = delete;
    SurfaceLock& operator=(const SurfaceLock&) = delete;

    explicit operator bool() const noexcept { return m_surface != nullptr; }
    // Why the lock failed, when it did.
    HRESULT Result() const noexcept { return m_result; }
    const D3DLOCKED_RECT& Rect() const noexcept { return m_rect; }

private:
    IDirect3DSurface9* m_surface;
    D3DLOCKED_RECT m_rect{};
    HRESULT m_result = S_OK;
};

// The whole of level 0 of a texture locked with flags 0.
class TextureLevelLock {
public:
    explicit TextureLevelLock(IDirect3DTexture9* texture) noexcept : m_texture(texture)
    {
        m_result = m_texture ? m_texture->LockRect(0, &m_rect, nullptr, 0) : E_POINTER;
        if (FAILED(m_result))
            m_texture = nullptr;
    }
    ~TextureLevelLock()
    {
        if (m_texture)
            m_texture->UnlockRect(0);
    }
    TextureLevelLock(const TextureLevelLock&) = delete;
    TextureLevelLock& operator=(const TextureLevelLock&) = delete;

    explicit operator bool() const noexcept { return m_texture != nullptr; }
    // Why the lock failed, when it did.
    HRESULT Result() const noexcept { return m_result; }
    const D3DLOCKED_RECT& Rect() const noexcept { return m_rect; }

private:
    IDirect3DTexture9* m_texture;
    D3DLOCKED_RECT m_rect{};
    HRESULT m_result = S_OK;
};

// BeginScene ... EndScene on a device.
class SceneBracket {
public:
    explicit SceneBracket(IDirect3DDevice9* device) noexcept
        : m_device(SUCCEEDED(device->BeginScene()) ? device : nullptr) {}
    ~SceneBracket()
    {
        if (m_device)
            m_device->EndScene();
    }
    SceneBracket(const SceneBracket&) = delete;
    SceneBracket& operator=(const SceneBracket&) = delete;

private:
    IDirect3DDevice9* m_device;
};

// Render target 0 set to target, and set back to previous when the binding
// ends. Without a previous target there is nothing to go back to: render
// target 0 can never be unset.
class RenderTargetBinding {
public:
    RenderTargetBinding(IDirect3DDevice9* device, IDirect3DSurface9* target, IDirect3DSurface9* previous) noexcept
        : m_device(device), m_previous(previous), m_result(device->SetRenderTarget(0, target)),
          m_bound(SUCCEEDED(m_result)) {}
    ~RenderTargetBinding()
    {
        if (m_bound && m_previous)
            m_device->SetRenderTarget(0, m_previous);
    }
    RenderTargetBinding(const RenderTargetBinding&) = delete;
    RenderTargetBinding& operator=(const RenderTargetBinding&) = delete;

    explicit operator bool() const noexcept { return m_bound; }
    // What SetRenderTarget answered.
    HRESULT Result() const noexcept { return m_result; }

private:
    IDirect3DDevice9* m_device;
    IDirect3DSurface9* m_previous;
    HRESULT m_result;
    bool m_bound;
};
