/*
 * Computes map tiles from noise and the place table. RenderTile turns each pixel into a point on
 * the unit sphere, and TerrainColour gives that point a colour: elevation first, then sea or land,
 * polar ice, grain and finally town streets. The noise is sampled in three dimensions on the
 * sphere, so there is no seam where longitude wraps. The shared tables are function-local statics,
 * built once and then only read, so several threads can render at the same time.
 */
#include "terrain.h"

#include <algorithm>
#include <array>
#include <cmath>
#include "places.h"

namespace {

// 32-bit arithmetic only: this runs on 32-bit x86.
uint32_t Hash(int32_t x, int32_t y, int32_t z)
{
    // The casts make negative coordinates wrap as unsigned values; overflow in signed
    // multiplication would be undefined.
    uint32_t h = static_cast<uint32_t>(x) * 0x8DA6B343u ^ static_cast<uint32_t>(y) * 0xD8163841u ^
                 static_cast<uint32_t>(z) * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x85EBCA6Bu;
    h ^= h >> 16;
    h *= 0xC2B2AE35u;
    h ^= h >> 15;
    return h;
}

// Maps a hash of 0 to -1 and the largest hash to just below 1.
double Lattice(int32_t x, int32_t y, int32_t z) { return Hash(x, y, z) * (2.0 / 4294967295.0) - 1.0; }

// floor for the range of the noise lattice, without a library call.
int32_t Floor(double v)
{
    // The cast truncates towards zero, so negative fractions need one less: -1.5 becomes -1, then
    // -2, while -2.0 stays -2. The value must fit in 32 bits.
    const int32_t i = static_cast<int32_t>(v);
    return v < i ? i - 1 : i;
}

// The slope is zero at 0 and 1, so the noise shows no creases at cell borders.
double Smooth(double t) { return t * t * (3.0 - 2.0 * t); }
double Mix(double a, double b, double t) { return a + (b - a) * t; }

// Value noise in [-1, 1].
double Noise(double x, double y, double z)
{
    const int32_t ix = Floor(x), iy = Floor(y), iz = Floor(z);
    const double tx = Smooth(x - ix), ty = Smooth(y - iy), tz = Smooth(z - iz);
    // The eight corners of the cell are blended along x into four values, then along y into two,
    // then along z.
    const double c00 = Mix(Lattice(ix, iy, iz), Lattice(ix + 1, iy, iz), tx);
    const double c10 = Mix(Lattice(ix, iy + 1, iz), Lattice(ix + 1, iy + 1, iz), tx);
    const double c01 = Mix(Lattice(ix, iy, iz + 1), Lattice(ix + 1, iy, iz + 1), tx);
    const double c11 = Mix(Lattice(ix, iy + 1, iz + 1), Lattice(ix + 1, iy + 1, iz + 1), tx);
    return Mix(Mix(c00, c10, ty), Mix(c01, c11, ty), tz);
}

// Amplitudes run 0.5, 0.25, 0.125 and so on, so the sum stays within -1 and 1 for any number of
// octaves. The seed shifts the sampling point, which gives unrelated fields for different seeds
// and keeps the octaves from lining up.
double Fractal(Vec3 p, double frequency, int octaves, double seed)
{
    double sum = 0.0, amplitude = 0.5;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * Noise(p.x * frequency + seed, p.y * frequency - seed, p.z * frequency + 2.0 * seed);
        frequency *= 2.0;
        amplitude *= 0.5;
        seed += 17.13;
    }
    return sum;
}

struct Colour {
    double r, g, b;
};
Colour Blend(Colour a, Colour b, double t)
{
    // Clamping here lets callers pass a plain ratio that runs below 0 or above 1.
    t = std::clamp(t, 0.0, 1.0);
    return {Mix(a.r, b.r, t), Mix(a.g, b.g, t), Mix(a.b, b.b, t)};
}

// Height bands of the land, from the coast up.
Colour LandColour(double height, double dryness)
{
    const Colour lowland{62, 122, 52}, plain{118, 140, 70}, desert{206, 184, 128}, hills{128, 104, 72},
        rock{136, 130, 124}, snow{240, 240, 244};
    // Each later band covers the earlier ones as its ratio reaches 1. At height 0.33 the hills
    // have fully replaced the base, and rock is then mixed in at 0.06 / 0.12 = 0.5.
    Colour base = Blend(lowland, plain, height / 0.12);
    base = Blend(base, desert, (dryness - 0.05) / 0.15);
    if (height > 0.12)
        base = Blend(base, hills, (height - 0.12) / 0.15);
    if (height > 0.27)
        base = Blend(base, rock, (height - 0.27) / 0.12);
    if (height > 0.4)
        base = Blend(base, snow, (height - 0.4) / 0.08);
    return base;
}

