// Frames on a real Direct3D device: the frame's calls, the sampler states,
// device loss and reset, resizing and the calls that hand every layer over.

#include <gtest/gtest.h>
#include <climits>
#include <string>
#include <thread>
#include "render_fixture.h"

namespace {

using DrawingTest = RenderTest;

constexpr const char* kSamplersAllSet = "Device.GetSamplerState(0,7) Device.SetSamplerState(0,7,2) "
                                        "Device.GetSamplerState(0,6) Device.SetSamplerState(0,6,2) "
                                        "Device.GetSamplerState(0,5) Device.SetSamplerState(0,5,2)";
constexpr const char* kSamplersOnlyRead =
    "Device.GetSamplerState(0,7) Device.GetSamplerState(0,6) Device.GetSamplerState(0,5)";
constexpr const char* kFrameStart =
    "Device.TestCooperativeLevel LayerManager.PrepareFrame LayerManager.ProcessPending RenderDevice.BeginFrame";
constexpr const char* kFrameEnd = "Device.Clear(0,4,0,1,0) Layer#1.Draw(Camera) ViewController.UpdateOverlay(Camera) "
                                  "ViewController.DrawOverlay(Camera) RenderDevice.EndFrame";

std::string Frame(const char* samplers) { return std::string(kFrameStart) + " " + samplers + " " + kFrameEnd; }

VARIANT_BOOL DeviceLost(ISceneGraph* graph)
{
    VARIANT_BOOL lost = 7;
    EXPECT_HR(graph->IsDeviceLost(&lost), S_OK);
    return lost;
}

TEST_F(DrawingTest, FrameDrawsInOrderAndSetsOnlySamplersThatAreNotLinear)
{
    MakeScene();
    AddLayer(0);
    ProvideDevice();
    TheJournal().Clear();

    // A new device filters by point: the first frame sets all three.
    ASSERT_HR(graph->RenderScene(), S_OK);
    EXPECT_EQ(FrameCalls(), "RenderDevice.GetDevice " + Frame(kSamplersAllSet));

    TheJournal().Clear();
    ASSERT_HR(graph->RenderScene(), S_OK);
    EXPECT_EQ(FrameCalls(), Frame(kSamplersOnlyRead)) << "the device is kept, the states are already linear";

    device->Real()->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    TheJournal().Clear();
    ASSERT_HR(graph->RenderScene(), S_OK);
    EXPECT_EQ(FrameCalls(), Frame("Device.GetSamplerState(0,7) Device.GetSamplerState(0,6) "
                                  "Device.GetSamplerState(0,5) Device.SetSamplerState(0,5,2)"));
    DWORD value = 0;
    device->Real()->GetSamplerState(0, D3DSAMP_MAGFILTER, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTEXF_LINEAR));
}

TEST_F(DrawingTest, FailedBeginFrameDrawsNothingAndLeavesTheFrameLock)
{
    MakeScene();
    AddLayer(0);
    ProvideDevice();
    renderDevice->SetResult("BeginFrame", E_FAIL);
    TheJournal().Clear();

    EXPECT_HR(graph->RenderScene(), S_OK);
    EXPECT_EQ(FrameCalls(), "RenderDevice.GetDevice " + std::string(kFrameStart));
    DWORD value = 0;
    device->Real()->GetSamplerState(0, D3DSAMP_MINFILTER, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTEXF_POINT)) << "samplers untouched";

    // Another thread gets the frame gate at once.
    EXPECT_TRUE(FinishesOnAnotherThread([&] { graph->ResizeView(100, 100); }));
}

TEST_F(DrawingTest, FailedCooperativeLevelSkipsTheFrame)
{
    MakeScene();
    AddLayer(0);
    ProvideDevice();
    // The last EndFrame reported a lost device: the flag stays as it set it.
    renderDevice->SetResult("EndFrame", D3DERR_DEVICELOST);
    ASSERT_HR(graph->RenderScene(), S_OK);
    ASSERT_EQ(DeviceLost(graph.Get()), VARIANT_TRUE);

    for (HRESULT level : {D3DERR_DEVICELOST, D3DERR_DRIVERINTERNALERROR, E_FAIL}) {
        device->QueueCooperativeLevel(level);
        TheJournal().Clear();
        EXPECT_HR(graph->RenderScene(), S_FALSE) << HResultText(level);
        EXPECT_EQ(FrameCalls(), "Device.TestCooperativeLevel") << HResultText(level);
        EXPECT_EQ(DeviceLost(graph.Get()), VARIANT_TRUE) << HResultText(level);
    }
}

