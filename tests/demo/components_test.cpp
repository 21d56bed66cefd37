// OVDemoComponents.dll through its class objects: registration, the render
// window and its device, the camera, the loader and layer manager, the
// layers and the overlay, each against a real Direct3D device.

#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <string>
#include "OVSceneGraph.h"
#include "TesselDownload.h"
#include "com/com_ptr.h"
#include "com/unique_resource.h"
#include "com/uuidof.h"
#include "demo_components.h"
#include "demo_support.h"
#include "hresult.h"
#include "server_registration.h"

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;
constexpr uint32_t kSpace = 0x040816;  // the frame's background

struct DemoModule {
    HMODULE module = LoadLibraryW(L"OVDemoComponents.dll");
    using Entry = HRESULT(STDAPICALLTYPE*)();
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    template <class T>
    T Function(const char* name) const
    {
        return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
};
const DemoModule& Module()
{
    static DemoModule module;
    return module;
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 30000)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (!condition()) {
        if (GetTickCount64() > deadline)
            return false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        Sleep(5);
    }
    return true;
}

class DemoComponentsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(Module().module, nullptr) << "OVDemoComponents.dll next to the test"; }
    void TearDown() override
    {
        EXPECT_EQ(Module().Function<DemoLiveObjectCountFunction>("DemoLiveObjectCount")(), 0)
            << "every demo object is released";
        EXPECT_HR(Module().Function<DemoModule::Entry>("DllCanUnloadNow")(), S_OK);
    }

    template <class T>
    static ComPtr<T> Create(const CLSID& clsid)
    {
        ComPtr<IClassFactory> factory;
        Module().Function<DemoModule::GetClassObject>("DllGetClassObject")(clsid, IID_IClassFactory,
                                                                           reinterpret_cast<void**>(factory.Put()));
        ComPtr<T> object;
        if (factory)
            factory->CreateInstance(nullptr, __uuidof(T), reinterpret_cast<void**>(object.Put()));
        return object;
    }

    template <class T>
    static ComPtr<T> Query(IUnknown* object)
    {
        ComPtr<T> result;
        if (object)
            object->QueryInterface(__uuidof(T), reinterpret_cast<void**>(result.Put()));
        return result;
    }

    static ComPtr<IDirect3DDevice9> DeviceOf(IRenderDevice* renderDevice)
    {
        ComPtr<IUnknown> unknown;
        renderDevice->GetDevice(unknown.Put());
        return Query<IDirect3DDevice9>(unknown.Get());
    }

    // A render window bound to a hidden window, and a camera that has its
    // render device, as the scene graph wires them.
    struct Scene {
        explicit Scene(int width = 320, int height = 240) : window(width, height)
        {
            renderWindow = Create<IRenderWindow>(CLSID_RenderWindow);
            camera = Create<ICamera>(CLSID_Camera);
            if (!renderWindow || !camera)
                return;
            bound = renderWindow->SetWindow(window.Handle());
            renderWindow->GetRenderDevice(renderDevice.Put());
            camera->SetRenderDevice(renderDevice.Get());
            demoCamera = Query<IDemoCamera>(camera.Get());
            if (renderDevice)
                device = DeviceOf(renderDevice.Get());
        }
        ~Scene()
        {
            if (camera)
                camera->SetRenderDevice(nullptr);
        }
        HiddenWindow window;
        ComPtr<IRenderWindow> renderWindow;
        ComPtr<ICamera> camera;
        ComPtr<IDemoCamera> demoCamera;
        ComPtr<IRenderDevice> renderDevice;
        ComPtr<IDirect3DDevice9> device;
        HRESULT bound = E_FAIL;
    };

    static ULONG References(IUnknown* object)
    {
        object->AddRef();
        return object->Release();
    }

    Apartment apartment;
};

std::wstring RegistryText(const std::wstring& key, const wchar_t* value)
{
    wchar_t data[1024] = {};
    DWORD size = sizeof data;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), value, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
        return L"(missing)";
    return data;
}

