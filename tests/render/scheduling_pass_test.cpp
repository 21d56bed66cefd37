// Scheduling passes through the DLL: what a pass asks and in which order,
// and the passes that give up early.

#include <gtest/gtest.h>
#include "render_fixture.h"

namespace {

using SchedulingPassTest = RenderTest;

// The calls of the first pass that got past the render device.
std::string FirstFullPass()
{
    std::string pass;
    bool inPass = false;
    for (const std::string& entry : TheJournal().Entries()) {
        if (entry == "Camera.GetViewValueA") {
            if (inPass)
                break;
            inPass = true;
        }
        if (inPass)
            pass += (pass.empty() ? "" : " ") + entry;
    }
    return pass;
}

TEST_F(SchedulingPassTest, PassAsksTheCameraThenTheLayerManagerAndUpdates)
{
    MakeScene();
    AddLayer(0);
    AddLayer(4);
    TheJournal().Clear();
    ProvideDevice(false);
    ASSERT_TRUE(WaitUntil([] { return TheJournal().Count("Camera.GetViewValueA") >= 3; }));

    EXPECT_EQ(FirstFullPass(), "Camera.GetViewValueA Camera.GetViewValueB Camera.GetViewRange Camera.GetPosition "
                               "LayerManager.HasChanges LayerManager.UpdateView(Camera) "
                               "Layer#1.GetKind Layer#1.Update(Camera) LayerManager.UpdateLayer(Layer#1,Camera) "
                               "Layer#2.GetKind Camera.GetViewRange");
    // The render device is asked for until it is had, never after.
    const std::vector<std::string> entries = TheJournal().Entries("Camera.");
    size_t lastDeviceRequest = 0, firstViewQuery = entries.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i] == "Camera.GetRenderDevice")
            lastDeviceRequest = i;
        if (entries[i] == "Camera.GetViewValueA" && firstViewQuery == entries.size())
            firstViewQuery = i;
    }
    EXPECT_LT(lastDeviceRequest, firstViewQuery);
}

TEST_F(SchedulingPassTest, PassesGiveUpWhilePausedOrWithoutRenderDevice)
{
    MakeScene();
    // No render device from the camera yet: asked on every pass.
    TheJournal().Clear();
    EXPECT_HR(graph->UpdateScene(), S_FALSE);
    EXPECT_GE(Count("Camera.GetRenderDevice"), 1u);
    EXPECT_EQ(Count("Camera.GetViewValueA"), 0u);

    ProvideDevice();
    graph->Pause();
    TheJournal().Clear();
    EXPECT_HR(graph->UpdateScene(), S_FALSE);
    EXPECT_HR(graph->RenderScene(), S_FALSE);
    EXPECT_EQ(TheJournal().Joined(), "");
}

TEST_F(SchedulingPassTest, PassWhoseLayersAllFailedAnswersTheFirstFailure)
{
    MakeScene();
    ComPtr<FakeLayer> first = AddLayer(0);
    ComPtr<FakeLayer> second = AddLayer(3);
    first->SetResult("Update", E_OUTOFMEMORY);
    second->SetResult("Update", E_FAIL);
    ProvideDevice(false);
    // The render thread's own pass may hold the layers: S_FALSE until the
    // test's pass gets them.
    HRESULT pass = S_FALSE;
    ASSERT_TRUE(WaitUntil([&] { return (pass = graph->UpdateScene()) != S_FALSE; }));
    EXPECT_HR(pass, E_OUTOFMEMORY);

    second->SetResult("Update", S_OK);
    ASSERT_TRUE(WaitUntil([&] { return (pass = graph->UpdateScene()) != S_FALSE; }));
    EXPECT_HR(pass, S_OK) << "a pass that updated one of two layers did its work";
}

TEST_F(SchedulingPassTest, PassWithoutLayerManagerFailsBeforeStoringAnything)
{
    RegisterOnly(Component::Camera | Component::RenderWindow | Component::LoaderService | Component::ViewController);
    MakeScene();
    ProvideDevice(false);
    EXPECT_HR(graph->UpdateScene(), E_POINTER);
    EXPECT_HR(graph->UpdateScene(), E_POINTER);
}

}  // namespace
