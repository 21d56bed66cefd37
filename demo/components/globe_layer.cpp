// The globe (kind 1): stars and a thin atmosphere behind it, a lit sea-blue
// sphere, and over it every loaded tile of the view, coarse levels first, so
// that detail sharpens as the loader delivers.

#include <algorithm>
#include <cmath>
#include <map>
#include "classes.h"
#include "layer_base.h"
#include "terrain.h"
#include "tile_board.h"

namespace {

// Draws one frame of the globe in a fixed order: a screen-space backdrop, a lit sphere of plain
// colour, then textured tile patches painted over it. The sphere mesh and the index lists are
// built once in the constructor, while tile vertices are recomputed each frame from the tile's
// bounds. Tile pixels come from the tile board and are turned into textures, a limited number per
// frame, which a cache keeps by tile key. The cache belongs to one device: it is emptied when
// another device turns up or when device resources are released. A frame counter stamps each
// texture used, so that trimming drops those unused the longest.
constexpr int kSphereColumns = 72;
constexpr int kSphereRows = 36;
// Counted back from the finest level: for a finest level of 10, levels 7 to 10 are drawn over the
// first level.
constexpr int kTileLevelsShown = 4;
constexpr size_t kTilesPerLevel = 48;
// Spreads the cost of creating textures over several frames. A tile that misses its turn is tried
// again in the next frame, with coarser tiles showing in its place.
constexpr int kUploadsPerFrame = 12;
// Must stay above what one frame can draw, or trimming would drop textures still in use. That is 4
// levels of 48 tiles plus the 8 tiles of level 1, so 200.
constexpr size_t kMaxTextures = 400;
constexpr int kStarCount = 360;

// The field order must match kWorldVertexFormat, since Direct3D reads position, normal and texture
// coordinates from the raw bytes in that order.
struct WorldVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
constexpr DWORD kWorldVertexFormat = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

// On a unit sphere centred at the origin the position is also the outward normal, so the same
// vector fills both.
WorldVertex VertexAt(double longitude, double latitude, float u, float v)
{
    const Vec3 p = SurfacePoint(longitude, latitude);
    return {float(p.x), float(p.y), float(p.z), float(p.x), float(p.y), float(p.z), u, v};
}

// Indices of a grid of columns x rows quads, wound clockwise as seen from
// outside the globe (rows run north to south, columns west to east).
std::vector<uint16_t> GridIndices(int columns, int rows)
{
    // Indices are 16 bits wide, so (columns + 1) * (rows + 1) may not exceed 65536; the sphere
    // needs 73 * 37 = 2701. Vertices must be stored row by row.
    std::vector<uint16_t> indices;
    const int stride = columns + 1;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const uint16_t topLeft = static_cast<uint16_t>(row * stride + column);
            const uint16_t topRight = static_cast<uint16_t>(topLeft + 1);
            const uint16_t bottomLeft = static_cast<uint16_t>(topLeft + stride);
            const uint16_t bottomRight = static_cast<uint16_t>(bottomLeft + 1);
            // With 8 columns the stride is 9, so the quad at row 1, column 2 has corners 11, 12,
            // 20 and 21 and gives the triangles 11, 12, 20 and 12, 21, 20.
            indices.insert(indices.end(), {topLeft, topRight, bottomLeft, topRight, bottomRight, bottomLeft});
        }
    }
    return indices;
}

// Expects at least width * height pixels, top row first. Returns null if the texture can't be
// created or locked. The managed pool lets the runtime restore the contents after a device reset.
ComPtr<IDirect3DTexture9> MakeTexture(IDirect3DDevice9* device, const std::vector<uint32_t>& pixels, int width,
                                      int height)
{
    ComPtr<IDirect3DTexture9> texture;
    if (FAILED(device->CreateTexture(width, height, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, texture.Put(), nullptr)))
        return nullptr;
    D3DLOCKED_RECT locked{};
    if (FAILED(texture->LockRect(0, &locked, nullptr, 0)))
        return nullptr;
    // Copied row by row because the pitch of the locked texture may be larger than width * 4
    // bytes.
    for (int row = 0; row < height; ++row)
        memcpy(static_cast<BYTE*>(locked.pBits) + static_cast<size_t>(row) * locked.Pitch,
               &pixels[static_cast<size_t>(row) * width], static_cast<size_t>(width) * 4);
    texture->UnlockRect(0);
    return texture;
}

