// The view controller: the overlay over the layers (crosshair, scale bar,
// title, the view's position and the loader's progress) and the state and
// values the scene graph hands it.

#include <cmath>
#include <cstdio>
#include <string>
#include "classes.h"
#include "com/com_error.h"
#include "com/critical_section.h"
#include "draw.h"
#include "object.h"
#include "tile_board.h"

namespace {

constexpr double kKeepLocation = -999999.0;

// Turns UTF-16 text into ASCII, one character per code unit: anything from 128 up becomes '?', so
// a surrogate pair gives two. Null gives an empty string.
std::string Narrow(const wchar_t* text)
{
    std::string result;
    for (; text && *text; ++text)
        result += *text < 128 ? static_cast<char>(*text) : '?';
    return result;
}

// Switches to metres below one kilometre: 0.5 gives "500 M" and 2 gives "2 KM", as %g drops
// trailing zeros.
std::string DistanceText(double kilometres)
{
    char text[32];
    if (kilometres >= 1.0)
        snprintf(text, sizeof text, "%g KM", kilometres);
    else
        snprintf(text, sizeof text, "%g M", kilometres * 1000.0);
    return text;
}

// The sign goes into the letter, not the number: -0.5 radians with 'E' and 'W' gives "28.6479@W".
// Zero takes the positive letter.
std::string AngleText(double radians, char positive, char negative)
{
    char text[32];
    const double degrees = radians * 180.0 / kPi;
    snprintf(text, sizeof text, "%.4f@%c", std::fabs(degrees), degrees < 0.0 ? negative : positive);
    return text;
}

// The setters only store values under m_lock; they show at the next DrawOverlay, which holds the
// same lock for the whole drawing and so sees no half-made change.
class DemoViewController : public DemoObject<DemoViewController, IViewController> {
public:
    // State -1 points out the location and the frame; 0 is the plain view.
    STDMETHODIMP SetState(long state) override
    {
        Lock lock(m_lock);
        m_state = state;
        return S_OK;
    }
    // A place to point out, longitude x and latitude y in degrees; a
    // coordinate of -999999 keeps its last value.
    STDMETHODIMP SetLocation(double x, double y, double z) override
    {
        Lock lock(m_lock);
        // The exact comparison works because -999999 has an exact double value; a computed near
        // miss would be stored as a coordinate.
        if (x != kKeepLocation)
            m_locationX = x;
        if (y != kKeepLocation)
            m_locationY = y;
        if (z != kKeepLocation)
            m_locationZ = z;
        // Set even when all three coordinates were kept: the stored ones then count, which are 0
        // at first.
        m_hasLocation = true;
        return S_OK;
    }
    STDMETHODIMP SetOptionA(long value) override { return Keep(&m_optionA, value); }
    STDMETHODIMP SetIndexedOption(long index, long value) override
    {
        // Valid indexes are 0 to 7; the check must come before the address of the element is
        // formed.
        if (index < 0 || index >= kIndexedOptions)
            return E_INVALIDARG;
        return Keep(&m_indexedOptions[index], value);
    }
    STDMETHODIMP SetOptionC(long value) override { return Keep(&m_optionC, value); }
    STDMETHODIMP SetOptionB(long value) override { return Keep(&m_optionB, value); }
    // Style 1 draws the overlay in amber, 2 in green, anything else in white.
    STDMETHODIMP SetStyle(long value) override { return Keep(&m_style, value); }
    // Flag 1 hides the crosshair.
    STDMETHODIMP SetFlag(long value) override { return Keep(&m_flag, value); }
    // The title shown at the top left.
    STDMETHODIMP SetText(VARIANT text) override
    {
        if (text.vt != VT_BSTR)
            return E_INVALIDARG;
        return RunMethod([&] {
            // A null BSTR reads as empty text, so it clears the title and brings back the default
            // one. The conversion runs before the lock is taken.
            std::string narrow = Narrow(text.bstrVal);
            Lock lock(m_lock);
            // After the swap narrow holds the old title, which is freed once the lock is released,
            // as narrow was declared first.
            m_title.swap(narrow);
            return S_OK;
        });
    }
    STDMETHODIMP DrawOverlay(ICamera* camera) override
    {
        FrameContext frame;
        if (!MakeFrameContext(camera, &frame))
            return S_FALSE;
        return RunMethod([&] {
            Lock lock(m_lock);
            DrawLocked(frame);
            return S_OK;
        });
    }
    // Nothing to prepare: the overlay reads the camera as it draws.
    STDMETHODIMP UpdateOverlay(ICamera*) override { return S_OK; }
    STDMETHODIMP AttachWindow(long window) override
    {
        Lock lock(m_lock);
        m_window = window;
        return S_OK;
    }
    STDMETHODIMP Close() override
    {
        Lock lock(m_lock);
        m_window = 0;
        // The coordinates themselves stay, so a later SetLocation with -999999 picks up the values
        // from before Close.
        m_hasLocation = false;
        return S_OK;
    }
    // A frame around a rectangle of the view, left, top, right, bottom in
    // pixels; an empty rectangle draws none.
    STDMETHODIMP SetFrame(long a, long b, long c, long d) override
    {
        Lock lock(m_lock);
        m_frame = {a, b, c, d};
        return S_OK;
    }

private:
    static constexpr int kIndexedOptions = 8;
    static constexpr long kPointOut = -1;

    // Callers pass the address of a member; the write happens under the lock that the reads in
    // DrawLocked rely on.
    HRESULT Keep(long* field, long value)
    {
        Lock lock(m_lock);
        *field = value;
        return S_OK;
    }

