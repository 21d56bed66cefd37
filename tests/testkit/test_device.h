/*
 * Declares a hidden-window device with a chosen back buffer and a front that can stand before any
 * IDirect3DDevice9. A test makes the real device, wraps it in RecordingDevice and gives the front
 * to the code under test; afterwards it compares the journal and the copies of the surface
 * records. Forced results, queued cooperative levels and a handed-out render target are set up
 * before the calls they should affect. Methods defined inline below leave no journal entry or
 * record, so their effects must be read from the device itself.
 */
#pragma once
// A real Direct3D 9 device on a hidden window, for tests that need pixels.

#include <windows.h>
#include <d3d9.h>
#include <deque>
#include <string>
#include <vector>
#include "com/com_ptr.h"
#include "fake_base.h"
#include "support/hidden_device.h"

// The back buffer of a test device.
struct TestBackBuffer {
    // Render target data can be read only into a surface of this same format, so a test that
    // changes it must change its destination surface too.
    D3DFORMAT format = D3DFMT_A8R8G8B8;
    // Any other value makes a direct GetRenderTargetData of the back buffer break the first
    // read-back rule; such a target has to be resolved with StretchRect first.
    D3DMULTISAMPLE_TYPE multiSample = D3DMULTISAMPLE_NONE;
};

// A device with a back buffer of width x height (A8R8G8B8 unless asked
// otherwise) and a D24S8 depth buffer, on a new hidden window of the calling
// thread, which lives as long as the device. No device when Direct3D cannot
// make it.
class TestDevice : public HiddenDevice {
public:
    // With no third argument the defaults of TestBackBuffer apply, so most pixel tests need to
    // give only a size.
    TestDevice(UINT width, UINT height, const TestBackBuffer& backBuffer = {});
};

// A system-memory surface made by CreateOffscreenPlainSurface, as asked for.
struct PlainSurfaceRecord {
    // Size, format and pool are the arguments of the call, not the description of the surface, so
    // they are filled in for failed calls as well.
    UINT width;
    UINT height;
    D3DFORMAT format;
    // Whatever pool was asked for is kept, which lets a test tell system-memory surfaces from
    // others.
    D3DPOOL pool;
    // Null when the call failed or the caller gave no place for the surface. Holds no reference,
    // so a later surface may get the same address once this one is released.
    const void* surface;  // an address to compare, never called
    // The forced result if there was one, otherwise the real device's answer.
    HRESULT result;
};

// The surfaces given to GetRenderTargetData or StretchRect, as they
// described themselves, and the answer.
struct SurfaceCopyRecord {
    // Filled in by GetDesc. When a surface is null or GetDesc fails, brokenRule says so, and
    // descriptions that were not obtained stay zeroed.
    D3DSURFACE_DESC source;
    D3DSURFACE_DESC destination;
    // The pointers as the caller passed them: for a handed-out target this is the handed-out
    // surface, not the real one, so it can be compared with what GetRenderTarget returned.
    const void* sourceSurface;  // addresses to compare, never called
    const void* destinationSurface;
    // The Direct3D 9 rule the call broke, "" for none.
    std::string brokenRule;
    // Decided in this order: a forced result other than S_OK, then D3DERR_INVALIDCALL for a broken
    // rule, then the real device's answer. An empty brokenRule therefore does not mean that the
    // copy succeeded.
    HRESULT result;
};

// Why Direct3D 9 refuses GetRenderTargetData between surfaces so described,
// "" when it allows it. Wine converts formats and sizes that Windows refuses.
std::string ReadBackRuleBroken(const D3DSURFACE_DESC& source, const D3DSURFACE_DESC& destination);
// The same for StretchRect with the whole of both surfaces.
std::string StretchRuleBroken(const D3DSURFACE_DESC& source, const D3DSURFACE_DESC& destination,
                              D3DTEXTUREFILTERTYPE filter);

// A real device behind a recording front, labelled "Device" unless given
// another label: every method is passed on to the real device, and the calls
// a frame makes on its own (TestCooperativeLevel, GetSamplerState,
// SetSamplerState, Clear) are also journaled, e.g.
// "Device.SetSamplerState(0,7,2)", "Device.Clear(0,4,0,1,0)". So are the
// calls that read a render target back, and these keep the rules Windows
// keeps where Wine is lenient: GetRenderTargetData and StretchRect answer
// D3DERR_INVALIDCALL, without passing the call on, when the surfaces break
// a rule the Direct3D 9 documentation states for them. SetResult forces a
// failure of CreateOffscreenPlainSurface, CreateRenderTarget,
// GetRenderTargetData or StretchRect. QueryInterface answers this front,
// never the real device.
class RecordingDevice final : public ComObject<RecordingDevice, FakeBase, IDirect3DDevice9> {
public:
    using Interfaces = InterfaceTable<Answer<IDirect3DDevice9>>;

