#pragma once
// Lightweight component fakes for the benchmarks. They record nothing and
// answer fixed values; each counts its calls with one atomic counter, so a
// benchmark can say how many component calls an operation made without the
// cost of a journal in what it times: with the journal off, a call of one of
// the testkit's recording fakes still takes 130 to 670 ns under Wine (its
// arguments are written out and its forced results looked up), one of these
// 2 to 5 ns. The methods
// that only count are those of support/component_calls.h, which the
// recording fakes share. Free-threaded: the render thread and client threads
// call them directly.

#include <windows.h>
#include <d3d9.h>
#include <oleauto.h>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>
#include "OVSceneGraph.h"
#include "com/com_ptr.h"
#include "com/critical_section.h"
#include "support/com_object.h"
#include "support/component_calls.h"

// The call counter of every light fake; IUnknown is ComObject's.
class LightRoot : public ComObjectRoot {
public:
    // Calls of the component's own methods (not of IUnknown).
    long Calls() const { return m_calls.load(std::memory_order_relaxed); }
    // How a method of support/component_calls.h answers here: counted, S_OK.
    template <class... Args>
    [[nodiscard]] HRESULT Called(const char*, const Args&...)
    {
        Count();
        return S_OK;
    }

protected:
    void Count() { m_calls.fetch_add(1, std::memory_order_relaxed); }

private:
    std::atomic<long> m_calls{0};
};

// A light fake of Interface, implemented by Object through Base (Interface
// or the base of support/component_calls.h that implements it); it answers
// IUnknown and Interface unless Object lists its own Interfaces.
template <class Object, class Interface, class Base = Interface>
class LightObject : public ComObject<Object, LightRoot, Base> {
public:
    using Interfaces = InterfaceTable<Answer<Interface>>;
};

template <class T, class... Args>
ComPtr<T> MakeLight(Args&&... args)
{
    return ComPtr<T>(new T(std::forward<Args>(args)...));
}

// BeginFrame and EndFrame bracket a real frame of the device: BeginScene,
// then EndScene and Present. With presenting off, EndFrame ends the scene
// without presenting it, so that what a frame costs besides the
// rasteriser's Present shows.
class LightRenderDevice final : public LightObject<LightRenderDevice, IRenderDevice> {
public:
    explicit LightRenderDevice(IDirect3DDevice9* device) : m_device(device) {}
    STDMETHODIMP BeginFrame() override;
    STDMETHODIMP EndFrame() override;
    STDMETHODIMP GetDevice(IUnknown** device) override;

    long FramesBegun() const { return m_framesBegun.load(); }
    long FramesEnded() const { return m_framesEnded.load(); }
    void SetPresenting(bool presenting) { m_presenting = presenting; }

private:
    const ComPtr<IDirect3DDevice9> m_device;
    std::atomic<long> m_framesBegun{0};
    std::atomic<long> m_framesEnded{0};
    std::atomic<bool> m_presenting{true};
};

// A still view unless set moving, when every GetViewValueA answers a value
// 1.0 past the previous one, so that every scheduling pass counts as changed.
// SetRenderDevice only counts unless asked to keep the device: the object's
// window binding hands the render window's device over, and the benchmarks
// set theirs beforehand. Nor does
// SetLayerManager keep a reference, so the camera and the layer manager
// never hold each other.
class LightCamera final : public LightObject<LightCamera, ICamera, CameraCalls<LightCamera>> {
public:
    LightCamera();
    ~LightCamera() override;

    void SetRenderDeviceOfBench(IRenderDevice* device);
    // While set, SetRenderDevice keeps the device it is given, as a host's
    // camera takes the one AttachWindow hands over.
    void SetKeepsGivenDevice(bool keeps) { m_keepsGivenDevice = keeps; }
    void SetMoving(bool moving) { m_moving = moving; }

    // Timestamps (counter readings) of the GetViewValueA calls, the first
    // call of every scheduling pass, while stamping; at most capacity.
    void StartStamping(size_t capacity);
    std::vector<int64_t> StopStamping();

    // Holds every thread but allowedThread inside its next GetViewValueA
    // until ReleaseParked: the render thread then waits at the start of a
    // pass, holding no lock of the object, while the benchmark times calls
    // made on its own thread.
    void ParkThreadsOtherThan(DWORD allowedThread);
    bool WaitUntilParked(DWORD milliseconds);
    void ReleaseParked();

    long ViewValueACalls() const { return m_viewValueACalls.load(); }
    long ViewRangeCalls() const { return m_viewRangeCalls.load(); }

    STDMETHODIMP GetPosition(double* x, double* y, double* z) override;
    STDMETHODIMP GetViewRange(double* range) override;
    STDMETHODIMP GetRenderDevice(IRenderDevice** device) override;
    STDMETHODIMP SetRenderDevice(IRenderDevice* device) override;
    STDMETHODIMP GetViewValueB(double* value) override;
    STDMETHODIMP GetViewValueA(double* value) override;

private:
    mutable CriticalSection m_deviceLock;
    ComPtr<IRenderDevice> m_renderDevice;
    std::atomic<bool> m_keepsGivenDevice{false};
    std::atomic<bool> m_moving{false};
    std::atomic<long> m_motion{0};
    std::atomic<long> m_viewValueACalls{0};
    std::atomic<long> m_viewRangeCalls{0};

