#pragma once
// The frame gate: one frame at a time on the scene device and the view
// controller, and no change of what a frame draws while one is drawing.
//
//   taken by                                           how
//   frames (RenderScene)                               TryFrame: a frame never waits for a client;
//                                                      when the gate is busy the frame is skipped
//   list and map changes and client walks (through    Hold, waiting; the layer collection takes
//   the layer collection), resize and refresh-all,     it before its own lock (layers/
//   the view controller's replacement, the snapshot's  layer_collection.h)
//   read of the scene device
//
// The gate is recursive: a call coming in on a thread that holds it (an
// apartment pumping during an outgoing call) runs in full.

#include "com/critical_section.h"

class FrameGate {
public:
    // The gate, waiting: work that no frame may see halfway.
    class Hold {
    public:
        explicit Hold(FrameGate& gate) noexcept : m_lock(gate.m_section) {}

    private:
        Lock m_lock;
    };

    // The gate if it is free: a frame.
    class TryFrame {
    public:
        explicit TryFrame(FrameGate& gate) noexcept : m_lock(gate.m_section) {}
        explicit operator bool() const noexcept { return static_cast<bool>(m_lock); }

    private:
        TryLock m_lock;
    };

private:
    CriticalSection m_section;
};
