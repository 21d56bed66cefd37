// Tests of the testkit itself, without OVSceneGraph.dll: what the journal
// says, the leak check, class registration, the real test device and how
// HRESULTs print.

#include <gtest/gtest-spi.h>
#include <olectl.h>
#include <thread>
#include "scene_graph_fixture.h"
#include "com/bstr.h"
#include "test_device.h"

namespace {

// Drives the fakes, the journal, the component registration and the Direct3D test device directly,
// and compares what they record, return and keep alive with exact values. Most tests make fakes,
// call them and read the journal as text. Labels such as Layer#1 follow the order of creation
// within a kind and are expected to start at 1 in each test, so another fake made earlier in a
// test shifts them. The last tests run the HRESULT macros into failures on purpose and check the
// messages.
class TestkitTest : public SceneGraphTest {};

// The caller owns the string and frees it with VariantClear. A null text still gives the type
// VT_BSTR, with a null string inside, which the journal has to tell from a real one.
VARIANT TextVariant(const wchar_t* text)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = text ? SysAllocString(text) : nullptr;
    return value;
}

TEST_F(TestkitTest, JournalEntriesNameMethodsArgumentsAndObjects)
{
    auto camera = MakeFake<FakeCamera>();
    auto manager = MakeFake<FakeLayerManager>();
    auto controller = MakeFake<FakeViewController>();
    auto window = MakeFake<FakeRenderWindow>();
    auto first = MakeFake<FakeLayer>();
    auto second = MakeFake<FakeLayer>();
    auto group = MakeFake<FakeGroup>();
    double range = 0;
    VARIANT_BOOL answer = VARIANT_FALSE;
    VARIANT text = TextVariant(L"north");
    VARIANT nullText = TextVariant(nullptr);
    VARIANT number;
    VariantInit(&number);
    number.vt = VT_I4;
    number.lVal = 7;
    // The address of an int is no COM object. The entry for it has to read "?", and a call through
    // the pointer to find a name would crash.
    int stranger = 0;

    // Entries leave out the out pointers: TestLayer shows four numbers and not &answer. Layers and
    // groups carry a number even when there is one of them, the other fakes none. A variant that
    // holds no string shows its type, so VT_I4 gives VT:3.
    struct Case {
        std::function<void()> call;
        const char* entry;
    } cases[] = {
        {[&] { camera->GetViewRange(&range); }, "Camera.GetViewRange"},
        {[&] { camera->SetLayerManager(manager.Get()); }, "Camera.SetLayerManager(LayerManager)"},
        {[&] { camera->SetLayerManager(nullptr); }, "Camera.SetLayerManager(null)"},
        {[&] { controller->SetLocation(1.5, 2, -999999); }, "ViewController.SetLocation(1.5,2,-999999)"},
        {[&] { controller->SetText(text); }, "ViewController.SetText(BSTR:north)"},
        {[&] { controller->SetText(nullText); }, "ViewController.SetText(BSTR:null)"},
        {[&] { controller->SetText(number); }, "ViewController.SetText(VT:3)"},
        {[&] { controller->DrawOverlay(reinterpret_cast<ICamera*>(&stranger)); }, "ViewController.DrawOverlay(?)"},
        {[&] { second->Update(camera.Get()); }, "Layer#2.Update(Camera)"},
        {[&] { first->OnDeviceLost(nullptr); }, "Layer#1.OnDeviceLost"},
        {[&] { manager->TestLayer(1, 2, 3, 4, &answer); }, "LayerManager.TestLayer(1,2,3,4)"},
        {[&] { manager->UpdateLayer(first.Get(), camera.Get()); }, "LayerManager.UpdateLayer(Layer#1,Camera)"},
        {[&] { group->GetLayer(0, nullptr); }, "Group#1.GetLayer(0)"},
        {[&] { window->Resize(800, 600); }, "RenderWindow.Resize(800,600)"},
    };
    for (const Case& c : cases) {
        // Without this the joined text would also hold the entries of the earlier cases.
        TheJournal().Clear();
        c.call();
        EXPECT_EQ(TheJournal().Joined(), c.entry);
    }
    // Only this variant owns memory; nullText holds a null string and number a plain integer.
    VariantClear(&text);
}