class GlobeLayer : public DemoLayer<GlobeLayer, ILeadingLayer> {
public:
    static constexpr const wchar_t* kName = L"Globe";
    static constexpr long kKind = 1;
    static constexpr long kOrder = 0;
    // The whole globe, in radians: picking tries it at every view range.
    static constexpr double kBaseResolution = kPi;

    GlobeLayer()
    {
        // Rows and columns are 5° apart. The last column lies on the same meridian as the first
        // but needs its own vertices, because its u is 1 instead of 0.
        for (int row = 0; row <= kSphereRows; ++row) {
            const double latitude = kPi / 2.0 - kPi * row / kSphereRows;
            for (int column = 0; column <= kSphereColumns; ++column) {
                const double longitude = -kPi + 2.0 * kPi * column / kSphereColumns;
                m_sphere.push_back(
                    VertexAt(longitude, latitude, float(column) / kSphereColumns, float(row) / kSphereRows));
            }
        }
        m_sphereIndices = GridIndices(kSphereColumns, kSphereRows);
        m_coarseTileIndices = GridIndices(kCoarseTileGrid, kCoarseTileGrid);
        m_tileIndices = GridIndices(kTileGrid, kTileGrid);
    }

    void DrawLayer(FrameContext& frame)
    {
        IDirect3DDevice9* device = frame.device.Get();
        Lock lock(m_lock);
        // Textures can only be used with the device that created them, so a change of device
        // empties the cache before anything is drawn.
        if (device != m_deviceOfResources) {
            ReleaseLocked();
            m_deviceOfResources = device;
        }
        // Advanced before any tile is looked up, so that textures used in this frame carry the
        // highest stamp.
        ++m_clock;
        DrawBackdrop(frame);

        SetWorldStates(device, frame.setup);
        SetLight(device, frame.setup);
        device->SetFVF(kWorldVertexFormat);
        device->SetTexture(0, nullptr);
        // The sea has no texture: its colour is the lit material colour alone.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        SetMaterial(device, kSeaColour);
        device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(m_sphere.size()),
                                       static_cast<UINT>(m_sphereIndices.size() / 3), m_sphereIndices.data(),
                                       D3DFMT_INDEX16, m_sphere.data(), sizeof(WorldVertex));
        // From here on the texture is multiplied by the lit colour. The white material makes that
        // factor the light itself, so tiles are shaded without being tinted by the sea colour.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        SetMaterial(device, {1.0f, 1.0f, 1.0f, 1.0f});
        DrawTiles(frame);
        // DrawTiles leaves the depth function and the address modes changed; they are put back
        // here, and lighting is turned off, before other drawing follows.
        device->SetTexture(0, nullptr);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    }

    void ReleaseDeviceResources()
    {
        Lock lock(m_lock);
        ReleaseLocked();
    }

