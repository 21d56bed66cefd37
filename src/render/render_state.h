#pragma once
// What the render loop keeps of its own beside the scheduler: the view size
// a device reset uses, whether the last frame found the device lost, and the
// level of detail last posted to the host window. And the parts of the
// object the loop's methods work on (RenderParts).
//
//   field                written by                         guarded by
//   m_nViewWidth/Height  resizes (ResizeView, the reset     atomic; written as a pair under the
//                        inside RenderScene) the render     frame gate and the update lock
//                        window took                        (ListChange), read without a lock
//   m_bDeviceLost        frames, at EndFrame                atomic; read by IsDeviceLost
//   m_nLevel             update passes (the render          atomic, exchanged: a pass run by a
//                        thread's, a client's)              client beside the thread posts a
//                                                           change once

#include <atomic>
#include <cstdint>
#include <windows.h>

class FrameGate;
class FrameScheduler;
class LayerCollection;
class SceneComponents;

class RenderState {
public:
    // The view size until a resize: 800 x 600.
    LONG ViewWidth() const { return m_nViewWidth; }
    LONG ViewHeight() const { return m_nViewHeight; }
    // A size the render window took, kept for the next reset. Callers hold
    // the list change, so that two resizes keep the pair whole.
    void KeepViewSize(LONG width, LONG height)
    {
        m_nViewWidth = width;
        m_nViewHeight = height;
    }

    bool IsDeviceLost() const { return m_bDeviceLost == 1; }
    // What the frame's EndFrame said; true when that differs from the frame before.
    bool SetDeviceLost(bool lost)
    {
        const uint8_t value = lost ? 1 : 0;
        return m_bDeviceLost.exchange(value) != value;
    }

    // Stores level as the last one posted; true when it differs from the
    // one before, -1 (none posted yet) for a new object.
    bool ExchangeLevel(LONG level) { return m_nLevel.exchange(level) != level; }

private:
    std::atomic<LONG> m_nViewWidth{800};
    std::atomic<LONG> m_nViewHeight{600};
    std::atomic<uint8_t> m_bDeviceLost{0};
    std::atomic<LONG> m_nLevel{-1};
};

// The parts of one object that the render loop's methods work on: the
// loop's own state and scheduler, the components it drives, the layers it
// walks and the gate its frames take. Each part keeps its own locks.
struct RenderParts {
    SceneComponents& components;
    LayerCollection& layers;
    FrameGate& frameGate;
    FrameScheduler& scheduler;
    RenderState& state;
};
