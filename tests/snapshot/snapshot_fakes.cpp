/*
 * Puts test doubles between OVSceneGraph.dll and the Direct3D 9, D3DX and debug-output functions
 * it calls, by replacing entries among the DLL's imports. The replacements are plain WINAPI
 * functions with no context argument, so what a test asks of them lives in file-wide state,
 * guarded by mutexes or held in atomics. Direct3DCreate9 leads to a wrapper object, whose
 * CreateDevice hands out recording devices or the failures a test set. GetProcAddress leads to
 * routes for two D3DX functions, which have to be in place before the DLL looks those functions
 * up. Trace lines are collected in a list for tests to search.
 */
#include "snapshot_fakes.h"

#include <d3dx9tex.h>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// The handle adds no reference and is null while the DLL is not loaded, so the patches below are
// to be made after it has been loaded.
HMODULE Product() { return GetModuleHandleW(L"OVSceneGraph.dll"); }

}  // namespace

// ---- ReportedUsageSurface

ReportedUsageSurface::ReportedUsageSurface(IDirect3DSurface9* real, DWORD usage)
    : ComObject("Surface", typeid(ReportedUsageSurface)), m_surface(real), m_usage(usage)
{}

// Only Usage is replaced, and only when the real call succeeded; size, format and pool stay those
// of the real surface.
STDMETHODIMP ReportedUsageSurface::GetDesc(D3DSURFACE_DESC* desc)
{
    const HRESULT hr = m_surface->GetDesc(desc);
    if (SUCCEEDED(hr))
        desc->Usage = m_usage;
    return hr;
}

STDMETHODIMP ReportedUsageSurface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    // Any forced result but S_OK ends the call here, success codes such as S_FALSE included: the
    // real surface is then not locked and locked is left unwritten.
    const HRESULT forced = Call("LockRect");
    if (forced != S_OK)
        return forced;
    return m_surface->LockRect(locked, rect, flags);
}

// ---- PrivateDevicePatch

namespace {

// What the active patch asks of the Direct3D objects it hands out.
struct PrivateDeviceSettings {
    // Guards the fields below, which tests set while CreateDevice may be reading them on another
    // thread.
    std::mutex mutex;
    std::set<D3DFORMAT> failingDepthFormats;
    // Keyed by method name and copied to a device when it is made; a later change reaches only
    // devices made after it.
    std::map<std::string, HRESULT> deviceResults;
    // Called with the name of the step, "Direct3DCreate9" or "CreateDevice", before the real call
    // is made.
    std::function<void(const char*)> hook;
    // Objects numbered up to this one refuse every device.
    long staleThrough = 0;
};
// Numbers of the Direct3D objects handed out, from 1, and how many live.
std::atomic<long> g_direct3DMade{0};
std::atomic<long> g_direct3DLive{0};
// The highest count any single Direct3D object reached: calls on two different objects at the same
// time do not add up.
std::atomic<long> g_mostCreateDeviceCallsAtOnce{0};

// One more call in progress on calls while it lives, the most noted.
class CallInProgress {
public:
    explicit CallInProgress(std::atomic<long>& calls) : m_calls(calls)
    {
        const long now = ++m_calls;
        long most = g_mostCreateDeviceCallsAtOnce.load();
        // Raises the maximum without a lock. With now 2 and most 1, the exchange stores 2; if
        // another thread stored 3 first, the failed exchange reloads most as 3 and the loop ends,
        // so the maximum never drops.
        while (now > most && !g_mostCreateDeviceCallsAtOnce.compare_exchange_weak(most, now)) {}
    }
    ~CallInProgress() { --m_calls; }
    CallInProgress(const CallInProgress&) = delete;
    CallInProgress& operator=(const CallInProgress&) = delete;

private:
    std::atomic<long>& m_calls;
};
PrivateDeviceSettings& Settings()
{
    static PrivateDeviceSettings settings;
    return settings;
}

// Copies the hook under the lock and calls it after releasing it, so a hook may block or call the
// setters below; the mutex is not recursive, and calling it under the lock would deadlock them.
void RunHook(const char* step)
{
    std::function<void(const char*)> hook;
    {
        PrivateDeviceSettings& settings = Settings();
        std::lock_guard<std::mutex> guard(settings.mutex);
        hook = settings.hook;
    }
    if (hook)
        hook(step);
}

// Passes the adapter and format queries straight to the real object, so the DLL sees the machine's
// true answers; only CreateDevice records and interferes.
class RecordingDirect3D final : public ComObject<RecordingDirect3D, FakeBase, IDirect3D9> {
public:
    using Interfaces = InterfaceTable<Answer<IDirect3D9>>;