TEST_F(TestkitTest, JournalSelectsByPrefixAndCountsExactEntries)
{
    auto layer = MakeFake<FakeLayer>();
    auto camera = MakeFake<FakeCamera>();
    layer->Update(camera.Get());
    camera->SetWindow(12);
    layer->Draw(camera.Get());
    layer->Draw(nullptr);
    layer->Draw(camera.Get());

    // The dot ends the label, so the prefix cannot also match a Layer#10.
    EXPECT_EQ(TheJournal().Joined("Layer#1."),
              "Layer#1.Update(Camera) Layer#1.Draw(Camera) Layer#1.Draw(null) Layer#1.Draw(Camera)");
    EXPECT_EQ(TheJournal().Entries("Camera."), std::vector<std::string>{"Camera.SetWindow(12)"});
    EXPECT_EQ(TheJournal().Count("Layer#1.Draw(Camera)"), 2u);
    // Count compares whole entries: three begin with this text, yet none equals it.
    EXPECT_EQ(TheJournal().Count("Layer#1.Draw"), 0u);
}

TEST_F(TestkitTest, JournalTakesCallsFromManyThreads)
{
    auto manager = MakeFake<FakeLayerManager>();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is copied because the loop changes it while the threads run; manager can be taken by
        // reference because it outlives the joins below.
        threads.emplace_back([&manager, t] {
            for (int i = 0; i < 500; ++i)
                manager->SetOption(t);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // A lost entry would leave fewer than 4000. The counts for each option then show that no entry
    // was garbled or credited to another thread.
    EXPECT_EQ(TheJournal().Entries().size(), 8u * 500u);
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(TheJournal().Count("LayerManager.SetOption(" + std::to_string(t) + ")"), 500u);
}

TEST_F(TestkitTest, ForcedResultsStillRecordAndOutValuesCanBeLeftUnwritten)
{
    auto camera = MakeFake<FakeCamera>();
    camera->SetViewRange(250);
    camera->SetResult("GetViewRange", E_FAIL);
    double range = -1;
    EXPECT_HR(camera->GetViewRange(&range), E_FAIL);
    // The forced result changes only what the call returns: the out value is still written, 250 in
    // place of -1.
    EXPECT_EQ(range, 250);
    EXPECT_EQ(TheJournal().Count("Camera.GetViewRange"), 1u);

    camera->SetResult("GetViewRange", S_OK);
    // The opposite case: success is returned and range keeps its -1, as from a component that
    // forgets its out value.
    camera->SetLeaveOutUnwritten(true);
    range = -1;
    EXPECT_HR(camera->GetViewRange(&range), S_OK);
    EXPECT_EQ(range, -1);
}

TEST_F(TestkitTest, LeftReferenceIsSeenAsLiveFake)
{
    // Taken before the first fake is made, so that only the fakes of this test are counted.
    unsigned long start = NextFakeSerial();
    // Detach gives up the pointer without a Release, so the layer stays alive with one reference
    // until the explicit Release below. The live count goes 2 with the camera, 1 without it, and
    // then 0.
    ILayer* leaked = MakeFake<FakeLayer>().Detach();
    auto camera = MakeFake<FakeCamera>();
    EXPECT_EQ(LiveFakeCountSince(start), 2);
    camera = nullptr;
    EXPECT_EQ(LiveFakeLabelsSince(start), std::vector<std::string>{"Layer#1 (refs 1)"});
    leaked->Release();
    EXPECT_EQ(LiveFakeCountSince(start), 0);
}

TEST_F(TestkitTest, FakesReleaseWhatTheyHoldWhenDestroyed)
{
    unsigned long start = NextFakeSerial();
    {
        auto camera = MakeFake<FakeCamera>();
        auto window = MakeFake<FakeRenderWindow>();
        ComPtr<IRenderDevice> device;
        ASSERT_HR(window->GetRenderDevice(device.Put()), S_OK);
        ComPtr<IRenderDevice> again;
        window->GetRenderDevice(again.Put());
        EXPECT_TRUE(device && device == again) << "the window hands out one device";
        camera->SetRenderDevice(device.Get());
        // The temporary pointer is gone after this statement, so from here on only the camera
        // keeps the layer manager alive.
        camera->SetLayerManager(MakeFake<FakeLayerManager>().Get());

        ComPtr<IRenderDevice> fromCamera;
        camera->GetRenderDevice(fromCamera.Put());
        EXPECT_TRUE(fromCamera == device);
        EXPECT_EQ(TheJournal().Joined("Camera."),
                  "Camera.SetRenderDevice(RenderDevice) Camera.SetLayerManager(LayerManager) "
                  "Camera.GetRenderDevice");
    }
    // The block made four fakes: camera, window, device and layer manager. Zero means that the
    // camera and the window also let go of what they held.
    EXPECT_EQ(LiveFakeCountSince(start), 0);

    auto window = MakeFake<FakeRenderWindow>();
    window->HandOutNoDevice();
    // A non-null start value shows that the window writes null, and does not merely leave the
    // pointer alone.
    IRenderDevice* none = reinterpret_cast<IRenderDevice*>(1);
    EXPECT_HR(window->GetRenderDevice(&none), S_OK);
    EXPECT_EQ(none, nullptr);
}

TEST_F(TestkitTest, LayerAnswersItsSettings)
{
    auto layer = MakeFake<FakeLayer>();
    Bstr name;
    layer->GetName(name.Put());
    EXPECT_STREQ(name.CStr(), L"Layer#1");
    // No name at all is different from the default name, which is the label: the call then hands
    // out a null string.
    layer->SetName(std::nullopt);
    layer->GetName(name.Put());
    EXPECT_EQ(name.Get(), nullptr);

    // Each GetKind takes the next value and the last one repeats, so three reads of {6, 2} give 6,
    // 2, 2.
    layer->SetKindSequence({6, 2});
    LONG kinds[3] = {};
    for (LONG& kind : kinds)
        layer->GetKind(&kind);
    EXPECT_EQ(std::vector<LONG>(kinds, kinds + 3), (std::vector<LONG>{6, 2, 2}));

    auto attachment = MakeFake<FakeAttachment>();
    layer->SetAttachment(attachment.Get());
    ComPtr<LayerAttachment> handedOut;
    layer->GetAttachment(handedOut.Put());
    EXPECT_EQ(handedOut.Get(), static_cast<LayerAttachment*>(attachment.Get()));
    EXPECT_EQ(attachment->References(), 3);  // ours, the layer's, the caller's
}

TEST_F(TestkitTest, LayerAnswersMarkerInterfacesOnRequest)
{
    auto layer = MakeFake<FakeLayer>();
    ComPtr<ILeadingLayer> leading;
    ComPtr<ITrailingLayer> trailing;
    EXPECT_HR(layer->QueryInterface(IID_ILeadingLayer, reinterpret_cast<void**>(leading.Put())), E_NOINTERFACE);

    layer->SetLeading(true);
    EXPECT_HR(layer->QueryInterface(IID_ILeadingLayer, reinterpret_cast<void**>(leading.Put())), S_OK);
    EXPECT_HR(layer->QueryInterface(IID_ITrailingLayer, reinterpret_cast<void**>(trailing.Put())), E_NOINTERFACE);
    ComPtr<IUnknown> identity;
    // COM identity: asking any interface of an object for IUnknown has to give the same pointer.
    // The cast through ILayer below names which IUnknown of the fake that is.
    leading->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(identity.Put()));
    EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(static_cast<ILayer*>(layer.Get())));

    layer->SetMarkerQueryResult(E_UNEXPECTED);
    EXPECT_HR(layer->QueryInterface(IID_ILeadingLayer, reinterpret_cast<void**>(leading.Put())), E_UNEXPECTED);
    // leading held a pointer from the successful query, so null here shows that a failed query
    // leaves no stale one behind.
    EXPECT_EQ(leading.Get(), nullptr);
}

