// Saving the current view as an image file: the pixels of the scene device's
// render target 0 are read out, copied into a texture of a private device,
// stretched over a render-target texture of the output size and written by
// D3DX. Everything is made for the call and gone when it returns but the
// Direct3D object the private devices are made on, which the object keeps
// from its first snapshot on (snapshot/snapshot_direct3d.h); the scene
// device is only read, and only that reading keeps frames from drawing.
// D3DX is bound on the first snapshot (snapshot/d3dx_library.h): the module
// does not import it. Every step that fails says which call failed and how.

#include "snapshot/snapshot.h"

#include <algorithm>
#include <cstring>
#include "com/error_info.h"
#include "com/result_macros.h"
#include "com/scope_exit.h"
#include "com/trace.h"
#include "components/failure_texts.h"
#include "snapshot/d3dx_library.h"
#include "snapshot/floating_point_control.h"
#include "snapshot/image_format.h"
#include "snapshot/read_path.h"
#include "snapshot/scene_readback.h"
#include "snapshot/snapshot_direct3d.h"
#include "snapshot/snapshot_failure.h"
#include "snapshot/snapshot_layout.h"
#include "snapshot/snapshot_resources.h"

namespace {

constexpr D3DCOLOR kClearColour = 0xFF0080FF;
constexpr UINT kQuadBufferBytes = 6 * sizeof(QuadVertex);

// The scene device the render device hands out, with a reference of our own;
// null, with the reason, when there is none.
ComPtr<IDirect3DDevice9> SceneDeviceOf(IRenderDevice* renderDevice, SnapshotFailure& why)
{
    if (!renderDevice) {
        why.Say(S_FALSE, L"there is no render device yet: the render thread takes it from the camera on a "
                         L"scheduling pass once the camera has one.");
        return nullptr;
    }
    ComPtr<IDirect3DDevice9> device = HandedOutDirect3DDevice(renderDevice);
    if (!device)
        why.Say(S_FALSE, L"the render device hands out no Direct3D 9 device.");
    return device;
}

// A device on direct3d with each depth buffer in turn, D24S8 first; null,
// with what each attempt answered in refused, when neither is taken.
ComPtr<IDirect3DDevice9> CreateDeviceOn(IDirect3D9* direct3d, HWND window, UINT width, UINT height,
                                        HRESULT (&refused)[2], const MethodSite& site)
{
    ComPtr<IDirect3DDevice9> device;
    const struct {
        D3DFORMAT format;
        const wchar_t* name;
    } depthFormats[] = {{D3DFMT_D24S8, L"D24S8"}, {D3DFMT_D16, L"D16"}};
    for (size_t i = 0; i < 2; ++i) {
        D3DPRESENT_PARAMETERS parameters = {};
        parameters.BackBufferWidth = width;
        parameters.BackBufferHeight = height;
        parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
        parameters.BackBufferCount = 1;
        parameters.MultiSampleType = D3DMULTISAMPLE_NONE;
        parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
        parameters.hDeviceWindow = window;
        parameters.Windowed = TRUE;
        parameters.EnableAutoDepthStencil = TRUE;
        parameters.AutoDepthStencilFormat = depthFormats[i].format;
        parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        refused[i] = direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                            D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, device.Put());
        if (SUCCEEDED(refused[i]) && device) {
            if (TraceOn())
                TraceLine(site.Object(), L"%ls: off-screen device made, %u x %u, depth buffer %ls", site.Method(),
                          width, height, depthFormats[i].name);
            return device;
        }
        if (SUCCEEDED(refused[i]))
            refused[i] = E_POINTER;
        device.Reset();
    }
    return device;
}

