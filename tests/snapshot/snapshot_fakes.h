#pragma once
// What the snapshot tests put between OVSceneGraph.dll and Direct3D: a
// surface that describes itself with another usage, the Direct3D object the
// snapshot makes for its private device (through the DLL's import of
// Direct3DCreate9), and texture creation by D3DX (which the DLL binds by
// name: through its lookup of D3DXCreateTexture). Each patch holds while it
// lives; one of each at a time. And what the tests read of the DLL's
// answers: the trace lines it writes and the error object it leaves.

#include <windows.h>
#include <d3d9.h>
#include <functional>
#include <set>
#include <string>
#include <vector>
#include "error_object.h"
#include "fake_base.h"
#include "import_patch.h"
#include "test_device.h"

// A real surface behind a front labelled "Surface" that reports usage in
// GetDesc and passes every other method on; LockRect is journaled
// ("Surface.LockRect") and answers a result forced with SetResult.
class ReportedUsageSurface final : public ComObject<ReportedUsageSurface, FakeBase, IDirect3DSurface9> {
public:
    using Interfaces = InterfaceTable<Answer<IDirect3DSurface9>, Answer<IDirect3DResource9, IDirect3DSurface9>>;

    ReportedUsageSurface(IDirect3DSurface9* real, DWORD usage);

    STDMETHODIMP GetDevice(IDirect3DDevice9** device) override { return m_surface->GetDevice(device); }
    STDMETHODIMP SetPrivateData(REFGUID guid, const void* data, DWORD size, DWORD flags) override
    {
        return m_surface->SetPrivateData(guid, data, size, flags);
    }
    STDMETHODIMP GetPrivateData(REFGUID guid, void* data, DWORD* size) override
    {
        return m_surface->GetPrivateData(guid, data, size);
    }
    STDMETHODIMP FreePrivateData(REFGUID guid) override { return m_surface->FreePrivateData(guid); }
    STDMETHODIMP_(DWORD) SetPriority(DWORD priority) override { return m_surface->SetPriority(priority); }
    STDMETHODIMP_(DWORD) GetPriority() override { return m_surface->GetPriority(); }
    STDMETHODIMP_(void) PreLoad() override { m_surface->PreLoad(); }
    STDMETHODIMP_(D3DRESOURCETYPE) GetType() override { return m_surface->GetType(); }
    STDMETHODIMP GetContainer(REFIID iid, void** container) override { return m_surface->GetContainer(iid, container); }
    STDMETHODIMP GetDesc(D3DSURFACE_DESC* desc) override;
    STDMETHODIMP LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    STDMETHODIMP UnlockRect() override { return m_surface->UnlockRect(); }
    STDMETHODIMP GetDC(HDC* dc) override { return m_surface->GetDC(dc); }
    STDMETHODIMP ReleaseDC(HDC dc) override { return m_surface->ReleaseDC(dc); }

private:
    const ComPtr<IDirect3DSurface9> m_surface;
    const DWORD m_usage;
};

// While it lives, Direct3DCreate9 called by OVSceneGraph.dll is journaled
// ("Direct3DCreate9") and answers a Direct3D object labelled "Direct3D" in
// front of the real one. Its CreateDevice is journaled with the
// depth-stencil format asked for ("Direct3D.CreateDevice(75)"), fails with
// D3DERR_NOTAVAILABLE for the formats given to FailDepthFormat, and hands out
// each device it made behind a RecordingDevice labelled "PrivateDevice", with
// the results given to SetPrivateDeviceResult forced on it. The DLL keeps
// the Direct3D object of its first snapshot: a patch works on an object
// whose first snapshot it saw. The objects outlive the patch and still
// journal; what the patch asked ends with it.
class PrivateDevicePatch {
public:
    PrivateDevicePatch();
    ~PrivateDevicePatch();
    PrivateDevicePatch(const PrivateDevicePatch&) = delete;
    PrivateDevicePatch& operator=(const PrivateDevicePatch&) = delete;

    explicit operator bool() const { return static_cast<bool>(m_patch); }
    void FailDepthFormat(D3DFORMAT format);
    // Every depth-stencil format is taken again.
    void AcceptEveryDepthFormat();
    // The Direct3D objects handed out so far refuse every device from now
    // on with D3DERR_INVALIDCALL, as one whose adapter went away; those made
    // later do not.
    void MakeObjectsSoFarStale();
    // Direct3D objects handed out (by any patch) that are still alive.
    static long LiveObjects();
    // The most CreateDevice calls in progress at once on one Direct3D object
    // since the patch was made.
    static long MostCreateDeviceCallsAtOnce();
    void SetPrivateDeviceResult(const std::string& method, HRESULT result);
    // Runs hook on the calling thread at the start of Direct3DCreate9 and
    // of CreateDevice, with the name of the step.
    void SetHook(std::function<void(const char* step)> hook);

private:
    ImportPatch m_patch;
};

// OVSceneGraph.dll binds D3DX by name on the first snapshot of a process.
// From this call on, its lookups of the D3DX functions (its import of
// GetProcAddress) answer routes of this program, which pass every call on to
// d3dx9_28.dll unless a patch below says otherwise; every other lookup goes
// to the system unchanged. Done once per process, before the DLL's first
// snapshot (SnapshotTest::SetUp does it); false when the import cannot be
// patched.
bool RouteD3DXLookups();
// Whether the DLL has bound its D3DX functions through the routes.
bool D3DXBoundThroughRoutes();
// Until the DLL has bound D3DX, its lookup of function answers nothing with
// ERROR_PROC_NOT_FOUND, as a d3dx9_28.dll without it would.
void HideD3DXFunction(const char* function);

// While it lives, D3DXCreateTexture called by OVSceneGraph.dll answers
// failure, creating nothing, when asked for a texture of usage; any other
// texture is made as usual. False when the DLL's D3DX is not routed.
class TextureCreationPatch {
public:
    TextureCreationPatch(DWORD usage, HRESULT failure);
    ~TextureCreationPatch();
    TextureCreationPatch(const TextureCreationPatch&) = delete;
    TextureCreationPatch& operator=(const TextureCreationPatch&) = delete;

    explicit operator bool() const { return m_routed; }

private:
    bool m_routed;
};

// The trace lines OVSceneGraph.dll writes while the capture lives (through
// its import of OutputDebugStringW), from any thread, in order, without the
// line end. The trace must be on in the process; one capture at a time.
class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    explicit operator bool() const { return static_cast<bool>(m_patch); }
    std::vector<std::wstring> Lines() const;
    // The first line that contains text, or "" when none does.
    std::wstring LineWith(const std::wstring& text) const;
    void Clear();

private:
    ImportPatch m_patch;
};

// The thread's error object: error_object.h.
