// Saving the current view as an image file: the pixels of the scene device's
// render target 0 are copied into a texture of a private device, stretched
// over a render-target texture of the output size and written by D3DX.
// Everything is made for the call and gone when it returns; the scene device
// is only read.

#include <algorithm>
#include <cstring>
#include <d3dx9tex.h>
#include "scene/scene_graph.h"
#include "snapshot/image_format.h"
#include "snapshot/snapshot_layout.h"
#include "snapshot/snapshot_resources.h"

namespace {

constexpr UINT kDirect3DSdkVersion = 32;
constexpr D3DCOLOR kClearColour = 0xFF0080FF;
constexpr UINT kQuadBufferBytes = 6 * sizeof(QuadVertex);

// The scene device the render device hands out, with a reference of our own.
ComPtr<IDirect3DDevice9> SceneDeviceOf(IRenderDevice* renderDevice)
{
    ComPtr<IDirect3DDevice9> device;
    if (!renderDevice)
        return device;
    ComPtr<IUnknown> handedOut;
    renderDevice->GetDevice(handedOut.Put());
    if (handedOut)
        handedOut.As(device);
    return device;
}

ComPtr<IDirect3DDevice9> CreatePrivateDevice(HWND window, UINT width, UINT height)
{
    ComPtr<IDirect3DDevice9> device;
    ComPtr<IDirect3D9> direct3d = ComPtr<IDirect3D9>::Attach(Direct3DCreate9(kDirect3DSdkVersion));
    if (!direct3d)
        return device;
    for (D3DFORMAT depthFormat : {D3DFMT_D24S8, D3DFMT_D16}) {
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
        parameters.AutoDepthStencilFormat = depthFormat;
        parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        if (SUCCEEDED(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                             D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, device.Put())) &&
            device)
            return device;
        device.Reset();
    }
    return device;
}

// The six vertices of the output quad in a vertex buffer; null when the
// buffer cannot be made or filled.
ComPtr<IDirect3DVertexBuffer9> CreateQuadBuffer(IDirect3DDevice9* device, UINT width, UINT height)
{
    ComPtr<IDirect3DVertexBuffer9> buffer;
    if (FAILED(device->CreateVertexBuffer(kQuadBufferBytes, 0, kQuadVertexFormat, D3DPOOL_DEFAULT, buffer.Put(),
                                          nullptr)) ||
        !buffer)
        return nullptr;
    void* data = nullptr;
    if (FAILED(buffer->Lock(0, kQuadBufferBytes, &data, 0)) || !data)
        return nullptr;
    const auto quad = ScreenQuad(width, height);
    std::memcpy(data, quad.data(), kQuadBufferBytes);
    buffer->Unlock();
    return buffer;
}

// The copy moves four bytes a pixel; a source of another size per pixel is
// not read at all, so that no row is read past its end.
bool HasFourBytePixels(D3DFORMAT format)
{
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8;
}

// Fills level 0 of texture: region of the pixel source (if any) at its
// top-left, copied row by row with each side stepping by its own pitch and
// never past the texture's own size; black everywhere else.
void FillSourceTexture(IDirect3DTexture9* texture, IDirect3DSurface9* pixelSource, const ViewRegion& region)
{
    D3DSURFACE_DESC textureDesc{};
    if (FAILED(texture->GetLevelDesc(0, &textureDesc)) || !HasFourBytePixels(textureDesc.Format))
        return;
    D3DSURFACE_DESC sourceDesc{};
    const bool readable = pixelSource && SUCCEEDED(pixelSource->GetDesc(&sourceDesc)) &&
                          HasFourBytePixels(sourceDesc.Format) &&
                          IsRegionInsideView(region, sourceDesc.Width, sourceDesc.Height);
    SurfaceLock source(readable ? pixelSource : nullptr);
    TextureLevelLock target(texture);
    if (!target)
        return;

    const UINT copiedRows = source ? std::min<UINT>(region.height, textureDesc.Height) : 0;
    const size_t copiedBytes = source ? std::min<size_t>(region.width, textureDesc.Width) * 4 : 0;
    const size_t textureRowBytes = static_cast<size_t>(textureDesc.Width) * 4;
    const BYTE* from = nullptr;
    if (source)
        from = static_cast<const BYTE*>(source.Rect().pBits) + static_cast<size_t>(region.top) * source.Rect().Pitch +
               static_cast<size_t>(region.left) * 4;
    auto* to = static_cast<BYTE*>(target.Rect().pBits);
    for (UINT row = 0; row < textureDesc.Height; ++row, to += target.Rect().Pitch) {
        size_t done = 0;
        if (row < copiedRows) {
            std::memcpy(to, from, copiedBytes);
            from += source.Rect().Pitch;
            done = copiedBytes;
        }
        std::memset(to + done, 0, textureRowBytes - done);
    }
}

