#pragma once
// The places the marker layer shows and the terrain builds a town around.

#include <cstddef>

struct Place {
    const char* name;
    double latitudeDegrees;
    double longitudeDegrees;
};

const Place* Places();
size_t PlaceCount();
// The place the demo host flies to.
const Place& HomePlace();