// The private device, on the Direct3D object the object keeps for its
// snapshots, which direct3d holds for the caller afterwards. When the kept
// object was made by an earlier snapshot and refuses the device (its adapter
// gone, the display mode changed since), it is made once more and the device
// tried once more; an object this call made is not made again. Null, with
// the reason, when there is no device.
ComPtr<IDirect3DDevice9> CreatePrivateDevice(SnapshotDirect3D& kept, ComPtr<IDirect3D9>& direct3d, HWND window,
                                             UINT width, UINT height, SnapshotFailure& why, const MethodSite& site)
{
    static const wchar_t kNoDirect3D[] =
        L"Direct3DCreate9 answered no Direct3D object for the off-screen snapshot device.";
    SnapshotDirect3D::Calls calls(kept);
    bool madeNow = false;
    direct3d = calls.Object(&madeNow);
    if (!direct3d) {
        why.Say(S_FALSE, kNoDirect3D);
        return nullptr;
    }
    if (madeNow && TraceOn())
        TraceLine(site.Object(), L"%ls: Direct3D object made for the off-screen device", site.Method());
    HRESULT refused[2] = {};
    ComPtr<IDirect3DDevice9> device = CreateDeviceOn(direct3d.Get(), window, width, height, refused, site);
    if (!device && !madeNow) {
        if (TraceOn()) {
            wchar_t code[64];
            FormatHResult(code, 64, refused[1]);
            TraceLine(site.Object(), L"%ls: the kept Direct3D object refused the device (%ls): made once more",
                      site.Method(), code);
        }
        direct3d = calls.Renew(direct3d.Get());
        if (!direct3d) {
            why.Say(S_FALSE, kNoDirect3D);
            return nullptr;
        }
        device = CreateDeviceOn(direct3d.Get(), window, width, height, refused, site);
    }
    if (!device) {
        wchar_t first[64], second[64];
        FormatHResult(first, 64, refused[0]);
        FormatHResult(second, 64, refused[1]);
        why.Say(S_FALSE,
                L"CreateDevice for the off-screen snapshot device (%u x %u) failed with %ls with a D24S8 depth "
                L"buffer and with %ls with a D16 one.",
                width, height, first, second);
    }
    return device;
}

// The six vertices of the output quad in a vertex buffer; null, with the
// reason, when the buffer cannot be made or filled.
ComPtr<IDirect3DVertexBuffer9> CreateQuadBuffer(IDirect3DDevice9* device, UINT width, UINT height, SnapshotFailure& why)
{
    ComPtr<IDirect3DVertexBuffer9> buffer;
    HRESULT hr =
        device->CreateVertexBuffer(kQuadBufferBytes, 0, kQuadVertexFormat, D3DPOOL_DEFAULT, buffer.Put(), nullptr);
    if (FAILED(hr)) {
        why.CallFailed(hr, L"CreateVertexBuffer for the snapshot's quad");
        return nullptr;
    }
    if (!buffer) {
        why.Say(S_FALSE, L"CreateVertexBuffer for the snapshot's quad made no buffer.");
        return nullptr;
    }
    void* data = nullptr;
    hr = buffer->Lock(0, kQuadBufferBytes, &data, 0);
    if (FAILED(hr)) {
        why.CallFailed(hr, L"Lock of the snapshot's quad buffer");
        return nullptr;
    }
    if (!data) {
        why.Say(S_FALSE, L"Lock of the snapshot's quad buffer gave no memory.");
        return nullptr;
    }
    const auto quad = ScreenQuad(width, height);
    std::memcpy(data, quad.data(), kQuadBufferBytes);
    // Unlock fails only for a buffer that is not locked, and this one is.
    buffer->Unlock();
    return buffer;
}