TEST_F(TestkitTest, GroupHandsOutItsLayersAndPassesPassesOn)
{
    auto group = MakeFake<FakeGroup>();
    auto inner = MakeFake<FakeGroup>();
    auto layer = MakeFake<FakeLayer>();
    // The same layer is added twice on purpose: duplicates are kept and the count is 2. The null
    // set at index 1 hides the layer there without shortening the list, so index 1 succeeds with
    // null and only index 2 is out of range.
    group->AppendLayer(layer.Get());
    group->AppendLayer(layer.Get());
    group->SetNullLayerAt(1);

    LONG count = 0;
    group->GetLayerCount(&count);
    EXPECT_EQ(count, 2);
    ComPtr<ILayer> handedOut;
    EXPECT_HR(group->GetLayer(0, handedOut.Put()), S_OK);
    EXPECT_EQ(handedOut.Get(), static_cast<ILayer*>(layer.Get()));
    EXPECT_HR(group->GetLayer(1, handedOut.Put()), S_OK);
    EXPECT_EQ(handedOut.Get(), nullptr);
    EXPECT_HR(group->GetLayer(2, handedOut.Put()), E_INVALIDARG);

    group->SetInner(inner.Get());
    TheJournal().Clear();
    group->UpdateLayers();
    group->DrawLayers();
    // Each group records its own entry before it passes the call on, so the outer group comes
    // first.
    EXPECT_EQ(TheJournal().Joined(), "Group#1.UpdateLayers Group#2.UpdateLayers Group#1.DrawLayers Group#2.DrawLayers");
    group->SetInner(nullptr);
}

