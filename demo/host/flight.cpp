#include "flight.h"

#include <algorithm>
#include <cmath>
#include "geo.h"
#include "places.h"

namespace {

double SmoothStep(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Parts of the flight, as fractions of its duration.
constexpr double kDescentStart = 0.08, kDescentEnd = 0.45, kAscentStart = 0.58, kAscentEnd = 0.92;
constexpr double kStartLongitude = -40.0, kStartLatitude = 12.0;  // degrees

}  // namespace

double FlightDepth(double t, double duration)
{
    const double p = duration > 0.0 ? t / duration : 1.0;
    if (p < kAscentStart)
        return SmoothStep((p - kDescentStart) / (kDescentEnd - kDescentStart));
    return 1.0 - SmoothStep((p - kAscentStart) / (kAscentEnd - kAscentStart));
}

double FlightBottomTime(double duration) { return kDescentEnd * duration; }

DemoView FlightView(double t, double duration)
{
    const double p = duration > 0.0 ? std::clamp(t / duration, 0.0, 1.0) : 1.0;
    const double depth = FlightDepth(t, duration);
    // The camera arrives over the city well before it is down, and stays
    // over it on the way back up.
    const double travel = p < kAscentStart ? SmoothStep(depth / 0.55) : 1.0;
    const Place& home = HomePlace();
    const double degrees = kPi / 180.0;

    DemoView view{};
    view.longitude = (kStartLongitude + (home.longitudeDegrees - kStartLongitude) * travel) * degrees;
    view.latitude = (kStartLatitude + (home.latitudeDegrees - kStartLatitude) * travel) * degrees;
    view.range = std::exp(std::log(kWholeGlobeRange) + (std::log(kCityRange) - std::log(kWholeGlobeRange)) * depth);
    view.heading = 25.0 * depth * depth * degrees;
    view.tilt = 40.0 * depth * depth * depth * degrees;
    return view;
}
