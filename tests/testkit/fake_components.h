#pragma once
// Recording fakes of the five component classes the object creates, and of
// the render device the render window hands out. The methods that only
// record their call are those of support/component_calls.h.

#include <d3d9.h>
#include <deque>
#include <map>
#include "OVSceneGraph.h"
#include "fake_base.h"
#include "support/component_calls.h"

// A component created through a class factory: it can refuse to run (answers
// IRunnableObject, whose Run fails, so OleRun fails) or hide its component
// interface (answers IUnknown only).
class ComponentFake : public FakeBase, public IRunnableObject {
public:
    void SetFailRun(bool fail) { m_failRun = fail; }
    void SetHideInterface(bool hide) { m_hideInterface = hide; }

    STDMETHODIMP GetRunningClass(CLSID* clsid) override;
    STDMETHODIMP Run(LPBINDCTX) override { return m_failRun ? E_FAIL : S_OK; }
    STDMETHODIMP_(BOOL) IsRunning() override { return !m_failRun; }
    STDMETHODIMP LockRunning(BOOL, BOOL) override { return S_OK; }
    STDMETHODIMP SetContainedObject(BOOL) override { return S_OK; }

protected:
    // The component interface is the identity of the fake: its table's first
    // row.
    ComponentFake(std::string label, const std::type_info& type, REFIID componentIid)
        : FakeBase(std::move(label), type), m_componentIid(componentIid)
    {}
    // IUnknown always; the component interface unless hidden, IRunnableObject
    // only when running is to fail.
    std::optional<HRESULT> QueryHook(REFIID iid, void** out) override;

private:
    const IID& m_componentIid;
    std::atomic<bool> m_failRun{false};
    std::atomic<bool> m_hideInterface{false};
};

class FakeViewController
    : public ComObject<FakeViewController, ComponentFake, ViewControllerCalls<FakeViewController>> {
public:
    using Interfaces = InterfaceTable<Answer<IViewController>, Answer<IRunnableObject>>;

    FakeViewController();
    // A controller whose journal entries carry label instead of "ViewController".
    explicit FakeViewController(std::string label);
    // The last text SetText was given: its type, its BSTR's address (only to
    // compare; the caller frees it after the call) and its length.
    struct ReceivedText {
        VARTYPE type = VT_EMPTY;
        const void* address = nullptr;
        UINT length = 0;
    };
    ReceivedText LastText() const;
    STDMETHODIMP SetText(VARIANT text) override;

private:
    ReceivedText m_lastText;
};

class FakeRenderDevice : public ComObject<FakeRenderDevice, FakeBase, IRenderDevice> {
public:
    using Interfaces = InterfaceTable<Answer<IRenderDevice>>;

    FakeRenderDevice();
    ~FakeRenderDevice() override;
    // The Direct3D device GetDevice hands out (null: none). Kept with a reference.
    void SetD3DDevice(IDirect3DDevice9* device);

    STDMETHODIMP BeginFrame() override;
    STDMETHODIMP EndFrame() override;
    STDMETHODIMP GetDevice(IUnknown** device) override;

private:
    ComPtr<IDirect3DDevice9> m_device;
};

class FakeRenderWindow : public ComObject<FakeRenderWindow, ComponentFake, RenderWindowCalls<FakeRenderWindow>> {
public:
    using Interfaces = InterfaceTable<Answer<IRenderWindow>, Answer<IRunnableObject>>;

    FakeRenderWindow();
    ~FakeRenderWindow() override;
    // The device GetRenderDevice hands out from now on (kept with a reference).
    // Without one the window makes a FakeRenderDevice at the first request.
    void SetRenderDeviceToHandOut(IRenderDevice* device);
    // GetRenderDevice answers null.
    void HandOutNoDevice();
    // The device the window holds (null before the first request).
    ComPtr<IRenderDevice> Device() const;
    // From now on Resize resets device to a back buffer of the size asked
    // for on window, as a real render window does, and answers the reset's
    // result unless a result was forced (null: Resize only records).
    void ResetOnResize(IDirect3DDevice9* device, HWND window);

