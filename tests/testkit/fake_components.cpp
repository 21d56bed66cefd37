/*
 * Answers a test's scripted values through the component interfaces and records the calls it
 * receives. A test prepares a fake with its plain setters; the interface methods then record the
 * call, reject null out pointers with E_POINTER and, when WritesOut allows it, copy the prepared
 * values out. Setters and interface methods share the members under m_lock, apart from a few
 * atomics. Object pointers are swapped in under that lock but released after it. The render window
 * goes further: it can make its own render device on demand and can reset a real Direct3D device
 * when resized.
 */
#include "fake_components.h"

#include "support/hidden_device.h"

// ---- ComponentFake

STDMETHODIMP ComponentFake::GetRunningClass(CLSID* clsid)
{
    // The class id is cleared even though the call fails, and a null pointer is accepted.
    if (clsid)
        *clsid = CLSID_NULL;
    return E_NOTIMPL;
}

// A returned value settles the query with that result; nullopt leaves it to the interface table.
std::optional<HRESULT> ComponentFake::QueryHook(REFIID iid, void**)
{
    if (iid == m_componentIid && m_hideInterface)
        return E_NOINTERFACE;
    // Refusing IRunnableObject by default lets OleRun treat the component as one that needs no
    // running, so Run is reached only when it is meant to fail.
    if (iid == IID_IRunnableObject && !m_failRun)
        return E_NOINTERFACE;
    return std::nullopt;
}

// ---- FakeViewController

FakeViewController::FakeViewController() : FakeViewController("ViewController") {}

FakeViewController::FakeViewController(std::string label)
    : ComObject(std::move(label), typeid(FakeViewController), IID_IViewController)
{}

STDMETHODIMP FakeViewController::SetText(VARIANT text)
{
    {
        // The text is noted before Call and whatever Call returns, so LastText also shows a text
        // whose SetText was made to fail.
        Lock guard(m_lock);
        m_lastText.type = text.vt;
        // Only a plain VT_BSTR counts as text. A BSTR holding "abc" is kept as its address and
        // length 3, a VT_I4 as a null address and length 0, and a null BSTR also has length 0.
        m_lastText.address = text.vt == VT_BSTR ? text.bstrVal : nullptr;
        m_lastText.length = text.vt == VT_BSTR ? SysStringLen(text.bstrVal) : 0;
    }
    return Call("SetText", {Arg(text)});
}

FakeViewController::ReceivedText FakeViewController::LastText() const
{
    Lock guard(m_lock);
    return m_lastText;
}

// ---- FakeRenderDevice

FakeRenderDevice::FakeRenderDevice() : ComObject("RenderDevice", typeid(FakeRenderDevice)) {}

FakeRenderDevice::~FakeRenderDevice() = default;

void FakeRenderDevice::SetD3DDevice(IDirect3DDevice9* device)
{
    // Declared before the guard so that it is destroyed after it: once swapped, held carries the
    // old device, whose last Release then runs with m_lock already free.
    ComPtr<IDirect3DDevice9> held(device);
    Lock guard(m_lock);
    m_device.Swap(held);
}

STDMETHODIMP FakeRenderDevice::BeginFrame() { return Call("BeginFrame"); }
STDMETHODIMP FakeRenderDevice::EndFrame() { return Call("EndFrame"); }

STDMETHODIMP FakeRenderDevice::GetDevice(IUnknown** device)
{
    HRESULT result = Call("GetDevice");
    // The check comes after Call, so a call with a null pointer is still recorded, and E_POINTER
    // takes precedence over the result Call gave.
    if (!device)
        return E_POINTER;
    if (WritesOut()) {
        Lock guard(m_lock);
        *device = m_device.Get();
        // The caller gets a reference of its own, taken under the lock so that a concurrent
        // SetD3DDevice cannot release the device in between.
        if (*device)
            (*device)->AddRef();
    }
    return result;
}

// ---- FakeRenderWindow

FakeRenderWindow::FakeRenderWindow() : ComObject("RenderWindow", typeid(FakeRenderWindow), IID_IRenderWindow) {}

FakeRenderWindow::~FakeRenderWindow() = default;

