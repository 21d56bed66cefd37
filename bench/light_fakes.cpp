#include "light_fakes.h"

#include <algorithm>

#include "harness.h"

// ---- LightRenderDevice

STDMETHODIMP LightRenderDevice::BeginFrame()
{
    Count();
    m_framesBegun.fetch_add(1);
    return m_device->BeginScene();
}

STDMETHODIMP LightRenderDevice::EndFrame()
{
    Count();
    m_device->EndScene();
    return m_device->Present(nullptr, nullptr, nullptr, nullptr);
}

STDMETHODIMP LightRenderDevice::GetDevice(IUnknown** device)
{
    Count();
    if (!device)
        return E_POINTER;
    *device = m_device.Get();
    if (*device)
        (*device)->AddRef();
    return S_OK;
}

// ---- LightCamera

LightCamera::LightCamera()
    : m_releaseParked(CreateEventW(nullptr, TRUE, TRUE, nullptr)),
      m_someoneParked(CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
}

LightCamera::~LightCamera()
{
    CloseHandle(m_releaseParked);
    CloseHandle(m_someoneParked);
}

void LightCamera::SetRenderDeviceOfBench(IRenderDevice* device)
{
    Lock guard(m_deviceLock);
    m_renderDevice = ComPtr<IRenderDevice>(device);
}

void LightCamera::StartStamping(size_t capacity)
{
    m_stamping = false;
    m_stamps.assign(capacity, 0);
    m_nextStamp = 0;
    m_stamping = true;
}

std::vector<int64_t> LightCamera::StopStamping()
{
    m_stamping = false;
    const size_t count = std::min(m_nextStamp.load(), m_stamps.size());
    return std::vector<int64_t>(m_stamps.begin(), m_stamps.begin() + static_cast<std::ptrdiff_t>(count));
}

void LightCamera::ParkThreadsOtherThan(DWORD allowedThread)
{
    ResetEvent(m_releaseParked);
    m_parkAllowedThread = allowedThread;
}

bool LightCamera::WaitUntilParked(DWORD milliseconds)
{
    return WaitForSingleObject(m_someoneParked, milliseconds) == WAIT_OBJECT_0;
}

void LightCamera::ReleaseParked()
{
    m_parkAllowedThread = 0;
    SetEvent(m_releaseParked);
}

STDMETHODIMP LightCamera::GetPosition(double* x, double* y, double* z)
{
    Count();
    if (x)
        *x = 0.25;
    if (y)
        *y = 0.5;
    if (z)
        *z = 0.0;
    return S_OK;
}

STDMETHODIMP LightCamera::GetViewRange(double* range)
{
    Count();
    m_viewRangeCalls.fetch_add(1, std::memory_order_relaxed);
    if (range)
        *range = 1.0;
    return S_OK;
}

STDMETHODIMP LightCamera::GetRenderDevice(IRenderDevice** device)
{
    Count();
    if (!device)
        return E_POINTER;
    Lock guard(m_deviceLock);
    *device = nullptr;
    if (m_renderDevice)
        m_renderDevice.CopyTo(device);
    return S_OK;
}

// The object's window binding hands the render window's device over; the
// benchmarks set theirs beforehand, so this only counts.
STDMETHODIMP LightCamera::SetRenderDevice(IRenderDevice*)
{
    Count();
    return S_OK;
}

STDMETHODIMP LightCamera::GetViewValueB(double* value)
{
    Count();
    if (value)
        *value = 0.5;
    return S_OK;
}

STDMETHODIMP LightCamera::GetViewValueA(double* value)
{
    Count();
    m_viewValueACalls.fetch_add(1, std::memory_order_relaxed);
    if (m_stamping.load(std::memory_order_relaxed)) {
        const size_t index = m_nextStamp.fetch_add(1);
        if (index < m_stamps.size())
            m_stamps[index] = Ticks();
    }
    const DWORD allowed = m_parkAllowedThread.load();
    if (allowed && GetCurrentThreadId() != allowed) {
        SetEvent(m_someoneParked);
        WaitForSingleObject(m_releaseParked, INFINITE);
    }
    if (value)
        *value = m_moving.load(std::memory_order_relaxed) ? static_cast<double>(++m_motion) : 10.0;
    return S_OK;
}

