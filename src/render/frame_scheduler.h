#pragma once
// Whether frames are wanted: the scheduling state the passes keep, the flags
// that clients and the passes share, and the frame allowance of RenderScene.
//
//   state              written by                           guarded by
//   kept state         scheduling passes (render thread,     m_csSchedule, read and written
//   (last values,      a client calling UpdateScene)         whole around the decision
//   still, since)
//   m_bRefresh         clients set it, a pass takes it       atomic
//   m_bRenderNeeded    scheduling passes                     atomic; read by frames
//   m_bPaused          Pause and Resume                      atomic; read by passes and frames
//   m_nFrameCount      frames count it, clients reset it     atomic, counted by compare-exchange
//   m_bIdleSkip        construction, picks                   atomic; read by frames
//   refusals told      RenderScene and UpdateScene while     atomic (RefusalMemory)
//                      the trace is on
//
// The calendar clock is a parameter, so that the idle policy runs in
// simulated time wherever a test needs it.

#include <atomic>
#include <cstdint>
#include "com/critical_section.h"
#include "render/refusal_memory.h"
#include "render/pass_decision.h"

class FrameScheduler {
public:
    // Calendar time in whole seconds.
    using Clock = __time64_t (*)();
    // Frames drawn after a reset of the frame count whatever the scheduling says.
    static constexpr LONG kFrameAllowance = 60;

    // The clock defaults to the C run time's calendar clock.
    explicit FrameScheduler(Clock clock = ReadCalendarClock) : m_clock(clock) {}

    // One pass's decision on what the components said (inputs.refresh is
    // taken from the forced refresh here): keeps the state for the next pass
    // and whether frames are wanted.
    PassAction DecidePass(PassInputs inputs);

    // The next pass counts as changed.
    void RequestRefresh() { m_bRefresh = 1; }

    bool IsPaused() const { return m_bPaused != 0; }
    void SetPaused(bool paused) { m_bPaused = paused ? 1 : 0; }

    // Whether a frame is drawn now: false once frames are no longer wanted,
    // the allowance is used up and idle frames may be skipped. A frame that
    // goes ahead is counted, held at the allowance. Inline: an idle host
    // calls it for every frame it asks for.
    bool TakeFrame()
    {
        if (!m_bRenderNeeded && m_nFrameCount >= kFrameAllowance && m_bIdleSkip)
            return false;
        CountFrame();
        return true;
    }
    // A new allowance of frames.
    void ResetFrameCount() { m_nFrameCount = 0; }
    // While set, frames may be skipped once the allowance is used up.
    void SetIdleSkip(uint8_t value) { m_bIdleSkip = value; }

    static __time64_t ReadCalendarClock();

    // The refusals of RenderScene and of UpdateScene the trace told last.
    RefusalMemory& FrameRefusals() { return m_frameRefusals; }
    RefusalMemory& PassRefusals() { return m_passRefusals; }

private:
    void CountFrame();

    const Clock m_clock;
    // Keeps the state whole when a client calls UpdateScene beside the
    // render thread; held only around the decision.
    CriticalSection m_csSchedule;
    ScheduleState m_state;
    std::atomic<uint8_t> m_bRefresh{0};
    std::atomic<uint8_t> m_bRenderNeeded{1};
    std::atomic<LONG> m_bPaused{0};
    std::atomic<LONG> m_nFrameCount{0};
    std::atomic<uint8_t> m_bIdleSkip{0};
    RefusalMemory m_frameRefusals;
    RefusalMemory m_passRefusals;
};
