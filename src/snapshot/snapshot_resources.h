#pragma once
// What one snapshot call creates or enters besides COM references, each
// undone with its holder only if it came into being: the hidden window the
// private device is made on, and the locks of whole rectangles (a surface,
// level 0 of a texture).

#include <windows.h>
#include <d3d9.h>
#include "com/unique_resource.h"

// A window of the calling thread, destroyed with its holder.
using UniqueWindow = UniqueResource<HWND, &DestroyWindow>;

// A hidden popup of the system class "static"; empty when it cannot be made.
inline UniqueWindow CreateHiddenWindow() noexcept
{
    UniqueWindow window(CreateWindowExW(0, L"static", nullptr, WS_POPUPWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr));
    if (window) {
        ShowWindow(window.Get(), SW_HIDE);
        UpdateWindow(window.Get());
    }
    return window;
}

// The whole of a surface, or of level 0 of a texture, locked with flags 0.
inline HRESULT LockWhole(IDirect3DSurface9* surface, D3DLOCKED_RECT& rect) noexcept
{
    return surface->LockRect(&rect, nullptr, 0);
}
inline HRESULT LockWhole(IDirect3DTexture9* texture, D3DLOCKED_RECT& rect) noexcept
{
    return texture->LockRect(0, &rect, nullptr, 0);
}
inline void UnlockWhole(IDirect3DSurface9* surface) noexcept { surface->UnlockRect(); }
inline void UnlockWhole(IDirect3DTexture9* texture) noexcept { texture->UnlockRect(0); }

// LockWhole of a surface or a texture while the holder lives.
template <class Locked>
class WholeRectLock {
public:
    explicit WholeRectLock(Locked* locked) noexcept : m_locked(locked)
    {
        m_result = m_locked ? LockWhole(m_locked, m_rect) : E_POINTER;
        if (FAILED(m_result))
            m_locked = nullptr;
    }
    ~WholeRectLock()
    {
        if (m_locked)
            UnlockWhole(m_locked);
    }
    WholeRectLock(const WholeRectLock&) = delete;
    WholeRectLock& operator=(const WholeRectLock&) = delete;

    explicit operator bool() const noexcept { return m_locked != nullptr; }
    // Why the lock failed, when it did.
    HRESULT Result() const noexcept { return m_result; }
    const D3DLOCKED_RECT& Rect() const noexcept { return m_rect; }

private:
    Locked* m_locked;
    D3DLOCKED_RECT m_rect{};
    HRESULT m_result = S_OK;
};
