#pragma once
// The demo's flight: from the whole globe down to a city and back up.

#include "demo_components.h"

// View ranges (radians) of the two ends of the flight.
constexpr double kWholeGlobeRange = 3.0;
constexpr double kCityRange = 0.003;

// How far down the flight is at time t of a flight of the given duration:
// 0 for the whole globe, 1 for the city; it holds at both ends for a moment.
double FlightDepth(double t, double duration);

// When the flight is down at the city, where it holds for a moment.
double FlightBottomTime(double duration);

// The camera's view at time t.
DemoView FlightView(double t, double duration);
