#pragma once
// Fixed-function drawing shared by the layers and the overlay: the frame a
// camera hands to a layer, world and screen state set-up, and a batch of
// screen-space lines, triangles and stroke-font text.

#include <d3d9.h>
#include <string>
#include <vector>
#include "OVSceneGraph.h"
#include "com/com_ptr.h"
#include "geo.h"

// What a layer needs to draw: the device of the current frame and the view.
struct FrameContext {
    ComPtr<IDirect3DDevice9> device;
    DemoView view;
    ViewSetup setup;
};
// False when the camera is not the demo camera or has no device yet.
bool MakeFrameContext(ICamera* camera, FrameContext* context);

// Transforms of the view, depth test on, no blending, no lighting.
void SetWorldStates(IDirect3DDevice9* device, const ViewSetup& setup);

struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};
constexpr DWORD kScreenVertexFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

class ScreenBatch {
public:
    void Line(double x1, double y1, double x2, double y2, D3DCOLOR colour);
    void Rectangle(double left, double top, double right, double bottom, D3DCOLOR colour);
    void FilledRectangle(double left, double top, double right, double bottom, D3DCOLOR colour);
    void Triangle(double x1, double y1, double x2, double y2, double x3, double y3, D3DCOLOR colour);
    void ShadedTriangle(double x1, double y1, D3DCOLOR c1, double x2, double y2, D3DCOLOR c2, double x3, double y3,
                        D3DCOLOR c3);
    // Upper-case stroke letters, digits and a few signs; size is the height
    // of a capital in pixels. A dark shadow keeps it legible on any ground.
    void Text(double x, double y, double size, const std::string& text, D3DCOLOR colour);
    static double TextWidth(double size, const std::string& text);

    // Draws everything over the frame, without depth, blended.
    void Draw(IDirect3DDevice9* device) const;

private:
    void TextStrokes(double x, double y, double size, const std::string& text, D3DCOLOR colour);
    std::vector<ScreenVertex> m_lines;
    std::vector<ScreenVertex> m_triangles;
};