TEST_F(TestkitTest, PickLayerUsesQueuedAnswersThenPerLayerAnswers)
{
    auto manager = MakeFake<FakeLayerManager>();
    auto layer = MakeFake<FakeLayer>();
    // A queued answer serves one call, whatever was set for the layer. The first pick uses it up,
    // the second falls back to the layer's own answer, and the pick with a null layer finds
    // neither.
    manager->QueuePickAnswer({VARIANT_TRUE, VARIANT_FALSE, 1.5, 2.5});
    manager->SetPickAnswer(layer.Get(), {VARIANT_FALSE, VARIANT_TRUE, 7, 8});

    struct Pick {
        // Values no answer here contains: 3 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so
        // an unwritten out value can be recognized.
        double a = -1, b = -1;
        VARIANT_BOOL hit = 3, settled = 3;
    } first, second, unknownLayer;
    manager->PickLayer(layer.Get(), 4, 5, &first.a, &first.b, &first.hit, &first.settled);
    manager->PickLayer(layer.Get(), 4, 5, &second.a, &second.b, &second.hit, &second.settled);
    manager->PickLayer(nullptr, 4, 5, &unknownLayer.a, &unknownLayer.b, &unknownLayer.hit, &unknownLayer.settled);

    EXPECT_EQ(first.hit, VARIANT_TRUE);
    EXPECT_EQ(first.a, 1.5);
    EXPECT_EQ(second.settled, VARIANT_TRUE);
    EXPECT_EQ(second.b, 8);
    EXPECT_EQ(unknownLayer.hit, 3) << "nothing to answer: nothing written";
    EXPECT_EQ(unknownLayer.a, -1);
    EXPECT_EQ(TheJournal().Count("LayerManager.PickLayer(Layer#1,4,5)"), 2u);
}

struct ComponentCase {
    Component component;
    const CLSID* clsid;
    const IID* iid;
};
// OnlyChosenClassesAreRegistered picks rows by index, 2 for the camera and 1 for the render
// window, so a reordered table needs those indices changed too.
const ComponentCase kComponentCases[] = {
    {Component::ViewController, &CLSID_ViewController, &IID_IViewController},
    {Component::RenderWindow, &CLSID_RenderWindow, &IID_IRenderWindow},
    {Component::Camera, &CLSID_Camera, &IID_ICamera},
    {Component::LayerManager, &CLSID_LayerManager, &IID_ILayerManager},
    {Component::LoaderService, &CLSID_LoaderService, &IID_ILoaderService},
};