TEST_F(DrawingTest, DeviceNotResetIsResizedWithTheStoredSizeAndDrawnInTheSameCall)
{
    MakeScene();
    AddLayer(0);
    ProvideDevice();
    ASSERT_HR(graph->RenderScene(), S_OK);
    const std::string reset = "Layer#1.OnDeviceLost RenderWindow.Resize(800,600) Layer#1.OnDeviceReset";

    device->QueueCooperativeLevel(D3DERR_DEVICENOTRESET);
    TheJournal().Clear();
    EXPECT_HR(graph->RenderScene(), S_OK);
    EXPECT_EQ(FrameCalls(), "Device.TestCooperativeLevel " + reset +
                                " LayerManager.PrepareFrame LayerManager.ProcessPending RenderDevice.BeginFrame " +
                                kSamplersOnlyRead + " " + kFrameEnd);

    // A size given to ResizeView is the one used the next time.
    ASSERT_HR(graph->ResizeView(1024, 700), S_OK);
    device->QueueCooperativeLevel(D3DERR_DEVICENOTRESET);
    TheJournal().Clear();
    EXPECT_HR(graph->RenderScene(), S_OK);
    EXPECT_EQ(Count("RenderWindow.Resize(1024,700)"), 1u);
    EXPECT_EQ(Count("RenderWindow.Resize(800,600)"), 0u);
    EXPECT_EQ(Count("RenderDevice.EndFrame"), 1u);
}

TEST_F(DrawingTest, FrameWhoseLayersAllFailedAnswersTheFirstFailure)
{
    MakeScene();
    ComPtr<FakeLayer> first = AddLayer(0);
    ComPtr<FakeLayer> second = AddLayer(3);
    ProvideDevice();
    ASSERT_HR(graph->RenderScene(), S_OK);

    const struct {
        const char* name;
        HRESULT first, second, frame;
    } cases[] = {
        {"both fail", D3DERR_INVALIDCALL, E_OUTOFMEMORY, D3DERR_INVALIDCALL},
        {"one of two draws", S_OK, E_FAIL, S_OK},
        {"one answers S_FALSE", S_FALSE, E_FAIL, S_OK},
        {"both draw", S_OK, S_OK, S_OK},
    };
    for (const auto& c : cases) {
        first->SetResult("Draw", c.first);
        second->SetResult("Draw", c.second);
        TheJournal().Clear();
        EXPECT_HR(graph->RenderScene(), c.frame) << c.name;
        // A failed frame is still ended, overlay and all.
        EXPECT_EQ(FrameCalls(), std::string(kFrameStart) + " " + kSamplersOnlyRead +
                                    " Device.Clear(0,4,0,1,0) Layer#1.Draw(Camera) Layer#2.Draw(Camera) "
                                    "ViewController.UpdateOverlay(Camera) ViewController.DrawOverlay(Camera) "
                                    "RenderDevice.EndFrame")
            << c.name;
    }
}

TEST_F(DrawingTest, RefusedSizeIsNotKeptAndARefusedResetDrawsNothing)
{
    MakeScene();
    AddLayer(0);
    ProvideDevice();
    ASSERT_HR(graph->ResizeView(640, 480), S_OK);
    ASSERT_HR(graph->RenderScene(), S_OK);

    // The render window refuses: its answer is returned and 640 x 480 stays
    // the size a reset uses; the layers hear of the attempt before and after,
    // and frames are wanted again.
    renderWindow->SetResult("Resize", D3DERR_INVALIDCALL);
    TheJournal().Clear();
    EXPECT_HR(graph->ResizeView(20000, 20000), D3DERR_INVALIDCALL);
    EXPECT_EQ(FrameCalls(), "Layer#1.OnDeviceLost RenderWindow.Resize(20000,20000) Layer#1.OnDeviceReset");

    // A reset that is refused too: nothing is drawn on that device.
    device->QueueCooperativeLevel(D3DERR_DEVICENOTRESET);
    TheJournal().Clear();
    EXPECT_HR(graph->RenderScene(), S_FALSE);
    EXPECT_EQ(FrameCalls(),
              "Device.TestCooperativeLevel Layer#1.OnDeviceLost RenderWindow.Resize(640,480) Layer#1.OnDeviceReset");

    renderWindow->SetResult("Resize", S_OK);
    device->QueueCooperativeLevel(D3DERR_DEVICENOTRESET);
    TheJournal().Clear();
    EXPECT_HR(graph->RenderScene(), S_OK);
    EXPECT_EQ(Count("RenderWindow.Resize(640,480)"), 1u);
    EXPECT_EQ(Count("RenderDevice.EndFrame"), 1u);
}

