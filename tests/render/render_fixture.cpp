#include "render_fixture.h"

#include <initializer_list>

void RenderTest::SetUp()
{
    SceneGraphTest::SetUp();
}

void RenderTest::TearDown()
{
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
            if (entry.rfind(prefix, 0) == 0)
                return true;
        }
        return entry.find(".Draw") != std::string::npos || entry.find(".OnDevice") != std::string::npos;
    });
}