// A managed texture of the private device holding region of the scene's
// render target; black where nothing could be copied. Null only when the
// texture itself cannot be made.
ComPtr<IDirect3DTexture9> CopyViewIntoTexture(IDirect3DDevice9* sceneDevice, IDirect3DSurface9* sceneTarget,
                                              const D3DSURFACE_DESC& sceneDesc, IDirect3DDevice9* device,
                                              const ViewRegion& region)
{
    // A plain render target cannot be locked: its pixels are read through a
    // system-memory copy.
    ComPtr<IDirect3DSurface9> sceneCopy;
    IDirect3DSurface9* pixelSource = sceneTarget;
    if (sceneDesc.Usage == D3DUSAGE_RENDERTARGET) {
        pixelSource = nullptr;
        if (SUCCEEDED(sceneDevice->CreateOffscreenPlainSurface(sceneDesc.Width, sceneDesc.Height, D3DFMT_X8R8G8B8,
                                                               D3DPOOL_SYSTEMMEM, sceneCopy.Put(), nullptr)) &&
            sceneCopy) {
            sceneDevice->GetRenderTargetData(sceneTarget, sceneCopy.Get());
            pixelSource = sceneCopy.Get();
        }
    }

    ComPtr<IDirect3DTexture9> texture;
    if (FAILED(D3DXCreateTexture(device, static_cast<UINT>(region.width), static_cast<UINT>(region.height), 1, 0,
                                 D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, texture.Put())) ||
        !texture)
        return nullptr;
    FillSourceTexture(texture.Get(), pixelSource, region);
    return texture;
}

