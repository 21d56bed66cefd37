// The graticule (kind 3): lines of latitude and longitude whose spacing
// follows the view range, the equator and prime meridian picked out.

#include <algorithm>
#include <cmath>
#include "classes.h"
#include "layer_base.h"

namespace {

// Builds the visible meridians and parallels as short line segments on each draw and submits them
// in a single blended call. The view decides the spacing, the window of longitudes and latitudes
// to cover and how far the lines are lifted. All angles are in radians once the spacing is
// converted. No vertices or device resources are kept between frames, so the layer has nothing to
// release. The field order here must match kLineVertexFormat.
struct LineVertex {
    float x, y, z;
    D3DCOLOR colour;
};
constexpr DWORD kLineVertexFormat = D3DFVF_XYZ | D3DFVF_DIFFUSE;
constexpr int kSegmentsPerLine = 48;

class GraticuleLayer : public DemoLayer<GraticuleLayer> {
public:
    static constexpr const wchar_t* kName = L"Graticule";
    static constexpr long kKind = 3;
    static constexpr long kOrder = 10;
    static constexpr double kBaseResolution = 0.01;

    void DrawLayer(FrameContext& frame)
    {
        const DemoView& view = frame.view;
        const double spacing = GraticuleSpacingDegrees(view.range) * kPi / 180.0;
        // Lifted a little off the ground, so that the tiles' chords never cover them.
        const double lift = 1.0 + std::min(AltitudeForRange(view.range) * 0.0005, 0.002);

        double west = -kPi, east = kPi, south = -kPi / 2.0, north = kPi / 2.0;
        if (view.range < 1.0) {
            // Tilting brings more distant ground into view: a range of 0.1 reaches 0.12 when
            // looking straight down and 0.22 at a tilt of 30°.
            const double reach = view.range * (1.2 + 2.0 * std::sin(view.tilt));
            // Meridians draw together towards the poles, so the same distance spans more
            // longitude: twice as much at 60°. The floor of 0.05 avoids dividing by almost zero,
            // and the cap of pi limits the window to one full turn.
            const double reachEastWest = std::min(reach / std::max(std::cos(view.latitude), 0.05), kPi);
            west = view.longitude - reachEastWest;
            east = view.longitude + reachEastWest;
            south = std::max(view.latitude - reach, -kPi / 2.0);
            north = std::min(view.latitude + reach, kPi / 2.0);
        }
        std::vector<LineVertex> vertices;
        auto add = [&](double longitude, double latitude, D3DCOLOR colour) {
            const Vec3 p = SurfacePoint(longitude, latitude) * lift;
            vertices.push_back({float(p.x), float(p.y), float(p.z), colour});
        };
        auto colourOf = [&](double value) {
            // The window may run past ±180°, so a longitude of 360° must count as 0 too. The
            // tolerance of 1% of the spacing absorbs the rounding error of repeated addition.
            const bool special = std::fabs(std::remainder(value, 2.0 * kPi)) < spacing * 0.01;
            return special ? D3DCOLOR_ARGB(190, 255, 214, 90) : D3DCOLOR_ARGB(80, 230, 240, 255);
        };

        // Meridians, stopping short of the poles where they all meet.
        const double poleGap = std::min(spacing, 5.0 * kPi / 180.0);
        const double meridianSouth = std::max(south, -kPi / 2.0 + poleGap);
        const double meridianNorth = std::min(north, kPi / 2.0 - poleGap);
        // Starting at a multiple of the spacing keeps lines fixed to the ground while the view
        // moves: from a west edge of -23° with 10° spacing the first line is at -20°. The tiny
        // slack keeps a line that falls exactly on the east edge.
        for (double longitude = std::ceil(west / spacing) * spacing; longitude <= east + 1e-12; longitude += spacing) {
            const D3DCOLOR colour = colourOf(longitude);
            for (int i = 0; i < kSegmentsPerLine; ++i) {
                // A line list shares no points between segments, so each segment adds both of its
                // ends.
                add(longitude, meridianSouth + (meridianNorth - meridianSouth) * i / kSegmentsPerLine, colour);
                add(longitude, meridianSouth + (meridianNorth - meridianSouth) * (i + 1) / kSegmentsPerLine, colour);
            }
        }
        for (double latitude = std::ceil(south / spacing) * spacing; latitude <= north + 1e-12; latitude += spacing) {
            // At a pole the parallel shrinks to a point.
            if (std::fabs(latitude) > kPi / 2.0 - 1e-9)
                continue;
            const D3DCOLOR colour = colourOf(latitude);
            // A full turn gets 96 segments of 3.75° each, so that the chords stay close to the
            // curved ground.
            const int segments = view.range < 1.0 ? kSegmentsPerLine : kSegmentsPerLine * 2;
            for (int i = 0; i < segments; ++i) {
                add(west + (east - west) * i / segments, latitude, colour);
                add(west + (east - west) * (i + 1) / segments, latitude, colour);
            }
        }
        // Direct3D rejects a draw call with no primitives.
        if (vertices.empty())
            return;

        IDirect3DDevice9* device = frame.device.Get();
        SetWorldStates(device, frame.setup);
        // The lines are translucent, so they leave no depth behind that could hide later drawing.
        device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device->SetTexture(0, nullptr);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        device->SetFVF(kLineVertexFormat);
        device->DrawPrimitiveUP(D3DPT_LINELIST, static_cast<UINT>(vertices.size() / 2), vertices.data(),
                                sizeof(LineVertex));
        // Blending and depth writing are put back for whatever is drawn next.
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    }
};

}  // namespace

HRESULT CreateGraticuleLayer(REFIID iid, void** out) { return GraticuleLayer::CreateInstance(iid, out); }
