#pragma once
// The decision of one scheduling pass: whether the view changed, whether the
// pass updates the layers or the scene has gone idle, and the state kept for
// the next pass. A plain function of values, so the idle policy is tested
// with a given clock.

#include <windows.h>
#include <oleauto.h>
#include <ctime>

// Change thresholds: the sum of the two view-value differences, and of the
// four edge differences of the view square.
constexpr double kViewValueThreshold = 0.1;
constexpr double kViewSquareThreshold = 0.00001;
// Seconds the still view keeps updating before the scene goes idle.
constexpr __time64_t kIdleTimeoutSeconds = 35;

// What the camera, the layer manager and the flags said on this pass.
struct PassInputs {
    double valueA = 0.0;
    double valueB = 0.0;
    double range = 0.0;
    double x = 0.0;
    double y = 0.0;
    VARIANT_BOOL layersChanged = VARIANT_TRUE;
    bool refresh = false;
    bool tileDownloadComplete = false;
};

// The state kept between passes. The initial values are those of a new
// object: moving, with every last value -1.
struct ScheduleState {
    double lastValueA = -1.0;
    double lastValueB = -1.0;
    double lastXMin = -1.0;
    double lastXMax = -1.0;
    double lastYMin = -1.0;
    double lastYMax = -1.0;
    bool still = false;
    __time64_t stillSince = -1;
};

enum class PassAction {
    // Frames are wanted: bring the view and the layers up to date.
    Update,
    // The still view timed out: frames are no longer wanted, nothing else.
    Idle,
};

struct PassDecision {
    PassAction action;
    ScheduleState next;
};

// readClock gives the calendar time in whole seconds. It is asked only on an
// unchanged pass that finds no completed download: under Wine one read of
// the clock costs more than the rest of a pass.
PassDecision DecidePassReadingClock(const PassInputs& inputs, const ScheduleState& state, __time64_t (*readClock)());