// A managed texture of the private device holding the view's pixels at its
// top-left, copied row by row and never past the texture's own size, black
// wherever nothing was copied. The failure of its creation or lock when the
// pixels cannot be put in.
HRESULT CreateSourceTexture(const D3DXLibrary& d3dx, IDirect3DDevice9* device, const ViewPixels& view,
                            ComPtr<IDirect3DTexture9>& texture, SnapshotFailure& why)
{
    RETURN_IF_CALL_FAILED(
        why, d3dx.createTexture(device, view.width, view.height, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, texture.Put()),
        L"D3DXCreateTexture for the source texture (%u x %u)", view.width, view.height);
    if (!texture)
        return why.Say(E_FAIL, L"D3DXCreateTexture for the source texture (%u x %u) made no texture.", view.width,
                       view.height);
    D3DSURFACE_DESC textureDesc{};
    RETURN_IF_CALL_FAILED(why, texture->GetLevelDesc(0, &textureDesc), L"GetLevelDesc of the source texture");
    if (!HasCopiedPixelLayout(textureDesc.Format))
        return why.Say(D3DERR_WRONGTEXTUREFORMAT,
                       L"D3DXCreateTexture made the source texture in format %u, not D3DFMT_X8R8G8B8 (22).",
                       static_cast<unsigned>(textureDesc.Format));
    WholeRectLock target(texture.Get());
    if (!target)
        return why.CallFailed(target.Result(), L"LockRect of the source texture");

    const UINT copiedRows = std::min(view.height, textureDesc.Height);
    const size_t copiedBytes = static_cast<size_t>(std::min(view.width, textureDesc.Width)) * 4;
    const size_t textureRowBytes = static_cast<size_t>(textureDesc.Width) * 4;
    auto* to = static_cast<BYTE*>(target.Rect().pBits);
    for (UINT row = 0; row < textureDesc.Height; ++row, to += target.Rect().Pitch) {
        size_t done = 0;
        if (row < copiedRows) {
            std::memcpy(to, view.pixels.data() + static_cast<size_t>(row) * view.width, copiedBytes);
            done = copiedBytes;
        }
        std::memset(to + done, 0, textureRowBytes - done);
    }
    return S_OK;
}

// Stretches the source texture over the whole of level 0 of target.
HRESULT DrawStretched(IDirect3DDevice9* device, IDirect3DTexture9* source, IDirect3DVertexBuffer9* quad,
                      IDirect3DTexture9* target, SnapshotFailure& why)
{
    // Leaving, on any path, sets render target 0 back to the saved target,
    // releases it and the target surface, then ends the scene: the order
    // of the declarations below. A scene that did not begin is not ended; a
    // drawing refused by the device draws nothing, which the saved file
    // shows, so BeginScene's answer is not otherwise examined.
    const bool inScene = SUCCEEDED(device->BeginScene());
    const ScopeExit endScene{[&] {
        if (inScene)
            device->EndScene();
    }};
    // Without a saved target there is nothing to go back to: render target 0
    // can never be unset.
    ComPtr<IDirect3DSurface9> savedTarget;
    device->GetRenderTarget(0, savedTarget.Put());
    ComPtr<IDirect3DSurface9> targetSurface;
    RETURN_IF_CALL_FAILED(why, target->GetSurfaceLevel(0, targetSurface.Put()),
                          L"GetSurfaceLevel of the target texture");
    const HRESULT bound = device->SetRenderTarget(0, targetSurface.Get());
    if (FAILED(bound)) {
        wchar_t code[64];
        FormatHResult(code, 64, bound);
        return why.Say(E_FAIL, L"SetRenderTarget to the target texture failed with %ls.", code);
    }
    const ScopeExit rebind{[&] {
        if (savedTarget)
            device->SetRenderTarget(0, savedTarget.Get());
    }};
    // The device's answers to the drawing are not examined: what it drew,
    // or did not, is what the file shows.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColour, 1.0f, 0);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_ANISOTROPIC);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_ANISOTROPIC);
    device->SetTexture(0, source);
    device->SetFVF(kQuadVertexFormat);
    device->SetStreamSource(0, quad, 0, sizeof(QuadVertex));
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
    return S_OK;
}

