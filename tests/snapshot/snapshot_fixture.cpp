/*
 * Builds what a snapshot test runs against and judges the files it leaves. SetUp makes the test's
 * folder, the object, the D3DX routes and a scene device with four flat colours, in that order;
 * DeliverSceneDevice then hands the device to the object through a camera, and the Save functions
 * ask for files. ExpectView compares a decoded file with a picture that StretchedAsDrawn computes
 * on the CPU from QuadrantView, so QuadrantView and DrawQuadrants must change together. Files are
 * also told apart, and some measured, by their first bytes alone. TearDown lets the object go
 * before the devices.
 */
#include "snapshot_fixture.h"

#include <wincodec.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <thread>
#include "com/bstr.h"
#include "com/unique_resource.h"
#include "snapshot_fakes.h"

namespace {

// The trace is on in the snapshot tests, which read the reasons of S_FALSE
// answers from it; set before OVSceneGraph.dll reads its switch, which it
// does once, at its first object.
const bool g_traceOn = SetEnvironmentVariableW(L"OVSCENEGRAPH_TRACE", L"1") != FALSE;

// Deletes depth first, since RemoveDirectoryW takes only an empty folder. A folder that does not
// exist is passed over quietly, which lets SetUp call this before the first run. Failed deletions
// are not reported either.
void RemoveTree(const std::wstring& folder)
{
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            // Every listing holds these two: following "." would recurse without end, and ".."
            // would empty the parent folder.
            if (name == L"." || name == L"..")
                continue;
            const std::wstring path = folder + L"\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path);
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(search, &entry));
        // An open search keeps the folder in use, so it is closed before the folder is removed.
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

// Returning TRUE keeps the enumeration going; FALSE would stop it at the first window.
BOOL CALLBACK CountWindow(HWND, LPARAM count)
{
    ++*reinterpret_cast<size_t*>(count);
    return TRUE;
}

// Each char becomes one wchar_t with no code page, which is right for ASCII, as the names of tests
// are.
std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

// Reads frame 0 only, and needs COM initialised on the calling thread. The result may carry a size
// while ok is false, so ok is looked at before the pixels.
DecodedImage DecodeImage(const std::wstring& path)
{
    DecodedImage image;
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    // Each step uses the object the one before it made; the chain of || stops at the first
    // failure, before an empty pointer is used.
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(factory.Put()))) ||
        FAILED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                  decoder.Put())) ||
        FAILED(decoder->GetFrame(0, frame.Put())) || FAILED(factory->CreateFormatConverter(converter.Put())) ||
        FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom)) ||
        FAILED(converter->GetSize(&image.width, &image.height)))
        return image;
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    // The stride is width * 4 with no padding, which At relies on when it finds row y at y *
    // width. The bytes B, G, R, A read as one little-endian number give 0xAARRGGBB.
    image.ok = SUCCEEDED(converter->CopyPixels(nullptr, image.width * 4, static_cast<UINT>(image.pixels.size() * 4),
                                               reinterpret_cast<BYTE*>(image.pixels.data())));
    return image;
}

namespace {

// The first bytes of a file; false when there is no such file.
bool ReadHead(const std::wstring& path, unsigned char* head, DWORD size, DWORD* read)
{
    // Only reading is shared, so this also fails while another handle has the file open for
    // writing; ImageKindOf then answers "" as for a file that is not there.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    *read = 0;
    // A short file is no failure here: the callers compare the count read with what they need
    // before they trust the bytes in head.
    ReadFile(file, head, size, read, nullptr);
    CloseHandle(file);
    return true;
}

UINT LittleEndian32(const unsigned char* bytes)
{
    // The top byte is cast first because a byte promotes to int, where 0x80 << 24 would not fit.
    // The bytes FA 00 00 00 give 250.
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<UINT>(bytes[3]) << 24;
}

}  // namespace

