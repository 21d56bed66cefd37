// Saving the current view as an image file: the pixels of the scene device's
// render target 0 are read out, copied into a texture of a private device,
// stretched over a render-target texture of the output size and written by
// D3DX. Everything is made for the call and gone when it returns; the scene
// device is only read, and only that reading keeps frames from drawing.

#include <algorithm>
#include <cstring>
#include <d3dx9tex.h>
#include "scene/scene_graph.h"
#include "snapshot/image_format.h"
#include "snapshot/read_path.h"
#include "snapshot/scene_readback.h"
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

// A managed texture of the private device holding the view's pixels at its
// top-left, copied row by row and never past the texture's own size, black
// wherever nothing was copied. The failure of its creation or lock when the
// pixels cannot be put in.
HRESULT CreateSourceTexture(IDirect3DDevice9* device, const ViewPixels& view, ComPtr<IDirect3DTexture9>& texture)
{
    HRESULT hr = D3DXCreateTexture(device, view.width, view.height, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                   texture.Put());
    if (FAILED(hr))
        return hr;
    if (!texture)
        return E_FAIL;
    D3DSURFACE_DESC textureDesc{};
    hr = texture->GetLevelDesc(0, &textureDesc);
    if (FAILED(hr))
        return hr;
    if (!HasCopiedPixelLayout(textureDesc.Format))
        return D3DERR_WRONGTEXTUREFORMAT;
    TextureLevelLock target(texture.Get());
    if (!target)
        return target.Result();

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
// render target. The failure of the read-back or of the writer is the result.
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
        // Read back into system memory of the level's own size and format.
        hr = device->CreateOffscreenPlainSurface(levelDesc.Width, levelDesc.Height, levelDesc.Format,
                                                 D3DPOOL_SYSTEMMEM, saveCopy.Put(), nullptr);
        if (FAILED(hr))
            return hr;
        if (!saveCopy)
            return E_FAIL;
        hr = device->GetRenderTargetData(level.Get(), saveCopy.Get());
        if (FAILED(hr))
            return hr;
        saved = saveCopy.Get();
    }
    hr = D3DXSaveSurfaceToFileW(fileName, format, saved, nullptr, nullptr);
    return FAILED(hr) ? hr : S_OK;
}

// The procedure shared by both operations; region null means the whole view.
// S_FALSE when nothing could be set up, E_INVALIDARG for a region not inside
// the view, the failure of reading the view, of a texture or of the writer,
// else S_OK.
HRESULT SaveView(IRenderDevice* renderDevice, LayerCollection& frames, const wchar_t* fileName,
                 const ViewRegion* region, ULONG outputWidth, ULONG outputHeight)
{
    // Outlives every Direct3D object of the call.
    FloatingPointControl floatingPoint;
    const D3DXIMAGE_FILEFORMAT format = ImageFormatForFileName(fileName);
    ComPtr<IDirect3DDevice9> sceneDevice = SceneDeviceOf(renderDevice);
    if (!sceneDevice)
        return S_FALSE;

    ViewPixels view;
    {
        // Frames are turned away only while the scene device is in use; the
        // pixels are then ours, and the rest of the call leaves it alone.
        const LayerCollection::Frame frame(frames);
        const HRESULT read = ReadViewPixels(sceneDevice.Get(), region, view);
        if (read != S_OK)
            return read;
    }

    // Declared in this order so that leaving, on any path, releases the
    // target texture, the quad buffer, the source texture and the private
    // device, then destroys the window.
    HiddenWindow window;
    ComPtr<IDirect3DDevice9> device;
    ComPtr<IDirect3DTexture9> sourceTexture;
    ComPtr<IDirect3DVertexBuffer9> quadBuffer;
    ComPtr<IDirect3DTexture9> targetTexture;

    const UINT width = LimitSnapshotSide(outputWidth);
    const UINT height = LimitSnapshotSide(outputHeight);
    window = HiddenWindow::Create();
    if (!window)
        return S_FALSE;
    device = CreatePrivateDevice(window.Get(), width, height);
    if (!device)
        return S_FALSE;
    quadBuffer = CreateQuadBuffer(device.Get(), width, height);
    if (!quadBuffer)
        return S_FALSE;
    HRESULT hr = CreateSourceTexture(device.Get(), view, sourceTexture);
    if (FAILED(hr))
        return hr;

    hr = D3DXCreateTexture(device.Get(), width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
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
        if (const HRESULT window = m_components.CheckHostWindow(); FAILED(window))
            return window;
        const ComPtr<IRenderDevice> renderDevice = m_components.RenderDevice();
        return SaveView(renderDevice.Get(), m_layers, fileName, nullptr, width, height);
    });
}

STDMETHODIMP CSceneGraph::SaveSnapshotRegion(BSTR fileName, LONG left, LONG top, LONG width, LONG height,
                                             ULONG outputWidth, ULONG outputHeight)
{
    return RunMethod([&] {
        const ViewRegion region{left, top, width, height};
        if (!IsRegionWellFormed(region))
            return S_FALSE;
        if (const HRESULT window = m_components.CheckHostWindow(); FAILED(window))
            return window;
        const ComPtr<IRenderDevice> renderDevice = m_components.RenderDevice();
        return SaveView(renderDevice.Get(), m_layers, fileName, &region, outputWidth, outputHeight);
    });
}