struct Town {
    Vec3 centre, east, north;
};

// Indexed by place number without a bounds check, so the place table must not grow beyond 32
// entries.
const std::array<Town, 32>& Towns()
{
    static const std::array<Town, 32> towns = [] {
        std::array<Town, 32> result{};
        for (size_t i = 0; i < PlaceCount() && i < result.size(); ++i) {
            const double longitude = Places()[i].longitudeDegrees * kPi / 180.0;
            const double latitude = Places()[i].latitudeDegrees * kPi / 180.0;
            const Vec3 east{-std::sin(longitude), 0.0, std::cos(longitude)};
            const Vec3 up = SurfacePoint(longitude, latitude);
            // Crossing east with up gives north; the other order would point south.
            result[i] = {up, east, Cross(east, up)};
        }
        return result;
    }();
    return towns;
}

constexpr double kTownRadiusKm = 9.0;
constexpr double kBlockKm = 0.32;
constexpr double kStreetKm = 0.045;

// Streets and blocks of the town around p, if there is one; 0 outside towns.
double TownCover(Vec3 p, Colour* colour)
{
    // Comparing cosines rejects distant towns with one dot product, without an arc cosine per
    // pixel.
    static const double kNearby = std::cos(kTownRadiusKm / kEarthRadiusKm);
    for (size_t i = 0; i < PlaceCount(); ++i) {
        const Town& town = Towns()[i];
        if (Dot(p, town.centre) < kNearby)
            continue;
        const Vec3 offset = p - town.centre;
        const double u = Dot(offset, town.east) * kEarthRadiusKm;
        const double v = Dot(offset, town.north) * kEarthRadiusKm;
        const double distance = std::sqrt(u * u + v * v);
        if (distance > kTownRadiusKm)
            continue;
        // Ragged edges.
        const double edge =
            kTownRadiusKm * (0.72 + 0.18 * Noise(u * 0.3, v * 0.3, double(i)) + 0.1 * Noise(u * 0.9, v * 0.9, i + 7.0));
        // The noise puts the edge between 0.44 and 1.0 of the radius, 3.96 to 9 km, so the radius
        // test above never cuts into a town.
        if (distance > edge)
            return 0.0;
        const double bu = u / kBlockKm, bv = v / kBlockKm;
        // floor keeps the position inside a block positive west and south of the centre too: u =
        // -0.1 gives bu = -0.3125 and su = 0.6875 * 0.32 = 0.22 km.
        const double su = (bu - std::floor(bu)) * kBlockKm, sv = (bv - std::floor(bv)) * kBlockKm;
        const bool avenue = std::fabs(u) < 0.06 || std::fabs(v) < 0.06 || std::fabs(u - v) < 0.05;
        if (su < kStreetKm || sv < kStreetKm || avenue) {
            *colour = {78, 78, 84};
        } else {
            // Hashing the block's indices with the town's gives every point of a block the same
            // colour. About one block in eleven is green, the rest get a shade from 150 to 209.
            const uint32_t block = Hash(int32_t(std::floor(bu)), int32_t(std::floor(bv)), int32_t(i));
            if (block % 11 == 0)
                *colour = {70, 128, 64};
            else {
                const double shade = 150.0 + (block >> 8) % 60;
                *colour = {shade + 12, shade, shade - 14};
            }
        }
        // Fades the town out over its last 1.5 km: 0.75 km inside the edge the cover is 0.5.
        return std::clamp((edge - distance) / 1.5, 0.0, 1.0);
    }
    return 0.0;
}

