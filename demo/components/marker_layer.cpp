// The point markers (kind 7): every place as a small diamond with its name,
// on the near side of the globe only.

#include <cctype>
#include <cmath>
#include <string>
#include "classes.h"
#include "layer_base.h"
#include "places.h"

namespace {

// Works from the frame alone, since the class adds no fields of its own: each DrawLayer call walks
// the place table, projects every place to pixels and collects diamonds and labels in one local
// batch. The batch goes to the frame's device once, after the loop.
class MarkerLayer : public DemoLayer<MarkerLayer> {
public:
    static constexpr const wchar_t* kName = L"Places";
    static constexpr long kKind = 7;
    static constexpr long kOrder = 20;
    static constexpr double kBaseResolution = 0.01;

    void DrawLayer(FrameContext& frame)
    {
        ScreenBatch batch;
        const double textSize = frame.view.range > 1.0 ? 7.0 : 9.0;
        for (size_t i = 0; i < PlaceCount(); ++i) {
            const Place& place = Places()[i];
            const Vec3 point = SurfacePoint(place.longitudeDegrees * kPi / 180.0, place.latitudeDegrees * kPi / 180.0);
            double x = 0.0, y = 0.0;
            if (!ProjectToScreen(frame.setup, point, &x, &y))
                continue;
            // The 50 pixel margin keeps a marker whose centre is just outside the frame: at x =
            // -40 the label starts at -32.5 and can still reach into view.
            if (x < -50 || y < -50 || x > frame.setup.width + 50 || y > frame.setup.height + 50)
                continue;
            constexpr double r = 4.5;
            const D3DCOLOR fill = D3DCOLOR_ARGB(235, 255, 90, 60), rim = D3DCOLOR_ARGB(255, 255, 255, 255);
            batch.Triangle(x, y - r, x + r, y, x, y + r, fill);
            batch.Triangle(x, y - r, x, y + r, x - r, y, fill);
            batch.Line(x, y - r, x + r, y, rim);
            batch.Line(x + r, y, x, y + r, rim);
            batch.Line(x, y + r, x - r, y, rim);
            batch.Line(x - r, y, x, y - r, rim);
            std::string name = place.name;
            // toupper is undefined for negative values other than EOF, which a plain char may
            // hold, hence the cast to unsigned char.
            for (char& c : name)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            batch.Text(x + r + 3.0, y - textSize / 2.0, textSize, name, D3DCOLOR_ARGB(255, 255, 244, 220));
        }
        batch.Draw(frame.device.Get());
    }
};

}  // namespace

HRESULT CreateMarkerLayer(REFIID iid, void** out) { return MarkerLayer::CreateInstance(iid, out); }