void FakeRenderWindow::SetRenderDeviceToHandOut(IRenderDevice* device)
{
    ComPtr<IRenderDevice> held(device);
    Lock guard(m_lock);
    m_device.Swap(held);
    // Cancels an earlier HandOutNoDevice. With a null device this brings back the window's habit
    // of making its own.
    m_handOutNone = false;
}

void FakeRenderWindow::HandOutNoDevice()
{
    ComPtr<IRenderDevice> old;
    Lock guard(m_lock);
    m_device.Swap(old);
    // An empty m_device alone would make the next GetRenderDevice create a fake; this flag tells
    // "none wanted" from "none yet".
    m_handOutNone = true;
}

ComPtr<IRenderDevice> FakeRenderWindow::Device() const
{
    Lock guard(m_lock);
    return m_device;
}

STDMETHODIMP FakeRenderWindow::GetRenderDevice(IRenderDevice** device)
{
    HRESULT result = Call("GetRenderDevice");
    if (!device)
        return E_POINTER;
    if (WritesOut()) {
        Lock guard(m_lock);
        // The device made here is kept, so later requests hand out the same one and Device can
        // return it to the test.
        if (!m_device && !m_handOutNone)
            m_device = ComPtr<IRenderDevice>(MakeFake<FakeRenderDevice>().Get());
        m_device.CopyTo(device);
    }
    return result;
}

void FakeRenderWindow::ResetOnResize(IDirect3DDevice9* device, HWND window)
{
    ComPtr<IDirect3DDevice9> held(device);
    Lock guard(m_lock);
    m_deviceToReset.Swap(held);
    m_resetWindow = window;
}

STDMETHODIMP FakeRenderWindow::Resize(LONG width, LONG height)
{
    // Recorded first, so the size asked for is in the journal even when no reset follows.
    const HRESULT result = Called("Resize", width, height);
    ComPtr<IDirect3DDevice9> device;
    HWND window = nullptr;
    {
        Lock guard(m_lock);
        // The local copy holds its own reference, which keeps the device alive through Reset
        // although the lock is released before it.
        device = m_deviceToReset;
        window = m_resetWindow;
    }
    // A failed result skips the reset and leaves the device as it was.
    if (FAILED(result) || !device)
        return result;
    D3DPRESENT_PARAMETERS parameters =
        PresentParametersFor(window, static_cast<UINT>(width), static_cast<UINT>(height), DeviceOptions{});
    return device->Reset(&parameters);
}

// ---- FakeCamera

FakeCamera::FakeCamera() : ComObject("Camera", typeid(FakeCamera), IID_ICamera) {}

FakeCamera::~FakeCamera() = default;

void FakeCamera::SetPosition(double x, double y, double z)
{
    // One lock over all three values keeps GetPosition from seeing a mix of two positions.
    Lock guard(m_lock);
    m_x = x;
    m_y = y;
    m_z = z;
}

void FakeCamera::SetViewRange(double range)
{
    Lock guard(m_lock);
    m_viewRange = range;
}

void FakeCamera::SetViewValues(double a, double b)
{
    Lock guard(m_lock);
    m_viewValueA = a;
    m_viewValueB = b;
}

ComPtr<IRenderDevice> FakeCamera::RenderDevice() const
{
    Lock guard(m_lock);
    return m_device;
}

ComPtr<ILayerManager> FakeCamera::LayerManager() const
{
    Lock guard(m_lock);
    return m_layerManager;
}

STDMETHODIMP FakeCamera::GetPosition(double* x, double* y, double* z)
{
    HRESULT result = Call("GetPosition");
    // One null pointer among the three is enough to leave the other two unwritten.
    if (!x || !y || !z)
        return E_POINTER;
    if (WritesOut()) {
        Lock guard(m_lock);
        *x = m_x;
        *y = m_y;
        *z = m_z;
    }
    return result;
}

STDMETHODIMP FakeCamera::GetViewRange(double* range)
{
    HRESULT result = Call("GetViewRange");
    if (!range)
        return E_POINTER;
    if (WritesOut()) {
        Lock guard(m_lock);
        *range = m_viewRange;
    }
    return result;
}

STDMETHODIMP FakeCamera::GetRenderDevice(IRenderDevice** device)
{
    HRESULT result = Call("GetRenderDevice");
    if (!device)
        return E_POINTER;
    if (WritesOut()) {
        Lock guard(m_lock);
        m_device.CopyTo(device);
    }
    return result;
}