bool KeyExists(const std::wstring& key)
{
    UniqueKey opened;
    return RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, opened.Put()) == ERROR_SUCCESS;
}

std::wstring GuidText(const GUID& guid)
{
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Whether anything but space was drawn within a pixel of (x, y): lines may
// land on either side of a pixel boundary.
bool DrawnNear(const Picture& picture, UINT x, UINT y)
{
    for (UINT dy = y - 1; dy <= y + 1; ++dy) {
        for (UINT dx = x - 1; dx <= x + 1; ++dx) {
            if (picture.At(dx, dy) != kSpace)
                return true;
        }
    }
    return false;
}

TEST_F(DemoComponentsTest, RegistersEveryClassAsAnInProcessServerAndRemovesItAgain)
{
    struct Class {
        const CLSID* clsid;
        const wchar_t* progId;
    };
    const Class classes[] = {
        {&CLSID_ViewController, nullptr},
        {&CLSID_RenderWindow, nullptr},
        {&CLSID_Camera, nullptr},
        {&CLSID_LayerManager, nullptr},
        {&CLSID_LoaderService, nullptr},
        {&CLSID_DemoGlobeLayer, L"OVDemo.GlobeLayer"},
        {&CLSID_DemoGraticuleLayer, L"OVDemo.GraticuleLayer"},
        {&CLSID_DemoMarkerLayer, L"OVDemo.MarkerLayer"},
    };
    wchar_t modulePath[MAX_PATH];
    GetModuleFileNameW(Module().module, modulePath, MAX_PATH);
    // Other tests must not find the demo components registered.
    struct Unregister {
        ~Unregister() { Module().Function<DemoModule::Entry>("DllUnregisterServer")(); }
    } unregister;

    ASSERT_HR(Module().Function<DemoModule::Entry>("DllRegisterServer")(), S_OK);
    for (const Class& c : classes) {
        const std::wstring key = L"CLSID\\" + GuidText(*c.clsid);
        SCOPED_TRACE(Narrow(key));
        EXPECT_EQ(RegistryText(key + L"\\InprocServer32", nullptr), modulePath);
        EXPECT_EQ(RegistryText(key + L"\\InprocServer32", L"ThreadingModel"), L"Both");
        if (c.progId) {
            EXPECT_EQ(RegistryText(key + L"\\ProgID", nullptr), c.progId);
            EXPECT_EQ(RegistryText(std::wstring(c.progId) + L"\\CLSID", nullptr), GuidText(*c.clsid));
            CLSID fromProgId{};
            EXPECT_HR(CLSIDFromProgID(c.progId, &fromProgId), S_OK);
            EXPECT_EQ(fromProgId, *c.clsid);
        }
    }
    // Registering again over an existing registration is fine.
    EXPECT_HR(Module().Function<DemoModule::Entry>("DllRegisterServer")(), S_OK);

    ASSERT_HR(Module().Function<DemoModule::Entry>("DllUnregisterServer")(), S_OK);
    for (const Class& c : classes) {
        EXPECT_FALSE(KeyExists(L"CLSID\\" + GuidText(*c.clsid)));
        if (c.progId) {
            EXPECT_FALSE(KeyExists(c.progId));
        }
    }
    EXPECT_TRUE(KeyExists(L"CLSID")) << "kept";
    EXPECT_HR(Module().Function<DemoModule::Entry>("DllUnregisterServer")(), S_OK) << "nothing left to remove";
}

TEST_F(DemoComponentsTest, RenderWindowMakesOneDeviceThatFramesResizesAndUnbinds)
{
    Scene scene;
    ASSERT_HR(scene.bound, S_OK);
    ASSERT_TRUE(scene.device) << "the render device hands out its Direct3D device";
    IDirect3DDevice9* const device = scene.device.Get();

    ASSERT_HR(scene.renderDevice->BeginFrame(), S_OK);
    EXPECT_HR(scene.renderDevice->EndFrame(), S_OK);
    Picture frame = ReadBackBuffer(device);
    ASSERT_EQ(frame.width, 320u);
    ASSERT_EQ(frame.height, 240u);
    EXPECT_EQ(frame.At(10, 10), kSpace) << "cleared, and kept in the back buffer after presenting";
    EXPECT_EQ(frame.DistinctColours(), 1u);

    EXPECT_HR(scene.renderWindow->Resize(200, 100), S_OK);
    EXPECT_EQ(DeviceOf(scene.renderDevice.Get()).Get(), device) << "a reset keeps the device";
    ASSERT_HR(scene.renderDevice->BeginFrame(), S_OK);
    EXPECT_HR(scene.renderDevice->EndFrame(), S_OK);
    frame = ReadBackBuffer(device);
    EXPECT_EQ(frame.width, 200u);
    EXPECT_EQ(frame.height, 100u);
    EXPECT_HR(scene.renderWindow->Resize(0, -5), S_OK) << "no size: the window's";
    EXPECT_EQ(ReadBackBuffer(device).width, 320u);

    EXPECT_HR(scene.renderDevice->EndFrame(), S_FALSE) << "no frame begun";
    EXPECT_HR(scene.renderWindow->SetWindow(0), S_OK);
    EXPECT_HR_NE(scene.renderDevice->BeginFrame(), S_OK) << "no frame without a window";
    EXPECT_HR(scene.renderWindow->SetWindow(scene.window.Handle()), S_OK);
    EXPECT_EQ(DeviceOf(scene.renderDevice.Get()).Get(), device) << "binding again keeps the device";
    EXPECT_HR(scene.renderDevice->BeginFrame(), S_OK);
    EXPECT_HR(scene.renderDevice->EndFrame(), S_OK);

    ComPtr<IRenderDevice> again;
    EXPECT_HR(scene.renderWindow->GetRenderDevice(again.Put()), S_OK);
    EXPECT_EQ(again.Get(), scene.renderDevice.Get());
    EXPECT_HR(scene.renderWindow->GetRenderDevice(nullptr), E_POINTER);
    EXPECT_HR(scene.renderDevice->GetDevice(nullptr), E_POINTER);
}

// A host may hand the render window a value that is no window, or destroy
// its window while the render window is bound to it. Neither may reach a
// device reset: wined3d does not survive the reset after one onto nothing.
TEST_F(DemoComponentsTest, RenderWindowRefusesWindowsThatAreGoneAndMovesToTheNextOne)
{
    const HRESULT kWindowGone = HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
    Scene scene;
    ASSERT_HR(scene.bound, S_OK);
    ASSERT_TRUE(scene.device);
    IDirect3DDevice9* const device = scene.device.Get();

    for (LONG handle : {LONG(0x7FFFFFF0), LONG(-1), LONG(0x7FFFFFF0)})
        EXPECT_HR(scene.renderWindow->SetWindow(handle), kWindowGone) << handle;
    ASSERT_HR(scene.renderDevice->BeginFrame(), S_OK) << "still bound to its window";
    EXPECT_HR(scene.renderDevice->EndFrame(), S_OK);
    EXPECT_EQ(ReadBackBuffer(device).width, 320u);

    scene.window = HiddenWindow();
    EXPECT_HR(scene.renderDevice->BeginFrame(), kWindowGone) << "no frame for a window that is gone";
    EXPECT_HR(scene.renderWindow->Resize(320, 240), kWindowGone);
    EXPECT_HR(scene.renderWindow->Resize(0, 0), kWindowGone);
    EXPECT_HR(scene.renderWindow->SetWindow(0), S_OK);

    HiddenWindow next(200, 150);
    ASSERT_HR(scene.renderWindow->SetWindow(next.Handle()), S_OK);
    EXPECT_EQ(DeviceOf(scene.renderDevice.Get()).Get(), device) << "the same device, reset for the next window";
    ASSERT_HR(scene.renderDevice->BeginFrame(), S_OK);
    EXPECT_HR(scene.renderDevice->EndFrame(), S_OK);
    Picture frame = ReadBackBuffer(device);
    EXPECT_EQ(frame.width, 200u);
    EXPECT_EQ(frame.height, 150u);
    EXPECT_EQ(frame.DistinctColours(), 1u);
    EXPECT_EQ(frame.At(10, 10), kSpace);
    EXPECT_HR(scene.renderWindow->Resize(100, 80), S_OK);
    ASSERT_HR(scene.renderDevice->BeginFrame(), S_OK);
    EXPECT_HR(scene.renderDevice->EndFrame(), S_OK);
    EXPECT_EQ(ReadBackBuffer(device).width, 100u);
}

TEST_F(DemoComponentsTest, CameraReportsItsViewAndHandsOnItsRenderDevice)
{
    Scene scene;
    ASSERT_TRUE(scene.demoCamera);
    const DemoView view{12 * kDegree, -33 * kDegree, 0.25, 30 * kDegree, 20 * kDegree};
    ASSERT_HR(scene.demoCamera->SetView(&view), S_OK);

    double x = 0, y = 0, z = 0, range = 0, a = 0, b = 0;
    EXPECT_HR(scene.camera->GetPosition(&x, &y, &z), S_OK);
    EXPECT_DOUBLE_EQ(x, view.longitude);
    EXPECT_DOUBLE_EQ(y, view.latitude);
    EXPECT_GT(z, 0.0);
    scene.camera->GetViewRange(&range);
    EXPECT_DOUBLE_EQ(range, 0.25);
    scene.camera->GetViewValueA(&a);
    scene.camera->GetViewValueB(&b);
    EXPECT_NEAR(a, 30.0, 1e-9) << "heading in degrees";
    EXPECT_NEAR(b, 20.0, 1e-9) << "tilt in degrees";

    // Out of its ranges, the view is brought into them.
    const DemoView wild{370 * kDegree, 95 * kDegree, 50.0, 0.0, std::nan("")};
    scene.demoCamera->SetView(&wild);
    DemoView kept{};
    scene.demoCamera->GetView(&kept);
    EXPECT_NEAR(kept.longitude, 10 * kDegree, 1e-9);
    EXPECT_NEAR(kept.latitude, 89 * kDegree, 1e-9);
    EXPECT_DOUBLE_EQ(kept.range, 4.0);
    EXPECT_DOUBLE_EQ(kept.tilt, 0.0);

    ComPtr<IRenderDevice> handedOut;
    EXPECT_HR(scene.camera->GetRenderDevice(handedOut.Put()), S_OK);
    EXPECT_EQ(handedOut.Get(), scene.renderDevice.Get());
    ComPtr<IDirect3DDevice9> device;
    EXPECT_HR(scene.demoCamera->GetDevice(device.Put()), S_OK);
    EXPECT_EQ(device.Get(), scene.device.Get());

    scene.camera->SetRenderDevice(nullptr);
    EXPECT_HR(scene.camera->GetRenderDevice(handedOut.Put()), S_OK);
    EXPECT_EQ(handedOut.Get(), nullptr);
    EXPECT_HR(scene.demoCamera->GetDevice(device.Put()), S_FALSE);
    EXPECT_EQ(device.Get(), nullptr);
    EXPECT_HR(scene.camera->GetViewRange(nullptr), E_POINTER);
}

TEST_F(DemoComponentsTest, LoaderMakesTheTilesTheViewWantsAndSaysSoThroughTheDownloadFlag)
{
    ComPtr<ICamera> camera = Create<ICamera>(CLSID_Camera);
    ComPtr<IDemoCamera> demoCamera = Query<IDemoCamera>(camera.Get());
    ComPtr<ILayerManager> manager = Create<ILayerManager>(CLSID_LayerManager);
    ComPtr<ILoaderService> loader = Create<ILoaderService>(CLSID_LoaderService);
    ASSERT_TRUE(demoCamera && manager && loader);

    // A view of Cape Town at tile level 6: tile size 2.8125 degrees.
    const DemoView view{18.42 * kDegree, -33.92 * kDegree, 0.15, 0.0, 0.0};
    demoCamera->SetView(&view);
    const long level = 6, column = static_cast<long>((18.42 + 180.0) / 2.8125),
               row = static_cast<long>((90.0 + 33.92) / 2.8125);
    auto centreTileLoaded = [&] {
        VARIANT_BOOL loaded = VARIANT_FALSE;
        manager->TestLayer(1, level, column, row, &loaded);
        return loaded == VARIANT_TRUE;
    };
    auto changes = [&] {
        VARIANT_BOOL changed = VARIANT_FALSE;
        manager->HasChanges(&changed);
        return changed == VARIANT_TRUE;
    };

    CTSDownloadRequest::m_bTileDownloadComplete = false;
    EXPECT_HR(manager->UpdateView(camera.Get()), S_OK);
    EXPECT_TRUE(changes()) << "tiles are pending";
    EXPECT_FALSE(centreTileLoaded());
    EXPECT_FALSE(CTSDownloadRequest::m_bTileDownloadComplete);

    ASSERT_HR(loader->Start(), S_OK);
    EXPECT_HR(loader->Start(), S_FALSE) << "already loading";
    EXPECT_TRUE(WaitUntil(centreTileLoaded));
    EXPECT_TRUE(WaitUntil([] { return CTSDownloadRequest::m_bTileDownloadComplete; }));
    // Once every wanted tile is there and has been reported, nothing changes.
    EXPECT_TRUE(WaitUntil([&] { return !changes(); }));

    // Paused, a new view asks for nothing.
    manager->Pause();
    const DemoView elsewhere{-157.86 * kDegree, 21.31 * kDegree, 0.15, 0.0, 0.0};
    demoCamera->SetView(&elsewhere);
    manager->UpdateView(camera.Get());
    EXPECT_FALSE(changes());
    manager->Resume();
    manager->UpdateView(camera.Get());
    EXPECT_TRUE(changes());

    EXPECT_HR(loader->Stop(), S_OK);
    EXPECT_HR(loader->Stop(), S_FALSE) << "already stopped";
    EXPECT_HR(loader->Start(), S_OK) << "and it starts again";
    EXPECT_HR(loader->Stop(), S_OK);

    // Registering a layer counts as a change; the manager keeps no reference.
    ComPtr<ILayer> layer = Create<ILayer>(CLSID_DemoMarkerLayer);
    ASSERT_TRUE(layer);
    changes();
    const ULONG before = References(layer.Get());
    EXPECT_HR(manager->RegisterLayer(layer.Get()), S_OK);
    EXPECT_EQ(References(layer.Get()), before);
    EXPECT_TRUE(changes());
    EXPECT_HR(manager->UnregisterLayer(layer.Get()), S_OK);
    EXPECT_HR(manager->UnregisterLayer(layer.Get()), S_FALSE) << "not registered any more";
}

TEST_F(DemoComponentsTest, LayerManagerPicksTheGlobeUnderAScreenPoint)
{
    ComPtr<ICamera> camera = Create<ICamera>(CLSID_Camera);
    ComPtr<IDemoCamera> demoCamera = Query<IDemoCamera>(camera.Get());
    ComPtr<ILayerManager> manager = Create<ILayerManager>(CLSID_LayerManager);
    ComPtr<ILayer> globe = Create<ILayer>(CLSID_DemoGlobeLayer);
    ASSERT_TRUE(demoCamera && manager && globe);
    const DemoView view{2.35 * kDegree, 48.86 * kDegree, 3.0, 0.0, 0.0};
    demoCamera->SetView(&view);
    manager->Pause();
    manager->UpdateView(camera.Get());

    // Without a device the view is taken as 800 x 600.
    double a = 0.0, b = 0.0;
    VARIANT_BOOL hit = VARIANT_FALSE, settled = VARIANT_FALSE;
    EXPECT_HR(manager->PickLayer(globe.Get(), 400, 300, &a, &b, &hit, &settled), S_OK);
    EXPECT_EQ(hit, VARIANT_TRUE);
    EXPECT_EQ(settled, VARIANT_TRUE);
    EXPECT_NEAR(a, 2.35, 0.01) << "longitude in degrees";
    EXPECT_NEAR(b, 48.86, 0.01) << "latitude in degrees";

    a = b = -1.0;
    hit = VARIANT_TRUE;
    EXPECT_HR(manager->PickLayer(globe.Get(), 5, 5, &a, &b, &hit, &settled), S_OK);
    EXPECT_EQ(hit, VARIANT_FALSE) << "space";
    EXPECT_EQ(a, -1.0);
    EXPECT_HR(manager->PickLayer(globe.Get(), 5, 5, nullptr, &b, &hit, &settled), E_POINTER);
}

TEST_F(DemoComponentsTest, LayersHaveTheirKindsAndOnlyTheGlobeLeads)
{
    struct Layer {
        const CLSID* clsid;
        const wchar_t* name;
        long kind;
        long order;
        bool leading;
    };
    const Layer layers[] = {
        {&CLSID_DemoGlobeLayer, L"Globe", 1, 0, true},
        {&CLSID_DemoGraticuleLayer, L"Graticule", 3, 10, false},
        {&CLSID_DemoMarkerLayer, L"Places", 7, 20, false},
    };
    for (const Layer& expected : layers) {
        ComPtr<ILayer> layer = Create<ILayer>(*expected.clsid);
        ASSERT_TRUE(layer);
        BSTR name = nullptr;
        EXPECT_HR(layer->GetName(&name), S_OK);
        EXPECT_STREQ(name, expected.name);
        SysFreeString(name);
        long kind = 0, order = -1, level = 0;
        VARIANT_BOOL visible = VARIANT_FALSE;
        layer->GetKind(&kind);
        layer->GetOrder(&order);
        layer->GetLevel(&level);
        layer->GetVisible(&visible);
        EXPECT_EQ(kind, expected.kind);
        EXPECT_EQ(order, expected.order);
        EXPECT_EQ(level, 1);
        EXPECT_EQ(visible, VARIANT_TRUE);
        EXPECT_EQ(static_cast<bool>(Query<ILeadingLayer>(layer.Get())), expected.leading);
        EXPECT_FALSE(Query<ITrailingLayer>(layer.Get()));
        EXPECT_EQ(Query<IDispatch>(layer.Get()).Get(), static_cast<IDispatch*>(layer.Get()))
            << "the same pointer as its ILayer";
        LayerAttachment* attachment = reinterpret_cast<LayerAttachment*>(1);
        layer->GetAttachment(&attachment);
        EXPECT_EQ(attachment, nullptr);
    }
}

TEST_F(DemoComponentsTest, LayersDrawTheGlobeAndLetGoOfTheDeviceWhenTold)
{
    Scene scene(400, 300);
    ASSERT_TRUE(scene.device);
    ComPtr<ILayer> globe = Create<ILayer>(CLSID_DemoGlobeLayer);
    ComPtr<ILayer> graticule = Create<ILayer>(CLSID_DemoGraticuleLayer);
    ComPtr<ILayer> places = Create<ILayer>(CLSID_DemoMarkerLayer);
    ASSERT_TRUE(globe && graticule && places);
    const DemoView view{2.35 * kDegree, 48.86 * kDegree, 3.0, 0.0, 0.0};
    scene.demoCamera->SetView(&view);

    const ULONG before = References(scene.device.Get());
    ASSERT_HR(scene.renderDevice->BeginFrame(), S_OK);
    EXPECT_HR(globe->Draw(scene.camera.Get()), S_OK);
    EXPECT_HR(graticule->Draw(scene.camera.Get()), S_OK);
    EXPECT_HR(places->Draw(scene.camera.Get()), S_OK);
    scene.renderDevice->EndFrame();
    const Picture frame = ReadBackBuffer(scene.device.Get());
    ASSERT_EQ(frame.width, 400u);
    EXPECT_NE(frame.At(200, 140), kSpace) << "the globe fills the middle";
    EXPECT_EQ(frame.At(2, 298), kSpace) << "space around it";
    EXPECT_GT(frame.DistinctColours(), 50u);

    long flag = VARIANT_TRUE;
    for (ILayer* layer : {globe.Get(), graticule.Get(), places.Get()})
        EXPECT_HR(layer->OnDeviceLost(&flag), S_OK);
    EXPECT_EQ(References(scene.device.Get()), before) << "no layer holds device resources any more";

    // A camera that is not the demo camera gives the layers no device.
    EXPECT_HR(globe->Draw(nullptr), S_FALSE);
}

TEST_F(DemoComponentsTest, OverlayDrawsWhatItWasGiven)
{
    Scene scene(400, 300);
    ComPtr<IViewController> controller = Create<IViewController>(CLSID_ViewController);
    ASSERT_TRUE(scene.device && controller);
    const DemoView view{0.0, 0.0, 3.0, 0.0, 0.0};
    scene.demoCamera->SetView(&view);
    auto drawOverlay = [&] {
        scene.renderDevice->BeginFrame();
        controller->UpdateOverlay(scene.camera.Get());
        EXPECT_HR(controller->DrawOverlay(scene.camera.Get()), S_OK);
        scene.renderDevice->EndFrame();
        return ReadBackBuffer(scene.device.Get());
    };
    // The crosshair's right arm runs from 5 to 19 pixels right of the middle.
    EXPECT_TRUE(DrawnNear(drawOverlay(), 212, 150));
    EXPECT_HR(controller->SetFlag(1), S_OK);
    EXPECT_FALSE(DrawnNear(drawOverlay(), 212, 150)) << "flag 1 hides the crosshair";

    // Pointing out a place rings it, while the state says so.
    EXPECT_HR(controller->SetLocation(0.0, 0.0, -999999.0), S_OK);
    controller->SetState(-1);
    EXPECT_TRUE(DrawnNear(drawOverlay(), 211, 150)) << "the ring, 11 pixels out";
    controller->SetState(0);
    EXPECT_FALSE(DrawnNear(drawOverlay(), 211, 150));

    VARIANT number;
    number.vt = VT_I4;
    number.lVal = 3;
    EXPECT_HR(controller->SetText(number), E_INVALIDARG);
    EXPECT_HR(controller->SetIndexedOption(99, 1), E_INVALIDARG);
    EXPECT_HR(controller->DrawOverlay(nullptr), S_FALSE);
    EXPECT_HR(controller->Close(), S_OK);
}

TEST_F(DemoComponentsTest, LayersDispatchThroughTheRegisteredTypeLibrary)
{
    UnRegisterTypeLib(LIBID_Orvex, 1, 0, LOCALE_NEUTRAL, kThisSysKind);
    ComPtr<ILayer> globe = Create<ILayer>(CLSID_DemoGlobeLayer);
    ASSERT_TRUE(globe);
    auto call = [&](const wchar_t* method, VARIANT* result) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(method)};
        DISPID id = DISPID_UNKNOWN;
        HRESULT hr = globe->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
        if (FAILED(hr))
            return hr;
        DISPPARAMS none{};
        return globe->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, result, nullptr, nullptr);
    };
    VARIANT result;
    VariantInit(&result);
    EXPECT_HR_FAILED(call(L"GetKind", &result)) << "no type library registered";

    ComPtr<ITypeLib> library;
    ASSERT_HR(LoadTypeLibEx(TypeLibraryPath().c_str(), REGKIND_REGISTER, library.Put()), S_OK);
    EXPECT_HR(call(L"GetKind", &result), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 1);
    VariantClear(&result);
    EXPECT_HR(call(L"GetName", &result), S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_STREQ(result.bstrVal, L"Globe");
    VariantClear(&result);
    UINT count = 0;
    EXPECT_HR(globe->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    EXPECT_HR(globe->GetTypeInfo(1, LOCALE_USER_DEFAULT, info.Put()), DISP_E_BADINDEX);
    library = nullptr;
    UnRegisterTypeLib(LIBID_Orvex, 1, 0, LOCALE_NEUTRAL, kThisSysKind);
}

}  // namespace
