/*
 * Supplies in-process COM components that mostly answer with fixed values and count the calls made
 * on them, while the render device forwards frames to a real Direct3D device. LightComponents
 * makes one of each, gives the camera and render window the render device, and registers factories
 * that hand out those same instances, so a benchmark can steer and read the very objects that are
 * created by class. Tally collects the counters, and subtracting two tallies gives the calls
 * between them. The camera can also stamp calls, appear to move, or park threads, for which
 * ParkThreadsOtherThan, WaitUntilParked and ReleaseParked are called in that order.
 */
#include "light_fakes.h"

#include <algorithm>

#include "harness.h"

// ---- LightRenderDevice

STDMETHODIMP LightRenderDevice::BeginFrame()
{
    Count();
    // Counted before the call, so a BeginScene that fails is included.
    m_framesBegun.fetch_add(1);
    return m_device->BeginScene();
}

STDMETHODIMP LightRenderDevice::EndFrame()
{
    Count();
    m_framesEnded.fetch_add(1);
    const HRESULT hr = m_device->EndScene();
    // Present follows only a scene that ended without failure, and only while presenting is on;
    // otherwise EndScene's answer is the result.
    if (FAILED(hr) || !m_presenting.load(std::memory_order_relaxed))
        return hr;
    return m_device->Present(nullptr, nullptr, nullptr, nullptr);
}

STDMETHODIMP LightRenderDevice::GetDevice(IUnknown** device)
{
    Count();
    if (!device)
        return E_POINTER;
    *device = m_device.Get();
    // The caller gets a reference of its own and must release it.
    if (*device)
        (*device)->AddRef();
    return S_OK;
}

// ---- LightCamera

LightCamera::LightCamera()
    : m_releaseParked(CreateEventW(nullptr, TRUE, TRUE, nullptr)),
      m_someoneParked(CreateEventW(nullptr, FALSE, FALSE, nullptr))
{}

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

STDMETHODIMP LightCamera::SetRenderDevice(IRenderDevice* device)
{
    Count();
    // Unless the camera is set to keep what it is given, the call is counted and answered S_OK but
    // the device of the bench stays in place.
    if (m_keepsGivenDevice)
        SetRenderDeviceOfBench(device);
    return S_OK;
}

void LightCamera::StartStamping(size_t capacity)
{
    // Stamping is off while the array and index are replaced, and on again only once both are
    // ready.
    m_stamping = false;
    m_stamps.assign(capacity, 0);
    m_nextStamp = 0;
    m_stamping = true;
}

std::vector<int64_t> LightCamera::StopStamping()
{
    m_stamping = false;
    // m_nextStamp goes on counting past the capacity: with 3 slots and 5 calls it stands at 5, and
    // the 3 stored stamps are returned.
    const size_t count = std::min(m_nextStamp.load(), m_stamps.size());
    return std::vector<int64_t>(m_stamps.begin(), m_stamps.begin() + static_cast<std::ptrdiff_t>(count));
}

void LightCamera::ParkThreadsOtherThan(DWORD allowedThread)
{
    // The event is reset before the thread id is published. The other way round, a thread could
    // see the id while the event was still set and run straight through. An id of 0 means parking
    // is off.
    ResetEvent(m_releaseParked);
    m_parkAllowedThread = allowedThread;
}

bool LightCamera::WaitUntilParked(DWORD milliseconds)
{
    // The event resets itself, so each successful wait uses up one signal; a timeout answers
    // false.
    return WaitForSingleObject(m_someoneParked, milliseconds) == WAIT_OBJECT_0;
}

void LightCamera::ReleaseParked()
{
    m_parkAllowedThread = 0;
    // This event stays set until the next ParkThreadsOtherThan, so it frees every parked thread,
    // and also one that has read the old id but not yet begun to wait.
    SetEvent(m_releaseParked);
}

STDMETHODIMP LightCamera::GetPosition(double* x, double* y, double* z)
{
    Count();
    // Null out pointers are skipped here and still answered S_OK, unlike in GetRenderDevice, which
    // refuses them.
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
    // The lock keeps SetRenderDeviceOfBench from replacing the pointer while it is being copied
    // out.
    Lock guard(m_deviceLock);
    *device = nullptr;
    if (m_renderDevice)
        m_renderDevice.CopyTo(device);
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
        // fetch_add gives each call its own slot, so threads calling together do not write the
        // same one; an index past the capacity is dropped.
        const size_t index = m_nextStamp.fetch_add(1);
        if (index < m_stamps.size())
            m_stamps[index] = Ticks();
    }
    const DWORD allowed = m_parkAllowedThread.load();
    if (allowed && GetCurrentThreadId() != allowed) {
        // The signal goes out before the wait, because a parked thread can report nothing until it
        // is released.
        SetEvent(m_someoneParked);
        WaitForSingleObject(m_releaseParked, INFINITE);
    }
    // While moving, each call answers a new number, so a caller comparing it with its last reading
    // sees a change; otherwise it stays at 10.
    if (value)
        *value = m_moving.load(std::memory_order_relaxed) ? static_cast<double>(++m_motion) : 10.0;
    return S_OK;
}

