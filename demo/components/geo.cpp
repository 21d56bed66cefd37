/*
 * Geometry of a globe of radius 1 centred on the origin, with the y axis through the north pole
 * and angles in radians. A DemoView is first brought into range, then ComputeViewSetup derives
 * eye, target and matrices from it; ProjectToScreen and PickSurface use that result to go from
 * globe to pixels and back. The tile functions divide longitude and latitude into squares and
 * choose those near a view. The last two pick round steps for grid lines and a scale bar. Nothing
 * here keeps state between calls.
 */
#include "geo.h"

#include <algorithm>
#include <cmath>

double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A zero vector comes back unchanged instead of being divided by zero.
Vec3 Normalised(Vec3 a)
{
    const double length = std::sqrt(Dot(a, a));
    return length > 0.0 ? a * (1.0 / length) : a;
}

// Longitude 0 on the equator is (1, 0, 0), 90 degrees east is (0, 0, 1). PickSurface inverts this
// with asin and atan2, so the three must change together.
Vec3 SurfacePoint(double longitude, double latitude)
{
    return {std::cos(latitude) * std::cos(longitude), std::sin(latitude), std::cos(latitude) * std::sin(longitude)};
}

DemoView Normalised(const DemoView& view)
{
    constexpr double kMaxLatitude = 89.0 * kPi / 180.0;
    DemoView result = view;
    // Values that aren't finite are replaced first, because neither remainder nor clamp would get
    // rid of a NaN.
    if (!std::isfinite(result.longitude))
        result.longitude = 0.0;
    if (!std::isfinite(result.latitude))
        result.latitude = 0.0;
    if (!std::isfinite(result.range))
        result.range = kPi;
    if (!std::isfinite(result.heading))
        result.heading = 0.0;
    if (!std::isfinite(result.tilt))
        result.tilt = 0.0;
    // Wraps to -pi..pi, so 190 degrees becomes -170. Both ends can occur, which TilesAround allows
    // for by wrapping its columns.
    result.longitude = std::remainder(result.longitude, 2.0 * kPi);
    result.latitude = std::clamp(result.latitude, -kMaxLatitude, kMaxLatitude);
    result.range = std::clamp(result.range, 1e-7, 4.0);
    result.heading = std::remainder(result.heading, 2.0 * kPi);
    result.tilt = std::clamp(result.tilt, 0.0, 70.0 * kPi / 180.0);
    return result;
}

// The range is the height of globe seen at the target's distance: half of it is the altitude times
// the tangent of half the field of view. With a 90-degree field the altitude would be half the
// range.
double AltitudeForRange(double range) { return range / (2.0 * std::tan(kFieldOfView / 2.0)); }

D3DMATRIX IdentityMatrix()
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

namespace {

// Left-handed look-at, as Direct3D's fixed-function pipeline expects.
D3DMATRIX LookAt(Vec3 eye, Vec3 target, Vec3 up)
{
    // The camera axes go into the columns, as Direct3D multiplies row vectors from the left. The
    // up vector must not be parallel to the line of sight, or the cross product vanishes and the
    // matrix collapses.
    const Vec3 zAxis = Normalised(target - eye);
    const Vec3 xAxis = Normalised(Cross(up, zAxis));
    const Vec3 yAxis = Cross(zAxis, xAxis);
    D3DMATRIX m{};
    m._11 = float(xAxis.x);
    m._12 = float(yAxis.x);
    m._13 = float(zAxis.x);
    m._21 = float(xAxis.y);
    m._22 = float(yAxis.y);
    m._23 = float(zAxis.y);
    m._31 = float(xAxis.z);
    m._32 = float(yAxis.z);
    m._33 = float(zAxis.z);
    // The last row moves the eye to the origin, measured along the camera's own axes.
    m._41 = float(-Dot(xAxis, eye));
    m._42 = float(-Dot(yAxis, eye));
    m._43 = float(-Dot(zAxis, eye));
    m._44 = 1.0f;
    return m;
}

D3DMATRIX Perspective(double fieldOfView, double aspect, double nearPlane, double farPlane)
{
    const double yScale = 1.0 / std::tan(fieldOfView / 2.0);
    D3DMATRIX m{};
    m._11 = float(yScale / aspect);
    m._22 = float(yScale);
    // Together with _43 this maps the near plane to depth 0 and the far plane to 1, after the
    // division by w, which _34 makes the distance along the line of sight.
    m._33 = float(farPlane / (farPlane - nearPlane));
    m._34 = 1.0f;
    m._43 = float(-nearPlane * farPlane / (farPlane - nearPlane));
    return m;
}

struct LocalFrame {
    Vec3 up, east, north;
};
// Unit vectors at right angles to each other. East is taken from the longitude alone, so it stays
// defined even at a pole, where the direction would otherwise be lost.
LocalFrame FrameAt(double longitude, double latitude)
{
    const Vec3 up = SurfacePoint(longitude, latitude);
    const Vec3 east{-std::sin(longitude), 0.0, std::cos(longitude)};
    return {up, east, Cross(east, up)};
}

}  // namespace

