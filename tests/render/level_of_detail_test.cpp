// The level of detail from a view range.

#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include "render/level_of_detail.h"

namespace {

// Checks the mapping from view range to level in two ways: radians at sample values, then degrees
// at the exact edges between levels. Level 0 takes everything from 1260 degrees up, and level 21
// everything below 1260 / 2^20, with zero, negatives and NaN.
constexpr double kPi = 3.14159265358979323846;

TEST(LevelOfDetailTest, WorkedValues)
{
    struct Case {
        double radians;
        int level;
    };
    // One radian is about 57.3 degrees, between 1260 / 32 = 39.375 and 1260 / 16 = 78.75, hence
    // level 5.
    const Case cases[] = {
        {25.0, 0},
        {2 * kPi, 2},
        {kPi, 3},
        {kPi / 2, 4},
        {1.0, 5},
        {0.5, 6},
        {0.1, 8},
        {0.05, 9},
        {0.01, 12},
        {0.001, 15},
        {0.0001, 18},
        {0.00002, 21},
        {0.0, 21},
        {-0.0, 21},
        {-1.0, 21},
        {-25.0, 21},
        {std::numeric_limits<double>::quiet_NaN(), 21},
        {std::numeric_limits<double>::infinity(), 0},
        {-std::numeric_limits<double>::infinity(), 21},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LevelFromViewRange(c.radians), c.level) << "R = " << c.radians;
}

TEST(LevelOfDetailTest, BoundariesBelongToTheLowerLevel)
{
    // Level n covers 1260 / 2^n up to, not including, 1260 / 2^(n - 1).
    for (int n = 0; n <= 20; ++n) {
        // Scaling by a power of two is exact, so nextafter tests the closest double below the
        // edge.
        const double boundary = std::ldexp(1260.0, -n);
        EXPECT_EQ(LevelFromDegrees(boundary), n) << "at 1260/2^" << n;
        EXPECT_EQ(LevelFromDegrees(std::nextafter(boundary, 0.0)), n + 1) << "just below 1260/2^" << n;
    }
    EXPECT_EQ(LevelFromDegrees(0.001201629638671875), 20);
    EXPECT_EQ(LevelFromDegrees(0.0012016296386718), 21);
    EXPECT_EQ(LevelFromDegrees(1e300), 0);
}

}  // namespace