// The render window resets the real device, which refuses a back buffer of
// 20000 x 20000 and is left needing a reset: the frames that follow reset it
// at the last size it took and draw, on a device that works.
TEST_F(DrawingTest, FramesAfterARefusedSizeResetTheRealDeviceAtTheKeptSize)
{
    MakeScene();
    ComPtr<FakeLayer> layer = AddLayer(0);
    ProvideDevice();
    renderWindow->ResetOnResize(realDevice->Device(), realDevice->Window());
    // Frames begin, end and present on the real device, as a render device does.
    IDirect3DDevice9* const real = realDevice->Device();
    renderDevice->SetCallHook("BeginFrame", [real] { real->BeginScene(); });
    renderDevice->SetCallHook("EndFrame", [real] {
        real->EndScene();
        real->Present(nullptr, nullptr, nullptr, nullptr);
    });
    ASSERT_HR(graph->ResizeView(96, 72), S_OK);
    ASSERT_HR(graph->RenderScene(), S_OK);

    struct Size {
        LONG width, height;
    };
    for (const Size refused : {Size{20000, 20000}, Size{100000, INT_MAX}}) {
        SCOPED_TRACE(std::to_string(refused.width) + " x " + std::to_string(refused.height));
        EXPECT_HR_FAILED(graph->ResizeView(refused.width, refused.height));
        TheJournal().Clear();
        for (int frame = 0; frame < 3; ++frame)
            EXPECT_HR(graph->RenderScene(), S_OK) << "frame " << frame;
        EXPECT_EQ(Count("RenderWindow.Resize(96,72)"), 1u) << "reset once, at the size kept";
        EXPECT_EQ(Count("RenderDevice.EndFrame"), 3u);
        EXPECT_HR(realDevice->Device()->TestCooperativeLevel(), S_OK);
        ComPtr<IDirect3DSurface9> backBuffer;
        ASSERT_HR(realDevice->Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.Put()), D3D_OK);
        D3DSURFACE_DESC description{};
        ASSERT_HR(backBuffer->GetDesc(&description), D3D_OK);
        EXPECT_EQ(description.Width, 96u);
        EXPECT_EQ(description.Height, 72u);
    }
}

TEST_F(DrawingTest, EndFrameDecidesWhetherTheDeviceCountsAsLost)
{
    MakeScene();
    ProvideDevice();
    EXPECT_EQ(DeviceLost(graph.Get()), VARIANT_FALSE);
    const struct {
        HRESULT endFrame;
        VARIANT_BOOL lost;
    } steps[] = {
        {D3DERR_DEVICELOST, VARIANT_TRUE},           {S_OK, VARIANT_FALSE},
        {D3DERR_DEVICELOST, VARIANT_TRUE},           {E_FAIL, VARIANT_FALSE},
        {D3DERR_DRIVERINTERNALERROR, VARIANT_FALSE},
    };
    for (const auto& step : steps) {
        renderDevice->SetResult("EndFrame", step.endFrame);
        EXPECT_HR(graph->RenderScene(), S_OK) << HResultText(step.endFrame);
        EXPECT_EQ(DeviceLost(graph.Get()), step.lost) << HResultText(step.endFrame);
    }
}

TEST_F(DrawingTest, NoFrameWithoutRenderDeviceOrDirect3DDevice)
{
    MakeScene();
    // The camera has no render device yet: nothing to ask.
    EXPECT_HR(graph->RenderScene(), S_FALSE);
    EXPECT_EQ(FrameCalls(), "");

    // A render device without a Direct3D device is asked on every call.
    ProvideDevice(false);
    TheJournal().Clear();
    EXPECT_HR(graph->RenderScene(), S_FALSE);
    EXPECT_HR(graph->RenderScene(), S_FALSE);
    EXPECT_EQ(FrameCalls(), "RenderDevice.GetDevice RenderDevice.GetDevice");

    realDevice = std::make_unique<TestDevice>(64, 64);
    ASSERT_TRUE(*realDevice);
    device = MakeFake<RecordingDevice>(realDevice->Device());
    renderDevice->SetD3DDevice(device.Get());
    EXPECT_HR(graph->RenderScene(), S_OK);
    EXPECT_HR(graph->RenderScene(), S_OK);
    EXPECT_EQ(Count("RenderDevice.GetDevice"), 3u);
}