STDMETHODIMP LightCamera::SetWindow(LONG)
{
    Count();
    return S_OK;
}

// No reference is kept, so the camera and the layer manager never hold each
// other.
STDMETHODIMP LightCamera::SetLayerManager(ILayerManager*)
{
    Count();
    return S_OK;
}

// ---- LightLayerManager

STDMETHODIMP LightLayerManager::UpdateLayer(ILayer*, ICamera*)
{
    Count();
    return S_OK;
}

STDMETHODIMP LightLayerManager::RegisterLayer(ILayer*)
{
    Count();
    return S_OK;
}

STDMETHODIMP LightLayerManager::UnregisterLayer(ILayer*)
{
    Count();
    return S_OK;
}

STDMETHODIMP LightLayerManager::HasChanges(VARIANT_BOOL* changed)
{
    Count();
    if (changed)
        *changed = VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP LightLayerManager::PrepareFrame()
{
    Count();
    return S_OK;
}

STDMETHODIMP LightLayerManager::TestLayer(LONG, LONG, LONG, LONG, VARIANT_BOOL* result)
{
    Count();
    if (result)
        *result = VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP LightLayerManager::RefreshLayer(ILayer*)
{
    Count();
    return S_OK;
}

STDMETHODIMP LightLayerManager::PickLayer(ILayer*, LONG, LONG, double*, double*, VARIANT_BOOL*, VARIANT_BOOL*)
{
    Count();
    return S_OK;
}

STDMETHODIMP LightLayerManager::ResubmitLayer(ILayer*)
{
    Count();
    return S_OK;
}

STDMETHODIMP LightLayerManager::Resume()
{
    Count();
    return S_OK;
}

STDMETHODIMP LightLayerManager::Pause()
{
    Count();
    return S_OK;
}

STDMETHODIMP LightLayerManager::SetOption(LONG)
{
    Count();
    return S_OK;
}

STDMETHODIMP LightLayerManager::UpdateView(ICamera*)
{
    Count();
    m_updateViewCalls.fetch_add(1);
    return S_OK;
}

STDMETHODIMP LightLayerManager::MoveLayerLater(ILayer*)
{
    Count();
    return S_OK;
}

STDMETHODIMP LightLayerManager::MoveLayerEarlier(ILayer*)
{
    Count();
    return S_OK;
}

STDMETHODIMP LightLayerManager::ProcessPending()
{
    Count();
    return S_OK;
}

// ---- LightRenderWindow

void LightRenderWindow::SetRenderDeviceOfBench(IRenderDevice* device)
{
    Lock guard(m_deviceLock);
    m_renderDevice = ComPtr<IRenderDevice>(device);
}

STDMETHODIMP LightRenderWindow::SetWindow(LONG)
{
    Count();
    return S_OK;
}

STDMETHODIMP LightRenderWindow::GetRenderDevice(IRenderDevice** device)
{
    Count();
    if (!device)
        return E_POINTER;
    Lock guard(m_deviceLock);
    *device = nullptr;
    if (m_renderDevice)
        m_renderDevice.CopyTo(device);
    return S_OK;
}

STDMETHODIMP LightRenderWindow::Resize(LONG, LONG)
{
    Count();
    return S_OK;
}

// ---- LightViewController

STDMETHODIMP LightViewController::SetState(LONG)
{
    Count();
    return S_OK;
}

STDMETHODIMP LightViewController::SetLocation(double, double, double)
{
    Count();
    return S_OK;
}

STDMETHODIMP LightViewController::SetOptionA(LONG)
{
    Count();
    return S_OK;
}

STDMETHODIMP LightViewController::SetIndexedOption(LONG, LONG)
{
    Count();
    return S_OK;
}

STDMETHODIMP LightViewController::SetOptionC(LONG)
{
    Count();
    return S_OK;
}

STDMETHODIMP LightViewController::SetOptionB(LONG)
{
    Count();
    return S_OK;
}

STDMETHODIMP LightViewController::SetStyle(LONG)
{
    Count();
    return S_OK;
}

STDMETHODIMP LightViewController::SetFlag(LONG)
{
    Count();
    return S_OK;
}

STDMETHODIMP LightViewController::SetText(VARIANT)
{
    Count();
    return S_OK;
}

STDMETHODIMP LightViewController::DrawOverlay(ICamera*)
{
    Count();
    return S_OK;
}

STDMETHODIMP LightViewController::UpdateOverlay(ICamera*)
{
    Count();
    return S_OK;
}

STDMETHODIMP LightViewController::AttachWindow(LONG)
{
    Count();
    return S_OK;
}

STDMETHODIMP LightViewController::Close()
{
    Count();
    return S_OK;
}

STDMETHODIMP LightViewController::SetFrame(LONG, LONG, LONG, LONG)
{
    Count();
    return S_OK;
}

// ---- LightLoaderService

STDMETHODIMP LightLoaderService::Start()
{
    Count();
    return S_OK;
}

STDMETHODIMP LightLoaderService::Stop()
{
    Count();
    return S_OK;
}

// ---- LightLayer

LightLayer::LightLayer(long kind, std::wstring name) : m_kind(kind), m_name(std::move(name)) {}

bool LightLayer::Answers(REFIID iid) const
{
    return iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_ILayer;
}

STDMETHODIMP_(ULONG) LightLayer::AddRef()
{
    m_referenceCalls.fetch_add(1, std::memory_order_relaxed);
    return LightObject<ILayer>::AddRef();
}

STDMETHODIMP_(ULONG) LightLayer::Release()
{
    m_referenceCalls.fetch_add(1, std::memory_order_relaxed);
    return LightObject<ILayer>::Release();
}

STDMETHODIMP LightLayer::GetTypeInfoCount(UINT* count)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

STDMETHODIMP LightLayer::GetTypeInfo(UINT, LCID, ITypeInfo** info)
{
    if (info)
        *info = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP LightLayer::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

STDMETHODIMP LightLayer::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    return E_NOTIMPL;
}

STDMETHODIMP LightLayer::GetName(BSTR* name)
{
    Count();
    if (!name)
        return E_POINTER;
    *name = SysAllocStringLen(m_name.data(), static_cast<UINT>(m_name.size()));
    return *name ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP LightLayer::GetVisible(VARIANT_BOOL* visible)
{
    Count();
    if (visible)
        *visible = VARIANT_TRUE;
    return S_OK;
}

STDMETHODIMP LightLayer::Notify(LONG)
{
    Count();
    return S_OK;
}

STDMETHODIMP LightLayer::GetKind(LONG* kind)
{
    Count();
    if (kind)
        *kind = m_kind;
    return S_OK;
}

STDMETHODIMP LightLayer::GetAttachment(LayerAttachment** attachment)
{
    Count();
    if (attachment)
        *attachment = nullptr;
    return S_OK;
}

STDMETHODIMP LightLayer::GetOrder(LONG* order)
{
    Count();
    if (order)
        *order = m_order.load(std::memory_order_relaxed);
    return S_OK;
}

STDMETHODIMP LightLayer::Draw(ICamera*)
{
    Count();
    return S_OK;
}

STDMETHODIMP LightLayer::Update(ICamera*)
{
    Count();
    return S_OK;
}

STDMETHODIMP LightLayer::OnDeviceLost(LONG*)
{
    Count();
    return S_OK;
}

STDMETHODIMP LightLayer::OnDeviceReset(LONG*)
{
    Count();
    return S_OK;
}

STDMETHODIMP LightLayer::GetBaseResolution(double* resolution)
{
    Count();
    if (resolution)
        *resolution = m_baseResolution;
    return S_OK;
}

STDMETHODIMP LightLayer::GetLevel(LONG* level)
{
    Count();
    if (level)
        *level = m_level;
    return S_OK;
}

LightLayers MakeLayers(size_t count, long kind)
{
    LightLayers layers;
    layers.reserve(count);
    for (size_t i = 0; i < count; ++i)
        layers.push_back(MakeLight<LightLayer>(kind, L"layer " + std::to_wstring(i)));
    return layers;
}

// ---- Tallies and registration

CallTally operator-(const CallTally& after, const CallTally& before)
{
    CallTally difference;
    difference.camera = after.camera - before.camera;
    difference.layerManager = after.layerManager - before.layerManager;
    difference.renderWindow = after.renderWindow - before.renderWindow;
    difference.viewController = after.viewController - before.viewController;
    difference.loaderService = after.loaderService - before.loaderService;
    difference.renderDevice = after.renderDevice - before.renderDevice;
    difference.layers = after.layers - before.layers;
    difference.layerReferences = after.layerReferences - before.layerReferences;
    return difference;
}

namespace {

// Hands out the one instance it was given, whatever the number of objects
// created with it.
class LightFactory final : public IClassFactory {
public:
    explicit LightFactory(IUnknown* instance) : m_instance(instance) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_references); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const long left = --m_references;
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return m_instance->QueryInterface(iid, out);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    ~LightFactory() = default;
    const ComPtr<IUnknown> m_instance;
    std::atomic<long> m_references{1};
};

}  // namespace

LightComponents::LightComponents(LightRenderDevice* renderDevice)
    : m_camera(MakeLight<LightCamera>()),
      m_layerManager(MakeLight<LightLayerManager>()),
      m_renderWindow(MakeLight<LightRenderWindow>()),
      m_viewController(MakeLight<LightViewController>()),
      m_loaderService(MakeLight<LightLoaderService>()),
      m_renderDevice(renderDevice)
{
    m_camera->SetRenderDeviceOfBench(renderDevice);
    m_renderWindow->SetRenderDeviceOfBench(renderDevice);
    const struct {
        const CLSID& clsid;
        IUnknown* instance;
    } classes[] = {
        {CLSID_ViewController, m_viewController.Get()}, {CLSID_RenderWindow, m_renderWindow.Get()},
        {CLSID_Camera, m_camera.Get()},                 {CLSID_LayerManager, m_layerManager.Get()},
        {CLSID_LoaderService, m_loaderService.Get()},
    };
    m_registered = true;
    for (const auto& entry : classes) {
        ComPtr<IClassFactory> factory = ComPtr<IClassFactory>::Attach(new LightFactory(entry.instance));
        DWORD cookie = 0;
        if (FAILED(CoRegisterClassObject(entry.clsid, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                         &cookie))) {
            m_registered = false;
            continue;
        }
        m_cookies.push_back(cookie);
    }
}

LightComponents::~LightComponents()
{
    for (DWORD cookie : m_cookies)
        CoRevokeClassObject(cookie);
}

CallTally LightComponents::Tally(const LightLayers& layers) const
{
    CallTally tally;
    tally.camera = m_camera->Calls();
    tally.layerManager = m_layerManager->Calls();
    tally.renderWindow = m_renderWindow->Calls();
    tally.viewController = m_viewController->Calls();
    tally.loaderService = m_loaderService->Calls();
    if (m_renderDevice)
        tally.renderDevice = m_renderDevice->Calls();
    for (const ComPtr<LightLayer>& layer : layers) {
        tally.layers += layer->Calls();
        tally.layerReferences += layer->ReferenceCalls();
    }
    return tally;
}

// ---- HiddenWindowDevice

HiddenWindowDevice::HiddenWindowDevice(UINT width, UINT height)
{
    m_window = CreateWindowExW(0, L"static", L"bench device", WS_POPUP, 0, 0, static_cast<int>(width),
                               static_cast<int>(height), nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!m_window)
        return;
    ComPtr<IDirect3D9> direct3d = ComPtr<IDirect3D9>::Attach(Direct3DCreate9(D3D_SDK_VERSION));
    if (!direct3d)
        return;
    D3DPRESENT_PARAMETERS parameters = {};
    parameters.BackBufferWidth = width;
    parameters.BackBufferHeight = height;
    parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
    parameters.BackBufferCount = 1;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.hDeviceWindow = m_window;
    parameters.Windowed = TRUE;
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (FAILED(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_window,
                                      D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED |
                                          D3DCREATE_FPU_PRESERVE,
                                      &parameters, m_device.Put())))
        m_device.Reset();
}

HiddenWindowDevice::~HiddenWindowDevice()
{
    m_device.Reset();
    if (m_window)
        DestroyWindow(m_window);
}
