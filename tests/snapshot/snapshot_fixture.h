#pragma once
// Fixture of the snapshot tests: an object whose render device hands out a
// real Direct3D 9 device behind a recording front that keeps Windows'
// read-back rules, with four coloured quadrants in its back buffer, a folder
// of the test's own for the files, and what the tests read back: the decoded
// files compared pixel by pixel with the picture the view must give, the
// windows of the thread, the scene device's references.

#include <windows.h>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "scene_graph_fixture.h"
#include "test_device.h"

// A file decoded by WIC into 32-bit pixels 0xAARRGGBB, top row first.
struct DecodedImage {
    bool ok = false;
    UINT width = 0;
    UINT height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(UINT x, UINT y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
DecodedImage DecodeImage(const std::wstring& path);

// The kind of image data in a file from its first bytes: "png", "jpg", "bmp",
// "dds", "dib" (a bitmap info header with no file header), "other", or ""
// when there is no such file.
std::string ImageKindOf(const std::wstring& path);
// Width and height from the header of a "dds" or "dib" file (WIC reads
// neither here); false for other files.
bool HeaderSizeOf(const std::wstring& path, UINT* width, UINT* height);
bool FileExists(const std::wstring& path);

// Top-level windows of the calling thread.
size_t ThreadWindowCount();
// The reference count of object, left as it was.
ULONG ReferenceCount(IUnknown* object);

// Whether each channel of actual is within tolerance of expected.
::testing::AssertionResult ColourNear(uint32_t actual, uint32_t expected, int tolerance);

// Four samples where the adapter offers them for format in a window, else
// the first count it offers; D3DMULTISAMPLE_NONE when it offers none.
// Wine's wined3d offers four and no other count.
D3DMULTISAMPLE_TYPE OfferedMultiSample(D3DFORMAT format);

// A rectangle of the view in its pixels.
struct ViewRect {
    LONG left;
    LONG top;
    LONG width;
    LONG height;
};

// What a snapshot of rect of view at width x height must show. The copied
// pixels are the texture of a quad from 0,0 to width,height drawn with no
// half-pixel offset: Direct3D 9 samples output pixel x at texel
// x * rect.width / width - 0.5 (texel centres lie at half-integers, pixel
// centres at integers), blending the two nearest texels linearly and
// wrapping at the texture's edges; the same down the rows.
DecodedImage StretchedAsDrawn(const DecodedImage& view, const ViewRect& rect, UINT width, UINT height);

// Whether the sizes agree and every pixel of actual is within tolerance of
// expected in each colour channel; a failure tells how many pixels differ
// and shows the first few.
::testing::AssertionResult EveryPixelNear(const DecodedImage& actual, const DecodedImage& expected, int tolerance);

class SnapshotTest : public SceneGraphTest {
protected:
    // Not a power of two, so that pitches and texture sizes differ from the view's.
    static constexpr UINT kViewWidth = 250;
    static constexpr UINT kViewHeight = 150;
    // The quadrants of the view, split at half its width and height.
    static constexpr uint32_t kTopLeft = 0xFFC00000;
    static constexpr uint32_t kTopRight = 0xFF00C000;
    static constexpr uint32_t kBottomLeft = 0xFF0000C0;
    static constexpr uint32_t kBottomRight = 0xFFE0E0E0;

    // One grey level: what bilinear filtering on another rasteriser may round
    // differently.
    static constexpr int kEveryPixel = 1;

    void SetUp() override;
    void TearDown() override;

    // Gives the object a render device that hands out the scene device
    // behind its recording front.
    void DeliverSceneDevice();
    // A scene device with that back buffer from now on, its quadrants drawn,
    // in place of the one SetUp made; false when Direct3D cannot make it.
    bool ReplaceSceneDevice(const TestBackBuffer& backBuffer);
    // Clears the four quadrants of the scene device's back buffer.
    void DrawQuadrants();
    // The view as DrawQuadrants draws it.
    static DecodedImage QuadrantView();

    // A path in the test's own folder.
    std::wstring PathOf(const std::wstring& name) const { return m_folder + L"\\" + name; }
    HRESULT Save(const std::wstring& path, ULONG width, ULONG height);
    HRESULT SaveRegion(const std::wstring& path, LONG left, LONG top, LONG width, LONG height, ULONG outputWidth,
                       ULONG outputHeight);
    // Saves paths[i] at 120 x 80 on a thread of its own (an MTA), rounds
    // times one after the other, both threads let go together, while this
    // thread dispatches its messages; results[i] is the last answer of each
    // (its first failure ends its rounds). False when they had not ended
    // within two minutes (they are joined all the same).
    bool SaveOnTwoThreads(const std::wstring (&paths)[2], int rounds, HRESULT (&results)[2]);

    // Expects the picture to show the four quadrants, each spread over a
    // quarter of it, looking at the middle of each quarter (for JPEG data).
    static void ExpectQuadrants(const DecodedImage& image, int tolerance);
    // Expects a lossless picture to be rect of the view (all of it when
    // null) stretched to the picture's size, pixel by pixel.
    static void ExpectView(const DecodedImage& image, const ViewRect* rect = nullptr);

    ComPtr<ISceneGraph> object;
    std::unique_ptr<TestDevice> scene;
    // The scene device as the object gets it: the real one behind a
    // recording front that keeps Windows' read-back rules.
    ComPtr<RecordingDevice> sceneFront;
    ComPtr<FakeRenderDevice> renderDevice;

private:
    std::wstring m_folder;
};