    explicit RecordingDirect3D(IDirect3D9* real)
        : ComObject("Direct3D", typeid(RecordingDirect3D)), m_real(real), m_number(++g_direct3DMade)
    {
        ++g_direct3DLive;
    }
    ~RecordingDirect3D() override { --g_direct3DLive; }

    STDMETHODIMP RegisterSoftwareDevice(void* initialize) override
    {
        return m_real->RegisterSoftwareDevice(initialize);
    }
    STDMETHODIMP_(UINT) GetAdapterCount() override { return m_real->GetAdapterCount(); }
    STDMETHODIMP GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) override
    {
        return m_real->GetAdapterIdentifier(adapter, flags, identifier);
    }
    STDMETHODIMP_(UINT) GetAdapterModeCount(UINT adapter, D3DFORMAT format) override
    {
        return m_real->GetAdapterModeCount(adapter, format);
    }
    STDMETHODIMP EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode) override
    {
        return m_real->EnumAdapterModes(adapter, format, mode, displayMode);
    }
    STDMETHODIMP GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override
    {
        return m_real->GetAdapterDisplayMode(adapter, mode);
    }
    STDMETHODIMP CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT backBuffer,
                                 WINBOOL windowed) override
    {
        return m_real->CheckDeviceType(adapter, type, display, backBuffer, windowed);
    }
    STDMETHODIMP CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                   D3DRESOURCETYPE resourceType, D3DFORMAT format) override
    {
        return m_real->CheckDeviceFormat(adapter, type, adapterFormat, usage, resourceType, format);
    }
    STDMETHODIMP CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, WINBOOL windowed,
                                            D3DMULTISAMPLE_TYPE multiSample, DWORD* quality) override
    {
        return m_real->CheckDeviceMultiSampleType(adapter, type, format, windowed, multiSample, quality);
    }
    STDMETHODIMP CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT renderTarget,
                                        D3DFORMAT depthStencil) override
    {
        return m_real->CheckDepthStencilMatch(adapter, type, adapterFormat, renderTarget, depthStencil);
    }
    STDMETHODIMP CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT source, D3DFORMAT target) override
    {
        return m_real->CheckDeviceFormatConversion(adapter, type, source, target);
    }
    STDMETHODIMP GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override
    {
        return m_real->GetDeviceCaps(adapter, type, caps);
    }
    STDMETHODIMP_(HMONITOR) GetAdapterMonitor(UINT adapter) override { return m_real->GetAdapterMonitor(adapter); }

    // The order decides the answer: the hook runs first, then staleness is checked, then the depth
    // format, and only then is the real device created. Each refusal clears the caller's pointer.
    STDMETHODIMP CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* parameters,
                              IDirect3DDevice9** device) override
    {
        // Counted before the hook runs, so a hook that holds one call lets a second call on the
        // same object show up as overlapping.
        const CallInProgress inProgress(m_createDeviceCalls);
        const D3DFORMAT depth = parameters ? parameters->AutoDepthStencilFormat : D3DFMT_UNKNOWN;
        // Journaled only: the settings below decide the answer.
        (void)Call("CreateDevice", {Arg(static_cast<long>(depth))});
        RunHook("CreateDevice");
        std::map<std::string, HRESULT> results;
        {
            // Read after the hook, so that a hook can still change what this very call answers.
            // The results are copied out because the lock is not held while the real device is
            // created.
            PrivateDeviceSettings& settings = Settings();
            std::lock_guard<std::mutex> guard(settings.mutex);
            // Numbers start at 1: if three objects existed when they were made stale, staleThrough
            // is 3, objects 1 to 3 refuse and object 4 works.
            if (m_number <= settings.staleThrough) {
                if (device)
                    *device = nullptr;
                return D3DERR_INVALIDCALL;
            }
            if (settings.failingDepthFormats.count(depth)) {
                if (device)
                    *device = nullptr;
                return D3DERR_NOTAVAILABLE;
            }
            results = settings.deviceResults;
        }
        ComPtr<IDirect3DDevice9> real;
        const HRESULT hr = m_real->CreateDevice(adapter, type, focus, flags, parameters, real.Put());
        if (FAILED(hr) || !device) {
            if (device)
                *device = nullptr;
            return hr;
        }
        // The caller gets the recording front, with the forced results set before it is handed
        // out. The extra AddRef is the caller's reference; front gives up its own at the end of
        // the scope.
        ComPtr<RecordingDevice> front = MakeFake<RecordingDevice>(real.Get(), "PrivateDevice");
        for (const auto& result : results)
            front->SetResult(result.first, result.second);
        *device = front.Get();
        (*device)->AddRef();
        return hr;
    }