TEST_F(DrawingTest, ResizeViewTellsTheLayersAroundTheResize)
{
    MakeScene();
    AddLayer(0);
    AddLayer(3);
    TheJournal().Clear();
    // Sizes are not checked.
    EXPECT_HR(graph->ResizeView(640, -5), S_OK);
    EXPECT_EQ(FrameCalls(), "Layer#1.OnDeviceLost Layer#2.OnDeviceLost RenderWindow.Resize(640,-5) "
                            "Layer#1.OnDeviceReset Layer#2.OnDeviceReset");

    EXPECT_HR(group->RemoveAllLayers(), S_OK);
    TheJournal().Clear();
    EXPECT_HR(graph->ResizeView(0, 0), S_OK);
    EXPECT_EQ(FrameCalls(), "RenderWindow.Resize(0,0)");
}

TEST_F(DrawingTest, ResizeViewWithoutRenderWindowFails)
{
    RegisterOnly(Component::Camera | Component::LayerManager | Component::LoaderService | Component::ViewController);
    MakeScene();
    TheJournal().Clear();
    EXPECT_HR(graph->ResizeView(640, 480), E_POINTER);
    EXPECT_EQ(FrameCalls(), "");
}

TEST_F(DrawingTest, RefreshAndResubmitHandEveryLayerToTheLayerManager)
{
    MakeScene();
    AddLayer(0);
    AddLayer(3);
    TheJournal().Clear();
    EXPECT_HR(graph->RefreshAllLayers(), S_OK);
    EXPECT_EQ(TheJournal().Joined("LayerManager."),
              "LayerManager.RefreshLayer(Layer#1) LayerManager.RefreshLayer(Layer#2)");
    TheJournal().Clear();
    EXPECT_HR(graph->ResubmitAllLayers(), S_OK);
    EXPECT_EQ(TheJournal().Joined("LayerManager."),
              "LayerManager.ResubmitLayer(Layer#1) LayerManager.ResubmitLayer(Layer#2)");
}

TEST_F(DrawingTest, ResubmitWithoutLayerManagerFailsOnlyWithLayers)
{
    RegisterOnly(Component::Camera | Component::RenderWindow | Component::LoaderService | Component::ViewController);
    MakeScene();
    EXPECT_HR(graph->ResubmitAllLayers(), S_OK);
    EXPECT_HR(graph->RefreshAllLayers(), S_OK);
    AddLayer(0);
    EXPECT_HR(graph->ResubmitAllLayers(), E_POINTER);
    EXPECT_HR(graph->RefreshAllLayers(), S_OK);
    // The locks were left: a blocking operation on another thread goes through.
    EXPECT_TRUE(FinishesOnAnotherThread([&] { graph->ResizeView(10, 10); }));
}

TEST_F(DrawingTest, ClientHoldingTheLocksMakesFramesAndPassesSkipNotWait)
{
    MakeScene();
    ComPtr<FakeLayer> layer = AddLayer(0);
    ProvideDevice();
    ASSERT_HR(graph->RenderScene(), S_OK);

    // A resize on another thread stays inside the render window's Resize,
    // holding the frame gate and the layer lock.
    Event inside, release;
    renderWindow->SetCallHook("Resize", [&] {
        inside.Set();
        release.Wait(30000);
    });
    std::thread client([&] { graph->ResizeView(320, 240); });
    EXPECT_TRUE(inside.Wait(10000));

    TheJournal().Clear();
    EXPECT_HR(graph->RenderScene(), S_FALSE);
    // The layer manager's frame calls come before the lock is tried.
    EXPECT_EQ(FrameCalls(), "Device.TestCooperativeLevel LayerManager.PrepareFrame LayerManager.ProcessPending");

    // Passes still do their bookkeeping and UpdateView, but no layer update.
    EXPECT_HR(graph->UpdateScene(), S_FALSE);
    EXPECT_GE(Count("LayerManager.UpdateView(Camera)"), 1u);
    const size_t viewsBefore = Count("LayerManager.UpdateView(Camera)");
    EXPECT_TRUE(WaitUntil([&] { return Count("LayerManager.UpdateView(Camera)") >= viewsBefore + 2; }))
        << "the render thread goes on";
    EXPECT_EQ(Count("Layer#1.Update(Camera)"), 0u);

    release.Set();
    client.join();
    renderWindow->SetCallHook("Resize", nullptr);
    EXPECT_HR(graph->RenderScene(), S_OK);
    EXPECT_EQ(Count("RenderDevice.BeginFrame"), 1u);
    EXPECT_TRUE(WaitUntil([&] { return Count("Layer#1.Update(Camera)") > 0; }));
}

}  // namespace