ViewSetup ComputeViewSetup(const DemoView& requested, double width, double height)
{
    const DemoView view = Normalised(requested);
    ViewSetup setup{};
    // A size of zero or less becomes 1, which keeps the aspect ratio from dividing by zero.
    setup.width = width > 0 ? width : 1.0;
    setup.height = height > 0 ? height : 1.0;
    const LocalFrame frame = FrameAt(view.longitude, view.latitude);
    // Heading 0 looks north and 90 degrees looks east.
    const Vec3 forward = frame.north * std::cos(view.heading) + frame.east * std::sin(view.heading);
    const double altitude = AltitudeForRange(view.range);
    // Tilting swings the eye back, away from the heading, around the target.
    const Vec3 back = frame.up * std::cos(view.tilt) - forward * std::sin(view.tilt);
    setup.target = frame.up;
    setup.eye = frame.up + back * altitude;
    // At right angles to back for every tilt, as the two products cancel, so LookAt always gets a
    // usable up vector. Without tilt it is simply the heading.
    const Vec3 up = forward * std::cos(view.tilt) + frame.up * std::sin(view.tilt);
    setup.view = LookAt(setup.eye, setup.target, up);

    const double distance = std::sqrt(Dot(setup.eye, setup.eye));
    // Length of the tangent from the eye to the globe: at distance 2 from the centre it is the
    // root of 3, about 1.73. No visible point of the surface is farther, so the far plane needs
    // only a small margin.
    const double horizon = std::sqrt(std::max(distance * distance - 1.0, 1e-12));
    // The near plane follows the eye's height above the target, so depth precision holds up both
    // close to the ground and far out. The lower limit keeps it above zero.
    const double nearPlane = std::max(altitude * 0.25 * std::cos(view.tilt), 1e-7);
    const double farPlane = std::max(horizon * 1.05, nearPlane * 4.0);
    setup.projection = Perspective(kFieldOfView, setup.width / setup.height, nearPlane, farPlane);
    return setup;
}

namespace {

// Camera-space coordinates of a world point.
Vec3 ToCamera(const D3DMATRIX& m, Vec3 p)
{
    return {p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41, p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42,
            p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43};
}

}  // namespace

bool ProjectToScreen(const ViewSetup& setup, Vec3 point, double* x, double* y)
{
    // Hidden behind the globe: the line of sight enters the sphere first.
    const Vec3 toEye = setup.eye - point;
    // A point on the sphere is visible only while the eye is above its tangent plane, that is,
    // while this product isn't negative.
    if (Dot(Normalised(point), toEye) < 0.0)
        return false;
    const Vec3 c = ToCamera(setup.view, point);
    // Points at or behind the eye have no image, and the divisions below need a positive depth.
    // Points beside the viewport still succeed, with coordinates outside it.
    if (c.z <= 1e-9)
        return false;
    const double px = c.x * setup.projection._11 / c.z;
    const double py = c.y * setup.projection._22 / c.z;
    *x = (px + 1.0) * 0.5 * setup.width;
    *y = (1.0 - py) * 0.5 * setup.height;
    return true;
}

bool PickSurface(const ViewSetup& setup, double x, double y, double* longitude, double* latitude)
{
    // Undoes the projection: pixels to -1..1, then by the matrix scales to a slope from the line
    // of sight.
    const double px = (2.0 * x / setup.width - 1.0) / setup.projection._11;
    const double py = (1.0 - 2.0 * y / setup.height) / setup.projection._22;
    const D3DMATRIX& m = setup.view;
    // The rows of the view rotation are the camera axes in world space.
    const Vec3 xAxis{m._11, m._21, m._31}, yAxis{m._12, m._22, m._32}, zAxis{m._13, m._23, m._33};
    const Vec3 direction = Normalised(xAxis * px + yAxis * py + zAxis);
    // With a unit direction, the ray meets the sphere where t * t + 2 * b * t + c = 0. From
    // distance 3 straight at the centre, b is -3, c is 8 and the discriminant 1, so the nearer
    // root is t = 2.
    const double b = Dot(setup.eye, direction);
    const double c = Dot(setup.eye, setup.eye) - 1.0;
    const double discriminant = b * b - c;
    if (discriminant < 0.0)
        return false;
    // The smaller root is the side facing the eye; the other lies on the far side of the globe.
    const double t = -b - std::sqrt(discriminant);
    if (t < 0.0)
        return false;
    const Vec3 hit = Normalised(setup.eye + direction * t);
    *latitude = std::asin(std::clamp(hit.y, -1.0, 1.0));
    *longitude = std::atan2(hit.z, hit.x);
    return true;
}

// Compares all three fields that operator== does, so keys equivalent in a sorted container are
// equal ones.
bool TileKey::operator<(const TileKey& other) const
{
    if (level != other.level)
        return level < other.level;
    if (row != other.row)
        return row < other.row;
    return column < other.column;
}
bool TileKey::operator==(const TileKey& other) const
{
    return level == other.level && column == other.column && row == other.row;
}