// Writes level 0 of target, through a system-memory copy when it is a plain
// render target. The failure of the read-back or of the writer is the result.
HRESULT SaveLevel(const D3DXLibrary& d3dx, IDirect3DDevice9* device, IDirect3DTexture9* target, const wchar_t* fileName,
                  D3DXIMAGE_FILEFORMAT format, SnapshotFailure& why)
{
    ComPtr<IDirect3DSurface9> level;
    RETURN_IF_CALL_FAILED(why, target->GetSurfaceLevel(0, level.Put()), L"GetSurfaceLevel of the target texture");
    D3DSURFACE_DESC levelDesc{};
    RETURN_IF_CALL_FAILED(why, target->GetLevelDesc(0, &levelDesc), L"GetLevelDesc of the target texture");
    ComPtr<IDirect3DSurface9> saveCopy;
    IDirect3DSurface9* saved = level.Get();
    if (levelDesc.Usage == D3DUSAGE_RENDERTARGET) {
        RETURN_IF_FAILED(ReadBackToSystemMemory(device, level.Get(), levelDesc, L"the picture", saveCopy, why));
        saved = saveCopy.Get();
    }
    const HRESULT hr = d3dx.saveSurfaceToFile(fileName, format, saved, nullptr, nullptr);
    if (FAILED(hr)) {
        if (!fileName || !fileName[0])
            return why.CallFailed(hr, L"fileName is empty: D3DXSaveSurfaceToFileW");
        return why.CallFailed(hr, L"D3DXSaveSurfaceToFileW writing \"%ls\" as %ls", fileName, ImageFormatName(format));
    }
    return S_OK;
}

// The trace line of a snapshot that starts, with what it was asked for.
void TraceStarted(const MethodSite& site, const wchar_t* fileName, D3DXIMAGE_FILEFORMAT format, UINT width, UINT height,
                  const ViewRegion* region)
{
    if (!TraceOn())
        return;
    if (region)
        TraceLine(site.Object(),
                  L"%ls: started, \"%ls\" as %ls, %u x %u, from the rectangle left %ld, top %ld, width %ld, "
                  L"height %ld",
                  site.Method(), fileName ? fileName : L"", ImageFormatName(format), width, height, region->left,
                  region->top, region->width, region->height);
    else
        TraceLine(site.Object(), L"%ls: started, \"%ls\" as %ls, %u x %u", site.Method(), fileName ? fileName : L"",
                  ImageFormatName(format), width, height);
}

