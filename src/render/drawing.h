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
// take as often as it likes, are inline and come before the boundary
// (nothing on them raises); they make nothing while the trace is off, so
// that they stay a few reads, and the frame is out of line, so that they
// save no registers for it either.
inline HRESULT RenderFrame(const MethodSite& call, const RenderParts& parts) noexcept
{
    FrameScheduler& scheduler = parts.scheduler;
    if (scheduler.IsPaused())
        return TraceOn() ? RefuseSkippedFrame(call, scheduler, FrameSkipped::Paused) : S_FALSE;
    if (!scheduler.TakeFrame())
        return TraceOn() ? RefuseSkippedFrame(call, scheduler, FrameSkipped::Idle) : S_FALSE;
    return DrawFrame(call, parts);
}

// ResizeView: the layers are told the device is lost, the render window
// resizes (and so resets) the device, the layers are told it is back; under
// the frame gate and the update lock. A new allowance of frames and a forced
// refresh follow, also after a refusal. Runs inside RunMethod: raises
// E_POINTER without a render window and the render window's refusal, with
// its own error object when it left one.
HRESULT ResizeRenderWindow(const MethodSite& call, const RenderParts& parts, LONG width, LONG height);