    // Reads m_style, so call it with m_lock held, as DrawLocked does.
    D3DCOLOR Ink(BYTE alpha) const
    {
        switch (m_style) {
        case 1:
            return D3DCOLOR_ARGB(alpha, 255, 190, 60);
        case 2:
            return D3DCOLOR_ARGB(alpha, 120, 255, 140);
        default:
            return D3DCOLOR_ARGB(alpha, 255, 255, 255);
        }
    }

    // Needs m_lock held by the caller. It also takes the tile board's lock through PendingCount;
    // the board does not call back into the controller, so the order stays controller first, board
    // second.
    void DrawLocked(const FrameContext& frame)
    {
        ScreenBatch batch;
        const double width = frame.setup.width, height = frame.setup.height;
        const double cx = width / 2.0, cy = height / 2.0;
        // Only bit 0 counts, so 3 hides the crosshair as well as 1. The arms run from 5 to 19
        // pixels off the centre: in a view 800 pixels wide the right one spans x 405 to 419.
        if (!(m_flag & 1)) {
            constexpr double kGap = 5.0, kArm = 14.0;
            batch.Line(cx - kGap - kArm, cy, cx - kGap, cy, Ink(200));
            batch.Line(cx + kGap, cy, cx + kGap + kArm, cy, Ink(200));
            batch.Line(cx, cy - kGap - kArm, cx, cy - kGap, Ink(200));
            batch.Line(cx, cy + kGap, cx, cy + kGap + kArm, Ink(200));
        }

        // The view square fills the height of the view.
        const double kilometresPerPixel = frame.view.range * kEarthRadiusKm / height;
        const double kilometres = ScaleBarKilometres(kilometresPerPixel, 180.0);
        if (kilometres > 0.0) {
            // Back from kilometres to pixels: at 10 km per pixel a 1000 km bar is 100 pixels long.
            const double length = kilometres / kilometresPerPixel;
            const double left = 20.0, baseline = height - 22.0;
            // The plate is at least 70 pixels wide inside its margins, so a short bar still leaves
            // room for its label.
            batch.FilledRectangle(left - 6, baseline - 24, left + std::max(length, 70.0) + 6, baseline + 8,
                                  D3DCOLOR_ARGB(110, 0, 0, 0));
            batch.Line(left, baseline, left + length, baseline, Ink(255));
            batch.Line(left, baseline - 6, left, baseline + 3, Ink(255));
            batch.Line(left + length, baseline - 6, left + length, baseline + 3, Ink(255));
            batch.Line(left + length / 2.0, baseline - 3, left + length / 2.0, baseline, Ink(255));
            batch.Text(left, baseline - 19, 9.0, DistanceText(kilometres), Ink(255));
        }

        batch.Text(20.0, 18.0, 12.0, m_title.empty() ? "OVSCENEGRAPH DEMO" : m_title, Ink(255));

        const std::string position =
            AngleText(frame.view.latitude, 'N', 'S') + "  " + AngleText(frame.view.longitude, 'E', 'W');
        batch.Text(width - 20.0 - ScreenBatch::TextWidth(9.0, position), height - 33.0, 9.0, position, Ink(230));

        const size_t pending = TileBoard::Instance().PendingCount();
        const std::string tiles = pending ? "LOADING " + std::to_string(pending) + " TILES" : "TILES READY";
        batch.Text(width - 20.0 - ScreenBatch::TextWidth(8.0, tiles), height - 17.0, 8.0, tiles,
                   pending ? D3DCOLOR_ARGB(230, 255, 200, 90) : Ink(160));

        const bool pointOut = m_state == kPointOut;
        if (pointOut && m_hasLocation) {
            const Vec3 point = SurfacePoint(m_locationX * kPi / 180.0, m_locationY * kPi / 180.0);
            double x = 0.0, y = 0.0;
            if (ProjectToScreen(frame.setup, point, &x, &y)) {
                constexpr int kSegments = 32;
                constexpr double kRadius = 11.0;
                // Each of the 32 chords spans 11.25 degrees; the last one ends at a full turn,
                // which closes the ring.
                for (int i = 0; i < kSegments; ++i) {
                    const double a0 = 2.0 * kPi * i / kSegments, a1 = 2.0 * kPi * (i + 1) / kSegments;
                    batch.Line(x + kRadius * std::cos(a0), y + kRadius * std::sin(a0), x + kRadius * std::cos(a1),
                               y + kRadius * std::sin(a1), D3DCOLOR_ARGB(230, 255, 230, 80));
                }
            }
        }

        // A rectangle with zero or negative width or height fails this test, and so does the
        // all-zero one that m_frame starts with.
        if (pointOut && m_frame.right > m_frame.left && m_frame.bottom > m_frame.top)
            batch.Rectangle(m_frame.left, m_frame.top, m_frame.right, m_frame.bottom, Ink(220));

        batch.Draw(frame.device.Get());
    }

    CriticalSection m_lock;
    long m_state = 0;
    long m_optionA = 0, m_optionB = 0, m_optionC = 0, m_style = 0, m_flag = 0;
    long m_indexedOptions[kIndexedOptions] = {};
    std::string m_title;
    bool m_hasLocation = false;
    double m_locationX = 0.0, m_locationY = 0.0, m_locationZ = 0.0;
    RECT m_frame{};
    long m_window = 0;
};

}  // namespace

HRESULT CreateViewController(REFIID iid, void** out) { return DemoViewController::CreateInstance(iid, out); }
