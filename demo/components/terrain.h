#pragma once
// The demo's made-up planet: fractal continents and seas computed from the
// point on the sphere, so that a tile at any level agrees with its parents
// and the base picture has no seam.

#include <cstdint>
#include <vector>
#include "geo.h"

// The colour (0x00RRGGBB) of the ground at a point of the unit sphere, with
// detail down to the given number of noise octaves.
uint32_t TerrainColour(Vec3 point, int octaves);

// A size x size picture of a tile, rows from north to south, pixel centres.
std::vector<uint32_t> RenderTile(const TileKey& key, int size);

// Noise octaves that give a tile of the level detail down to its pixels.
int OctavesForLevel(int level);