bool HeaderSizeOf(const std::wstring& path, UINT* width, UINT* height)
{
    // Twenty bytes reach just to the end of the width field of a DDS header, the furthest field
    // read below.
    unsigned char head[20] = {};
    DWORD read = 0;
    if (!ReadHead(path, head, sizeof head, &read) || read < sizeof head)
        return false;
    const std::string kind = ImageKindOf(path);
    // After its four-byte magic a DDS header holds its size and flags, then the height at 12 and
    // the width at 16: height comes first.
    if (kind == "dds") {
        *height = LittleEndian32(head + 12);
        *width = LittleEndian32(head + 16);
        return true;
    }
    if (kind == "dib") {
        *width = LittleEndian32(head + 4);
        // The height of a DIB is signed, and negative when the top row is stored first: 0xFFFFFF6A
        // is -150 and gives 150 rows.
        const int rows = static_cast<int>(LittleEndian32(head + 8));
        *height = static_cast<UINT>(rows < 0 ? -rows : rows);
        return true;
    }
    return false;
}

// An empty or very short file that can be opened is "other", not "", because each test asks for
// enough bytes first.
std::string ImageKindOf(const std::wstring& path)
{
    unsigned char head[4] = {};
    DWORD read = 0;
    if (!ReadHead(path, head, sizeof head, &read))
        return "";
    if (read >= 4 && head[0] == 0x89 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G')
        return "png";
    if (read >= 2 && head[0] == 0xFF && head[1] == 0xD8)
        return "jpg";
    if (read >= 2 && head[0] == 'B' && head[1] == 'M')
        return "bmp";
    if (read >= 4 && head[0] == 'D' && head[1] == 'D' && head[2] == 'S' && head[3] == ' ')
        return "dds";
    // With no file header in front, the data starts with the size field of the info header itself,
    // 40. Longer versions of that header come out as "other".
    if (read >= 4 && LittleEndian32(head) == sizeof(BITMAPINFOHEADER))
        return "dib";
    return "other";
}

// True for a folder as well as for a file.
bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

size_t ThreadWindowCount()
{
    size_t count = 0;
    // Hidden windows count too, so a window that was made but never shown is still noticed.
    EnumThreadWindows(GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

ULONG ReferenceCount(IUnknown* object)
{
    // AddRef comes first so that the Release, whose answer is the count after it, cannot destroy
    // the object. The number holds only while no other thread takes or drops references.
    object->AddRef();
    return object->Release();
}

::testing::AssertionResult ColourNear(uint32_t actual, uint32_t expected, int tolerance)
{
    // Goes through blue, green and red; alpha at shift 24 is left out. With a tolerance of 1, 0xC1
    // passes for 0xC0 and 0xC2 does not.
    for (int shift = 0; shift <= 16; shift += 8) {
        const int a = (actual >> shift) & 0xFF;
        const int e = (expected >> shift) & 0xFF;
        if (std::abs(a - e) > tolerance) {
            char text[64];
            snprintf(text, sizeof text, "0x%06X, expected 0x%06X", static_cast<unsigned>(actual & 0xFFFFFF),
                     static_cast<unsigned>(expected & 0xFFFFFF));
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

// Four samples where the adapter offers them in a window, else the first
// count it offers; none when it offers none. Wine's wined3d offers four and
// no other count.
D3DMULTISAMPLE_TYPE OfferedMultiSample(D3DFORMAT format)
{
    ComPtr<IDirect3D9> direct3d = ComPtr<IDirect3D9>::Attach(Direct3DCreate9(D3D_SDK_VERSION));
    if (!direct3d)
        return D3DMULTISAMPLE_NONE;
    auto offered = [&](int samples) {
        return SUCCEEDED(direct3d->CheckDeviceMultiSampleType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, format, TRUE,
                                                              static_cast<D3DMULTISAMPLE_TYPE>(samples), nullptr));
    };
    if (offered(D3DMULTISAMPLE_4_SAMPLES))
        return D3DMULTISAMPLE_4_SAMPLES;
    // The enum values from 2 to 16 are the sample counts themselves; 1 is
    // D3DMULTISAMPLE_NONMASKABLE, which is no count.
    for (int samples = D3DMULTISAMPLE_2_SAMPLES; samples <= D3DMULTISAMPLE_16_SAMPLES; ++samples)
        if (offered(samples))
            return static_cast<D3DMULTISAMPLE_TYPE>(samples);
    return D3DMULTISAMPLE_NONE;
}

namespace {

// Texel index t of a texture size wide, wrapped as the sampler's default
// address mode wraps it.
LONG Wrapped(LONG t, LONG size) { return ((t % size) + size) % size; }

// The two texels a sample at position p (texel centres at half-integers)
// blends, and the weight of the second.
struct Blend {
    LONG first;
    LONG second;
    // From 0, which takes the first texel alone, up to but not including 1.
    double weight;
};
// Output pixel 0 has p = 0, so t = -0.5: the texels are -1, wrapped to size - 1, and 0, at weight
// 0.5. At equal sizes every pixel is thus an even mix of two neighbours, and the first column
// mixes both edges.
Blend BlendAt(double p, LONG size)
{
    const double t = p - 0.5;
    // floor, not a cast: a cast would turn -0.5 into 0 and give a weight of -0.5.
    const double floor = std::floor(t);
    const LONG first = static_cast<LONG>(floor);
    return {Wrapped(first, size), Wrapped(first + 1, size), t - floor};
}

}  // namespace

// rect must lie inside view and have a width and height above zero: At checks no bounds, and
// Wrapped divides by the size.
DecodedImage StretchedAsDrawn(const DecodedImage& view, const ViewRect& rect, UINT width, UINT height)
{
    DecodedImage picture;
    picture.ok = view.ok;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(static_cast<size_t>(width) * height);
    // The offset is added after wrapping, so a sample past the edge of rect comes from its
    // opposite edge and not from the view's pixel next to it.
    auto texel = [&](LONG x, LONG y) { return view.At(rect.left + x, rect.top + y); };
    for (UINT y = 0; y < height; ++y) {
        const Blend rows = BlendAt(static_cast<double>(y) * rect.height / height, rect.height);
        for (UINT x = 0; x < width; ++x) {
            // The cast keeps fractions in the division. From 250 to 120 pixels, x = 60 gives p =
            // 125 and t = 124.5: texels 124 and 125, half each. Across the upper quadrants that
            // mixes 0xC00000 and 0x00C000 into 0x606000.
            const Blend columns = BlendAt(static_cast<double>(x) * rect.width / width, rect.width);
            const uint32_t corners[4] = {texel(columns.first, rows.first), texel(columns.second, rows.first),
                                         texel(columns.first, rows.second), texel(columns.second, rows.second)};
            uint32_t pixel = 0xFF000000;
            for (int shift = 0; shift <= 16; shift += 8) {
                const double c[4] = {double((corners[0] >> shift) & 0xFF), double((corners[1] >> shift) & 0xFF),
                                     double((corners[2] >> shift) & 0xFF), double((corners[3] >> shift) & 0xFF)};
                // Blends along both rows first, then between the rows.
                const double top = c[0] + (c[1] - c[0]) * columns.weight;
                const double bottom = c[2] + (c[3] - c[2]) * columns.weight;
                const double value = top + (bottom - top) * rows.weight;
                pixel |= static_cast<uint32_t>(std::lround(value)) << shift;
            }
            picture.pixels[static_cast<size_t>(y) * width + x] = pixel;
        }
    }
    return picture;
}

::testing::AssertionResult EveryPixelNear(const DecodedImage& actual, const DecodedImage& expected, int tolerance)
{
    if (!actual.ok)
        return ::testing::AssertionFailure() << "the picture could not be read";
    // Must come before the loop, which reads both pictures at the same x and y without a bounds
    // check.
    if (actual.width != expected.width || actual.height != expected.height)
        return ::testing::AssertionFailure() << "the picture is " << actual.width << " x " << actual.height
                                             << ", expected " << expected.width << " x " << expected.height;
    size_t differing = 0;
    std::string shown;
    for (UINT y = 0; y < actual.height; ++y) {
        for (UINT x = 0; x < actual.width; ++x) {
            const ::testing::AssertionResult alike = ColourNear(actual.At(x, y), expected.At(x, y), tolerance);
            if (alike)
                continue;
            // The count goes on past eight while the text stops, so the message stays short and
            // its total exact.
            if (++differing <= 8)
                shown += "\n  at " + std::to_string(x) + "," + std::to_string(y) + ": " + alike.message();
        }
    }
    if (differing == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " of " << actual.pixels.size()
                                         << " pixels differ by more than " << tolerance << shown;
}

void SnapshotTest::SetUp()
{
    SceneGraphTest::SetUp();
    // A fatal failure leaves only the function it happens in, so the base's SetUp returns here as
    // usual and has to be asked.
    if (HasFatalFailure())
        return;
    // Test programs run side by side: each test has a folder of its own.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    m_folder = std::wstring(temp) + L"snapshot-" + Widen(info->test_suite_name()) + L"-" + Widen(info->name()) + L"-" +
               std::to_wstring(GetCurrentProcessId());
    // Names of parameterised tests contain '/', which Windows would take for a folder separator.
    for (wchar_t& c : m_folder)
        if (c == L'/')
            c = L'_';
    // A killed run may have left a folder of this name, as process ids are used again, and
    // CreateDirectoryW fails on one that exists.
    RemoveTree(m_folder);
    ASSERT_TRUE(CreateDirectoryW(m_folder.c_str(), nullptr));

    object = Create();
    // Before the DLL's first snapshot, which binds D3DX.
    ASSERT_TRUE(RouteD3DXLookups()) << "GetProcAddress of OVSceneGraph.dll cannot be patched";
    ASSERT_TRUE(ReplaceSceneDevice({})) << "no Direct3D 9 device";
}

bool SnapshotTest::ReplaceSceneDevice(const TestBackBuffer& backBuffer)
{
    // The old front and device go before the new device is made.
    sceneFront.Reset();
    scene.reset();
    scene = std::make_unique<TestDevice>(kViewWidth, kViewHeight, backBuffer);
    if (!*scene)
        return false;
    sceneFront = MakeFake<RecordingDevice>(scene->Device());
    // In SetUp there is no render device yet; after DeliverSceneDevice the existing one is
    // switched to the new front.
    if (renderDevice)
        renderDevice->SetD3DDevice(sceneFront.Get());
    DrawQuadrants();
    return true;
}

void SnapshotTest::TearDown()
{
    object.Reset();
    renderDevice.Reset();
    sceneFront.Reset();
    scene.reset();
    // The name is still empty when SetUp stopped early, for TearDown runs even then. RemoveTree
    // would search "\*" for it, the root of the current drive.
    if (!m_folder.empty())
        RemoveTree(m_folder);
    SceneGraphTest::TearDown();
}

// Not part of SetUp: a test calls it when the object is to have the device. The render device gets
// its device before the camera gets the render device, so UpdateScene finds the chain complete.
void SnapshotTest::DeliverSceneDevice()
{
    renderDevice = MakeFake<FakeRenderDevice>();
    renderDevice->SetD3DDevice(sceneFront.Get());
    ComPtr<FakeCamera> camera = components.Camera();
    ASSERT_TRUE(camera);
    camera->SetRenderDevice(renderDevice.Get());
    // A client may run a scheduling pass itself; it stores the device whatever
    // else the pass does.
    object->UpdateScene();
}

void SnapshotTest::DrawQuadrants()
{
    const LONG midX = kViewWidth / 2, midY = kViewHeight / 2;
    const struct {
        D3DRECT rect;
        uint32_t colour;
    } quadrants[] = {
        {{0, 0, midX, midY}, kTopLeft},
        {{midX, 0, kViewWidth, midY}, kTopRight},
        {{0, midY, midX, kViewHeight}, kBottomLeft},
        {{midX, midY, kViewWidth, kViewHeight}, kBottomRight},
    };
    // Clears on the real device, not through sceneFront, so the recording front does not see these
    // calls. Only the target is cleared, which works with or without a depth buffer. The right and
    // bottom edges of a D3DRECT are exclusive, so the quadrants neither overlap nor leave a gap.
    for (const auto& q : quadrants)
        ASSERT_HR(scene->Device()->Clear(1, &q.rect, D3DCLEAR_TARGET, q.colour, 1.0f, 0), D3D_OK);
}

DecodedImage SnapshotTest::QuadrantView()
{
    DecodedImage view;
    view.ok = true;
    view.width = kViewWidth;
    view.height = kViewHeight;
    view.pixels.resize(static_cast<size_t>(kViewWidth) * kViewHeight);
    for (UINT y = 0; y < kViewHeight; ++y)
        for (UINT x = 0; x < kViewWidth; ++x) {
            // Matches the exclusive edges in DrawQuadrants: column 124 is left and 125 right, row
            // 74 is top and 75 bottom.
            const bool right = x >= kViewWidth / 2, bottom = y >= kViewHeight / 2;
            view.pixels[static_cast<size_t>(y) * kViewWidth + x] =
                bottom ? (right ? kBottomRight : kBottomLeft) : (right ? kTopRight : kTopLeft);
        }
    return view;
}

void SnapshotTest::ExpectView(const DecodedImage& image, const ViewRect* rect)
{
    ASSERT_TRUE(image.ok);
    const ViewRect whole{0, 0, static_cast<LONG>(kViewWidth), static_cast<LONG>(kViewHeight)};
    // The expected picture takes its size from the image itself, so a wrong output size does not
    // fail here; a test that cares checks width and height on its own.
    EXPECT_TRUE(EveryPixelNear(image, StretchedAsDrawn(QuadrantView(), rect ? *rect : whole, image.width, image.height),
                               kEveryPixel));
}

HRESULT SnapshotTest::Save(const std::wstring& path, ULONG width, ULONG height)
{
    Bstr name = Bstr::CopyOf(path.c_str());
    return object->SaveSnapshot(name.Get(), width, height);
}

bool SnapshotTest::SaveOnTwoThreads(const std::wstring (&paths)[2], int rounds, HRESULT (&results)[2])
{
    ISceneGraph* const shared = object.Get();
    // Manual reset, so that one SetEvent lets both threads go.
    const UniqueHandle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        // Set before the thread starts, and what remains when rounds is 0.
        results[i] = E_PENDING;
        threads.emplace_back([&, i] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            const Bstr name = Bstr::CopyOf(paths[i].c_str());
            WaitForSingleObject(go.Get(), kHangGuardMs);
            for (int round = 0; round < rounds; ++round) {
                results[i] = shared->SaveSnapshot(name.Get(), 120, 80);
                // S_FALSE ends the rounds as well as a failure does.
                if (results[i] != S_OK)
                    break;
            }
            CoUninitialize();
            ++finished;
        });
    }
    SetEvent(go.Get());
    const bool done = WaitUntil([&] { return finished == 2; }, 120000);
    // Joined even after a timeout: the threads use this function's locals by reference, and
    // destroying a std::thread that was not joined ends the program.
    for (std::thread& thread : threads)
        thread.join();
    return done;
}

HRESULT SnapshotTest::SaveRegion(const std::wstring& path, LONG left, LONG top, LONG width, LONG height,
                                 ULONG outputWidth, ULONG outputHeight)
{
    Bstr name = Bstr::CopyOf(path.c_str());
    return object->SaveSnapshotRegion(name.Get(), left, top, width, height, outputWidth, outputHeight);
}

void SnapshotTest::ExpectQuadrants(const DecodedImage& image, int tolerance)
{
    ASSERT_TRUE(image.ok);
    // For 120 x 80 the points are columns 30 and 90 and rows 20 and 60, far from the borders where
    // stretching and JPEG compression mix the colours.
    const UINT left = image.width / 4, right = image.width * 3 / 4;
    const UINT top = image.height / 4, bottom = image.height * 3 / 4;
    EXPECT_TRUE(ColourNear(image.At(left, top), kTopLeft, tolerance)) << "top left";
    EXPECT_TRUE(ColourNear(image.At(right, top), kTopRight, tolerance)) << "top right";
    EXPECT_TRUE(ColourNear(image.At(left, bottom), kBottomLeft, tolerance)) << "bottom left";
    EXPECT_TRUE(ColourNear(image.At(right, bottom), kBottomRight, tolerance)) << "bottom right";
}
