#include "scene/pause_resume.h"

#include "com/com_error.h"
#include "com/com_ptr.h"

// The components' answers are not checked: pausing and resuming them is a
// request, and the object's own state (the flag and the thread) is what the
// methods report on.

HRESULT PauseScene(FrameScheduler& scheduler, RenderThread& thread, const SceneComponents& components)
{
    scheduler.SetPaused(true);
    // Not checked: Stop refuses only on the render thread itself (a pass
    // that calls back into Pause), and the flag set above holds the passes.
    thread.Stop();
    if (const ComPtr<ILayerManager> layerManager = components.LayerManager())
        layerManager->Pause();
    if (const ComPtr<ILoaderService> loader = components.LoaderService()) {
        loader->Stop();
        loader->Start();
    }
    return S_FALSE;
}

HRESULT ResumeScene(FrameScheduler& scheduler, RenderThread& thread, const SceneComponents& components)
{
    scheduler.SetPaused(false);
    if (const ComPtr<ILayerManager> layerManager = components.LayerManager())
        layerManager->Resume();
    // A shut-down object has nothing left to update: no thread for it.
    if (components.HasLoaderService())
        ThrowIfFailed(thread.Start(), L"starting the render thread again");
    return S_FALSE;
}