// ---- LightLayerManager

STDMETHODIMP LightLayerManager::HasChanges(VARIANT_BOOL* changed)
{
    Count();
    if (changed)
        *changed = VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP LightLayerManager::TestLayer(LONG, LONG, LONG, LONG, VARIANT_BOOL* result)
{
    Count();
    if (result)
        *result = VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP LightLayerManager::UpdateView(ICamera*)
{
    Count();
    m_updateViewCalls.fetch_add(1);
    return S_OK;
}

// ---- LightRenderWindow

void LightRenderWindow::SetRenderDeviceOfBench(IRenderDevice* device)
{
    Lock guard(m_deviceLock);
    m_renderDevice = ComPtr<IRenderDevice>(device);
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

// ---- LightLayer

LightLayer::LightLayer(long kind, std::wstring name) : m_kind(kind), m_name(std::move(name)) {}

STDMETHODIMP_(ULONG) LightLayer::AddRef()
{
    // Reference calls have a counter of their own, apart from Count, so that Tally can report them
    // separately from the layer's other calls.
    m_referenceCalls.fetch_add(1, std::memory_order_relaxed);
    return LightObject::AddRef();
}

STDMETHODIMP_(ULONG) LightLayer::Release()
{
    m_referenceCalls.fetch_add(1, std::memory_order_relaxed);
    return LightObject::Release();
}

STDMETHODIMP LightLayer::GetName(BSTR* name)
{
    Count();
    // The name is a fresh BSTR that the caller must free.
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
    // S_OK with a null pointer means the layer has no attachment, so the caller must test the
    // pointer and not just the result.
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
    // A count of 3 gives "layer 0", "layer 1" and "layer 2", all of the same kind.
    for (size_t i = 0; i < count; ++i)
        layers.push_back(MakeLight<LightLayer>(kind, L"layer " + std::to_wstring(i)));
    return layers;
}

// ---- Tallies and registration

CallTally operator-(const CallTally& after, const CallTally& before)
{
    // The later tally comes first: 150 camera calls after and 120 before give 30. A counter added
    // to CallTally must be added here and in Tally as well.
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
class LightFactory final : public LightObject<LightFactory, IClassFactory> {
public:
    explicit LightFactory(IUnknown* instance) : m_instance(instance) {}

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // QueryInterface adds the caller's reference and answers an error for an interface the
        // instance lacks.
        return m_instance->QueryInterface(iid, out);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    const ComPtr<IUnknown> m_instance;
};

}  // namespace

LightComponents::LightComponents(LightRenderDevice* renderDevice)
    : m_camera(MakeLight<LightCamera>()), m_layerManager(MakeLight<LightLayerManager>()),
      m_renderWindow(MakeLight<LightRenderWindow>()), m_viewController(MakeLight<LightViewController>()),
      m_loaderService(MakeLight<LightLoaderService>()), m_renderDevice(renderDevice)
{
    // The device is handed over before registration, so whoever creates these classes finds it
    // already there.
    m_camera->SetRenderDeviceOfBench(renderDevice);
    m_renderWindow->SetRenderDeviceOfBench(renderDevice);
    const struct {
        const CLSID& clsid;
        IUnknown* instance;
    } classes[] = {
        {CLSID_ViewController, m_viewController.Get()},
        {CLSID_RenderWindow, m_renderWindow.Get()},
        {CLSID_Camera, m_camera.Get()},
        {CLSID_LayerManager, m_layerManager.Get()},
        {CLSID_LoaderService, m_loaderService.Get()},
    };
    m_registered = true;
    for (const auto& entry : classes) {
        ComPtr<LightFactory> factory = MakeLight<LightFactory>(entry.instance);
        DWORD cookie = 0;
        if (FAILED(
                CoRegisterClassObject(entry.clsid, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie))) {
            // One failure marks the whole set as unregistered, but the loop goes on; the cookies
            // gathered are still revoked by the destructor.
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
    // Only the layers passed in are counted, so tallies to be subtracted need the same list. The
    // loop takes references because copying a ComPtr would itself add to the reference calls being
    // read.
    for (const ComPtr<LightLayer>& layer : layers) {
        tally.layers += layer->Calls();
        tally.layerReferences += layer->ReferenceCalls();
    }
    return tally;
}