// Runs the steps the object takes to make a component; answers the first
// failure, or S_OK.
HRESULT CreateAsTheObjectDoes(const ComponentCase& c)
{
    ComPtr<IUnknown> unknown;
    HRESULT hr = CoCreateInstance(*c.clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(unknown.Put()));
    if (FAILED(hr))
        return hr;
    // The step where a fault set with FailRun shows; one set with FailQuery gets past it and shows
    // in the query below.
    hr = OleRun(unknown.Get());
    if (FAILED(hr))
        return hr;
    ComPtr<IUnknown> component;
    // Only the result matters. Both pointers are released on return, so no component outlives the
    // call.
    return unknown->QueryInterface(*c.iid, reinterpret_cast<void**>(component.Put()));
}

TEST_F(TestkitTest, RegisteredComponentsAreCreatedRunAndQueried)
{
    for (const ComponentCase& c : kComponentCases)
        EXPECT_HR(CreateAsTheObjectDoes(c), S_OK) << static_cast<unsigned>(c.component);
}

TEST_F(TestkitTest, InjectedFaultsFailRunOrQuery)
{
    for (const ComponentCase& c : kComponentCases) {
        components.Register(kAllComponents);
        components.FailRun(c.component);
        EXPECT_HR(CreateAsTheObjectDoes(c), E_FAIL) << static_cast<unsigned>(c.component);
        // Registering again clears the run fault. If it stayed, the next creation would stop at
        // OleRun with E_FAIL and never reach the query that has to answer E_NOINTERFACE.
        components.Register(kAllComponents);
        components.FailQuery(c.component);
        EXPECT_HR(CreateAsTheObjectDoes(c), E_NOINTERFACE) << static_cast<unsigned>(c.component);
    }
}

TEST_F(TestkitTest, OnlyChosenClassesAreRegistered)
{
    RegisterOnly(Component::Camera | Component::LayerManager);
    EXPECT_HR(CreateAsTheObjectDoes(kComponentCases[2]), S_OK);
    EXPECT_HR(CreateAsTheObjectDoes(kComponentCases[1]), REGDB_E_CLASSNOTREG);
}

TEST_F(TestkitTest, AccessorsFindTheLatestLiveFakeWithoutHoldingIt)
{
    EXPECT_FALSE(components.Camera());
    ComPtr<ICamera> older, newer;
    CoCreateInstance(CLSID_Camera, nullptr, CLSCTX_ALL, IID_ICamera, reinterpret_cast<void**>(older.Put()));
    CoCreateInstance(CLSID_Camera, nullptr, CLSCTX_ALL, IID_ICamera, reinterpret_cast<void**>(newer.Put()));
    EXPECT_EQ(static_cast<ICamera*>(components.Camera().Get()), newer.Get());
    // Drops the only lasting reference to the newer camera. Had the accessor kept one, that camera
    // would still be alive and be found below in place of the older one.
    newer = nullptr;
    EXPECT_EQ(static_cast<ICamera*>(components.Camera().Get()), older.Get());
    older = nullptr;
    EXPECT_FALSE(components.Camera());
}

TEST_F(TestkitTest, TestDeviceClearsAndIsHandedOutByTheRenderDevice)
{
    TestDevice device(64, 48);
    ASSERT_TRUE(device) << "no Direct3D device";
    // Clearing the depth buffer too makes the call fail on a device that has none, so this checks
    // both surfaces.
    EXPECT_HR(
        device.Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(10, 20, 30), 1.0f, 0),
        D3D_OK);
    ComPtr<IDirect3DSurface9> backBuffer;
    ASSERT_HR(device.Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.Put()), D3D_OK);
    D3DSURFACE_DESC description = {};
    backBuffer->GetDesc(&description);
    EXPECT_EQ(description.Width, 64u);
    EXPECT_EQ(description.Format, D3DFMT_A8R8G8B8);

    auto renderDevice = MakeFake<FakeRenderDevice>();
    renderDevice->SetD3DDevice(device.Device());
    ComPtr<IUnknown> handedOut;
    EXPECT_HR(renderDevice->GetDevice(handedOut.Put()), S_OK);
    // The device is handed out as a plain IUnknown, so it is queried for its real interface before
    // the pointers are compared.
    ComPtr<IDirect3DDevice9> asDevice;
    EXPECT_HR(handedOut.As(asDevice), S_OK);
    EXPECT_EQ(asDevice.Get(), device.Device());
    renderDevice->SetD3DDevice(nullptr);
}

