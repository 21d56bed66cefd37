#include "render/level_of_detail.h"

int LevelFromDegrees(double degrees)
{
    double extent = 360.0;
    int level = 0;
    for (int halvings = 0; halvings < kGreatestLevel; ++halvings) {
        // A comparison with a NaN is false, so NaN runs to the greatest level.
        if (3.5 * extent <= degrees)
            break;
        ++level;
        extent *= 0.5;
    }
    return level;
}

int LevelFromViewRange(double radians) { return LevelFromDegrees(radians * 57.29577951308232); }