private:
    const ComPtr<IDirect3D9> m_real;
    // Fixed at construction, so comparing it with staleThrough tells whether this object was made
    // before or after the mark.
    const long m_number;
    std::atomic<long> m_createDeviceCalls{0};
};

IDirect3D9* WINAPI RecordingDirect3DCreate9(UINT sdkVersion)
{
    TheJournal().Record("Direct3DCreate9");
    RunHook("Direct3DCreate9");
    // This call uses the test program's own import, not the DLL's patched one, so it reaches the
    // real function instead of coming back here. Attach takes over the reference that
    // Direct3DCreate9 returns.
    ComPtr<IDirect3D9> real = ComPtr<IDirect3D9>::Attach(Direct3DCreate9(sdkVersion));
    if (!real)
        return nullptr;
    ComPtr<RecordingDirect3D> front = MakeFake<RecordingDirect3D>(real.Get());
    IDirect3D9* handedOut = front.Get();
    // The reference the caller owns; without it the wrapper would be gone when front leaves scope.
    handedOut->AddRef();
    return handedOut;
}

}  // namespace

PrivateDevicePatch::PrivateDevicePatch()
    : m_patch(Product(), "d3d9.dll", "Direct3DCreate9", reinterpret_cast<void*>(&RecordingDirect3DCreate9))
{
    // Only the maximum starts afresh with each patch. The object numbers and the live count run
    // on, since objects from an earlier patch may still exist.
    g_mostCreateDeviceCallsAtOnce = 0;
}

PrivateDevicePatch::~PrivateDevicePatch()
{
    // The settings outlive the patch object, so they are cleared here, or they would carry over
    // into the next test. Devices already handed out keep the results they were given.
    PrivateDeviceSettings& settings = Settings();
    std::lock_guard<std::mutex> guard(settings.mutex);
    settings.failingDepthFormats.clear();
    settings.deviceResults.clear();
    settings.hook = nullptr;
    settings.staleThrough = 0;
}

void PrivateDevicePatch::AcceptEveryDepthFormat()
{
    PrivateDeviceSettings& settings = Settings();
    std::lock_guard<std::mutex> guard(settings.mutex);
    settings.failingDepthFormats.clear();
}

