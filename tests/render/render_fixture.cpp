/*
 * Builds a scene object with its fakes, gives its camera a render device and turns the shared
 * journal into strings that tests compare. MakeScene has to run first, since ProvideDevice works
 * on the camera and AddLayer on the group that it fetches. The level window's procedure writes to
 * two file-wide vectors, so recorded messages belong to no one window object and can be read
 * without one.
 */
#include "render_fixture.h"

#include <initializer_list>
#include "render/level_of_detail.h"

namespace {

std::vector<WPARAM> g_levels;
std::vector<LPARAM> g_levelParameters;

LRESULT CALLBACK LevelWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kLevelMessage) {
        g_levels.push_back(wParam);
        g_levelParameters.push_back(lParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

LevelWindow::LevelWindow()
{
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = LevelWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"RenderTestLevelWindow";
    // From the second window on, this registration fails because the name is taken, and
    // CreateWindowExW uses the class registered before.
    RegisterClassW(&windowClass);
    m_window = CreateWindowExW(0, windowClass.lpszClassName, L"level", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               windowClass.hInstance, nullptr);
    // Drops what an earlier window recorded, so each test starts from empty lists.
    g_levels.clear();
    g_levelParameters.clear();
}

LevelWindow::~LevelWindow() { DestroyWindow(m_window); }

const std::vector<WPARAM>& LevelWindow::Levels() { return g_levels; }

const std::vector<LPARAM>& LevelWindow::Parameters() { return g_levelParameters; }

void RenderTest::SetUp() { SceneGraphTest::SetUp(); }

void RenderTest::TearDown()
{
    // The fixture lets go of the object before the fakes it works with. The recording device wraps
    // the device that realDevice owns, so it is released before realDevice.
    graph.Reset();
    group.Reset();
    camera.Reset();
    layerManager.Reset();
    renderWindow.Reset();
    viewController.Reset();
    renderDevice.Reset();
    device.Reset();
    realDevice.reset();
    SceneGraphTest::TearDown();
}

void RenderTest::MakeScene()
{
    graph = Create();
    group = Query<ISceneGroup>(graph.Get());
    camera = components.Camera();
    layerManager = components.LayerManager();
    renderWindow = components.RenderWindow();
    viewController = components.ViewController();
}

void RenderTest::ProvideDevice(bool withDirect3D)
{
    renderDevice = MakeFake<FakeRenderDevice>();
    if (withDirect3D) {
        realDevice = std::make_unique<TestDevice>(64, 64);
        ASSERT_TRUE(*realDevice) << "no Direct3D device";
        device = MakeFake<RecordingDevice>(realDevice->Device());
        renderDevice->SetD3DDevice(device.Get());
    }
    // Read before the camera gets the device: a pass may run right after that, and a later reading
    // would already include its calls.
    const size_t before = Count("LayerManager.HasChanges") + Count("Camera.GetViewValueA");
    camera->SetRenderDevice(renderDevice.Get());
    // A pass that got past the render device has asked for the view.
    ASSERT_TRUE(WaitUntil([&] { return Count("Camera.GetViewValueA") + Count("LayerManager.HasChanges") > before; }));
}

ComPtr<FakeLayer> RenderTest::AddLayer(long kind, VARIANT_BOOL visible, std::string label)
{
    ComPtr<FakeLayer> layer = MakeFake<FakeLayer>(std::move(label));
    layer->SetKind(kind);
    layer->SetVisible(visible);
    EXPECT_HR_SUCCEEDED(group->AddLayer(layer.Get()));
    return layer;
}

std::string RenderTest::Calls(const std::function<bool(const std::string&)>& keep)
{
    std::string joined;
    for (const std::string& entry : TheJournal().Entries()) {
        if (keep(entry))
            joined += (joined.empty() ? "" : " ") + entry;
    }
    return joined;
}

std::string RenderTest::FrameCalls()
{
    return Calls([](const std::string& entry) {
        for (const char* prefix : {"Device.", "RenderDevice.", "LayerManager.PrepareFrame",
                                   "LayerManager.ProcessPending", "ViewController.", "RenderWindow.Resize"}) {
            // rfind with position 0 matches only at the start of the entry. Layer entries begin
            // with a label that varies, as in "Layer#1.Draw", so those are searched for the method
            // name instead.
            if (entry.rfind(prefix, 0) == 0)
                return true;
        }
        return entry.find(".Draw") != std::string::npos || entry.find(".OnDevice") != std::string::npos;
    });
}
