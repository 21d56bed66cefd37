#pragma once
// The render thread of one object: a background thread that runs one pass
// at most once per frame period, at below-normal priority, in a
// single-threaded apartment of its own. It holds no reference on its owner;
// the owner stops it before it goes.
//
//   state                 written by                 guarded by
//   m_hRenderThread,      Start and Stop             the owner serialises them (its
//   m_renderThreadId                                  thread-control lock)
//   m_bRenderThreadRun    Start and Stop             atomic; read before every pass
//   m_liCounterFrequency  the render thread          its own
//
// A thread started before its owner is completely constructed waits, without
// polling, until AllowPasses. Between passes it waits for the rest of the
// period on two events: a stop ends the wait and the thread, a wake ends
// only the wait, so that the next pass begins at once.

#include <atomic>
#include <windows.h>
#include "com/unique_resource.h"
#include "render/frame_pacing.h"

class RenderThread {
public:
    // What the thread does on each pass, given the owner's context, which
    // is also the object the trace's lines about the thread name.
    using Pass = void (*)(void* context);

    // A pass at most once per periodMs (the frame period unless a test asks
    // for another).
    RenderThread(Pass pass, void* context, DWORD periodMs = kFramePeriodMs);
    // Stops a thread still running.
    ~RenderThread();
    RenderThread(const RenderThread&) = delete;
    RenderThread& operator=(const RenderThread&) = delete;

    // Starts the thread unless one runs (S_OK then too). E_OUTOFMEMORY when
    // the thread or the events it waits on could not be made: there is no
    // thread until a later Start succeeds.
    HRESULT Start();
    // Ends the thread and waits for it: the pass it is in is finished first,
    // the wait after a pass ends at once. Nothing without a thread. Refused
    // on the render thread itself, which would wait for its own end for
    // ever: the thread goes on (a pass that pauses or shuts its object down
    // is answered by the passes after it, which find the object so).
    void Stop();
    // The owner is completely constructed: passes may begin. Stays so.
    void AllowPasses() { SetEvent(m_passesAllowed.Get()); }
    // The next pass begins without waiting for the rest of the period: at
    // once when the thread waits between passes, right after the pass it is
    // in otherwise (one pass for any number of wakes meanwhile). The period
    // counts again from that pass. From any thread; nothing without a thread.
    void Wake() { SetEvent(m_wake.Get()); }

private:
    static DWORD WINAPI RenderThreadProc(LPVOID parameter);
    void Run();

    const Pass m_pass;
    void* const m_context;
    const DWORD m_periodMs;
    UniqueHandle m_passesAllowed;
    UniqueHandle m_stopping;
    // Auto-reset: the wait it ends takes it.
    UniqueHandle m_wake;
    UniqueHandle m_hRenderThread;
    DWORD m_renderThreadId = 0;
    std::atomic<LONG> m_bRenderThreadRun{0};
    LARGE_INTEGER m_liCounterFrequency{};
};
