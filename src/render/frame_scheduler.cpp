#include "render/frame_scheduler.h"

#include <ctime>

__time64_t FrameScheduler::ReadCalendarClock() { return _time64(nullptr); }

PassAction FrameScheduler::DecidePass(PassInputs inputs)
{
    // Taken here rather than cleared after the decision: a changed pass uses
    // it up, and an unchanged one only happens when it was 0, so a refresh
    // forced while the pass runs is kept for the next one.
    inputs.refresh = m_bRefresh.exchange(0) != 0;
    PassAction action;
    {
        Lock schedule(m_csSchedule);
        const PassDecision decision = DecidePassReadingClock(inputs, m_state, m_clock);
        m_state = decision.next;
        action = decision.action;
    }
    m_bRenderNeeded = action == PassAction::Idle ? 0 : 1;
    return action;
}

void FrameScheduler::CountFrame()
{
    // A reset by another thread in between is never overwritten with a stale count.
    LONG current = m_nFrameCount.load();
    LONG next;
    do {
        next = current < kFrameAllowance ? current + 1 : kFrameAllowance;
    } while (!m_nFrameCount.compare_exchange_weak(current, next));
}
