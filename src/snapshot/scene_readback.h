#pragma once
// Reading the view out of the scene device: the pixels of a rectangle of its
// render target 0 copied into memory of our own, so that frame drawing has
// the device back as soon as they are read. The caller keeps frame drawing
// off the scene device for the duration of the call.

#include <d3d9.h>
#include <cstdint>
#include <vector>
#include "com/com_ptr.h"
#include "snapshot/snapshot_failure.h"
#include "snapshot/snapshot_layout.h"

// A rectangle of the view, four bytes a pixel in the layout of X8R8G8B8,
// rows top first and packed.
struct ViewPixels {
    UINT width = 0;
    UINT height = 0;
    std::vector<uint32_t> pixels;
};

// Copies region (null: the whole view) of render target 0 of device into
// pixels, resolving a multisampled target first and reading a plain render
// target back through a system-memory copy in its own format. Answers S_OK;
// S_FALSE when render target 0 cannot be had; E_INVALIDARG when the region
// does not lie wholly inside the view; D3DERR_WRONGTEXTUREFORMAT when the
// target is not in a format the copy reads; otherwise the failure of the
// step that failed; why says which, unless the answer is S_OK. Everything it
// made on the scene device, and its reference to the render target, are gone
// when it returns.
HRESULT ReadViewPixels(IDirect3DDevice9* device, const ViewRegion* region, ViewPixels& pixels, SnapshotFailure& why);

// A copy in system memory of source, a render target of device with desc's
// size and format, filled by GetRenderTargetData: plain render targets
// cannot be locked, their copies can. what names the pixels in a failure's
// description ("the scene", "the picture"). S_OK with copy filled, or the
// failure of the step that failed, which why describes.
HRESULT ReadBackToSystemMemory(IDirect3DDevice9* device, IDirect3DSurface9* source, const D3DSURFACE_DESC& desc,
                               const wchar_t* what, ComPtr<IDirect3DSurface9>& copy, SnapshotFailure& why);
