#pragma once
// The object with its fakes at hand, and a real Direct3D device behind a
// recording front that a fake render device hands out.

#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "other_thread.h"
#include "scene_graph_fixture.h"
#include "test_device.h"

// A top-level window of the test thread that records the level messages
// (2024) it receives, from the moment it is made.
class LevelWindow {
public:
    LevelWindow();
    ~LevelWindow();
    LevelWindow(const LevelWindow&) = delete;
    LevelWindow& operator=(const LevelWindow&) = delete;
    HWND Handle() const { return m_window; }
    // The wParam and lParam of each message received, in order.
    static const std::vector<WPARAM>& Levels();
    static const std::vector<LPARAM>& Parameters();

private:
    HWND m_window = nullptr;
};

class RenderTest : public SceneGraphTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the object and takes its fakes.
    void MakeScene();
    // Gives the camera a render device that hands out the recording device
    // (or no device at all) and waits until the render thread took it.
    void ProvideDevice(bool withDirect3D = true);
    // Appends a new layer of kind to the list.
    ComPtr<FakeLayer> AddLayer(long kind, VARIANT_BOOL visible = VARIANT_TRUE, std::string label = {});

    // The journal entries that keep accepts, joined with spaces.
    static std::string Calls(const std::function<bool(const std::string&)>& keep);
    // What frames make: the device, the render device, the frame calls of
    // the layer manager, the view controller, resizes and the layers' draw
    // and device calls. Nothing the render thread's passes make.
    static std::string FrameCalls();
    static size_t Count(const std::string& entry) { return TheJournal().Count(entry); }

    ComPtr<ISceneGraph> graph;
    ComPtr<ISceneGroup> group;
    ComPtr<FakeCamera> camera;
    ComPtr<FakeLayerManager> layerManager;
    ComPtr<FakeRenderWindow> renderWindow;
    ComPtr<FakeViewController> viewController;
    std::unique_ptr<TestDevice> realDevice;
    ComPtr<RecordingDevice> device;
    ComPtr<FakeRenderDevice> renderDevice;
};
