/*
 * Turns a camera into the device, view and matrices of a frame, sets the device up for drawing on
 * the globe, and collects flat shapes and text for drawing over it. The shape methods of
 * ScreenBatch only append vertices in pixel coordinates to two lists, one of lines and one of
 * triangles; nothing reaches the device until Draw. Text becomes lines too, from a table of
 * strokes. World and screen drawing share the device's states, so each sets the ones it relies on.
 */
#include "draw.h"

#include <cctype>
#include <cmath>
#include "com/uuidof.h"

// A camera without IDemoCamera is turned away here, as the view and the Direct3D device come
// through that interface. On false the context may be partly filled and must not be used.
bool MakeFrameContext(ICamera* camera, FrameContext* context)
{
    ComPtr<IDemoCamera> demoCamera;
    if (!camera || FAILED(camera->QueryInterface(IID_IDemoCamera, reinterpret_cast<void**>(demoCamera.Put()))))
        return false;
    // GetDevice answers S_FALSE, a success code, while there is no device, so a FAILED test would
    // let that case through.
    if (demoCamera->GetDevice(context->device.Put()) != S_OK || !context->device)
        return false;
    demoCamera->GetView(&context->view);
    // Zeroed first, so that a viewport that can't be read gives size 0, which ComputeViewSetup
    // replaces by 1.
    D3DVIEWPORT9 viewport{};
    context->device->GetViewport(&viewport);
    context->setup = ComputeViewSetup(context->view, viewport.Width, viewport.Height);
    return true;
}

void SetWorldStates(IDirect3DDevice9* device, const ViewSetup& setup)
{
    // World coordinates are already those of the globe, so the view matrix applies to them
    // directly.
    const D3DMATRIX identity = IdentityMatrix();
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetTransform(D3DTS_VIEW, &setup.view);
    device->SetTransform(D3DTS_PROJECTION, &setup.projection);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    // Less-or-equal lets a surface drawn again at exactly the same depth pass, which a strict test
    // would reject.
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    // Ends the texture cascade after stage 0. Stage 0 itself is not set here, so whoever draws
    // must choose its texture and operations.
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
}

namespace {

// Glyphs on a grid 4 wide and 6 high (y downwards): polylines of digit
// pairs x y, separated by spaces.
const char* GlyphOf(char c)
{
    switch (c) {
    case 'A':
        return "0602204246 0444";
    case 'B':
        return "06003041423303 3344453606";
    case 'C':
        return "40000646";
    case 'D':
        return "00304145360600";
    case 'E':
        return "40000646 0333";
    case 'F':
        return "400006 0333";
    case 'G':
        return "41400006464323";
    case 'H':
        return "0006 4046 0343";
    case 'I':
        return "1030 2026 1636";
    case 'J':
        return "40460604";
    case 'K':
        return "0006 400346";
    case 'L':
        return "000646";
    case 'M':
        return "0600234046";
    case 'N':
        return "06004640";
    case 'O':
    case '0':
        return "103041453616050110";
    case 'P':
        return "0600404303";
    case 'Q':
        return "103041453616050110 2446";
    case 'R':
        return "0600404303 2346";
    case 'S':
    case '5':
        return "400003434606";
    case 'T':
        return "0040 2026";
    case 'U':
        return "00064640";
    case 'V':
        return "002640";
    case 'W':
        return "0016233640";
    case 'X':
        return "0046 4006";
    case 'Y':
        return "002340 2326";
    case 'Z':
        return "00400646";
    case '1':
        return "112026 1636";
    case '2':
        return "004043030646";
    case '3':
        return "00404606 1343";
    case '4':
        return "000343 3036";
    case '6':
        return "400006464303";
    case '7':
        return "004016";
    case '8':
        return "0040460600 0343";
    case '9':
        return "430300404606";
    case '.':
        return "2526";
    case ',':
        return "2537";
    case '-':
        return "0343";
    case '+':
        return "0343 2125";
    case ':':
        return "2122 2425";
    case '/':
        return "0640";
    case '(':
        return "302115";
    case ')':
        return "102335";
    case '\'':
        return "2021";
    case '@':
        return "1020211110";  // the degree sign
    default:
        return "";
    }
}

// Glyphs are 4 units wide, which leaves a gap of 2 between characters.
constexpr double kAdvance = 6.0;  // grid units per character

}  // namespace

// Adds exactly two vertices, which Draw relies on when it halves the list's size to count lines.
// With z 0 and rhw 1 the position is taken as finished pixel coordinates.
void ScreenBatch::Line(double x1, double y1, double x2, double y2, D3DCOLOR colour)
{
    m_lines.push_back({float(x1), float(y1), 0.0f, 1.0f, colour});
    m_lines.push_back({float(x2), float(y2), 0.0f, 1.0f, colour});
}

