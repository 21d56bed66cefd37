#pragma once
// One scheduling pass (UpdateScene), which the render thread runs every
// frame period and a client may run itself.

#include <windows.h>
#include "com/com_error.h"
#include "render/render_state.h"

// Takes the render device from the camera on the first pass that can, reads
// the camera and the layer manager, decides (FrameScheduler::DecidePass)
// and, unless the scene went idle, updates the view and runs the layer
// update pass under the update lock. S_FALSE while paused, without a camera
// or render device, or while the layers are busy. Runs inside RunMethod:
// raises E_POINTER without a layer manager, and the update pass's failure
// when every layer it updated failed.
HRESULT RunSchedulingPass(const MethodSite& call, const RenderParts& parts);