void PrivateDevicePatch::MakeObjectsSoFarStale()
{
    PrivateDeviceSettings& settings = Settings();
    std::lock_guard<std::mutex> guard(settings.mutex);
    // Marks by number, so objects the DLL already holds refuse new devices while those it creates
    // afterwards work. Devices made earlier are not touched.
    settings.staleThrough = g_direct3DMade.load();
}

// Wrappers not yet destroyed, so a reference the DLL still holds shows as a count above zero.
long PrivateDevicePatch::LiveObjects() { return g_direct3DLive.load(); }

long PrivateDevicePatch::MostCreateDeviceCallsAtOnce() { return g_mostCreateDeviceCallsAtOnce.load(); }

// An empty function turns the hook off. A call that copied the old hook just before may still run
// it once.
void PrivateDevicePatch::SetHook(std::function<void(const char* step)> hook)
{
    PrivateDeviceSettings& settings = Settings();
    std::lock_guard<std::mutex> guard(settings.mutex);
    settings.hook = std::move(hook);
}

// Formats add up over several calls until AcceptEveryDepthFormat or the destructor clears them.
void PrivateDevicePatch::FailDepthFormat(D3DFORMAT format)
{
    PrivateDeviceSettings& settings = Settings();
    std::lock_guard<std::mutex> guard(settings.mutex);
    settings.failingDepthFormats.insert(format);
}

void PrivateDevicePatch::SetPrivateDeviceResult(const std::string& method, HRESULT result)
{
    PrivateDeviceSettings& settings = Settings();
    std::lock_guard<std::mutex> guard(settings.mutex);
    settings.deviceResults[method] = result;
}

// ---- The D3DX routes

namespace {

using CreateTextureFunction = HRESULT(WINAPI*)(IDirect3DDevice9*, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                               IDirect3DTexture9**);
using SaveSurfaceFunction = HRESULT(WINAPI*)(LPCWSTR, D3DXIMAGE_FILEFORMAT, IDirect3DSurface9*, const PALETTEENTRY*,
                                             const RECT*);

// What the routes pass calls on to, found by the DLL's own lookups.
std::atomic<CreateTextureFunction> g_realCreateTexture{nullptr};
std::atomic<SaveSurfaceFunction> g_realSaveSurface{nullptr};
// Set when a lookup is answered with the route and not reset afterwards, so both flags describe
// the process, not a single test.
std::atomic<bool> g_createTextureRouted{false};
std::atomic<bool> g_saveSurfaceRouted{false};

std::mutex g_hiddenMutex;
std::set<std::string> g_hiddenFunctions;

std::atomic<bool> g_textureFailing{false};
std::atomic<DWORD> g_failingUsage{0};
std::atomic<HRESULT> g_textureFailure{S_OK};

HRESULT WINAPI RoutedCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT levels, DWORD usage,
                                   D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture)
{
    // Usage is compared as a whole, not bit by bit: with D3DUSAGE_RENDERTARGET set to fail, a
    // texture asking for that flag plus another is still created.
    if (g_textureFailing.load() && usage == g_failingUsage.load()) {
        if (texture)
            *texture = nullptr;
        return g_textureFailure.load();
    }
    return g_realCreateTexture.load()(device, width, height, levels, usage, format, pool, texture);
}

HRESULT WINAPI RoutedSaveSurface(LPCWSTR fileName, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* surface,
                                 const PALETTEENTRY* palette, const RECT* rect)
{
    // The pointer cannot be null here: the lookup stores it before it hands out this function's
    // address.
    return g_realSaveSurface.load()(fileName, format, surface, palette, rect);
}