// The procedure shared by both operations; region null means the whole view.
// S_FALSE when nothing could be set up, E_INVALIDARG for a region not inside
// the view, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) or (ERROR_PROC_NOT_FOUND)
// when D3DX cannot be had, the failure of reading the view, of a texture or
// of the writer, else S_OK. Unless S_OK, why says what it was.
HRESULT SaveView(const MethodSite& site, IRenderDevice* renderDevice, FrameGate& frames, SnapshotDirect3D& kept,
                 const wchar_t* fileName, const ViewRegion* region, ULONG outputWidth, ULONG outputHeight,
                 SnapshotFailure& why)
{
    // Outlives every Direct3D object of the call.
    FloatingPointControl floatingPoint;
    const D3DXIMAGE_FILEFORMAT format = ImageFormatForFileName(fileName);
    const UINT width = LimitSnapshotSide(outputWidth);
    const UINT height = LimitSnapshotSide(outputHeight);
    TraceStarted(site, fileName, format, width, height, region);
    ComPtr<IDirect3DDevice9> sceneDevice = SceneDeviceOf(renderDevice, why);
    if (!sceneDevice)
        return S_FALSE;

    ViewPixels view;
    {
        // Frames are turned away only while the scene device is in use; the
        // pixels are then ours, and the rest of the call leaves it alone.
        const FrameGate::Hold frame(frames);
        const HRESULT read = ReadViewPixels(sceneDevice.Get(), region, view, why);
        if (read != S_OK)
            return read;
    }

    // D3DX after everything the caller gave was judged, so that a refused
    // argument or a view not ready is answered as it always was; before the
    // window and the private device, which would be made for nothing.
    const D3DXLibrary d3dx = TheD3DXLibrary();
    if (FAILED(d3dx.result)) {
        wchar_t text[ComError::kTextLength];
        DescribeD3DXFailure(d3dx, text, ComError::kTextLength);
        return why.Say(d3dx.result, L"%ls", text);
    }

    // Declared in this order so that leaving, on any path, releases the
    // target texture, the quad buffer, the source texture, the private
    // device and our reference on its Direct3D object, then destroys the
    // window.
    UniqueWindow window;
    ComPtr<IDirect3D9> direct3d;
    ComPtr<IDirect3DDevice9> device;
    ComPtr<IDirect3DTexture9> sourceTexture;
    ComPtr<IDirect3DVertexBuffer9> quadBuffer;
    ComPtr<IDirect3DTexture9> targetTexture;

    window = CreateHiddenWindow();
    if (!window)
        return why.Say(S_FALSE, L"CreateWindowExW of the hidden window for the off-screen device failed (error %lu).",
                       GetLastError());
    device = CreatePrivateDevice(kept, direct3d, window.Get(), width, height, why, site);
    if (!device)
        return S_FALSE;
    quadBuffer = CreateQuadBuffer(device.Get(), width, height, why);
    if (!quadBuffer)
        return S_FALSE;
    RETURN_IF_FAILED(CreateSourceTexture(d3dx, device.Get(), view, sourceTexture, why));

    RETURN_IF_CALL_FAILED(why,
                          d3dx.createTexture(device.Get(), width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                             D3DPOOL_DEFAULT, targetTexture.Put()),
                          L"D3DXCreateTexture for the target texture (%u x %u, render target)", width, height);
    if (!targetTexture)
        return why.Say(E_FAIL, L"D3DXCreateTexture for the target texture (%u x %u, render target) made no texture.",
                       width, height);
    RETURN_IF_FAILED(DrawStretched(device.Get(), sourceTexture.Get(), quadBuffer.Get(), targetTexture.Get(), why));
    const HRESULT hr = SaveLevel(d3dx, device.Get(), targetTexture.Get(), fileName, format, why);
    if (hr == S_OK && TraceOn())
        TraceLine(site.Object(), L"%ls: written, \"%ls\" as %ls, %u x %u", site.Method(), fileName ? fileName : L"",
                  ImageFormatName(format), width, height);
    return hr;
}

// The method's answer to what the procedure answered: a failure raised with
// its description (the error object), S_FALSE traced with its reason.
HRESULT Answer(const MethodSite& site, HRESULT hr, const SnapshotFailure& why)
{
    if (FAILED(hr))
        site.Fail(hr, L"%ls", why.Text());
    if (hr == S_FALSE)
        return site.Refuse(why.Text());
    return hr;
}

}  // namespace

HRESULT SaveViewImage(const MethodSite& site, const SnapshotSources& sources, const wchar_t* fileName, ULONG width,
                      ULONG height)
{
    RaiseIfHostWindowGone(site, sources.components);
    const ComPtr<IRenderDevice> renderDevice = sources.components.RenderDevice();
    SnapshotFailure why;
    return Answer(
        site,
        SaveView(site, renderDevice.Get(), sources.frames, sources.direct3d, fileName, nullptr, width, height, why),
        why);
}

HRESULT SaveViewRegionImage(const MethodSite& site, const SnapshotSources& sources, const wchar_t* fileName, LONG left,
                            LONG top, LONG width, LONG height, ULONG outputWidth, ULONG outputHeight)
{
    const ViewRegion region{left, top, width, height};
    if (!IsRegionWellFormed(region)) {
        wchar_t reason[ComError::kTextLength];
        DescribeMalformedRegion(region, reason, ComError::kTextLength);
        return site.Refuse(reason);
    }
    RaiseIfHostWindowGone(site, sources.components);
    const ComPtr<IRenderDevice> renderDevice = sources.components.RenderDevice();
    SnapshotFailure why;
    return Answer(site,
                  SaveView(site, renderDevice.Get(), sources.frames, sources.direct3d, fileName, &region, outputWidth,
                           outputHeight, why),
                  why);
}