    std::vector<int64_t> m_stamps;
    std::atomic<size_t> m_nextStamp{0};
    std::atomic<bool> m_stamping{false};

    std::atomic<DWORD> m_parkAllowedThread{0};
    HANDLE m_releaseParked;
    HANDLE m_someoneParked;
};

// Reports no changes; every other call only counts.
class LightLayerManager final
    : public LightObject<LightLayerManager, ILayerManager, LayerManagerCalls<LightLayerManager>> {
public:
    long UpdateViewCalls() const { return m_updateViewCalls.load(); }

    STDMETHODIMP HasChanges(VARIANT_BOOL* changed) override;
    STDMETHODIMP TestLayer(LONG a, LONG b, LONG c, LONG d, VARIANT_BOOL* result) override;
    STDMETHODIMP UpdateView(ICamera* camera) override;

private:
    std::atomic<long> m_updateViewCalls{0};
};

class LightRenderWindow final
    : public LightObject<LightRenderWindow, IRenderWindow, RenderWindowCalls<LightRenderWindow>> {
public:
    void SetRenderDeviceOfBench(IRenderDevice* device);
    STDMETHODIMP GetRenderDevice(IRenderDevice** device) override;

private:
    mutable CriticalSection m_deviceLock;
    ComPtr<IRenderDevice> m_renderDevice;
};

class LightViewController final
    : public LightObject<LightViewController, IViewController, ViewControllerCalls<LightViewController>> {};

class LightLoaderService final
    : public LightObject<LightLoaderService, ILoaderService, LoaderServiceCalls<LightLoaderService>> {};

// A layer of a fixed kind, name, order key and resolution. Besides its
// calls it counts AddRef and Release, which is how a copy of the list made
// by the object shows.
class LightLayer final : public LightObject<LightLayer, ILayer, LayerCalls<LightLayer>> {
public:
    using Interfaces = InterfaceTable<Answer<ILayer>, Answer<IDispatch, ILayer>>;

    LightLayer(long kind, std::wstring name);

    void SetOrder(long order) { m_order = order; }
    void SetResolution(double baseResolution, long level)
    {
        m_baseResolution = baseResolution;
        m_level = level;
    }
    long ReferenceCalls() const { return m_referenceCalls.load(std::memory_order_relaxed); }

    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetName(BSTR* name) override;
    STDMETHODIMP GetVisible(VARIANT_BOOL* visible) override;
    STDMETHODIMP GetKind(LONG* kind) override;
    STDMETHODIMP GetAttachment(LayerAttachment** attachment) override;
    STDMETHODIMP GetOrder(LONG* order) override;
    STDMETHODIMP GetBaseResolution(double* resolution) override;
    STDMETHODIMP GetLevel(LONG* level) override;

private:
    const long m_kind;
    const std::wstring m_name;
    std::atomic<long> m_order{0};
    double m_baseResolution = 1.0;
    long m_level = 1;
    std::atomic<long> m_referenceCalls{0};
};

using LightLayers = std::vector<ComPtr<LightLayer>>;

// count layers of one kind, named "layer 0", "layer 1", ...
LightLayers MakeLayers(size_t count, long kind);

// Component calls counted so far, by family; differences of two tallies
// are what an operation made.
struct CallTally {
    long camera = 0;
    long layerManager = 0;
    long renderWindow = 0;
    long viewController = 0;
    long loaderService = 0;
    long renderDevice = 0;
    long layers = 0;
    long layerReferences = 0;

    // Every component and layer method call; AddRef and Release apart.
    long Components() const
    {
        return camera + layerManager + renderWindow + viewController + loaderService + renderDevice + layers;
    }
};
CallTally operator-(const CallTally& after, const CallTally& before);

// One instance of each component class, registered with CoRegisterClassObject
// for the calling thread's apartment: every object created there gets these
// same instances. The camera and the render window hand out renderDevice.
class LightComponents {
public:
    explicit LightComponents(LightRenderDevice* renderDevice);
    ~LightComponents();
    LightComponents(const LightComponents&) = delete;
    LightComponents& operator=(const LightComponents&) = delete;

    bool Registered() const { return m_registered; }
    LightCamera& Camera() const { return *m_camera.Get(); }
    LightLayerManager& LayerManager() const { return *m_layerManager.Get(); }
    LightRenderWindow& RenderWindow() const { return *m_renderWindow.Get(); }
    LightViewController& ViewController() const { return *m_viewController.Get(); }

    CallTally Tally(const LightLayers& layers = {}) const;

private:
    ComPtr<LightCamera> m_camera;
    ComPtr<LightLayerManager> m_layerManager;
    ComPtr<LightRenderWindow> m_renderWindow;
    ComPtr<LightViewController> m_viewController;
    ComPtr<LightLoaderService> m_loaderService;
    ComPtr<LightRenderDevice> m_renderDevice;
    std::vector<DWORD> m_cookies;
    bool m_registered = false;
};
