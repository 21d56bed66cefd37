#pragma once
// Pausing and resuming the object: the render thread, the scheduler's pause
// flag, the layer manager and the loader service. The callers hold the
// object's thread-control lock, which serialises every start and stop of the
// render thread.

#include <windows.h>
#include "components/scene_components.h"
#include "render/frame_scheduler.h"
#include "render/render_thread.h"

// Pause's work: the thread ends (after the pass it is in), the layer manager
// pauses and the loader service starts over. S_FALSE, as Pause answers.
HRESULT PauseScene(FrameScheduler& scheduler, RenderThread& thread, const SceneComponents& components);

// Resume's work, inside its RunMethod: the layer manager resumes and a new
// render thread starts, unless the object was shut down (no loader service).
// Raises the start's failure; S_FALSE otherwise, as Resume answers.
HRESULT ResumeScene(FrameScheduler& scheduler, RenderThread& thread, const SceneComponents& components);
