// What a user of the demo sees: the demo host flown for a few seconds with
// everything registered as regsvr32 and regtlb would, and the script example
// run by cscript.

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include "OVSceneGraph.h"
#include "com/bstr.h"
#include "com/com_ptr.h"
#include "demo_components.h"
#include "demo_support.h"
#include "hresult.h"
#include "server_registration.h"

namespace {

// The product, its type library and the demo components registered for the
// suite, and unregistered after it, so that no other test finds them.
class DemoHostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Apartment apartment;
        s_registered = CallModuleEntry(L"OVSceneGraph.dll", "DllRegisterServer");
        ComPtr<ITypeLib> library;
        s_libraryRegistered = LoadTypeLibEx(TypeLibraryPath().c_str(), REGKIND_REGISTER, library.Put());
        s_componentsRegistered = CallModuleEntry(L"OVDemoComponents.dll", "DllRegisterServer");
    }
    static void TearDownTestSuite()
    {
        Apartment apartment;
        // What stays registered would be found by the tests after these.
        EXPECT_HR(CallModuleEntry(L"OVDemoComponents.dll", "DllUnregisterServer"), S_OK);
        UnRegisterTypeLib(LIBID_Orvex, 1, 0, LOCALE_NEUTRAL, kThisSysKind);
        EXPECT_HR(CallModuleEntry(L"OVSceneGraph.dll", "DllUnregisterServer"), S_OK);
    }
    void SetUp() override
    {
        ASSERT_HR(s_registered, S_OK) << "OVSceneGraph.dll DllRegisterServer";
        ASSERT_HR(s_libraryRegistered, S_OK) << "OVSceneGraph.tlb";
        ASSERT_HR(s_componentsRegistered, S_OK) << "OVDemoComponents.dll DllRegisterServer";
    }

    Apartment apartment;
    static HRESULT s_registered, s_libraryRegistered, s_componentsRegistered;
};
HRESULT DemoHostTest::s_registered = E_FAIL;
HRESULT DemoHostTest::s_libraryRegistered = E_FAIL;
HRESULT DemoHostTest::s_componentsRegistered = E_FAIL;

// The levels of the "[   1.234 s] level 5" lines, in order.
std::vector<int> LevelsIn(const std::vector<std::string>& lines)
{
    std::vector<int> levels;
    for (const std::string& line : lines) {
        double seconds = 0.0;
        int level = -1;
        char tail = 0;
        if (std::sscanf(line.c_str(), "[ %lf s] level %d%c", &seconds, &level, &tail) == 2)
            levels.push_back(level);
    }
    return levels;
}

// Polls condition every 10 ms until it holds, for at most a minute (a
// guard against a hang, not a time the host is given).
bool EventuallyTrue(const std::function<bool()>& condition)
{
    for (int i = 0; i < 6000; ++i) {
        if (condition())
            return true;
        Sleep(10);
    }
    return false;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& start)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; });
}