// Stretches the source texture over the whole of level 0 of target.
HRESULT DrawStretched(IDirect3DDevice9* device, IDirect3DTexture9* source, IDirect3DVertexBuffer9* quad,
                      IDirect3DTexture9* target)
{
    SceneBracket scene(device);
    ComPtr<IDirect3DSurface9> savedTarget;
    device->GetRenderTarget(0, savedTarget.Put());
    ComPtr<IDirect3DSurface9> targetSurface;
    HRESULT hr = target->GetSurfaceLevel(0, targetSurface.Put());
    if (FAILED(hr))
        return hr;
    RenderTargetBinding binding(device, targetSurface.Get(), savedTarget.Get());
    if (!binding)
        return E_FAIL;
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
// render target. The writer's failure is the result.
HRESULT SaveLevel(IDirect3DDevice9* device, IDirect3DTexture9* target, const wchar_t* fileName,
                  D3DXIMAGE_FILEFORMAT format)
{
    ComPtr<IDirect3DSurface9> level;
    HRESULT hr = target->GetSurfaceLevel(0, level.Put());
    if (FAILED(hr))
        return hr;
    D3DSURFACE_DESC levelDesc{};
    hr = target->GetLevelDesc(0, &levelDesc);
    if (FAILED(hr))
        return hr;
    ComPtr<IDirect3DSurface9> saveCopy;
    IDirect3DSurface9* saved = level.Get();
    if (levelDesc.Usage == D3DUSAGE_RENDERTARGET) {
        hr = device->CreateOffscreenPlainSurface(levelDesc.Width, levelDesc.Height, D3DFMT_X8R8G8B8,
                                                 D3DPOOL_SYSTEMMEM, saveCopy.Put(), nullptr);
        if (FAILED(hr))
            return hr;
        device->GetRenderTargetData(level.Get(), saveCopy.Get());
        saved = saveCopy.Get();
    }
    hr = D3DXSaveSurfaceToFileW(fileName, format, saved, nullptr, nullptr);
    return FAILED(hr) ? hr : S_OK;
}

// The procedure shared by both operations; region null means the whole view.
// S_FALSE when nothing could be set up, E_INVALIDARG for a region not inside
// the view, the failure of the target texture or of the writer, else S_OK.
HRESULT SaveView(IRenderDevice* renderDevice, CriticalSection& frameLock, const wchar_t* fileName,
                 const ViewRegion* region, ULONG outputWidth, ULONG outputHeight)
{
    // Outlives every Direct3D object of the call.
    FloatingPointControl floatingPoint;
    const D3DXIMAGE_FILEFORMAT format = ImageFormatForFileName(fileName);
    ComPtr<IDirect3DDevice9> sceneDevice = SceneDeviceOf(renderDevice);
    if (!sceneDevice)
        return S_FALSE;

    // Declared in this order so that leaving, on any path, releases the
    // target texture, the quad buffer, the source texture and the private
    // device, destroys the window, then lets go of the scene's objects.
    ComPtr<IDirect3DSurface9> sceneTarget;
    HiddenWindow window;
    ComPtr<IDirect3DDevice9> device;
    ComPtr<IDirect3DTexture9> sourceTexture;
    ComPtr<IDirect3DVertexBuffer9> quadBuffer;
    ComPtr<IDirect3DTexture9> targetTexture;

    const UINT width = LimitSnapshotSide(outputWidth);
    const UINT height = LimitSnapshotSide(outputHeight);
    {
        // No frame draws on the scene device while its pixels are read.
        Lock frame(frameLock);
        if (FAILED(sceneDevice->GetRenderTarget(0, sceneTarget.Put())) || !sceneTarget)
            return S_FALSE;
        D3DSURFACE_DESC sceneDesc{};
        if (FAILED(sceneTarget->GetDesc(&sceneDesc)))
            return S_FALSE;
        const ViewRegion wholeView{0, 0, static_cast<LONG>(sceneDesc.Width), static_cast<LONG>(sceneDesc.Height)};
        if (region && !IsRegionInsideView(*region, sceneDesc.Width, sceneDesc.Height))
            return E_INVALIDARG;

        window = HiddenWindow::Create();
        if (!window)
            return S_FALSE;
        device = CreatePrivateDevice(window.Get(), width, height);
        if (!device)
            return S_FALSE;
        quadBuffer = CreateQuadBuffer(device.Get(), width, height);
        if (!quadBuffer)
            return S_FALSE;
        sourceTexture = CopyViewIntoTexture(sceneDevice.Get(), sceneTarget.Get(), sceneDesc, device.Get(),
                                            region ? *region : wholeView);
    }

    HRESULT hr = D3DXCreateTexture(device.Get(), width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                   D3DPOOL_DEFAULT, targetTexture.Put());
    if (FAILED(hr))
        return hr;
    if (!targetTexture)
        return E_FAIL;
    hr = DrawStretched(device.Get(), sourceTexture.Get(), quadBuffer.Get(), targetTexture.Get());
    if (FAILED(hr))
        return hr;
    return SaveLevel(device.Get(), targetTexture.Get(), fileName, format);
}

}  // namespace

STDMETHODIMP CSceneGraph::SaveSnapshot(BSTR fileName, ULONG width, ULONG height)
{
    return RunMethod([&] {
        ComPtr<IRenderDevice> renderDevice = m_pRenderDevice.Load();
        return SaveView(renderDevice.Get(), m_csRender, fileName, nullptr, width, height);
    });
}

STDMETHODIMP CSceneGraph::SaveSnapshotRegion(BSTR fileName, LONG left, LONG top, LONG width, LONG height,
                                             ULONG outputWidth, ULONG outputHeight)
{
    return RunMethod([&] {
        const ViewRegion region{left, top, width, height};
        if (!IsRegionWellFormed(region))
            return S_FALSE;
        ComPtr<IRenderDevice> renderDevice = m_pRenderDevice.Load();
        return SaveView(renderDevice.Get(), m_csRender, fileName, &region, outputWidth, outputHeight);
    });
}