    // The label starts the journal entries of this front, so two devices in one test need
    // different labels to be told apart.
    explicit RecordingDevice(IDirect3DDevice9* real, std::string label = "Device");
    ~RecordingDevice() override;

    // Calls made through this pointer bypass the front: they are not journaled, forced or checked.
    // Useful for a test's own drawing and reading.
    IDirect3DDevice9* Real() const { return m_device.Get(); }
    // TestCooperativeLevel answers these in turn, then the real device's answers.
    void QueueCooperativeLevel(HRESULT result);
    // GetRenderTarget of render target 0 hands out surface (with a
    // reference) instead of the real device's; null ends that. Where the
    // front passes that surface on to the real device, it passes real, the
    // real surface behind it.
    void HandOutRenderTarget(IDirect3DSurface9* surface, IDirect3DSurface9* real);

    // These three return snapshots. Records made later do not appear in a vector already fetched,
    // so fetch again after each step under test.
    std::vector<PlainSurfaceRecord> PlainSurfaces() const;
    std::vector<SurfaceCopyRecord> ReadBacks() const;
    std::vector<SurfaceCopyRecord> Stretches() const;

    // Takes one queued level per call, so a caller that polls twice in a frame uses up two of
    // them.
    STDMETHODIMP TestCooperativeLevel() override;
    // The real clear happens whatever the journal's Call answers, so a result forced for Clear has
    // no effect.
    STDMETHODIMP Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    STDMETHODIMP GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
    // Journaled even when the value equals the current one, so redundant state changes show up in
    // the journal.
    STDMETHODIMP SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    // A forced failure sets the caller's pointer to null, so code that ignores the result does not
    // go on with an old pointer.
    STDMETHODIMP CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                             IDirect3DSurface9** surface, HANDLE* shared) override;
    STDMETHODIMP CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                    DWORD quality, WINBOOL lockable, IDirect3DSurface9** surface,
                                    HANDLE* shared) override;
    // Both surfaces are checked before the real device is asked, so a refused copy leaves the
    // destination's pixels as they were.
    STDMETHODIMP GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination) override;
    // The rule check looks at pools and filter only; bad rectangles are left for the real device
    // to refuse.
    STDMETHODIMP StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                             const RECT* destinationRect, D3DTEXTUREFILTERTYPE filter) override;
    // Not journaled. While a surface is handed out for index 0, the real device is not asked at
    // all.
    STDMETHODIMP GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;

    // Passed on unchanged.
    STDMETHODIMP_(UINT) GetAvailableTextureMem() override { return m_device->GetAvailableTextureMem(); }
    // The methods from here on do not ask Call, so a result forced by name does not reach them.
    STDMETHODIMP EvictManagedResources() override { return m_device->EvictManagedResources(); }
    // Hands out the real IDirect3D9; a device created from it has no recording front.
    STDMETHODIMP GetDirect3D(IDirect3D9** p0) override { return m_device->GetDirect3D(p0); }
    // The capabilities are those of the real device, so code that chooses a path by them may run
    // differently from one machine to another.
    STDMETHODIMP GetDeviceCaps(D3DCAPS9* p0) override { return m_device->GetDeviceCaps(p0); }
    STDMETHODIMP GetDisplayMode(UINT p0, D3DDISPLAYMODE* p1) override { return m_device->GetDisplayMode(p0, p1); }
    // Reports the window and behaviour flags the real device was created with; the front has none
    // of its own.
    STDMETHODIMP GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* p0) override
    {
        return m_device->GetCreationParameters(p0);
    }
    STDMETHODIMP SetCursorProperties(UINT p0, UINT p1, IDirect3DSurface9* p2) override
    {
        return m_device->SetCursorProperties(p0, p1, p2);
    }
    STDMETHODIMP_(void) SetCursorPosition(int p0, int p1, DWORD p2) override
    {
        m_device->SetCursorPosition(p0, p1, p2);
    }
    STDMETHODIMP_(WINBOOL) ShowCursor(WINBOOL p0) override { return m_device->ShowCursor(p0); }
    // The new chain is the real device's, so presenting through it and taking its back buffers
    // bypass this front.
    STDMETHODIMP CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* p0, IDirect3DSwapChain9** p1) override
    {
        return m_device->CreateAdditionalSwapChain(p0, p1);
    }
    STDMETHODIMP GetSwapChain(UINT p0, IDirect3DSwapChain9** p1) override { return m_device->GetSwapChain(p0, p1); }
    STDMETHODIMP_(UINT) GetNumberOfSwapChains() override { return m_device->GetNumberOfSwapChains(); }
    // Direct3D 9 refuses a reset while surfaces from the default pool are still referenced, and a
    // hand-out keeps its surfaces referenced: end it with HandOutRenderTarget(nullptr, nullptr)
    // first. Queued levels and records survive a reset.
    STDMETHODIMP Reset(D3DPRESENT_PARAMETERS* p0) override { return m_device->Reset(p0); }
    // Queued cooperative levels do not reach this method: after queueing D3DERR_DEVICELOST the
    // real device still presents and gives its own answer.
    STDMETHODIMP Present(const RECT* p0, const RECT* p1, HWND p2, const RGNDATA* p3) override
    {
        return m_device->Present(p0, p1, p2, p3);
    }
    // Returns the real back buffer even while GetRenderTarget hands out another surface for index
    // 0.
    STDMETHODIMP GetBackBuffer(UINT p0, UINT p1, D3DBACKBUFFER_TYPE p2, IDirect3DSurface9** p3) override
    {
        return m_device->GetBackBuffer(p0, p1, p2, p3);
    }
    STDMETHODIMP GetRasterStatus(UINT p0, D3DRASTER_STATUS* p1) override { return m_device->GetRasterStatus(p0, p1); }
    STDMETHODIMP SetDialogBoxMode(WINBOOL p0) override { return m_device->SetDialogBoxMode(p0); }
    STDMETHODIMP_(void) SetGammaRamp(UINT p0, DWORD p1, const D3DGAMMARAMP* p2) override
    {
        m_device->SetGammaRamp(p0, p1, p2);
    }
    STDMETHODIMP_(void) GetGammaRamp(UINT p0, D3DGAMMARAMP* p1) override { m_device->GetGammaRamp(p0, p1); }
    // Textures leave no record, and their level surfaces come from the real device. Only surfaces
    // made by CreateOffscreenPlainSurface are listed in PlainSurfaces.
    STDMETHODIMP CreateTexture(UINT p0, UINT p1, UINT p2, DWORD p3, D3DFORMAT p4, D3DPOOL p5, IDirect3DTexture9** p6,
                               HANDLE* p7) override
    {
        return m_device->CreateTexture(p0, p1, p2, p3, p4, p5, p6, p7);
    }
    STDMETHODIMP CreateVolumeTexture(UINT p0, UINT p1, UINT p2, UINT p3, DWORD p4, D3DFORMAT p5, D3DPOOL p6,
                                     IDirect3DVolumeTexture9** p7, HANDLE* p8) override
    {
        return m_device->CreateVolumeTexture(p0, p1, p2, p3, p4, p5, p6, p7, p8);
    }
    STDMETHODIMP CreateCubeTexture(UINT p0, UINT p1, DWORD p2, D3DFORMAT p3, D3DPOOL p4, IDirect3DCubeTexture9** p5,
                                   HANDLE* p6) override
    {
        return m_device->CreateCubeTexture(p0, p1, p2, p3, p4, p5, p6);
    }
    STDMETHODIMP CreateVertexBuffer(UINT p0, DWORD p1, DWORD p2, D3DPOOL p3, IDirect3DVertexBuffer9** p4,
                                    HANDLE* p5) override
    {
        return m_device->CreateVertexBuffer(p0, p1, p2, p3, p4, p5);
    }
    STDMETHODIMP CreateIndexBuffer(UINT p0, DWORD p1, D3DFORMAT p2, D3DPOOL p3, IDirect3DIndexBuffer9** p4,
                                   HANDLE* p5) override
    {
        return m_device->CreateIndexBuffer(p0, p1, p2, p3, p4, p5);
    }
    // Unlike CreateRenderTarget, this cannot be made to fail by a forced result.
    STDMETHODIMP CreateDepthStencilSurface(UINT p0, UINT p1, D3DFORMAT p2, D3DMULTISAMPLE_TYPE p3, DWORD p4, WINBOOL p5,
                                           IDirect3DSurface9** p6, HANDLE* p7) override
    {
        return m_device->CreateDepthStencilSurface(p0, p1, p2, p3, p4, p5, p6, p7);
    }
    // Copies towards the video memory side, the opposite direction of GetRenderTargetData. It is
    // not checked against any rule here, so the real device alone decides.
    STDMETHODIMP UpdateSurface(IDirect3DSurface9* p0, const RECT* p1, IDirect3DSurface9* p2, const POINT* p3) override
    {
        return m_device->UpdateSurface(p0, p1, p2, p3);
    }
    STDMETHODIMP UpdateTexture(IDirect3DBaseTexture9* p0, IDirect3DBaseTexture9* p1) override
    {
        return m_device->UpdateTexture(p0, p1);
    }
    // Also reads pixels back, but is neither checked nor listed in ReadBacks, which holds
    // GetRenderTargetData calls only.
    STDMETHODIMP GetFrontBufferData(UINT p0, IDirect3DSurface9* p1) override
    {
        return m_device->GetFrontBufferData(p0, p1);
    }
    // A fill leaves no journal entry although Clear does, so a journal without Clear does not
    // prove that the target was left alone.
    STDMETHODIMP ColorFill(IDirect3DSurface9* p0, const RECT* p1, D3DCOLOR p2) override
    {
        return m_device->ColorFill(p0, p1, p2);
    }
    // Setting another target 0 does not end a hand-out: GetRenderTarget goes on answering the
    // handed-out surface until HandOutRenderTarget changes it.
    STDMETHODIMP SetRenderTarget(DWORD p0, IDirect3DSurface9* p1) override { return m_device->SetRenderTarget(p0, p1); }
    STDMETHODIMP SetDepthStencilSurface(IDirect3DSurface9* p0) override { return m_device->SetDepthStencilSurface(p0); }
    STDMETHODIMP GetDepthStencilSurface(IDirect3DSurface9** p0) override
    {
        return m_device->GetDepthStencilSurface(p0);
    }
    // The front keeps no count of open scenes; an unmatched BeginScene or EndScene is answered by
    // the real device.
    STDMETHODIMP BeginScene() override { return m_device->BeginScene(); }
    STDMETHODIMP EndScene() override { return m_device->EndScene(); }
    STDMETHODIMP SetTransform(D3DTRANSFORMSTATETYPE p0, const D3DMATRIX* p1) override
    {
        return m_device->SetTransform(p0, p1);
    }
    STDMETHODIMP GetTransform(D3DTRANSFORMSTATETYPE p0, D3DMATRIX* p1) override
    {
        return m_device->GetTransform(p0, p1);
    }
    // Multiplies onto the matrix the real device holds, so its effect depends on earlier
    // SetTransform calls and can be seen with GetTransform.
    STDMETHODIMP MultiplyTransform(D3DTRANSFORMSTATETYPE p0, const D3DMATRIX* p1) override
    {
        return m_device->MultiplyTransform(p0, p1);
    }
    STDMETHODIMP SetViewport(const D3DVIEWPORT9* p0) override { return m_device->SetViewport(p0); }
    STDMETHODIMP GetViewport(D3DVIEWPORT9* p0) override { return m_device->GetViewport(p0); }
    STDMETHODIMP SetMaterial(const D3DMATERIAL9* p0) override { return m_device->SetMaterial(p0); }
    STDMETHODIMP GetMaterial(D3DMATERIAL9* p0) override { return m_device->GetMaterial(p0); }
    STDMETHODIMP SetLight(DWORD p0, const D3DLIGHT9* p1) override { return m_device->SetLight(p0, p1); }
    STDMETHODIMP GetLight(DWORD p0, D3DLIGHT9* p1) override { return m_device->GetLight(p0, p1); }
    STDMETHODIMP LightEnable(DWORD p0, WINBOOL p1) override { return m_device->LightEnable(p0, p1); }
    STDMETHODIMP GetLightEnable(DWORD p0, WINBOOL* p1) override { return m_device->GetLightEnable(p0, p1); }
    STDMETHODIMP SetClipPlane(DWORD p0, const float* p1) override { return m_device->SetClipPlane(p0, p1); }
    STDMETHODIMP GetClipPlane(DWORD p0, float* p1) override { return m_device->GetClipPlane(p0, p1); }
    // Not journaled, unlike sampler states; a test checks a render state by reading it back with
    // GetRenderState.
    STDMETHODIMP SetRenderState(D3DRENDERSTATETYPE p0, DWORD p1) override { return m_device->SetRenderState(p0, p1); }
    STDMETHODIMP GetRenderState(D3DRENDERSTATETYPE p0, DWORD* p1) override { return m_device->GetRenderState(p0, p1); }
    // The block belongs to the real device. Applying it can change sampler states without passing
    // SetSamplerState, so such changes are missing from the journal.
    STDMETHODIMP CreateStateBlock(D3DSTATEBLOCKTYPE p0, IDirect3DStateBlock9** p1) override
    {
        return m_device->CreateStateBlock(p0, p1);
    }
    // Between this call and EndStateBlock, SetSamplerState is still journaled although the real
    // device only stores the change in the block.
    STDMETHODIMP BeginStateBlock() override { return m_device->BeginStateBlock(); }
    STDMETHODIMP EndStateBlock(IDirect3DStateBlock9** p0) override { return m_device->EndStateBlock(p0); }
    STDMETHODIMP SetClipStatus(const D3DCLIPSTATUS9* p0) override { return m_device->SetClipStatus(p0); }
    STDMETHODIMP GetClipStatus(D3DCLIPSTATUS9* p0) override { return m_device->GetClipStatus(p0); }
    STDMETHODIMP GetTexture(DWORD p0, IDirect3DBaseTexture9** p1) override { return m_device->GetTexture(p0, p1); }
    STDMETHODIMP SetTexture(DWORD p0, IDirect3DBaseTexture9* p1) override { return m_device->SetTexture(p0, p1); }
    STDMETHODIMP GetTextureStageState(DWORD p0, D3DTEXTURESTAGESTATETYPE p1, DWORD* p2) override
    {
        return m_device->GetTextureStageState(p0, p1, p2);
    }
    // Texture stage states are separate from sampler states and do not appear in the journal.
    STDMETHODIMP SetTextureStageState(DWORD p0, D3DTEXTURESTAGESTATETYPE p1, DWORD p2) override
    {
        return m_device->SetTextureStageState(p0, p1, p2);
    }
    STDMETHODIMP ValidateDevice(DWORD* p0) override { return m_device->ValidateDevice(p0); }
    STDMETHODIMP SetPaletteEntries(UINT p0, const PALETTEENTRY* p1) override
    {
        return m_device->SetPaletteEntries(p0, p1);
    }
    STDMETHODIMP GetPaletteEntries(UINT p0, PALETTEENTRY* p1) override { return m_device->GetPaletteEntries(p0, p1); }
    STDMETHODIMP SetCurrentTexturePalette(UINT p0) override { return m_device->SetCurrentTexturePalette(p0); }
    STDMETHODIMP GetCurrentTexturePalette(UINT* p0) override { return m_device->GetCurrentTexturePalette(p0); }
    STDMETHODIMP SetScissorRect(const RECT* p0) override { return m_device->SetScissorRect(p0); }
    STDMETHODIMP GetScissorRect(RECT* p0) override { return m_device->GetScissorRect(p0); }
    STDMETHODIMP SetSoftwareVertexProcessing(WINBOOL p0) override { return m_device->SetSoftwareVertexProcessing(p0); }
    STDMETHODIMP_(WINBOOL) GetSoftwareVertexProcessing() override { return m_device->GetSoftwareVertexProcessing(); }
    STDMETHODIMP SetNPatchMode(float p0) override { return m_device->SetNPatchMode(p0); }
    STDMETHODIMP_(float) GetNPatchMode() override { return m_device->GetNPatchMode(); }
    // Draw calls are neither journaled nor counted; a test sees them only by the pixels they leave
    // in the render target.
    STDMETHODIMP DrawPrimitive(D3DPRIMITIVETYPE p0, UINT p1, UINT p2) override
    {
        return m_device->DrawPrimitive(p0, p1, p2);
    }
    STDMETHODIMP DrawIndexedPrimitive(D3DPRIMITIVETYPE p0, INT p1, UINT p2, UINT p3, UINT p4, UINT p5) override
    {
        return m_device->DrawIndexedPrimitive(p0, p1, p2, p3, p4, p5);
    }
    // The vertices come from the caller's own memory. The pointer is handed straight on, so the
    // front keeps nothing that must outlive the call.
    STDMETHODIMP DrawPrimitiveUP(D3DPRIMITIVETYPE p0, UINT p1, const void* p2, UINT p3) override
    {
        return m_device->DrawPrimitiveUP(p0, p1, p2, p3);
    }
    STDMETHODIMP DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE p0, UINT p1, UINT p2, UINT p3, const void* p4, D3DFORMAT p5,
                                        const void* p6, UINT p7) override
    {
        return m_device->DrawIndexedPrimitiveUP(p0, p1, p2, p3, p4, p5, p6, p7);
    }
    STDMETHODIMP ProcessVertices(UINT p0, UINT p1, UINT p2, IDirect3DVertexBuffer9* p3, IDirect3DVertexDeclaration9* p4,
                                 DWORD p5) override
    {
        return m_device->ProcessVertices(p0, p1, p2, p3, p4, p5);
    }
    STDMETHODIMP CreateVertexDeclaration(const D3DVERTEXELEMENT9* p0, IDirect3DVertexDeclaration9** p1) override
    {
        return m_device->CreateVertexDeclaration(p0, p1);
    }
    STDMETHODIMP SetVertexDeclaration(IDirect3DVertexDeclaration9* p0) override
    {
        return m_device->SetVertexDeclaration(p0);
    }
    STDMETHODIMP GetVertexDeclaration(IDirect3DVertexDeclaration9** p0) override
    {
        return m_device->GetVertexDeclaration(p0);
    }
    STDMETHODIMP SetFVF(DWORD p0) override { return m_device->SetFVF(p0); }
    STDMETHODIMP GetFVF(DWORD* p0) override { return m_device->GetFVF(p0); }
    STDMETHODIMP CreateVertexShader(const DWORD* p0, IDirect3DVertexShader9** p1) override
    {
        return m_device->CreateVertexShader(p0, p1);
    }
    STDMETHODIMP SetVertexShader(IDirect3DVertexShader9* p0) override { return m_device->SetVertexShader(p0); }
    STDMETHODIMP GetVertexShader(IDirect3DVertexShader9** p0) override { return m_device->GetVertexShader(p0); }
    // p2 counts registers of four floats, not floats: starting at p0 = 4 with p2 = 2 reads eight
    // floats from p1 and sets registers 4 and 5.
    STDMETHODIMP SetVertexShaderConstantF(UINT p0, const float* p1, UINT p2) override
    {
        return m_device->SetVertexShaderConstantF(p0, p1, p2);
    }
    // p1 needs room for four floats per register asked for, so 12 floats when p2 is 3.
    STDMETHODIMP GetVertexShaderConstantF(UINT p0, float* p1, UINT p2) override
    {
        return m_device->GetVertexShaderConstantF(p0, p1, p2);
    }
    // Integer registers also hold four values each, so p1 must point to 4 * p2 ints.
    STDMETHODIMP SetVertexShaderConstantI(UINT p0, const int* p1, UINT p2) override
    {
        return m_device->SetVertexShaderConstantI(p0, p1, p2);
    }
    STDMETHODIMP GetVertexShaderConstantI(UINT p0, int* p1, UINT p2) override
    {
        return m_device->GetVertexShaderConstantI(p0, p1, p2);
    }
    // Boolean registers hold a single value, so here p1 needs just p2 entries.
    STDMETHODIMP SetVertexShaderConstantB(UINT p0, const WINBOOL* p1, UINT p2) override
    {
        return m_device->SetVertexShaderConstantB(p0, p1, p2);
    }
    STDMETHODIMP GetVertexShaderConstantB(UINT p0, WINBOOL* p1, UINT p2) override
    {
        return m_device->GetVertexShaderConstantB(p0, p1, p2);
    }
    // p2 is the byte offset of the first vertex and p3 the distance in bytes between vertices. Two
    // UINTs side by side are easy to swap without the compiler noticing.
    STDMETHODIMP SetStreamSource(UINT p0, IDirect3DVertexBuffer9* p1, UINT p2, UINT p3) override
    {
        return m_device->SetStreamSource(p0, p1, p2, p3);
    }
    STDMETHODIMP GetStreamSource(UINT p0, IDirect3DVertexBuffer9** p1, UINT* p2, UINT* p3) override
    {
        return m_device->GetStreamSource(p0, p1, p2, p3);
    }
    STDMETHODIMP SetStreamSourceFreq(UINT p0, UINT p1) override { return m_device->SetStreamSourceFreq(p0, p1); }
    STDMETHODIMP GetStreamSourceFreq(UINT p0, UINT* p1) override { return m_device->GetStreamSourceFreq(p0, p1); }
    STDMETHODIMP SetIndices(IDirect3DIndexBuffer9* p0) override { return m_device->SetIndices(p0); }
    STDMETHODIMP GetIndices(IDirect3DIndexBuffer9** p0) override { return m_device->GetIndices(p0); }
    STDMETHODIMP CreatePixelShader(const DWORD* p0, IDirect3DPixelShader9** p1) override
    {
        return m_device->CreatePixelShader(p0, p1);
    }
    STDMETHODIMP SetPixelShader(IDirect3DPixelShader9* p0) override { return m_device->SetPixelShader(p0); }
    STDMETHODIMP GetPixelShader(IDirect3DPixelShader9** p0) override { return m_device->GetPixelShader(p0); }
    // Counted like the vertex shader constants, four floats per register, but in a separate
    // register set: setting one shader stage does not change the other.
    STDMETHODIMP SetPixelShaderConstantF(UINT p0, const float* p1, UINT p2) override
    {
        return m_device->SetPixelShaderConstantF(p0, p1, p2);
    }
    STDMETHODIMP GetPixelShaderConstantF(UINT p0, float* p1, UINT p2) override
    {
        return m_device->GetPixelShaderConstantF(p0, p1, p2);
    }
    STDMETHODIMP SetPixelShaderConstantI(UINT p0, const int* p1, UINT p2) override
    {
        return m_device->SetPixelShaderConstantI(p0, p1, p2);
    }
    STDMETHODIMP GetPixelShaderConstantI(UINT p0, int* p1, UINT p2) override
    {
        return m_device->GetPixelShaderConstantI(p0, p1, p2);
    }
    STDMETHODIMP SetPixelShaderConstantB(UINT p0, const WINBOOL* p1, UINT p2) override
    {
        return m_device->SetPixelShaderConstantB(p0, p1, p2);
    }
    STDMETHODIMP GetPixelShaderConstantB(UINT p0, WINBOOL* p1, UINT p2) override
    {
        return m_device->GetPixelShaderConstantB(p0, p1, p2);
    }
    STDMETHODIMP DrawRectPatch(UINT p0, const float* p1, const D3DRECTPATCH_INFO* p2) override
    {
        return m_device->DrawRectPatch(p0, p1, p2);
    }
    STDMETHODIMP DrawTriPatch(UINT p0, const float* p1, const D3DTRIPATCH_INFO* p2) override
    {
        return m_device->DrawTriPatch(p0, p1, p2);
    }
    STDMETHODIMP DeletePatch(UINT p0) override { return m_device->DeletePatch(p0); }
    // The query is the real device's object, so issuing it and fetching its data do not pass
    // through this front.
    STDMETHODIMP CreateQuery(D3DQUERYTYPE p0, IDirect3DQuery9** p1) override { return m_device->CreateQuery(p0, p1); }