TEST_F(DemoHostTest, FliesDownToTheCityAndBackSavesTheViewAndReleasesEverything)
{
    const std::wstring folder = NewTemporaryFolder(L"ovdemo");
    std::string output;
    const int exitCode = RunProgram(L"\"" + BinFolder() + L"OVDemoHost.exe\" --duration 4 --output \"" + folder + L"\"",
                                    BinFolder(), 120000, &output);
    const std::vector<std::string> lines = Lines(output);
    EXPECT_EQ(exitCode, 0) << output;

    // The globe fills the middle of the picture; space surrounds it.
    const Picture snapshot = ReadImageFile(folder + L"\\globe.png");
    EXPECT_EQ(snapshot.width, 1024u);
    EXPECT_EQ(snapshot.height, 768u);
    if (!snapshot.pixels.empty()) {
        EXPECT_GT(snapshot.DistinctColours(), 200u) << "not one flat colour";
        const uint32_t space = snapshot.At(1010, 300);
        EXPECT_NE(snapshot.At(512, 300), space) << "the globe is in the middle";
        EXPECT_EQ(snapshot.At(1010, 500), space);
    }
    const Picture region = ReadImageFile(folder + L"\\region.png");
    EXPECT_EQ(region.width, 800u);
    EXPECT_EQ(region.height, 600u);
    if (!region.pixels.empty()) {
        EXPECT_GT(region.DistinctColours(), 200u);
    }
    EXPECT_EQ(ReadImageFile(folder + L"\\city.jpg").width, 1024u) << "the picture of the city on the way";

    // The level of detail climbs while the camera goes down and falls while
    // it goes up again, one message per change. The host waits for the
    // whole globe's level, the city's and the final view's; which levels
    // between them the render thread sees depends on how often it ran, and
    // on a busy machine it may see none.
    const std::vector<int> levels = LevelsIn(lines);
    ASSERT_GE(levels.size(), 3u) << output;
    const auto deepest = std::max_element(levels.begin(), levels.end());
    EXPECT_LE(levels.front(), 4) << "the whole globe";
    EXPECT_GE(*deepest, 12) << "a city";
    EXPECT_LE(levels.back(), 4) << "the whole globe again";
    EXPECT_TRUE(std::is_sorted(levels.begin(), deepest + 1)) << output;
    EXPECT_TRUE(std::is_sorted(deepest, levels.end(), std::greater<int>())) << output;
    EXPECT_EQ(std::adjacent_find(levels.begin(), levels.end()), levels.end())
        << "a message only when the level changes";

    EXPECT_TRUE(HasLine(lines, "snapshot: ")) << output;
    EXPECT_TRUE(HasLine(lines, "region snapshot: ")) << output;
    EXPECT_TRUE(
        HasLine(lines, "released: OVSceneGraph.dll can unload; OVDemoComponents.dll 0 live objects, can unload"))
        << output;
    if (HasFailure())
        std::printf("the host said:\n%s\n", output.c_str());
    RemoveFolder(folder);
}

// The mouse, as a user on a desktop would use it, by posted window messages.
TEST_F(DemoHostTest, InteractiveModeZoomsOrbitsPicksAndEndsWhenTheWindowCloses)
{
    const std::wstring folder = NewTemporaryFolder(L"ovdemo");
    bool windowFound = false, sceneShown = false;
    std::thread user([&] {
        HWND window = nullptr;
        EventuallyTrue([&] { return (window = FindWindowW(L"OVDemoHostWindow", nullptr)) != nullptr; });
        windowFound = window != nullptr;
        if (!window)
            return;
        // The title tells the level of detail once the scene graph has shown
        // the first view: the zoom must come after it to be seen as one.
        sceneShown = EventuallyTrue([&] {
            wchar_t title[128] = L"";
            GetWindowTextW(window, title, 128);
            return std::wstring(title).find(L" - level ") != std::wstring::npos;
        });
        const LPARAM middle = MAKELPARAM(400, 300);
        PostMessageW(window, WM_RBUTTONDOWN, MK_RBUTTON, middle);
        for (int notch = 0; notch < 5; ++notch)
            PostMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), middle);
        // Dragging the ground 60 pixels to the right looks further west.
        PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, middle);
        PostMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(460, 300));
        PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(460, 300));
        PostMessageW(window, WM_RBUTTONDOWN, MK_RBUTTON, middle);
        // The host shows the view it ends with before it closes.
        PostMessageW(window, WM_CLOSE, 0, 0);
    });
    std::string output;
    const int exitCode =
        RunProgram(L"\"" + BinFolder() + L"OVDemoHost.exe\" --interactive --output \"" + folder + L"\"", BinFolder(),
                   120000, &output);
    user.join();
    ASSERT_TRUE(windowFound);
    EXPECT_TRUE(sceneShown) << output;
    EXPECT_EQ(exitCode, 0) << output;

    std::vector<double> latitudes, longitudes;
    for (const std::string& line : Lines(output)) {
        double seconds, latitude, longitude;
        long x, y;
        if (std::sscanf(line.c_str(), "[ %lf s] picked %ld, %ld: latitude %lf, longitude %lf", &seconds, &x, &y,
                        &latitude, &longitude) == 5) {
            latitudes.push_back(latitude);
            longitudes.push_back(longitude);
        }
    }
    ASSERT_EQ(latitudes.size(), 2u) << output;
    EXPECT_NEAR(latitudes[0], 20.0, 0.01) << "the camera's first view, over the Atlantic";
    EXPECT_NEAR(longitudes[0], -30.0, 0.01);
    EXPECT_NEAR(latitudes[1], 20.0, 0.01);
    EXPECT_LT(longitudes[1], longitudes[0] - 1.0) << output;
    const std::vector<int> levels = LevelsIn(Lines(output));
    ASSERT_FALSE(levels.empty()) << output;
    EXPECT_GT(levels.back(), levels.front()) << "zoomed in: " << output;
    EXPECT_EQ(ReadImageFile(folder + L"\\globe.png").width, 1024u);
    RemoveFolder(folder);
}