STDMETHODIMP FakeCamera::SetRenderDevice(IRenderDevice* device)
{
    HRESULT result = Call("SetRenderDevice", {ObjectArg(device)});
    // The device is stored whatever result Call gave, and a null device clears the one held.
    ComPtr<IRenderDevice> held(device);
    {
        Lock guard(m_lock);
        m_device.Swap(held);
    }
    return result;  // the old device is released outside the lock
}

STDMETHODIMP FakeCamera::GetViewValueB(double* value)
{
    HRESULT result = Call("GetViewValueB");
    if (!value)
        return E_POINTER;
    if (WritesOut()) {
        Lock guard(m_lock);
        *value = m_viewValueB;
    }
    return result;
}

STDMETHODIMP FakeCamera::GetViewValueA(double* value)
{
    HRESULT result = Call("GetViewValueA");
    if (!value)
        return E_POINTER;
    if (WritesOut()) {
        Lock guard(m_lock);
        *value = m_viewValueA;
    }
    return result;
}

STDMETHODIMP FakeCamera::SetLayerManager(ILayerManager* layerManager)
{
    HRESULT result = Call("SetLayerManager", {ObjectArg(layerManager)});
    // Same pattern as SetRenderDevice: after the swap this holds the previous manager and releases
    // it after the lock.
    ComPtr<ILayerManager> held(layerManager);
    {
        Lock guard(m_lock);
        m_layerManager.Swap(held);
    }
    return result;
}

// ---- FakeLayerManager

FakeLayerManager::FakeLayerManager() : ComObject("LayerManager", typeid(FakeLayerManager), IID_ILayerManager) {}

void FakeLayerManager::QueuePickAnswer(const PickAnswer& answer)
{
    Lock guard(m_lock);
    m_pickQueue.push_back(answer);
}

void FakeLayerManager::SetPickAnswer(ILayer* layer, const PickAnswer& answer)
{
    Lock guard(m_lock);
    // A second answer for the same layer replaces the first. The address is only a key and is not
    // followed.
    m_pickByLayer[layer] = answer;
}

STDMETHODIMP FakeLayerManager::HasChanges(VARIANT_BOOL* changed)
{
    HRESULT result = Call("HasChanges");
    if (!changed)
        return E_POINTER;
    // The answer is atomic, so it is read without m_lock.
    if (WritesOut())
        *changed = m_hasChanges;
    return result;
}

STDMETHODIMP FakeLayerManager::TestLayer(LONG a, LONG b, LONG c, LONG d, VARIANT_BOOL* answer)
{
    HRESULT result = Call("TestLayer", {Arg(a), Arg(b), Arg(c), Arg(d)});
    if (!answer)
        return E_POINTER;
    if (WritesOut())
        *answer = m_testLayerAnswer;
    return result;
}

STDMETHODIMP FakeLayerManager::PickLayer(ILayer* layer, LONG x, LONG y, double* a, double* b, VARIANT_BOOL* hit,
                                         VARIANT_BOOL* settled)
{
    HRESULT result = Call("PickLayer", {ObjectArg(layer), Arg(x), Arg(y)});
    // Rejected before the queue is looked at, so a call with a null pointer uses up no answer.
    if (!a || !b || !hit || !settled)
        return E_POINTER;
    PickAnswer answer;
    bool answered = false;
    {
        Lock guard(m_lock);
        // With one queued answer and another set for the layer, the first call gets the queued one
        // and the second, like later ones, the layer's. The queue ignores which layer is asked
        // about.
        if (!m_pickQueue.empty()) {
            answer = m_pickQueue.front();
            // The queued answer is used up even if WritesOut then keeps it from being written.
            m_pickQueue.pop_front();
            answered = true;
        } else {
            auto found = m_pickByLayer.find(layer);
            if (found != m_pickByLayer.end()) {
                answer = found->second;
                answered = true;
            }
        }
    }
    // Without an answer the four values stay as the caller passed them in, which matters because
    // they are in/out.
    if (answered && WritesOut()) {
        *hit = answer.hit;
        *settled = answer.settled;
        *a = answer.a;
        *b = answer.b;
    }
    return result;
}

// ---- FakeLoaderService

FakeLoaderService::FakeLoaderService() : ComObject("LoaderService", typeid(FakeLoaderService), IID_ILoaderService) {}
