// Shutdown and the final release, in the orders the components see.

#include <gtest/gtest.h>
#include "client_calls.h"
#include "scene_graph_fixture.h"

namespace {

using LifecycleTest = SceneGraphTest;

TEST_F(LifecycleTest, ShutdownTearsDownOnceAndReleaseClosesTheController)
{
    ComPtr<ISceneGraph> object = Create();
    TheJournal().Clear();

    EXPECT_HR(object->Shutdown(), S_OK);
    EXPECT_EQ(ClientCalls(), "ViewController.SetState(0) LoaderService.Stop");
    // Only the view controller outlives the teardown.
    ASSERT_EQ(LiveFakeCount(), 1);
    EXPECT_EQ(LiveFakeLabels()[0].rfind("ViewController", 0), 0u) << LiveFakeLabels()[0];

    TheJournal().Clear();
    EXPECT_HR(object->Shutdown(), S_OK) << "a second shutdown only resets the controller again";
    EXPECT_EQ(ClientCalls(), "ViewController.SetState(0)");

    TheJournal().Clear();
    object.Reset();
    EXPECT_EQ(ClientCalls(), "ViewController.Close") << "the camera is already gone";
    EXPECT_HR(CanUnloadNow(), S_OK);
}

TEST_F(LifecycleTest, ReleaseWithoutShutdownRunsTheSameTeardown)
{
    ComPtr<ISceneGraph> object = Create();
    TheJournal().Clear();
    object.Reset();
    EXPECT_EQ(ClientCalls(), "ViewController.Close Camera.SetLayerManager(null) LoaderService.Stop")
        << "no SetState(0) on this path";
    EXPECT_HR(CanUnloadNow(), S_OK);
}

}  // namespace