TEST_F(DemoHostTest, RefusesAnUnknownOption)
{
    std::string output;
    EXPECT_EQ(RunProgram(L"\"" + BinFolder() + L"OVDemoHost.exe\" --fly", BinFolder(), 60000, &output), 64);
    EXPECT_NE(output.find("unknown option '--fly'"), std::string::npos) << output;
    EXPECT_NE(output.find("usage: OVDemoHost"), std::string::npos) << output;
}

TEST_F(DemoHostTest, ScriptExampleArrangesLayersThroughTheSceneGroup)
{
    std::string output;
    const int exitCode =
        RunProgram(L"cscript.exe //nologo \"" + BinFolder() + L"scene_group.vbs\"", BinFolder(), 120000, &output);
    EXPECT_EQ(exitCode, 0) << output;
    const std::vector<std::string> expected = {
        "added: Places(7) Globe(1)",
        "inserted: Places(7) Globe(1) Graticule(3)",
        "sorted: Globe(1) Graticule(3) Places(7)",
        "graticule earlier: Globe(1) Graticule(3) Places(7)",
        "graticule later: Globe(1) Places(7) Graticule(3)",
        "found: Places, kind 7, order 20",
        "names are case-sensitive",
        "groups: 1, layers in overlay: 1",
        "emptied:",
        "layers left: 0",
    };
    EXPECT_EQ(Lines(output), expected) << output;
}

// A scene graph on the demo components, as a host makes one, with the globe
// to draw; its view read back through the demo camera's device.
struct DemoScene {
    ComPtr<ISceneGraph> graph;
    ComPtr<ISceneGroup> group;
    ComPtr<IDemoCamera> camera;
    ComPtr<ILayer> globe;

    DemoScene()
    {
        CoCreateInstance(CLSID_SceneGraph, nullptr, CLSCTX_INPROC_SERVER, IID_ISceneGraph,
                         reinterpret_cast<void**>(graph.Put()));
        if (!graph)
            return;
        graph.As(group);
        ComPtr<ICamera> plainCamera;
        graph->GetCamera(plainCamera.Put());
        if (plainCamera)
            plainCamera.As(camera);
        CoCreateInstance(CLSID_DemoGlobeLayer, nullptr, CLSCTX_INPROC_SERVER, IID_ILayer,
                         reinterpret_cast<void**>(globe.Put()));
        if (group && globe)
            group->AddLayer(globe.Get());
    }
    ~DemoScene()
    {
        if (graph)
            graph->Shutdown();
    }
    explicit operator bool() const { return graph && group && camera && globe; }

    // Draws until a frame shows the globe in the middle of space, for at
    // most a minute (the render thread hands the device over first).
    bool DrawsTheGlobe()
    {
        return EventuallyTrue([&] {
            graph->ResetFrameCount();
            if (graph->RenderScene() != S_OK)
                return false;
            const Picture frame = View();
            return frame.width > 8 && frame.At(1, 1) == kSpace && frame.At(frame.width / 2, frame.height / 2) != kSpace;
        });
    }
    Picture View() const
    {
        ComPtr<IDirect3DDevice9> device;
        camera->GetDevice(device.Put());
        return ReadBackBuffer(device.Get());
    }