private:
    // Records a copy between two surfaces and the rule it breaks, if any.
    SurfaceCopyRecord DescribeCopy(IDirect3DSurface9* source, IDirect3DSurface9* destination) const;

    // Set once by the constructor and const, so it is used without taking m_lock; the members
    // below it change and are read under the lock.
    const ComPtr<IDirect3DDevice9> m_device;
    // Filled at the back and emptied from the front, one entry per TestCooperativeLevel call.
    std::deque<HRESULT> m_cooperativeLevels;
    // The real device's surface in place of the handed-out one.
    IDirect3DSurface9* RealSurface(IDirect3DSurface9* surface) const;

    // Null means that no surface is handed out, which is what GetRenderTarget tests. Holding a
    // reference keeps the address from being reused while RealSurface compares against it.
    ComPtr<IDirect3DSurface9> m_handedOutTarget;
    // Meaningful only together with m_handedOutTarget, and null whenever that is null.
    ComPtr<IDirect3DSurface9> m_realTarget;
    // The three lists only grow during the life of the front and are not trimmed, so the position
    // of a record stays the same from one snapshot to the next.
    std::vector<PlainSurfaceRecord> m_plainSurfaces;
    std::vector<SurfaceCopyRecord> m_readBacks;
    std::vector<SurfaceCopyRecord> m_stretches;
};