TEST(HResultTextTest, HexWithTheNameWhereTheCodeHasOne)
{
    // The hex part has eight upper-case digits, whatever the code. A name follows only for a known
    // code, and a code with a name of its own shows that one: ERROR_ACCESS_DENIED becomes
    // 0x80070005 and prints as E_ACCESSDENIED, while ERROR_FILE_NOT_FOUND prints in its
    // HRESULT_FROM_WIN32 form.
    const struct {
        HRESULT code;
        const char* text;
    } cases[] = {
        {S_OK, "0x00000000 (S_OK)"},
        {S_FALSE, "0x00000001 (S_FALSE)"},
        {static_cast<HRESULT>(0x00000002), "0x00000002"},
        {E_FAIL, "0x80004005 (E_FAIL)"},
        {E_POINTER, "0x80004003 (E_POINTER)"},
        {E_OUTOFMEMORY, "0x8007000E (E_OUTOFMEMORY)"},
        {CLASS_E_NOAGGREGATION, "0x80040110 (CLASS_E_NOAGGREGATION)"},
        {REGDB_E_CLASSNOTREG, "0x80040154 (REGDB_E_CLASSNOTREG)"},
        {SELFREG_E_CLASS, "0x80040201 (SELFREG_E_CLASS)"},
        {RPC_E_WRONG_THREAD, "0x8001010E (RPC_E_WRONG_THREAD)"},
        {DISP_E_UNKNOWNNAME, "0x80020006 (DISP_E_UNKNOWNNAME)"},
        {TYPE_E_LIBNOTREGISTERED, "0x8002801D (TYPE_E_LIBNOTREGISTERED)"},
        {D3DERR_DEVICELOST, "0x88760868 (D3DERR_DEVICELOST)"},
        {D3DERR_INVALIDCALL, "0x8876086C (D3DERR_INVALIDCALL)"},
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "0x80070002 (HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))"},
        {HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), "0x80070005 (E_ACCESSDENIED)"},
        {static_cast<HRESULT>(0x8004F00D), "0x8004F00D"},
        {static_cast<HRESULT>(0xFFFFFFFF), "0xFFFFFFFF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HResultText(c.code), c.text);
}

// The macros' messages, as a failing test shows them; a passing comparison
// reports nothing.
TEST(HResultTextTest, AssertionsOnHResultsPrintBothValuesThatWay)
{
    // The macros from gtest-spi.h catch the failure and pass only when there is exactly one, of
    // the stated kind, whose message contains the text. The line breaks and spaces in it therefore
    // have to match what googletest prints.
    EXPECT_NONFATAL_FAILURE(EXPECT_HR(E_POINTER, S_OK), "E_POINTER\n    Which is: 0x80004003 (E_POINTER)\n"
                                                        "  S_OK\n    Which is: 0x00000000 (S_OK)");
    // googletest runs this statement in a function of its own, so it cannot use local variables of
    // the test; constants are fine.
    EXPECT_FATAL_FAILURE(ASSERT_HR(S_FALSE, D3DERR_DEVICELOST), "Which is: 0x88760868 (D3DERR_DEVICELOST)");
    EXPECT_NONFATAL_FAILURE(EXPECT_HR_NE(S_FALSE, S_FALSE), "actual: 0x00000001 (S_FALSE) vs 0x00000001 (S_FALSE)");
    EXPECT_NONFATAL_FAILURE(EXPECT_HR_SUCCEEDED(E_NOINTERFACE), "Actual: 0x80004002 (E_NOINTERFACE)");
    // S_FALSE is a success code, so the check for failure rejects it here and the check for
    // success accepts it below.
    EXPECT_NONFATAL_FAILURE(EXPECT_HR_FAILED(S_FALSE), "Actual: 0x00000001 (S_FALSE)");

    // These run outside the catching macros, so anything they report fails this test.
    EXPECT_HR(E_FAIL, E_FAIL);
    EXPECT_HR_NE(S_OK, S_FALSE);
    EXPECT_HR_SUCCEEDED(S_FALSE);
    EXPECT_HR_FAILED(E_FAIL);
}

}  // namespace
