// The demo's plain decisions: the host's command line, the flight, the globe
// geometry (projection, picking, tiles) and the made-up planet.

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <set>
#include "flight.h"
#include "geo.h"
#include "options.h"
#include "places.h"
#include "terrain.h"

namespace {

// Views and SurfacePoint take radians while a Place holds degrees, so coordinates are multiplied
// by this on their way in.
constexpr double kDegree = kPi / 180.0;

TEST(DemoHostOptionsTest, ParsesEachOptionAndRejectsWhatItCannotUse)
{
    // A rejected row gives only its arguments and false; the remaining members keep their
    // defaults, which are not compared for such a row.
    struct Case {
        std::vector<std::wstring> arguments;
        bool accepted;
        double duration = 0.0;
        std::wstring output = L"";
        bool interactive = false;
    };
    // The empty row pins the defaults, 10 seconds and demo-output. Later rows cover both
    // spellings, a value as the next argument or after an equals sign, and then a missing, zero,
    // negative, half-numeric or NaN duration, an empty folder, an unknown option and a bare value.
    const Case cases[] = {
        {{}, true, 10.0, L"demo-output", false},
        {{L"--duration", L"4"}, true, 4.0, L"demo-output", false},
        {{L"--duration=2.5", L"--output=C:\\out"}, true, 2.5, L"C:\\out", false},
        {{L"--output", L"pictures", L"--interactive"}, true, 10.0, L"pictures", true},
        {{L"--duration"}, false},
        {{L"--duration", L"0"}, false},
        {{L"--duration", L"-3"}, false},
        {{L"--duration", L"5s"}, false},
        {{L"--duration", L"nan"}, false},
        {{L"--output="}, false},
        {{L"--fly"}, false},
        {{L"4"}, false},
    };
    for (const Case& c : cases) {
        HostOptions options;
        std::wstring error;
        const bool accepted = ParseHostOptions(c.arguments, &options, &error);
        // Copying each wide character into a char is enough here because the first arguments in
        // the table are plain ASCII.
        const std::wstring line = c.arguments.empty() ? L"(none)" : c.arguments.front();
        EXPECT_EQ(accepted, c.accepted) << "first argument " << std::string(line.begin(), line.end());
        // The parsed values count only when the parser accepted the row as expected; a refusal
        // must instead leave a message in error.
        if (accepted && c.accepted) {
            EXPECT_EQ(options.durationSeconds, c.duration);
            EXPECT_EQ(options.outputFolder, c.output);
            EXPECT_EQ(options.interactive, c.interactive);
        } else if (!accepted) {
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(DemoFlightTest, GoesFromTheWholeGlobeDownToTheCityAndBackUp)
{
    constexpr double kDuration = 10.0;
    EXPECT_DOUBLE_EQ(FlightView(0.0, kDuration).range, kWholeGlobeRange);
    EXPECT_DOUBLE_EQ(FlightView(kDuration * 0.5, kDuration).range, kCityRange);
    EXPECT_DOUBLE_EQ(FlightView(kDuration, kDuration).range, kWholeGlobeRange);

    // Down without climbing, then up without sinking.
    double previous = FlightView(0.0, kDuration).range;
    bool climbing = false;
    // The steps are 10 ms apart over the 10 second flight, so step 500 falls on the lowest point
    // at 5 seconds.
    for (int step = 1; step <= 1000; ++step) {
        const double range = FlightView(kDuration * step / 1000.0, kDuration).range;
        // Once set, climbing is not cleared, so a second descent fails the EXPECT_GE below. Equal
        // neighbouring ranges pass in both phases, which lets the flight hover.
        if (range > previous)
            climbing = true;
        if (climbing)
            EXPECT_GE(range, previous) << "step " << step;
        else
            EXPECT_LE(range, previous) << "step " << step;
        previous = range;
    }
    const DemoView city = FlightView(kDuration * 0.5, kDuration);
    EXPECT_NEAR(city.latitude, HomePlace().latitudeDegrees * kDegree, 1e-9);
    EXPECT_NEAR(city.longitude, HomePlace().longitudeDegrees * kDegree, 1e-9);
}

// Where the view looks is the middle of the screen; east is to the right and
// north is up when the heading is 0; the far side of the globe is hidden.
TEST(DemoGeometryTest, ProjectsAndPicksTheWayTheViewLooks)
{
    // Longitude comes first, then latitude and range. The rows cover a distant view, a close one
    // with both remaining angles set, one just short of the date line and one two degrees from the
    // pole.
    const DemoView views[] = {
        {-30 * kDegree, 20 * kDegree, 3.0, 0.0, 0.0},
        {2.35 * kDegree, 48.86 * kDegree, 0.003, 25 * kDegree, 40 * kDegree},
        {179.99 * kDegree, -60 * kDegree, 0.05, -90 * kDegree, 10 * kDegree},
        {100 * kDegree, 88 * kDegree, 1.0, 0.0, 0.0},
    };
    for (const DemoView& view : views) {
        const ViewSetup setup = ComputeViewSetup(view, 800, 600);
        double x = 0.0, y = 0.0;
        ASSERT_TRUE(ProjectToScreen(setup, SurfacePoint(view.longitude, view.latitude), &x, &y));
        EXPECT_NEAR(x, 400.0, 0.01);
        EXPECT_NEAR(y, 300.0, 0.01);

        double longitude = 0.0, latitude = 0.0;
        ASSERT_TRUE(PickSurface(setup, 400.0, 300.0, &longitude, &latitude));
        // The same meridian can come back a full turn away: -180.01 degrees for 179.99 is a
        // difference of -360, which remainder reduces to 0. Latitude has no such wrap and is
        // compared directly.
        EXPECT_NEAR(std::remainder(longitude - view.longitude, 2 * kPi), 0.0, 1e-6);
        EXPECT_NEAR(latitude, view.latitude, 1e-6);

        // The opposite point is half a turn away in longitude with the latitude negated. The sum
        // is not wrapped, so the third view passes 359.99 degrees.
        const Vec3 antipode = SurfacePoint(view.longitude + kPi, -view.latitude);
        EXPECT_FALSE(ProjectToScreen(setup, antipode, &x, &y));
    }

    // From above the equator at 10 degrees east, a point one degree east must land right of the
    // centre at the same height, and one a degree north above it. Screen y grows downwards, so
    // north means a smaller y.
    const DemoView overhead{10 * kDegree, 0.0, 0.5, 0.0, 0.0};
    const ViewSetup setup = ComputeViewSetup(overhead, 800, 600);
    double eastX = 0, eastY = 0, northX = 0, northY = 0;
    ASSERT_TRUE(ProjectToScreen(setup, SurfacePoint(11 * kDegree, 0.0), &eastX, &eastY));
    ASSERT_TRUE(ProjectToScreen(setup, SurfacePoint(10 * kDegree, 1 * kDegree), &northX, &northY));
    EXPECT_GT(eastX, 400.0) << "east is to the right";
    EXPECT_NEAR(eastY, 300.0, 0.5);
    EXPECT_LT(northY, 300.0) << "north is up";

    double longitude = 0.0, latitude = 0.0;
    // Pixel (2, 2) lies in the top left corner, where the line of sight misses the globe, so the
    // pick has to report false.
    EXPECT_FALSE(PickSurface(ComputeViewSetup({0, 0, 3.0, 0, 0}, 800, 600), 2.0, 2.0, &longitude, &latitude))
        << "a corner of the whole-globe view is space";
}

TEST(DemoTileTest, TheTilesOfAViewStartAtItsCentreAndStayOnTheGrid)
{
    EXPECT_EQ(TileLevelForRange(kWholeGlobeRange), 2);
    EXPECT_EQ(TileLevelForRange(kCityRange), 12);
    // Unusual ranges still yield a level within the limits: zero and NaN give the finest one, and
    // a range far beyond the whole globe gives the first.
    EXPECT_EQ(TileLevelForRange(0.0), kMaxTileLevel);
    EXPECT_EQ(TileLevelForRange(std::nan("")), kMaxTileLevel);
    EXPECT_EQ(TileLevelForRange(100.0), kFirstTileLevel);
    // Coming closer must not pick a coarser level. Each pass compares a range with the next one
    // down, 4.0 with about 2.35 at first, and equal levels are allowed.
    for (double range = 4.0; range > 1e-6; range /= 1.7)
        EXPECT_LE(TileLevelForRange(range), TileLevelForRange(range / 1.7));

    const DemoView views[] = {
        {179.95 * kDegree, 10 * kDegree, 0.01, 0.0, 0.0},  // across the date line
        {0.0, 89 * kDegree, 0.2, 0.0, 0.0},                // at the pole
        {2.35 * kDegree, 48.86 * kDegree, 0.003, 0.4, 0.7},
        {0.0, 0.0, kWholeGlobeRange, 0.0, 0.0},
    };
    for (const DemoView& view : views) {
        const int level = TileLevelForRange(view.range);
        // The last argument caps the number of tiles. The whole-globe view uses level 2, whose
        // grid has 8 columns and 4 rows, so only 32 tiles exist and a search that wraps round must
        // stop short of 36 instead of repeating some.
        const std::vector<TileKey> tiles = TilesAround(view, level, 36);
        ASSERT_FALSE(tiles.empty());
        EXPECT_LE(tiles.size(), 36u);
        std::set<TileKey> distinct(tiles.begin(), tiles.end());
        EXPECT_EQ(distinct.size(), tiles.size()) << "no tile twice";
        for (const TileKey& key : tiles) {
            EXPECT_EQ(key.level, level);
            EXPECT_GE(key.column, 0);
            // A level has twice as many columns as rows, since longitude spans 360 degrees and
            // latitude 180.
            EXPECT_LT(key.column, 2 << level);
            EXPECT_GE(key.row, 0);
            EXPECT_LT(key.row, 1 << level);
        }
        double west, east, north, south;
        TileBounds(tiles.front(), &west, &east, &north, &south);
        // Both ends are inclusive because a centre can fall exactly on an edge shared by two
        // tiles.
        EXPECT_TRUE(west <= view.longitude && view.longitude <= east && south <= view.latitude &&
                    view.latitude <= north)
            << "the first tile holds the centre";
    }
    const std::vector<TileKey> dateLine = TilesAround(views[0], TileLevelForRange(views[0].range), 36);
    // The first and last columns meet at the date line. A view centred at 179.95 degrees east
    // therefore needs tiles from both ends of the grid, which fails if columns are clamped rather
    // than wrapped.
    const int lastColumn = (2 << TileLevelForRange(views[0].range)) - 1;
    EXPECT_TRUE(std::any_of(dateLine.begin(), dateLine.end(), [](const TileKey& key) { return key.column == 0; }));
    EXPECT_TRUE(
        std::any_of(dateLine.begin(), dateLine.end(), [&](const TileKey& key) { return key.column == lastColumn; }));
}

TEST(DemoOverlayChoicesTest, ScaleBarsAndGridSpacingsAreRoundNumbers)
{
    struct Bar {
        double kilometresPerPixel, maxPixels, expected;
    };
    // The bar is the longest round length that fits: 31.9 km per pixel over 180 pixels is 5742 km,
    // giving 5000, while 99 km falls just short of 100 and gives 50. A zero scale or width gives
    // no bar.
    const Bar bars[] = {
        {31.9, 180.0, 5000.0}, {0.032, 180.0, 5.0}, {1.0, 180.0, 100.0}, {1.0, 99.0, 50.0},
        {0.001, 180.0, 0.1},   {0.0, 180.0, 0.0},   {1.0, 0.0, 0.0},
    };
    for (const Bar& bar : bars)
        EXPECT_DOUBLE_EQ(ScaleBarKilometres(bar.kilometresPerPixel, bar.maxPixels), bar.expected)
            << bar.kilometresPerPixel << " km per pixel";

    EXPECT_EQ(GraticuleSpacingDegrees(kWholeGlobeRange), 30.0);
    EXPECT_EQ(GraticuleSpacingDegrees(kCityRange), 0.05);
    // Even a range of zero gives a positive spacing, so stepping from line to line still advances.
    EXPECT_EQ(GraticuleSpacingDegrees(0.0), 0.0001);
}

TEST(DemoTerrainTest, EveryPlaceStandsOnLand)
{
    for (size_t i = 0; i < PlaceCount(); ++i) {
        const Place& place = Places()[i];
        const uint32_t colour =
            TerrainColour(SurfacePoint(place.longitudeDegrees * kDegree, place.latitudeDegrees * kDegree), 12);
        // Shifts bind tighter than the mask, so each channel is moved down first and then cut to
        // eight bits; the top byte is ignored.
        const int red = colour >> 16 & 0xff, green = colour >> 8 & 0xff, blue = colour & 0xff;
        // Sea means blue above green and more than 40 above red. A colour of 10, 60, 120 would
        // fail, while a near-white 240, 245, 250 passes because its blue does not exceed 280.
        EXPECT_FALSE(blue > red + 40 && blue > green) << place.name << " is in the sea: " << std::hex << colour;
    }
}

}  // namespace