void ScreenBatch::Rectangle(double left, double top, double right, double bottom, D3DCOLOR colour)
{
    Line(left, top, right, top, colour);
    Line(right, top, right, bottom, colour);
    Line(right, bottom, left, bottom, colour);
    Line(left, bottom, left, top, colour);
}

void ScreenBatch::Triangle(double x1, double y1, double x2, double y2, double x3, double y3, D3DCOLOR colour)
{
    ShadedTriangle(x1, y1, colour, x2, y2, colour, x3, y3, colour);
}

// Adds three vertices, each with its own colour, which the device blends across the face. Either
// winding will do, as Draw turns culling off.
void ScreenBatch::ShadedTriangle(double x1, double y1, D3DCOLOR c1, double x2, double y2, D3DCOLOR c2, double x3,
                                 double y3, D3DCOLOR c3)
{
    m_triangles.push_back({float(x1), float(y1), 0.0f, 1.0f, c1});
    m_triangles.push_back({float(x2), float(y2), 0.0f, 1.0f, c2});
    m_triangles.push_back({float(x3), float(y3), 0.0f, 1.0f, c3});
}

// The two halves share the diagonal from top right to bottom left, so they meet without a gap.
void ScreenBatch::FilledRectangle(double left, double top, double right, double bottom, D3DCOLOR colour)
{
    Triangle(left, top, right, top, left, bottom, colour);
    Triangle(right, top, right, bottom, left, bottom, colour);
}

void ScreenBatch::TextStrokes(double x, double y, double size, const std::string& text, D3DCOLOR colour)
{
    // Capitals are 6 units high, so size 12 makes a unit 2 pixels and moves the pen 12 pixels per
    // character.
    const double unit = size / 6.0;
    double penX = x;
    for (char raw : text) {
        // The cast to unsigned char matters: toupper is undefined for negative values, which a
        // plain char above 127 can have.
        const char* glyph = GlyphOf(static_cast<char>(std::toupper(static_cast<unsigned char>(raw))));
        bool havePoint = false;
        double lastX = 0.0, lastY = 0.0;
        for (const char* p = glyph; *p;) {
            if (*p == ' ') {
                // Forgetting the last point starts a new polyline, so no line joins the two
                // strokes.
                havePoint = false;
                ++p;
                continue;
            }
            // A digit without a partner ends the glyph; stepping on by two would jump over the
            // terminating zero.
            if (!p[1])
                break;
            const double px = penX + (p[0] - '0') * unit;
            const double py = y + (p[1] - '0') * unit;
            if (havePoint)
                Line(lastX, lastY, px, py, colour);
            lastX = px;
            lastY = py;
            havePoint = true;
            p += 2;
        }
        penX += kAdvance * unit;
    }
}

void ScreenBatch::Text(double x, double y, double size, const std::string& text, D3DCOLOR colour)
{
    // Black with the text's own alpha, so that the shadow fades along with translucent text.
    const D3DCOLOR shadow = (colour & 0xff000000) | 0x000000;
    // The shadow goes into the list first, so the text is drawn on top of it.
    TextStrokes(x + 1.0, y + 1.0, size, text, shadow);
    TextStrokes(x, y, size, text, colour);
}

double ScreenBatch::TextWidth(double size, const std::string& text)
{
    // The gap after the last character is not counted: two characters of size 12 take (12 - 2) *
    // 12 / 6 = 20 pixels. Each byte counts as one character, just as TextStrokes advances.
    return text.empty() ? 0.0 : (kAdvance * text.size() - 2.0) * size / 6.0;
}

// Leaves the batch as it is, so a second call draws the same again. Triangles go before lines
// whatever the order they were added in, so outlines and text lie over filled areas.
void ScreenBatch::Draw(IDirect3DDevice9* device) const
{
    // An empty batch returns before it has touched any device state.
    if (m_lines.empty() && m_triangles.empty())
        return;
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetTexture(0, nullptr);
    // Colour and alpha both come from the vertices alone, whatever texture operations were set for
    // stage 0 before.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetFVF(kScreenVertexFormat);
    if (!m_triangles.empty())
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(m_triangles.size() / 3), m_triangles.data(),
                                sizeof(ScreenVertex));
    if (!m_lines.empty())
        device->DrawPrimitiveUP(D3DPT_LINELIST, static_cast<UINT>(m_lines.size() / 2), m_lines.data(),
                                sizeof(ScreenVertex));
    // Only blending and depth are put back. Culling, the texture, the stage 0 operations and the
    // vertex format stay as set here, so later drawing has to set its own.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
}
