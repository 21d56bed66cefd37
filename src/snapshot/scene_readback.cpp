#include "snapshot/scene_readback.h"

#include <cstring>
#include "com/com_ptr.h"
#include "snapshot/read_path.h"
#include "snapshot/snapshot_resources.h"

namespace {

// The surface whose pixels can be locked: render target itself, or a copy
// in system memory of it (after a resolve when it is multisampled), made on
// the scene device as its rules require.
HRESULT LockableSurfaceOf(IDirect3DDevice9* device, IDirect3DSurface9* target, const D3DSURFACE_DESC& desc,
                          ComPtr<IDirect3DSurface9>& lockable)
{
    IDirect3DSurface9* readBackSource = target;
    ComPtr<IDirect3DSurface9> resolved;
    switch (ReadPathFor(desc.Format, desc.Usage, desc.MultiSampleType)) {
    case ReadPath::Unreadable:
        return D3DERR_WRONGTEXTUREFORMAT;
    case ReadPath::LockDirectly:
        lockable = ComPtr<IDirect3DSurface9>(target);
        return S_OK;
    case ReadPath::ResolveThenReadBack: {
        // A multisampled surface cannot be read back; its resolved copy can.
        HRESULT hr = device->CreateRenderTarget(desc.Width, desc.Height, desc.Format, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                resolved.Put(), nullptr);
        if (FAILED(hr))
            return hr;
        if (!resolved)
            return E_FAIL;
        hr = device->StretchRect(target, nullptr, resolved.Get(), nullptr, D3DTEXF_NONE);
        if (FAILED(hr))
            return hr;
        readBackSource = resolved.Get();
        break;
    }
    case ReadPath::ReadBack:
        break;
    }
    // A plain render target cannot be locked: its pixels are read back into
    // system memory, which must have its size and format.
    ComPtr<IDirect3DSurface9> copy;
    HRESULT hr = device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                     copy.Put(), nullptr);
    if (FAILED(hr))
        return hr;
    if (!copy)
        return E_FAIL;
    hr = device->GetRenderTargetData(readBackSource, copy.Get());
    if (FAILED(hr))
        return hr;
    lockable = copy;
    return S_OK;
}

}  // namespace

HRESULT ReadViewPixels(IDirect3DDevice9* device, const ViewRegion* region, ViewPixels& pixels)
{
    ComPtr<IDirect3DSurface9> target;
    if (FAILED(device->GetRenderTarget(0, target.Put())) || !target)
        return S_FALSE;
    D3DSURFACE_DESC desc{};
    if (FAILED(target->GetDesc(&desc)))
        return S_FALSE;
    const ViewRegion read =
        region ? *region : ViewRegion{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    if (region && !IsRegionInsideView(read, desc.Width, desc.Height))
        return E_INVALIDARG;

    ComPtr<IDirect3DSurface9> lockable;
    HRESULT hr = LockableSurfaceOf(device, target.Get(), desc, lockable);
    if (FAILED(hr))
        return hr;
    SurfaceLock lock(lockable.Get());
    if (!lock)
        return lock.Result();

    pixels.width = static_cast<UINT>(read.width);
    pixels.height = static_cast<UINT>(read.height);
    pixels.pixels.resize(static_cast<size_t>(pixels.width) * pixels.height);
    const size_t rowBytes = static_cast<size_t>(pixels.width) * 4;
    const BYTE* from = static_cast<const BYTE*>(lock.Rect().pBits) +
                       static_cast<size_t>(read.top) * lock.Rect().Pitch + static_cast<size_t>(read.left) * 4;
    for (UINT row = 0; row < pixels.height; ++row, from += lock.Rect().Pitch)
        std::memcpy(pixels.pixels.data() + static_cast<size_t>(row) * pixels.width, from, rowBytes);
    return S_OK;
}
