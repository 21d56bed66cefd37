// The idle policy through the DLL, on the test's calendar clock: a still
// view goes idle once the clock is more than 35 seconds past the moment it
// stopped, frames then stop after their allowance, and a completed download
// or a resize bring updates back. The render thread runs its passes in real
// time; only the clock they read is the test's.

#include <gtest/gtest.h>
#include "TesselDownload.h"
#include "render_fixture.h"
#include "simulated_clock.h"

namespace {

using IdleTest = RenderTest;

const std::string kView = "LayerManager.UpdateView(Camera)";
const std::string kQuery = "LayerManager.HasChanges";

// The last two passes asked for changes without updating the view.
bool Idle()
{
    const std::vector<std::string> entries = TheJournal().Entries("LayerManager.");
    std::vector<std::string> passes;
    for (const std::string& entry : entries) {
        if (entry == kView || entry == kQuery)
            passes.push_back(entry);
    }
    const size_t n = passes.size();
    return n >= 2 && passes[n - 1] == kQuery && passes[n - 2] == kQuery;
}

// As the download library's threads report a completed tile.
void ReportTileDownload() { __atomic_store_n(&CTSDownloadRequest::m_bTileDownloadComplete, true, __ATOMIC_SEQ_CST); }

bool TileDownloadFlag() { return __atomic_load_n(&CTSDownloadRequest::m_bTileDownloadComplete, __ATOMIC_SEQ_CST); }

TEST_F(IdleTest, StillViewGoesIdleAndComesBack)
{
    MakeScene();
    const SimulatedCalendarClock clock;
    ASSERT_TRUE(clock) << "OVSceneGraph.dll imports no _time64 from msvcrt.dll";
    camera->SetViewRange(0.5);
    camera->SetPosition(10, 20, 0);
    ComPtr<FakeLayer> pickable = AddLayer(1);
    pickable->SetBaseResolution(1.0);
    AddLayer(0);
    ProvideDevice();

    // The view stopped at the clock's present time; every pass updates
    // while the clock stays within 35 seconds of it, the last of them too.
    const size_t viewsBefore = Count(kView);
    ASSERT_TRUE(WaitUntil([&] { return Count(kView) >= viewsBefore + 3; }));
    SimulatedCalendarClock::Advance(35);
    const size_t viewsAtTimeOut = Count(kView);
    ASSERT_TRUE(WaitUntil([&] { return Count(kView) >= viewsAtTimeOut + 2; }));
    EXPECT_FALSE(Idle());

    // One second more, and no pass updates.
    SimulatedCalendarClock::Advance(1);
    ASSERT_TRUE(WaitUntil(Idle));
    const size_t viewsAtIdle = Count(kView);
    const size_t layerUpdatesAtIdle = Count("Layer#2.Update(Camera)");
    ASSERT_TRUE(WaitUntil([&] { return Count(kQuery) >= Count(kView) + 5; }));
    EXPECT_EQ(Count(kView), viewsAtIdle);
    EXPECT_EQ(Count("Layer#2.Update(Camera)"), layerUpdatesAtIdle);

    // No frame was drawn yet: the allowance of 60 still draws, the 61st
    // call touches nothing.
    for (int frame = 0; frame < 60; ++frame)
        ASSERT_HR(graph->RenderScene(), S_OK) << "frame " << frame;
    const std::string framesBefore = FrameCalls();
    EXPECT_HR(graph->RenderScene(), S_FALSE);
    EXPECT_EQ(FrameCalls(), framesBefore);

    // A pick the layer manager has not settled keeps every call drawing.
    layerManager->QueuePickAnswer({VARIANT_TRUE, VARIANT_FALSE, 1.0, 2.0});
    double a = 0, b = 0;
    ASSERT_HR(group->PickLocation(5, 5, &a, &b), S_OK);
    const size_t framesEnded = Count("RenderDevice.EndFrame");
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_HR(graph->RenderScene(), S_OK);
    EXPECT_EQ(Count("RenderDevice.EndFrame"), framesEnded + 3);
    layerManager->QueuePickAnswer({VARIANT_TRUE, VARIANT_TRUE, 1.0, 2.0});
    ASSERT_HR(group->PickLocation(5, 5, &a, &b), S_OK);
    EXPECT_HR(graph->RenderScene(), S_FALSE);

    // A completed download gives one updating pass, and the flag is used up.
    ReportTileDownload();
    ASSERT_TRUE(WaitUntil([&] { return !TileDownloadFlag(); }));
    const size_t queriesAfterDownload = Count(kQuery);
    ASSERT_TRUE(WaitUntil([&] { return Count(kQuery) >= queriesAfterDownload + 3; }));
    EXPECT_EQ(Count(kView), viewsAtIdle + 1);
    EXPECT_EQ(Count("Layer#2.Update(Camera)"), layerUpdatesAtIdle + 1);

    // A resize forces a changed pass and a new allowance of frames.
    ASSERT_HR(graph->ResizeView(320, 240), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return Count(kView) > viewsAtIdle + 1; }));
    EXPECT_HR(graph->RenderScene(), S_OK);
}

}  // namespace