private:
    // Quads along a tile's side: the big tiles of the first levels need more
    // to keep the globe's outline round.
    static constexpr int kCoarseTileGrid = 16;
    static constexpr int kTileGrid = 8;
    static constexpr D3DCOLORVALUE kSeaColour{0.12f, 0.3f, 0.55f, 1.0f};

    // The caller must hold m_lock. Clearing the device pointer as well makes the next DrawLayer
    // record its device anew.
    void ReleaseLocked()
    {
        m_tileTextures.clear();
        m_deviceOfResources = nullptr;
    }

    // A light from over the viewer's left shoulder, whatever the view.
    void SetLight(IDirect3DDevice9* device, const ViewSetup& setup)
    {
        const D3DMATRIX& m = setup.view;
        // With Direct3D's row vectors, the camera's axes in world space are the columns of the
        // view matrix, not its rows.
        const Vec3 right{m._11, m._21, m._31}, up{m._12, m._22, m._32};
        const Vec3 toGlobe = Normalised(setup.eye) * -1.0;
        // Direct3D wants the direction in which the light travels: going right and down means that
        // it comes from the upper left.
        const Vec3 direction = Normalised(toGlobe + right * 0.55 - up * 0.45);
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {0.9f, 0.88f, 0.82f, 1.0f};
        light.Direction = {float(direction.x), float(direction.y), float(direction.z)};
        device->SetLight(0, &light);
        device->LightEnable(0, TRUE);
        device->SetRenderState(D3DRS_AMBIENT, D3DCOLOR_XRGB(70, 74, 86));
        device->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
        device->SetRenderState(D3DRS_LIGHTING, TRUE);
    }

    // Ambient and diffuse share one colour, so that parts turned away from the light keep their
    // hue and only get darker.
    static void SetMaterial(IDirect3DDevice9* device, D3DCOLORVALUE colour)
    {
        D3DMATERIAL9 material{};
        material.Diffuse = colour;
        material.Ambient = colour;
        device->SetMaterial(&material);
    }

    // Stars, and a glow around the limb while the whole globe is in view.
    void DrawBackdrop(const FrameContext& frame)
    {
        ScreenBatch batch;
        const double width = frame.setup.width, height = frame.setup.height;
        // The same seed in every frame gives the same stars, so they don't flicker. Their
        // positions are fractions of the viewport and don't follow the camera.
        uint32_t seed = 12345;
        auto next = [&seed] {
            // The multiplication wraps at 32 bits on purpose. The low 8 bits, which repeat soonest
            // in such a generator, are dropped; the other 24 divided by 2^24 give a value from 0
            // up to but not including 1.
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) / 16777216.0;
        };
        for (int i = 0; i < kStarCount; ++i) {
            const double x = next() * width, y = next() * height, brightness = next();
            // Squaring makes dim stars more common: a brightness of 0.5 gives 90 + 165 * 0.25, so
            // level 131.
            const BYTE level = static_cast<BYTE>(90 + 165 * brightness * brightness);
            batch.FilledRectangle(x, y, x + 1.2, y + 1.2,
                                  D3DCOLOR_ARGB(255, level, level, BYTE(std::min(255, level + 20))));
        }
        const double distance = std::sqrt(Dot(frame.setup.eye, frame.setup.eye));
        // The glow is a circle about the screen centre, which fits the limb only when the camera
        // looks almost straight down. The distance limit also keeps the argument of asin below 1.
        if (frame.view.tilt < 0.05 && distance > 1.3) {
            // The limb is seen at an angle of asin(1 / distance) from the centre. At distance 2
            // that is 30° with a tangent of 0.577; with a _22 of 2.414 and a height of 800 the
            // radius is about 557 pixels.
            const double radius = std::tan(std::asin(1.0 / distance)) * frame.setup.projection._22 * height / 2.0;
            const double cx = width / 2.0, cy = height / 2.0;
            constexpr int kSegments = 96;
            for (int i = 0; i < kSegments; ++i) {
                const double a0 = 2.0 * kPi * i / kSegments, a1 = 2.0 * kPi * (i + 1) / kSegments;
                // The ring starts slightly inside the limb, so that the sphere drawn later covers
                // its inner edge and no gap shows.
                const double inner = radius * 0.985, outer = radius * 1.07;
                const D3DCOLOR glow = D3DCOLOR_ARGB(150, 110, 170, 255), clear = D3DCOLOR_ARGB(0, 60, 110, 255);
                const double ix0 = cx + inner * std::cos(a0), iy0 = cy + inner * std::sin(a0);
                const double ix1 = cx + inner * std::cos(a1), iy1 = cy + inner * std::sin(a1);
                const double ox0 = cx + outer * std::cos(a0), oy0 = cy + outer * std::sin(a0);
                const double ox1 = cx + outer * std::cos(a1), oy1 = cy + outer * std::sin(a1);
                batch.ShadedTriangle(ix0, iy0, glow, ox0, oy0, clear, ix1, iy1, glow);
                batch.ShadedTriangle(ox0, oy0, clear, ox1, oy1, clear, ix1, iy1, glow);
            }
        }
        batch.Draw(frame.device.Get());
    }

    void DrawTiles(const FrameContext& frame)
    {
        IDirect3DDevice9* device = frame.device.Get();
        TileBoard& board = TileBoard::Instance();
        const int finest = TileLevelForRange(frame.view.range);
        // The sphere is convex: culling alone hides the far side, so tiles can
        // be painted over each other coarse to fine without a depth test.
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
        // Clamping keeps filtering at a tile's border from blending in texels of the opposite
        // border, which would show as seams.
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        int uploads = 0;
        std::vector<WorldVertex> vertices;
        std::vector<TileKey> shown = WholePlanetTiles();
        // Level 1 is already in the list, so the loop starts at 2 or later and doesn't run at all
        // when the finest level is 1.
        for (int level = std::max(kFirstTileLevel + 1, finest - kTileLevelsShown + 1); level <= finest; ++level) {
            const std::vector<TileKey> tiles = TilesAround(frame.view, level, kTilesPerLevel);
            shown.insert(shown.end(), tiles.begin(), tiles.end());
        }
        // The coarse-to-fine order also decides who gets the uploads: coarse tiles come first, so
        // the ground is covered before detail is added.
        for (const TileKey& key : shown) {
            IDirect3DTexture9* texture = TextureOf(device, board, key, &uploads);
            if (!texture)
                continue;
            // A level 2 tile spans 45° and gets 16 quads of about 2.8°; a level 3 tile spans 22.5°
            // and reaches the same 2.8° with 8. Grid and index list must be chosen by the same
            // test.
            const int grid = key.level <= 2 ? kCoarseTileGrid : kTileGrid;
            const std::vector<uint16_t>& indices = key.level <= 2 ? m_coarseTileIndices : m_tileIndices;
            TileVertices(key, grid, &vertices);
            device->SetTexture(0, texture);
            device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(vertices.size()),
                                           static_cast<UINT>(indices.size() / 3), indices.data(), D3DFMT_INDEX16,
                                           vertices.data(), sizeof(WorldVertex));
        }
        TrimTextures();
    }

    // The cache owns the returned texture, and the pointer holds until TrimTextures runs at the
    // end of DrawTiles. Null means that the tile is skipped this frame: the upload limit is
    // reached, the board has no pixels or the texture could not be made.
    IDirect3DTexture9* TextureOf(IDirect3DDevice9* device, TileBoard& board, const TileKey& key, int* uploads)
    {
        auto found = m_tileTextures.find(key);
        if (found != m_tileTextures.end()) {
            found->second.lastUsed = m_clock;
            return found->second.texture.Get();
        }
        if (*uploads >= kUploadsPerFrame)
            return nullptr;
        TilePixels pixels = board.Find(key);
        if (!pixels)
            return nullptr;
        // Counted before the attempt, so failed creations use up the limit too.
        ++*uploads;
        ComPtr<IDirect3DTexture9> texture = MakeTexture(device, *pixels, kTileSize, kTileSize);
        if (!texture)
            return nullptr;
        // Taken before the move, which leaves the local pointer empty.
        IDirect3DTexture9* raw = texture.Get();
        m_tileTextures[key] = {std::move(texture), m_clock};
        return raw;
    }

    // Runs after each pass over the tiles, so at most kUploadsPerFrame entries are surplus and the
    // linear search is repeated no more often than that.
    void TrimTextures()
    {
        while (m_tileTextures.size() > kMaxTextures) {
            auto oldest =
                std::min_element(m_tileTextures.begin(), m_tileTextures.end(),
                                 [](const auto& a, const auto& b) { return a.second.lastUsed < b.second.lastUsed; });
            m_tileTextures.erase(oldest);
        }
    }

    // Fills (grid + 1) squared vertices, evenly spaced in longitude and latitude. Rows run from
    // north to south, as GridIndices expects and as the texture's top row requires.
    static void TileVertices(const TileKey& key, int grid, std::vector<WorldVertex>* vertices)
    {
        double west, east, north, south;
        TileBounds(key, &west, &east, &north, &south);
        vertices->clear();
        for (int row = 0; row <= grid; ++row) {
            const double t = double(row) / grid;
            for (int column = 0; column <= grid; ++column) {
                const double s = double(column) / grid;
                vertices->push_back(
                    VertexAt(west + (east - west) * s, north + (south - north) * t, float(s), float(t)));
            }
        }
    }

    struct CachedTexture {
        ComPtr<IDirect3DTexture9> texture;
        uint64_t lastUsed;
    };

    // Guards the texture cache, the device pointer and the clock, which DrawLayer and
    // ReleaseDeviceResources both reach. The meshes don't change after construction.
    CriticalSection m_lock;
    std::vector<WorldVertex> m_sphere;
    std::vector<uint16_t> m_sphereIndices;
    std::vector<uint16_t> m_coarseTileIndices;
    std::vector<uint16_t> m_tileIndices;
    IDirect3DDevice9* m_deviceOfResources = nullptr;  // identity only
    std::map<TileKey, CachedTexture> m_tileTextures;
    uint64_t m_clock = 0;
};

}  // namespace

HRESULT CreateGlobeLayer(REFIID iid, void** out) { return GlobeLayer::CreateInstance(iid, out); }
