/*
 * Holds a fixed table of places, in degrees with north and east positive, and hands out pointers
 * and references into it that stay valid while the module is loaded.
 */
#include "places.h"

namespace {

// Order matters: the first entry is HomePlace, and the terrain seeds each town's pattern with its
// index.
const Place kPlaces[] = {
    {"Paris", 48.8566, 2.3522},         {"Reykjavik", 64.1466, -21.9426},
    {"New York", 40.7128, -74.0060},    {"Rio de Janeiro", -22.9068, -43.1729},
    {"Cairo", 30.0444, 31.2357},        {"Cape Town", -33.9249, 18.4241},
    {"Moscow", 55.7558, 37.6173},       {"Mumbai", 19.0760, 72.8777},
    {"Beijing", 39.9042, 116.4074},     {"Tokyo", 35.6762, 139.6503},
    {"Sydney", -33.8688, 151.2093},     {"Los Angeles", 34.0522, -118.2437},
    {"Mexico City", 19.4326, -99.1332}, {"Lagos", 6.5244, 3.3792},
    {"Honolulu", 21.3069, -157.8583},
};

}  // namespace

const Place* Places() { return kPlaces; }
size_t PlaceCount() { return sizeof(kPlaces) / sizeof(kPlaces[0]); }
const Place& HomePlace() { return kPlaces[0]; }
