#pragma once
// Frame drawing, device loss and resize: the frame RenderScene draws and the
// resize of ResizeView, which both reset the Direct3D device through the
// render window.

#include <windows.h>
#include "com/com_error.h"
#include "com/trace.h"
#include "render/frame_scheduler.h"
#include "render/render_state.h"

// Why a frame was not even begun.
enum class FrameSkipped { Paused, Idle };

// S_FALSE for a skipped frame, told in the trace once in a row.
HRESULT RefuseSkippedFrame(const MethodSite& call, FrameScheduler& scheduler, FrameSkipped why) noexcept;

// The frame itself, with its own boundary (RunMethod on call): the device
// fetched on the first frame, reset at the kept size when it needs it, the
// frame begun under the frame gate, the layers drawn, then the view
// controller's overlay, and the frame ended. S_FALSE for a frame refused on
// the way (no device yet, the device lost, the gate busy, the reset refused).
HRESULT DrawFrame(const MethodSite& call, const RenderParts& parts) noexcept;

// RenderScene: a frame if frames are wanted. The idle paths, which a host may
// take as often as it likes, come before the boundary (nothing on them
// raises) and make nothing while the trace is off, so that they stay a few
// reads of the scheduler: the call's site and the frame's parts are made by
// site() and parts() only on the way to a trace line or a frame, and the
// frame is out of line, so that the idle paths save no registers for it
// either. Always inline, into the method itself.
template <class Site, class Parts>
__attribute__((always_inline)) inline HRESULT RenderFrame(FrameScheduler& scheduler, Site site, Parts parts) noexcept
{
    if (scheduler.IsPaused())
        return TraceOn() ? RefuseSkippedFrame(site(), scheduler, FrameSkipped::Paused) : S_FALSE;
    if (!scheduler.TakeFrame())
        return TraceOn() ? RefuseSkippedFrame(site(), scheduler, FrameSkipped::Idle) : S_FALSE;
    return DrawFrame(site(), parts());
}

// ResizeView: the layers are told the device is lost, the render window
// resizes (and so resets) the device, the layers are told it is back; under
// the frame gate and the update lock. A new allowance of frames and a forced
// refresh follow, also after a refusal. Runs inside RunMethod: raises
// E_POINTER without a render window and the render window's refusal, with
// its own error object when it left one.
HRESULT ResizeRenderWindow(const MethodSite& call, const RenderParts& parts, LONG width, LONG height);
