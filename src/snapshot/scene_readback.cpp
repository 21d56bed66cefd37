#include "snapshot/scene_readback.h"

#include <cstring>
#include "com/com_ptr.h"
#include "com/result_macros.h"
#include "snapshot/read_path.h"
#include "snapshot/snapshot_failure.h"
#include "snapshot/snapshot_resources.h"

namespace {

// The surface whose pixels can be locked: render target itself, or a copy
// in system memory of it (after a resolve when it is multisampled), made on
// the scene device as its rules require.
HRESULT LockableSurfaceOf(IDirect3DDevice9* device, IDirect3DSurface9* target, const D3DSURFACE_DESC& desc,
                          ComPtr<IDirect3DSurface9>& lockable, SnapshotFailure& why)
{
    IDirect3DSurface9* readBackSource = target;
    ComPtr<IDirect3DSurface9> resolved;
    switch (ReadPathFor(desc.Format, desc.Usage, desc.MultiSampleType)) {
    case ReadPath::Unreadable:
        return why.Say(D3DERR_WRONGTEXTUREFORMAT,
                       L"the scene's render target has format %u, which a snapshot does not read: it reads "
                       L"D3DFMT_X8R8G8B8 (22) and D3DFMT_A8R8G8B8 (21).",
                       static_cast<unsigned>(desc.Format));
    case ReadPath::LockDirectly:
        lockable = ComPtr<IDirect3DSurface9>(target);
        return S_OK;
    case ReadPath::ResolveThenReadBack: {
        // A multisampled surface cannot be read back; its resolved copy can.
        RETURN_IF_CALL_FAILED(why,
                              device->CreateRenderTarget(desc.Width, desc.Height, desc.Format, D3DMULTISAMPLE_NONE, 0,
                                                         FALSE, resolved.Put(), nullptr),
                              L"CreateRenderTarget for the resolved copy of the multisampled scene (%u x %u)",
                              desc.Width, desc.Height);
        if (!resolved)
            return why.Say(E_FAIL,
                           L"CreateRenderTarget for the resolved copy of the multisampled scene made no surface.");
        RETURN_IF_CALL_FAILED(why, device->StretchRect(target, nullptr, resolved.Get(), nullptr, D3DTEXF_NONE),
                              L"StretchRect resolving the multisampled scene");
        readBackSource = resolved.Get();
        break;
    }
    case ReadPath::ReadBack:
        break;
    }
    return ReadBackToSystemMemory(device, readBackSource, desc, L"the scene", lockable, why);
}

}  // namespace

HRESULT ReadViewPixels(IDirect3DDevice9* device, const ViewRegion* region, ViewPixels& pixels, SnapshotFailure& why)
{
    ComPtr<IDirect3DSurface9> target;
    HRESULT hr = device->GetRenderTarget(0, target.Put());
    if (FAILED(hr)) {
        why.CallFailed(hr, L"GetRenderTarget of render target 0 on the scene device");
        return S_FALSE;
    }
    if (!target)
        return why.Say(S_FALSE, L"the scene device has no render target 0.");
    D3DSURFACE_DESC desc{};
    hr = target->GetDesc(&desc);
    if (FAILED(hr)) {
        why.CallFailed(hr, L"GetDesc of the scene's render target");
        return S_FALSE;
    }
    const ViewRegion read =
        region ? *region : ViewRegion{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    if (region && !IsRegionInsideView(read, desc.Width, desc.Height))
        return why.Say(E_INVALIDARG,
                       L"the rectangle (left %ld, top %ld, width %ld, height %ld) does not lie wholly inside the "
                       L"view of %u x %u pixels.",
                       read.left, read.top, read.width, read.height, desc.Width, desc.Height);

    ComPtr<IDirect3DSurface9> lockable;
    RETURN_IF_FAILED(LockableSurfaceOf(device, target.Get(), desc, lockable, why));
    WholeRectLock lock(lockable.Get());
    if (!lock)
        return why.CallFailed(lock.Result(), L"LockRect of the scene's pixels");

    pixels.width = static_cast<UINT>(read.width);
    pixels.height = static_cast<UINT>(read.height);
    pixels.pixels.resize(static_cast<size_t>(pixels.width) * pixels.height);
    const size_t rowBytes = static_cast<size_t>(pixels.width) * 4;
    const BYTE* from = static_cast<const BYTE*>(lock.Rect().pBits) + static_cast<size_t>(read.top) * lock.Rect().Pitch +
                       static_cast<size_t>(read.left) * 4;
    for (UINT row = 0; row < pixels.height; ++row, from += lock.Rect().Pitch)
        std::memcpy(pixels.pixels.data() + static_cast<size_t>(row) * pixels.width, from, rowBytes);
    return S_OK;
}

HRESULT ReadBackToSystemMemory(IDirect3DDevice9* device, IDirect3DSurface9* source, const D3DSURFACE_DESC& desc,
                               const wchar_t* what, ComPtr<IDirect3DSurface9>& copy, SnapshotFailure& why)
{
    ComPtr<IDirect3DSurface9> made;
    RETURN_IF_CALL_FAILED(why,
                          device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                              made.Put(), nullptr),
                          L"CreateOffscreenPlainSurface for the system-memory copy of %ls (%u x %u)", what, desc.Width,
                          desc.Height);
    if (!made)
        return why.Say(E_FAIL, L"CreateOffscreenPlainSurface for the system-memory copy of %ls made no surface.", what);
    RETURN_IF_CALL_FAILED(why, device->GetRenderTargetData(source, made.Get()), L"GetRenderTargetData reading %ls back",
                          what);
    copy = made;
    return S_OK;
}
