#pragma once
// The geometry of a snapshot: output size, the rectangle read from the view,
// and the quad that stretches the copied pixels over the output.

#include <windows.h>
#include <array>

constexpr UINT kMaxSnapshotSide = 2048;

// Each side on its own, so a clamped side does not keep the aspect ratio.
UINT LimitSnapshotSide(ULONG requested);

// A rectangle of the view in pixels of the scene render target.
struct ViewRegion {
    LONG left;
    LONG top;
    LONG width;
    LONG height;
};

// Negative corners and empty sides are refused before anything is done.
bool IsRegionWellFormed(const ViewRegion& region);
// Why a region that is not well formed is refused: the first argument at
// fault, its value and the rule, written into text.
void DescribeMalformedRegion(const ViewRegion& region, wchar_t* text, size_t length);
// Whether a well-formed region lies wholly inside a view of the given size;
// a region ending exactly on the right or bottom edge is inside.
bool IsRegionInsideView(const ViewRegion& region, UINT viewWidth, UINT viewHeight);

// One pre-transformed vertex with one texture coordinate pair
// (D3DFVF_XYZRHW | D3DFVF_TEX1).
struct QuadVertex {
    float x, y, z, rhw, u, v;
};
constexpr DWORD kQuadVertexFormat = 0x104;
static_assert(sizeof(QuadVertex) == 24, "the quad's stride is 24 bytes");

// Two clockwise triangles covering width x height, texture corner to corner;
// no half-pixel offset.
std::array<QuadVertex, 6> ScreenQuad(UINT width, UINT height);
