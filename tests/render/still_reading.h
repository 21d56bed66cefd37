#pragma once
// A reading of a camera that does not move and a layer manager without
// changes: what the scheduling tests start from.

#include "render/pass_decision.h"

inline PassInputs StillReading()
{
    PassInputs inputs;
    inputs.valueA = 1.0;
    inputs.valueB = 2.0;
    inputs.range = 0.5;
    inputs.x = 10.0;
    inputs.y = 20.0;
    inputs.layersChanged = VARIANT_FALSE;
    return inputs;
}
