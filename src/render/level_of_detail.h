#pragma once
// The level of detail of a view: how many times 360 degrees is halved until
// 3.5 times the result fits in the visible range, at most 21.

#include <windows.h>
#include "OVSceneGraph.h"

constexpr int kGreatestLevel = 21;
// Posted to the host window when the level changes: wParam the level, lParam 0.
// Its number is the SDK header's, where hosts take it from.
constexpr UINT kLevelMessage = WM_OVSG_LEVELCHANGED;

// From the visible range in degrees. Zero, negative, tiny and not-a-number
// ranges give the greatest level.
int LevelFromDegrees(double degrees);
// From the camera's view range, an angle in radians.
int LevelFromViewRange(double radians);