    static constexpr uint32_t kSpace = 0x040816;  // the demo's background
};

// The host closes its window without DetachWindow first, as a host that
// ends its view on WM_DESTROY does, and later shows the view in a new one.
TEST_F(DemoHostTest, AWindowDestroyedWhileAttachedFailsItsCallsAndANewWindowDrawsAgain)
{
    const HRESULT kWindowGone = HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
    const std::wstring folder = NewTemporaryFolder(L"ovwindow");
    const std::wstring pictureName = folder + L"\\view.bmp";
    const Bstr picture = Bstr::CopyOf(pictureName.c_str());
    {
        DemoScene scene;
        ASSERT_TRUE(scene);
        auto first = std::make_unique<HiddenWindow>(320, 240);
        ASSERT_HR(scene.graph->AttachWindow(first->Handle()), S_OK);
        ASSERT_TRUE(scene.DrawsTheGlobe());

        first.reset();
        int otherAnswers = 0;
        for (int frame = 0; frame < 30; ++frame) {
            scene.graph->ResetFrameCount();
            otherAnswers += scene.graph->RenderScene() != kWindowGone;
        }
        EXPECT_EQ(otherAnswers, 0) << "of 30 frames for a window that is gone";
        EXPECT_HR(scene.graph->SaveSnapshot(picture.Get(), 64, 48), kWindowGone);
        EXPECT_HR(scene.graph->SaveSnapshotRegion(picture.Get(), 0, 0, 16, 16, 64, 48), kWindowGone);
        EXPECT_EQ(GetFileAttributesW(pictureName.c_str()), INVALID_FILE_ATTRIBUTES) << "nothing saved";
        EXPECT_HR(scene.graph->ResizeView(320, 240), kWindowGone);

        EXPECT_HR(scene.graph->DetachWindow(), S_OK);
        HiddenWindow second(200, 150);
        ASSERT_HR(scene.graph->AttachWindow(second.Handle()), S_OK);
        EXPECT_TRUE(scene.DrawsTheGlobe());
        EXPECT_EQ(scene.View().width, 200u) << "the back buffer follows the new window";
        EXPECT_HR(scene.graph->SaveSnapshot(picture.Get(), 64, 48), S_OK);
        const Picture saved = ReadImageFile(pictureName);
        EXPECT_EQ(saved.width, 64u);
        if (!saved.pixels.empty()) {
            EXPECT_NE(saved.At(32, 24), DemoScene::kSpace) << "the globe, saved from the new window";
        }
        EXPECT_HR(scene.graph->ResizeView(100, 80), S_OK);
        EXPECT_TRUE(scene.DrawsTheGlobe());
    }
    RemoveFolder(folder);
}

// Values that are no window, one after the other, leave the view drawing
// into the window it has.
TEST_F(DemoHostTest, HandlesThatAreNoWindowAreRefusedAndTheViewKeepsItsWindow)
{
    DemoScene scene;
    ASSERT_TRUE(scene);
    HiddenWindow window(160, 120);
    ASSERT_HR(scene.graph->AttachWindow(window.Handle()), S_OK);
    ASSERT_TRUE(scene.DrawsTheGlobe());
    HWND gone =
        CreateWindowExW(0, L"static", L"", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    DestroyWindow(gone);
    for (LONG handle : {LONG(0x7FFFFFF0), LONG(-1), HandleToLong(gone), LONG(0x7FFFFFF0)})
        EXPECT_HR(scene.graph->AttachWindow(handle), E_INVALIDARG) << handle;
    EXPECT_TRUE(scene.DrawsTheGlobe());
    EXPECT_EQ(scene.View().width, 160u);
}

}  // namespace
