#pragma once
// The external components one object binds together, with the order they are
// created and released in, and the host window they are bound to.
//
// Any thread may be inside a call while another replaces or releases a
// component (Shutdown beside a frame, a controller replaced beside a view
// command): every reader takes a reference of its own (the accessors below)
// and uses only that, so a released slot never takes a component away from
// a call still using it.
//
//   component        filled by                              released by
//   render window    Create                                  ReleaseScene
//   camera           Create (creation fails without it)      ReleaseScene
//   layer manager    Create                                  ReleaseScene
//   loader service   Create, started (fails without it)      StopLoaderService, first of all
//   render device    the first scheduling pass that finds    ReleaseScene
//                    one (StoreRenderDevice)
//   Direct3D device  the first frame (StoreDirect3DDevice)   ReleaseScene
//   view controller  CreateViewController, replaced by        ReleaseViewController, at the
//                    StoreViewControllerIfEmpty and           final release only
//                    ExchangeViewController
//   host window      SetHostWindow (AttachWindow)            never

#include <atomic>
#include <d3d9.h>
#include <ole2.h>
#include "OVSceneGraph.h"
#include "com/com_ptr.h"
#include "com/guarded_com_ptr.h"

// What the calls that need the host window answer once it is destroyed.
inline const HRESULT kHostWindowGone = HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);

class SceneComponents {
public:
    // Creates the render window, the camera and the layer manager, hands the
    // camera the layer manager, then creates and starts the loader service.
    // Raises E_OUTOFMEMORY without a camera or a loader service, with a
    // description naming the component, its class and the creation result;
    // what was created is then still held, for the caller to release. Each
    // component created or missing is traced for object.
    void Create(const void* object);
    // Creates the view controller; a missing one is not a failure.
    void CreateViewController(const void* object);

    ComPtr<IRenderWindow> RenderWindow() const { return m_pRenderWindow.Load(); }
    ComPtr<ICamera> Camera() const { return m_pCamera.Load(); }
    ComPtr<ILayerManager> LayerManager() const { return m_pLayerManager.Load(); }
    ComPtr<ILoaderService> LoaderService() const { return m_pLoaderService.Load(); }
    ComPtr<IRenderDevice> RenderDevice() const { return m_pRenderDevice.Load(); }
    ComPtr<IDirect3DDevice9> Direct3DDevice() const { return m_pD3DDevice.Load(); }
    ComPtr<IViewController> ViewController() const { return m_pViewController.Load(); }
    // Held from a successful creation until the teardown: an object whose
    // teardown has not run.
    bool HasLoaderService() const { return !m_pLoaderService.IsNull(); }
    bool HasRenderDevice() const { return !m_pRenderDevice.IsNull(); }
    bool HasViewController() const { return !m_pViewController.IsNull(); }

    // Keeps the first render device found; a later one is not kept.
    void StoreRenderDevice(const ComPtr<IRenderDevice>& device) { m_pRenderDevice.StoreIfEmpty(device); }
    // Keeps device unless another thread kept one first; answers the kept one.
    ComPtr<IDirect3DDevice9> StoreDirect3DDevice(const ComPtr<IDirect3DDevice9>& device);
    // Keeps controller while none is held; tells whether it did.
    bool StoreViewControllerIfEmpty(const ComPtr<IViewController>& controller)
    {
        return m_pViewController.StoreIfEmpty(controller);
    }
    // Replaces the controller; the previous one goes to the caller, to be
    // released after its locks.
    ComPtr<IViewController> ExchangeViewController(ComPtr<IViewController> controller)
    {
        return m_pViewController.Exchange(std::move(controller));
    }

    HWND HostWindow() const { return m_hWnd; }
    void SetHostWindow(HWND window) { m_hWnd = window; }
    // kHostWindowGone once the host has destroyed the window it attached
    // (nothing tells the object: a host may skip DetachWindow); S_OK while
    // that window exists or none is attached. For the calls that present
    // into it or read what it shows.
    HRESULT CheckHostWindow() const;

    // The first step of the final release: the controller is told Close, the
    // camera loses its layer manager.
    void PrepareRelease();
    // The first step of the teardown: the loader service is told Stop and
    // released. False when the teardown has already run.
    bool StopLoaderService();
    // The rest of the teardown, once the layers are gone: the layer manager,
    // the camera, the render window, the render device and the Direct3D
    // device, in this order.
    void ReleaseScene();
    void ReleaseViewController() { m_pViewController.Reset(); }

    // Fills slot with a newly created component: created as IUnknown with
    // any class context, put into the running state, then asked for its own
    // interface. Answers the HRESULT of the attempt.
    template <class T>
    static HRESULT CreateComponent(ComPtr<T>& slot, REFCLSID clsid);

    // CreateComponent, traced as created or missing under name.
    template <class T>
    static HRESULT CreateNamed(ComPtr<T>& slot, REFCLSID clsid, const wchar_t* name, const void* object);

private:
    GuardedComPtr<IViewController> m_pViewController;
    GuardedComPtr<IRenderWindow> m_pRenderWindow;
    GuardedComPtr<ICamera> m_pCamera;
    GuardedComPtr<IRenderDevice> m_pRenderDevice;
    GuardedComPtr<IDirect3DDevice9> m_pD3DDevice;
    GuardedComPtr<ILayerManager> m_pLayerManager;
    GuardedComPtr<ILoaderService> m_pLoaderService;
    std::atomic<HWND> m_hWnd{nullptr};
};

// Traces a component created, or missing with its class and the result.
void TraceComponent(const void* object, const wchar_t* name, REFCLSID clsid, HRESULT hr) noexcept;

template <class T>
inline HRESULT SceneComponents::CreateNamed(ComPtr<T>& slot, REFCLSID clsid, const wchar_t* name, const void* object)
{
    const HRESULT hr = CreateComponent(slot, clsid);
    TraceComponent(object, name, clsid, hr);
    return hr;
}

// The Direct3D 9 device a render device hands out, with a reference of our
// own; null when there is no render device or it hands out none.
ComPtr<IDirect3DDevice9> HandedOutDirect3DDevice(IRenderDevice* renderDevice);

template <class T>
inline HRESULT SceneComponents::CreateComponent(ComPtr<T>& slot, REFCLSID clsid)
{
    slot.Reset();
    ComPtr<IUnknown> unknown;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(unknown.Put()));
    if (FAILED(hr))
        return hr;
    hr = OleRun(unknown.Get());
    if (SUCCEEDED(hr))
        hr = unknown->QueryInterface(__uuidof(T), reinterpret_cast<void**>(slot.Put()));
    if (FAILED(hr))
        slot.Reset();
    return hr;
}