    STDMETHODIMP GetRenderDevice(IRenderDevice** device) override;
    STDMETHODIMP Resize(LONG width, LONG height) override;

private:
    ComPtr<IRenderDevice> m_device;
    bool m_handOutNone = false;
    ComPtr<IDirect3DDevice9> m_deviceToReset;
    HWND m_resetWindow = nullptr;
};

class FakeCamera : public ComObject<FakeCamera, ComponentFake, CameraCalls<FakeCamera>> {
public:
    using Interfaces = InterfaceTable<Answer<ICamera>, Answer<IRunnableObject>>;

    FakeCamera();
    ~FakeCamera() override;
    void SetPosition(double x, double y, double z);
    void SetViewRange(double range);
    void SetViewValues(double a, double b);
    // What the object gave the camera (the camera holds a reference on each).
    ComPtr<IRenderDevice> RenderDevice() const;
    ComPtr<ILayerManager> LayerManager() const;

    STDMETHODIMP GetPosition(double* x, double* y, double* z) override;
    STDMETHODIMP GetViewRange(double* range) override;
    STDMETHODIMP GetRenderDevice(IRenderDevice** device) override;
    STDMETHODIMP SetRenderDevice(IRenderDevice* device) override;
    STDMETHODIMP GetViewValueB(double* value) override;
    STDMETHODIMP GetViewValueA(double* value) override;
    STDMETHODIMP SetLayerManager(ILayerManager* layerManager) override;

private:
    double m_x = 0, m_y = 0, m_z = 0;
    double m_viewRange = 0;
    double m_viewValueA = 0, m_viewValueB = 0;
    ComPtr<IRenderDevice> m_device;
    ComPtr<ILayerManager> m_layerManager;
};

// What PickLayer writes to its in/out values.
struct PickAnswer {
    VARIANT_BOOL hit = VARIANT_FALSE;
    VARIANT_BOOL settled = VARIANT_FALSE;
    double a = 0;
    double b = 0;
};

// Keeps no reference on the layers it is given, so that a leak check sees
// only the object's own references.
class FakeLayerManager : public ComObject<FakeLayerManager, ComponentFake, LayerManagerCalls<FakeLayerManager>> {
public:
    using Interfaces = InterfaceTable<Answer<ILayerManager>, Answer<IRunnableObject>>;

    FakeLayerManager();
    void SetHasChanges(VARIANT_BOOL changed) { m_hasChanges = changed; }
    void SetTestLayerAnswer(VARIANT_BOOL answer) { m_testLayerAnswer = answer; }
    // Answers queued here are used first, one per call; then the answer set
    // for the layer; with neither PickLayer writes nothing.
    void QueuePickAnswer(const PickAnswer& answer);
    void SetPickAnswer(ILayer* layer, const PickAnswer& answer);

    STDMETHODIMP HasChanges(VARIANT_BOOL* changed) override;
    STDMETHODIMP TestLayer(LONG a, LONG b, LONG c, LONG d, VARIANT_BOOL* result) override;
    STDMETHODIMP PickLayer(ILayer* layer, LONG x, LONG y, double* a, double* b, VARIANT_BOOL* hit,
                           VARIANT_BOOL* settled) override;

private:
    std::atomic<VARIANT_BOOL> m_hasChanges{VARIANT_FALSE};
    std::atomic<VARIANT_BOOL> m_testLayerAnswer{VARIANT_FALSE};
    std::deque<PickAnswer> m_pickQueue;
    std::map<const void*, PickAnswer> m_pickByLayer;
};

class FakeLoaderService : public ComObject<FakeLoaderService, ComponentFake, LoaderServiceCalls<FakeLoaderService>> {
public:
    using Interfaces = InterfaceTable<Answer<ILoaderService>, Answer<IRunnableObject>>;

    FakeLoaderService();
};
