#pragma once
// Globe geometry of the demo: the unit sphere, the camera's eye and matrices
// for a view, screen projection and picking, the tile grid, and the choices
// of grid spacing and scale-bar length. Plain functions of values.

#include <d3d9.h>
#include <cstddef>
#include <cstdint>
#include <vector>
#include "demo_components.h"

constexpr double kPi = 3.14159265358979323846;
constexpr double kEarthRadiusKm = 6371.0;
// Vertical field of view of the camera.
constexpr double kFieldOfView = kPi / 4.0;

struct Vec3 {
    double x, y, z;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(Vec3 a, Vec3 b);
Vec3 Cross(Vec3 a, Vec3 b);
Vec3 Normalised(Vec3 a);

// The point of the unit sphere at a longitude and latitude (radians): y is
// the north axis, longitude 0 lies on +x and east turns towards +z.
Vec3 SurfacePoint(double longitude, double latitude);

// A view brought into its valid ranges: latitude within ±89°, longitude
// wrapped to ±180°, range within [1e-7, 4], tilt within [0, 70°].
DemoView Normalised(const DemoView& view);

// Eye height above the surface, in earth radii, at which the view square of
// the given range fills the height of the view.
double AltitudeForRange(double range);

struct ViewSetup {
    Vec3 eye;
    Vec3 target;
    D3DMATRIX view;
    D3DMATRIX projection;
    double width;  // viewport, pixels
    double height;
};
ViewSetup ComputeViewSetup(const DemoView& view, double width, double height);

// Screen position (pixels) of a world point; false when it lies behind the
// eye or on the far side of the globe.
bool ProjectToScreen(const ViewSetup& setup, Vec3 point, double* x, double* y);

// Longitude and latitude (radians) of the globe under a screen point; false
// when the ray from the eye misses the globe.
bool PickSurface(const ViewSetup& setup, double x, double y, double* longitude, double* latitude);

// Tiles: level z divides the globe into 2^(z+1) columns and 2^z rows of
// square tiles of pi / 2^z radians, column 0 starting at longitude -180°,
// row 0 at the north pole.
struct TileKey {
    int level;
    int column;
    int row;
    bool operator<(const TileKey& other) const;
    bool operator==(const TileKey& other) const;
};
constexpr int kFirstTileLevel = 1;
constexpr int kMaxTileLevel = 18;
// The tiles of the first level: the whole planet.
std::vector<TileKey> WholePlanetTiles();
int TileLevelForRange(double range);
// The tile's extent in radians.
void TileBounds(const TileKey& key, double* west, double* east, double* north, double* south);
// The tiles of one level that the view can show, nearest the centre first;
// at most maxTiles.
std::vector<TileKey> TilesAround(const DemoView& view, int level, size_t maxTiles);

// Spacing of the graticule in degrees: a round value giving a handful of
// lines across a view of the given range (radians).
double GraticuleSpacingDegrees(double range);

// A round scale-bar length (1, 2 or 5 times a power of ten, in km) that
// takes at most maxPixels at the given km per pixel.
double ScaleBarKilometres(double kilometresPerPixel, double maxPixels);

D3DMATRIX IdentityMatrix();