int TileLevelForRange(double range)
{
    // Written as a negation so that a NaN takes this way out too, along with zero and negative
    // ranges.
    if (!(range > 0.0))
        return kMaxTileLevel;
    // About three tiles across the view square.
    const double level = std::ceil(std::log2(3.0 * kPi / range));
    // Clamped while still a double, since converting an infinite or huge value to int is
    // undefined. A range of 0.1 gives log2(94.2), rounded up to 7.
    return static_cast<int>(std::clamp(level, double(kFirstTileLevel), double(kMaxTileLevel)));
}

void TileBounds(const TileKey& key, double* west, double* east, double* north, double* south)
{
    // Level 0 has two tiles of 180 degrees side by side, and each level halves the side. At level
    // 2, column 5, row 1, the side is 45 degrees: longitude 45 to 90, latitude 45 down to 0.
    const double size = kPi / std::ldexp(1.0, key.level);
    *west = -kPi + key.column * size;
    *east = *west + size;
    *north = kPi / 2.0 - key.row * size;
    *south = *north - size;
}

std::vector<TileKey> WholePlanetTiles()
{
    std::vector<TileKey> tiles;
    const int rows = 1 << kFirstTileLevel;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < 2 * rows; ++column)
            tiles.push_back({kFirstTileLevel, column, row});
    }
    return tiles;
}

std::vector<TileKey> TilesAround(const DemoView& requested, int level, size_t maxTiles)
{
    const DemoView view = Normalised(requested);
    const int rows = 1 << level;
    const int columns = rows * 2;
    const double size = kPi / rows;
    // A tilted view reaches further than its square; a margin covers it.
    const double reach = view.range * (0.7 + 1.5 * std::sin(view.tilt));
    // Meridians draw together towards the poles, so the same reach spans more longitude: twice as
    // much at 60 degrees. The limits avoid a division by nearly zero and stop at half the globe
    // each way.
    const double reachEastWest = std::min(reach / std::max(std::cos(view.latitude), 0.05), kPi);

    const int centreColumn = static_cast<int>(std::floor((view.longitude + kPi) / size));
    const int centreRow = static_cast<int>(std::floor((kPi / 2.0 - view.latitude) / size));
    const int spanColumns = std::min(static_cast<int>(std::ceil(reachEastWest / size)), columns / 2);
    const int spanRows = std::min(static_cast<int>(std::ceil(reach / size)), rows);

    struct Candidate {
        int distance;
        TileKey key;
    };
    std::vector<Candidate> candidates;
    for (int dr = -spanRows; dr <= spanRows; ++dr) {
        const int row = centreRow + dr;
        // Rows end at the poles, whereas columns wrap around the date line.
        if (row < 0 || row >= rows)
            continue;
        for (int dc = -spanColumns; dc <= spanColumns; ++dc) {
            // The second remainder handles negative columns: with 8 columns, -1 becomes 7.
            const int column = ((centreColumn + dc) % columns + columns) % columns;
            candidates.push_back({dr * dr + dc * dc, {level, column, row}});
        }
    }
    // Nearest tiles come first, so maxTiles cuts off the outermost. A stable sort keeps equally
    // distant tiles in the same order from call to call.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
    std::vector<TileKey> tiles;
    for (const Candidate& candidate : candidates) {
        if (tiles.size() >= maxTiles)
            break;
        // When the span is half the columns, both ends wrap to the same column, so a tile can turn
        // up twice.
        if (std::find(tiles.begin(), tiles.end(), candidate.key) == tiles.end())
            tiles.push_back(candidate.key);
    }
    return tiles;
}

double GraticuleSpacingDegrees(double range)
{
    static const double kSpacings[] = {30,   15,    10,   5,     2,      1,     0.5,    0.25,    0.1,
                                       0.05, 0.025, 0.01, 0.005, 0.0025, 0.001, 0.0005, 0.00025, 0.0001};
    const double degrees = range * 180.0 / kPi;
    // Takes the widest spacing that fits three times into the range, which relies on the list
    // running downwards. A range of 1 is 57.3 degrees, so 30 is too wide and 15 fits.
    for (double spacing : kSpacings) {
        if (spacing * 3.0 <= degrees)
            return spacing;
    }
    return kSpacings[sizeof(kSpacings) / sizeof(kSpacings[0]) - 1];
}

double ScaleBarKilometres(double kilometresPerPixel, double maxPixels)
{
    // Zero means that no bar can be drawn; NaN ends up here as well.
    if (!(kilometresPerPixel > 0.0) || !(maxPixels > 0.0))
        return 0.0;
    const double longest = kilometresPerPixel * maxPixels;
    double power = std::pow(10.0, std::floor(std::log10(longest)));
    // Tries the longest step first: 0.5 kilometres per pixel over 150 pixels allows 75, so the
    // power is 10 and the bar 50.
    for (double step : {5.0, 2.0, 1.0}) {
        if (step * power <= longest)
            return step * power;
    }
    // Reached only if rounding made the power slightly larger than longest; half of it is the next
    // lower step.
    return power / 2.0;
}