FARPROC WINAPI RoutingGetProcAddress(HMODULE module, LPCSTR name)
{
    // An ordinal is no name of ours.
    if (IS_INTRESOURCE(name))
        return GetProcAddress(module, name);
    {
        // Hidden names are checked before the real lookup, so a function the library does have is
        // reported as missing, with the last error a failed GetProcAddress would leave.
        std::lock_guard<std::mutex> guard(g_hiddenMutex);
        if (g_hiddenFunctions.count(name)) {
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
    }
    const FARPROC real = GetProcAddress(module, name);
    // A function that is really missing stays missing: no route is handed out that would have
    // nothing to call.
    if (!real)
        return real;
    if (std::strcmp(name, "D3DXCreateTexture") == 0) {
        g_realCreateTexture = reinterpret_cast<CreateTextureFunction>(reinterpret_cast<void*>(real));
        g_createTextureRouted = true;
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&RoutedCreateTexture));
    }
    if (std::strcmp(name, "D3DXSaveSurfaceToFileW") == 0) {
        g_realSaveSurface = reinterpret_cast<SaveSurfaceFunction>(reinterpret_cast<void*>(real));
        g_saveSurfaceRouted = true;
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&RoutedSaveSurface));
    }
    return real;
}

}  // namespace

// The patch is made on the first call and later calls only report whether it took. It has to come
// before the DLL's D3DX lookups, as addresses already looked up are not routed.
bool RouteD3DXLookups()
{
    // Kept for the whole run: the DLL keeps what its lookups answered.
    static const ImportPatch* routes =
        new ImportPatch(Product(), "kernel32.dll", "GetProcAddress", reinterpret_cast<void*>(&RoutingGetProcAddress));
    return static_cast<bool>(*routes);
}

bool D3DXBoundThroughRoutes() { return g_createTextureRouted.load() && g_saveSurfaceRouted.load(); }

// Works only on lookups made after this call and through the route; a hidden name stays hidden for
// the rest of the process.
void HideD3DXFunction(const char* function)
{
    std::lock_guard<std::mutex> guard(g_hiddenMutex);
    g_hiddenFunctions.insert(function);
}

// ---- TextureCreationPatch

TextureCreationPatch::TextureCreationPatch(DWORD usage, HRESULT failure) : m_routed(RouteD3DXLookups())
{
    // The switch goes on last, so a call on another thread that sees it on also sees the usage and
    // the failure that belong to it.
    g_failingUsage = usage;
    g_textureFailure = failure;
    g_textureFailing = true;
}

// Only the switch goes off. The route stays in place and passes textures on to the real function
// again.
TextureCreationPatch::~TextureCreationPatch() { g_textureFailing = false; }

// ---- TraceCapture

namespace {

std::mutex g_traceMutex;
std::vector<std::wstring> g_traceLines;

// Keeps the text without passing it on to the debugger. Trailing line ends are cut, so "done\r\n"
// is stored as "done", and line breaks inside the text remain.
void WINAPI CapturingOutputDebugString(LPCWSTR text)
{
    if (!text)
        return;
    std::wstring line = text;
    while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r'))
        line.pop_back();
    std::lock_guard<std::mutex> guard(g_traceMutex);
    g_traceLines.push_back(std::move(line));
}

}  // namespace

TraceCapture::TraceCapture()
    : m_patch(Product(), "kernel32.dll", "OutputDebugStringW", reinterpret_cast<void*>(&CapturingOutputDebugString))
{
    // The list is shared by the whole file, so lines left by an earlier capture are dropped here.
    Clear();
}

TraceCapture::~TraceCapture() = default;

// Returns a copy taken under the lock, so a test can walk the lines while other threads go on
// tracing.
std::vector<std::wstring> TraceCapture::Lines() const
{
    std::lock_guard<std::mutex> guard(g_traceMutex);
    return g_traceLines;
}

// Gives the first line that contains text, or an empty string when none does.
std::wstring TraceCapture::LineWith(const std::wstring& text) const
{
    for (const std::wstring& line : Lines())
        if (line.find(text) != std::wstring::npos)
            return line;
    return L"";
}

void TraceCapture::Clear()
{
    std::lock_guard<std::mutex> guard(g_traceMutex);
    g_traceLines.clear();
}
