/*
 * Compares the readings of one pass with the state kept from earlier passes and returns an action
 * together with the next state. Nothing is stored here, so the caller must keep decision.next. A
 * change ends the still period, while a completed download only keeps this pass updating.
 */
#include "render/pass_decision.h"

#include <cmath>

PassDecision DecidePassReadingClock(const PassInputs& inputs, const ScheduleState& state, __time64_t (*readClock)())
{
    const double half = inputs.range * 0.5;
    const double xMin = inputs.x - half;
    const double xMax = inputs.x + half;
    const double yMin = inputs.y - half;
    const double yMax = inputs.y + half;

    const double valueDifference =
        std::fabs(state.lastValueA - inputs.valueA) + std::fabs(state.lastValueB - inputs.valueB);
    const double squareDifference = std::fabs(state.lastYMin - yMin) + std::fabs(state.lastYMax - yMax) +
                                    std::fabs(state.lastXMax - xMax) + std::fabs(state.lastXMin - xMin);

    // Written as "below the threshold" so that a difference that is not a
    // number fails the test and counts as changed.
    const bool unchanged = valueDifference < kViewValueThreshold && squareDifference < kViewSquareThreshold &&
                           LOWORD(inputs.layersChanged) == 0 && !inputs.refresh;

    // The state starts as a copy, so differences below the thresholds leave the last values alone
    // and slow drift adds up until it counts as a change.
    PassDecision decision{PassAction::Update, state};
    if (!unchanged) {
        decision.next.lastValueA = inputs.valueA;
        decision.next.lastValueB = inputs.valueB;
        decision.next.lastXMin = xMin;
        decision.next.lastXMax = xMax;
        decision.next.lastYMin = yMin;
        decision.next.lastYMax = yMax;
        decision.next.still = false;
        return decision;
    }
    // The still period keeps running, so the pass after a download may go idle at once.
    if (inputs.tileDownloadComplete)
        return decision;
    const __time64_t now = readClock();
    if (!state.still) {
        decision.next.still = true;
        decision.next.stillSince = now;
        return decision;
    }
    // Strictly later: still since 100, a pass at 135 updates, one at 136 is idle.
    if (now > state.stillSince + kIdleTimeoutSeconds)
        decision.action = PassAction::Idle;
    return decision;
}