// How much a place pulls the ground around it up to dry lowland (0 to 1).
double PlaceLand(Vec3 p)
{
    constexpr double kWidth = 0.08;  // radians
    // At four widths the bump is down to exp(-16), about a ten-millionth, so farther places are
    // skipped.
    static const double kReach = std::cos(4.0 * kWidth);
    double rise = 0.0;
    for (size_t i = 0; i < PlaceCount(); ++i) {
        const double cosine = Dot(p, Towns()[i].centre);
        if (cosine < kReach)
            continue;
        // Within the bump's reach 2 (1 - cos a) is a squared, closely enough.
        const double angleSquared = 2.0 * (1.0 - cosine);
        // Taking the largest bump rather than the sum keeps the result at 1 or below where places
        // lie close together.
        rise = std::max(rise, std::exp(-angleSquared / (kWidth * kWidth)));
    }
    return rise;
}

}  // namespace

// Level 1 gets 7 octaves and level 10 gets 16; from level 18 on it stays at 24.
int OctavesForLevel(int level) { return std::clamp(6 + level, 7, 24); }

uint32_t TerrainColour(Vec3 p, int octaves)
{
    constexpr double kSeaLevel = 0.04;
    constexpr double kLowland = kSeaLevel + 0.07;
    // The raw noise may put a place under water. At its centre the pull is min(1, 1.6) = 1, so an
    // elevation of -0.3 is raised all the way to 0.11.
    double elevation = Fractal(p, 1.6, octaves, 3.7);
    // Every place stands on land: low ground around it is raised to lowland.
    if (elevation < kLowland)
        elevation += (kLowland - elevation) * std::min(1.0, 1.6 * PlaceLand(p));
    // Rounding can leave p.y slightly beyond 1, where asin would return NaN.
    const double latitude = std::asin(std::clamp(p.y, -1.0, 1.0)) * 180.0 / kPi;
    Colour colour;
    if (elevation < kSeaLevel) {
        const Colour shallow{44, 112, 172}, deep{10, 34, 86};
        colour = Blend(shallow, deep, (kSeaLevel - elevation) / 0.3);
    } else {
        // Deserts gather around the subtropics, where the climate noise says dry.
        const double belt = 1.0 - std::min(std::fabs(std::fabs(latitude) - 24.0) / 14.0, 1.0);
        // The belt is 1 at 24 degrees north or south and falls to 0 at 10 and 38 degrees, so it
        // adds at most 0.25.
        const double dryness = Fractal(p, 2.5, 4, 91.0) + 0.25 * belt;
        colour = LandColour(elevation - kSeaLevel, dryness);
    }
    // Ice starts at 71 degrees and is complete at 80, over sea as well as land.
    const double ice = (std::fabs(latitude) - 71.0) / 9.0;
    if (ice > 0.0)
        colour = Blend(colour, {232, 238, 244}, ice);
    // Grain at the scale of the finest octave, so that close views are not flat.
    const double grain =
        1.0 + 0.06 * Noise(p.x * 1.6 * std::ldexp(1.0, octaves - 2), p.y * 1.6 * std::ldexp(1.0, octaves - 2),
                           p.z * 1.6 * std::ldexp(1.0, octaves - 2));
    colour = {colour.r * grain, colour.g * grain, colour.b * grain};
    // Tests the raised elevation, so towns appear on ground lifted out of the sea. Drawn last,
    // streets are not tinted by ice or grain.
    if (elevation >= kSeaLevel) {
        Colour town{};
        const double cover = TownCover(p, &town);
        if (cover > 0.0)
            colour = Blend(colour, town, cover);
    }
    // Grain can push snow past 255 (244 * 1.06 = 258.6); without the clamp the excess would spill
    // into the next channel.
    auto channel = [](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 255.0)); };
    return channel(colour.r) << 16 | channel(colour.g) << 8 | channel(colour.b);
}

std::vector<uint32_t> RenderTile(const TileKey& key, int size)
{
    double west, east, north, south;
    TileBounds(key, &west, &east, &north, &south);
    const int octaves = OctavesForLevel(key.level);
    std::vector<uint32_t> pixels(static_cast<size_t>(size) * size);
    for (int row = 0; row < size; ++row) {
        // Sampling at pixel centres, half a pixel inside the bounds, keeps neighbouring tiles from
        // repeating a shared edge row or column.
        const double latitude = north + (south - north) * (row + 0.5) / size;
        for (int column = 0; column < size; ++column) {
            const double longitude = west + (east - west) * (column + 0.5) / size;
            pixels[static_cast<size_t>(row) * size + column] =
                TerrainColour(SurfacePoint(longitude, latitude), octaves);
        }
    }
    return pixels;
}
