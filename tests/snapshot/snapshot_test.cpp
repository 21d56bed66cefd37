// Snapshots of a real Direct3D 9 scene device, written by D3DX and read back
// with WIC.

#include <gtest/gtest.h>
#include <climits>
#include <float.h>
#include <d3dx9tex.h>
#include <functional>
#include <mutex>
#include <vector>
#include "com/bstr.h"
#include "import_patch.h"
#include "snapshot/floating_point_control.h"
#include "snapshot_fakes.h"
#include "snapshot_fixture.h"

namespace {

constexpr int kLossy = 48;  // JPEG, looked at in the middle of each quarter

// Each side is capped by itself, so the proportions are not kept at the limit: 3000 x 100 is saved
// as 2048 x 100, and 100 x 5000 as 100 x 2048. The other sizes are below the limit and come out as
// asked, both larger and smaller than the 250 x 150 view.
TEST_F(SnapshotTest, WholeViewIsScaledToTheOutputSizeEachSideCappedAt2048)
{
    DeliverSceneDevice();
    const struct {
        const wchar_t* name;
        ULONG width, height;
        UINT savedWidth, savedHeight;
    } cases[] = {
        {L"up.png", 500, 300, 500, 300},     {L"down.png", 50, 30, 50, 30},       {L"square.png", 400, 400, 400, 400},
        {L"wide.png", 3000, 100, 2048, 100}, {L"tall.png", 100, 5000, 100, 2048},
    };
    for (const auto& c : cases) {
        // The iterator pair turns each wchar_t into one char, which keeps the text intact only
        // while the names in the table are plain ASCII.
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
        ASSERT_HR(Save(PathOf(c.name), c.width, c.height), S_OK);
        const DecodedImage image = DecodeImage(PathOf(c.name));
        ASSERT_TRUE(image.ok);
        EXPECT_EQ(image.width, c.savedWidth);
        EXPECT_EQ(image.height, c.savedHeight);
        ExpectView(image);
    }
}

// The rectangle is given in pixels of the view and the output size is independent of it, so the
// two sides may be scaled by different factors. The 40 x 20 centre piece saved at 400 x 400 grows
// 10 times across and 20 times down.
TEST_F(SnapshotTest, RegionIsCopiedFromItsPlaceAndStretchedToTheOutputSize)
{
    DeliverSceneDevice();
    const LONG midX = kViewWidth / 2, midY = kViewHeight / 2;
    const LONG w = kViewWidth, h = kViewHeight;
    // With a view of 250 x 150, midX is 125 and midY is 75. The centre piece starts at (105, 65)
    // and ends before (145, 85), so it takes in a part of all four quarters. The corner piece
    // starts at (150, 100) and ends at 250 and 150, the largest sums that still fit. The band is
    // 241 x 17 both in the view and in the file, and the last piece shrinks 4 times each way.
    const struct {
        const wchar_t* name;
        ViewRect rect;
        ULONG outputWidth, outputHeight;
    } cases[] = {
        {L"centre.png", {midX - 20, midY - 10, 40, 20}, 400, 400},
        {L"top-left.png", {0, 0, 100, 50}, 400, 400},
        {L"top-right.png", {midX, 0, midX, midY}, 400, 400},
        // Ends exactly on the right and bottom edges.
        {L"corner.png", {w - 100, h - 50, 100, 50}, 400, 400},
        {L"bottom-left.png", {0, h - 1, 1, 1}, 400, 400},
        // Across the middle at its own size, and shrunk.
        {L"band.png", {3, midY - 7, w - 9, 17}, w - 9, 17},
        {L"shrunk.bmp", {midX - 60, midY - 30, 120, 60}, 30, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
        ASSERT_HR(SaveRegion(PathOf(c.name), c.rect.left, c.rect.top, c.rect.width, c.rect.height, c.outputWidth,
                             c.outputHeight),
                  S_OK);
        const DecodedImage image = DecodeImage(PathOf(c.name));
        ASSERT_TRUE(image.ok);
        EXPECT_EQ(image.width, c.outputWidth);
        EXPECT_EQ(image.height, c.outputHeight);
        // The rectangle goes along so that the picture is compared with that part of the view; a
        // region copied from another place fails here even when its size is right.
        ExpectView(image, &c.rect);
    }
}

// The process's current directory set to a folder while it lives.
class CurrentDirectory {
public:
    // The old folder has to be read before the new one is set, or the destructor would have
    // nothing to go back to.
    explicit CurrentDirectory(const std::wstring& folder)
    {
        GetCurrentDirectoryW(MAX_PATH, m_previous);
        m_changed = SetCurrentDirectoryW(folder.c_str()) != FALSE;
    }
    // Goes back only if the change succeeded. A process that stays in a folder keeps Windows from
    // removing that folder, so a test's own folder must not remain the current one.
    ~CurrentDirectory()
    {
        if (m_changed)
            SetCurrentDirectoryW(m_previous);
    }
    // Tells whether the change took place. Relative names mean the intended folder only when this
    // is true, so it has to be checked before they are used.
    explicit operator bool() const { return m_changed; }

private:
    wchar_t m_previous[MAX_PATH] = {};
    bool m_changed = false;
};

// Extensions count when they are wholly lower case or wholly upper case: b.PNG gives PNG, while
// c.Png falls back to JPEG like the unknown tga and ppm. The table expects the kind found in the
// file's content, and the file has to be found under the very name that was asked for, with no
// extension added.
TEST_F(SnapshotTest, FormatFollowsTheExtensionAndTheNameIsKept)
{
    DeliverSceneDevice();
    // A folder with a dot in its name puts the last dot of "maps.old\view" before the file name.
    // What follows that dot is "old\view", which is no known extension, so JPEG is expected.
    ASSERT_TRUE(CreateDirectoryW(PathOf(L"maps.old").c_str(), nullptr));
    // The key is taken from the name as given: "bmp" alone is a BMP file, the
    // same file named by its full path (no dot) is JPEG data.
    CurrentDirectory inFolder(PathOf(L""));
    // The relative names below land in the test's folder only if the change worked. The old folder
    // is set again when the test body ends, before the fixture's TearDown runs.
    ASSERT_TRUE(inFolder);
    const struct {
        const wchar_t* name;
        bool fullPath;
        const char* kind;
    } cases[] = {
        {L"a.png", false, "png"},         {L"b.PNG", false, "png"},       {L"c.Png", false, "jpg"},
        {L"d.jpg", false, "jpg"},         {L"e.bmp", true, "bmp"},        {L"f.dib", false, "dib"},
        {L"g.dds", false, "dds"},         {L"h.tga", false, "jpg"},       {L"i.ppm", false, "jpg"},
        {L"bmp", false, "bmp"},           {L"PNG", false, "png"},         {L"view", true, "jpg"},
        {L"maps.old\\view", true, "jpg"}, {L"maps.old\\w", false, "jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)) + (c.fullPath ? " (full path)" : ""));
        // A relative name goes to Save as it stands and is resolved against the current directory,
        // so PathOf of the same name finds the file afterwards in both kinds of case.
        ASSERT_HR(Save(c.fullPath ? PathOf(c.name) : c.name, 64, 48), S_OK);
        const std::string kind = ImageKindOf(PathOf(c.name));
        EXPECT_EQ(kind, c.kind);
        UINT width = 0, height = 0;
        // Where the size can be had from the header, the case ends with the size check: nothing is
        // decoded and no pixels are compared.
        if (HeaderSizeOf(PathOf(c.name), &width, &height)) {
            EXPECT_EQ(width, 64u);
            EXPECT_EQ(height, 48u);
            continue;
        }
        const DecodedImage image = DecodeImage(PathOf(c.name));
        ASSERT_TRUE(image.ok);
        EXPECT_EQ(image.width, 64u);
        EXPECT_EQ(image.height, 48u);
        // JPEG changes pixel values, so its colours are compared with the kLossy allowance; the
        // other decoded kinds go through the stricter ExpectView.
        if (kind == "jpg")
            ExpectQuadrants(image, kLossy);
        else
            ExpectView(image);
    }
}

// What the image writer itself answers for format, on a small surface of the
// scene device.
HRESULT WriterResult(IDirect3DDevice9* device, const std::wstring& path, D3DXIMAGE_FILEFORMAT format)
{
    ComPtr<IDirect3DSurface9> surface;
    // The writer is given a surface in system memory that has nothing to do with the scene's
    // picture, so its answer depends on the format and the path and not on any snapshot code.
    HRESULT hr = device->CreateOffscreenPlainSurface(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, surface.Put(), nullptr);
    if (FAILED(hr))
        return hr;
    hr = D3DXSaveSurfaceToFileW(path.c_str(), format, surface.Get(), nullptr, nullptr);
    // Deleted whatever the result, so that the next case starts without a reference file. The
    // result is kept in hr first because it is what the caller needs.
    DeleteFileW(path.c_str());
    return hr;
}

// Whether these formats can be written depends on the d3dx9 in use, so the expected result is not
// fixed but asked for in each case. If the writer succeeds, Save must give S_OK and a file; if it
// fails, Save must pass on the same code and leave no file.
TEST_F(SnapshotTest, HdrAndPfmGiveWhatTheWriterAnswers)
{
    DeliverSceneDevice();
    const struct {
        const wchar_t* name;
        D3DXIMAGE_FILEFORMAT format;
    } cases[] = {{L"v.hdr", D3DXIFF_HDR}, {L"v.HDR", D3DXIFF_HDR}, {L"v.pfm", D3DXIFF_PFM}, {L"v.PFM", D3DXIFF_PFM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
        const HRESULT writer = WriterResult(scene->Device(), PathOf(L"reference"), c.format);
        const HRESULT result = Save(PathOf(c.name), 32, 32);
        if (SUCCEEDED(writer)) {
            EXPECT_HR(result, S_OK);
            EXPECT_TRUE(FileExists(PathOf(c.name)));
        } else {
            // Wine's d3dx9 writes neither format.
            EXPECT_HR(result, writer);
            EXPECT_FALSE(FileExists(PathOf(c.name)));
        }
    }
}

// A call on the object, the result it must give and what it says of it.
struct FailingCall {
    const char* what;
    // The lambdas capture the test's locals by reference, so an entry can be run only while that
    // test body is still active.
    std::function<HRESULT()> call;
    // A predicate and not a single value, because some cases require one exact code while others,
    // whose code comes from the image writer, accept any failure.
    std::function<bool(HRESULT)> resultIsRight;
    std::wstring path;  // must not exist afterwards ("" for none)
    // The method name as it appears in the messages: the description and the trace line are both
    // expected to start their text with it.
    const wchar_t* method;
    // In the description of the error object a failure leaves, after
    // "<method>: "; for S_FALSE, which leaves none, in the trace line
    // "<method> did nothing: ...".
    std::wstring says;
};

// The table is built first and its calls run one by one in the loop below, all on the same object.
// A case that changes the patch, the scene device or the attached window therefore has to undo
// that before it returns, or the cases after it would fail for the wrong reason.
TEST_F(SnapshotTest, RefusedAndFailedCallsWriteNoFileAndLeaveNothingBehind)
{
    // From before the object's first snapshot, whose Direct3D object every
    // later one uses.
    PrivateDevicePatch patch;
    ASSERT_TRUE(patch) << "Direct3DCreate9 of OVSceneGraph.dll cannot be patched";
    DeliverSceneDevice();
    // The expected code is captured by value because the returned predicate outlives the
    // parameter.
    auto is = [](HRESULT expected) { return [expected](HRESULT hr) { return hr == expected; }; };
    auto failed = [](HRESULT hr) { return FAILED(hr); };
    // Most cases can share one name because none of them may create the file. If one did, the
    // later cases that check this path would report it too.
    const std::wstring p = PathOf(L"refused.png");
    const LONG w = kViewWidth, h = kViewHeight;
    const wchar_t* const whole = L"SaveSnapshot";
    const wchar_t* const part = L"SaveSnapshotRegion";
    // A malformed rectangle, with a negative corner or a side below 1, gives S_FALSE; a
    // well-formed one that does not fit gives E_INVALIDARG. With w = 250, left is w - 99 = 151 and
    // 151 + 100 = 251, one too many; with h = 150, 101 + 50 = 151. For left 1 and width LONG_MAX
    // the sum is 2147483648, which a 32-bit LONG cannot hold, so a check that added them as LONG
    // could take the rectangle for one that fits.
    const FailingCall calls[] = {
        {"left -1", [&] { return SaveRegion(p, -1, 0, 10, 10, 64, 64); }, is(S_FALSE), p, part,
         L"left is -1; the rectangle's corner cannot be negative."},
        {"top -1", [&] { return SaveRegion(p, 0, -1, 10, 10, 64, 64); }, is(S_FALSE), p, part, L"top is -1;"},
        {"width 0", [&] { return SaveRegion(p, 0, 0, 0, 10, 64, 64); }, is(S_FALSE), p, part,
         L"width is 0; the rectangle's sides must be 1 pixel or more."},
        {"height 0", [&] { return SaveRegion(p, 0, 0, 10, 0, 64, 64); }, is(S_FALSE), p, part, L"height is 0;"},
        {"width negative", [&] { return SaveRegion(p, 0, 0, -5, 10, 64, 64); }, is(S_FALSE), p, part, L"width is -5;"},
        {"one pixel past the right edge", [&] { return SaveRegion(p, w - 99, 0, 100, 10, 64, 64); }, is(E_INVALIDARG),
         p, part,
         L"the rectangle (left 151, top 0, width 100, height 10) does not lie wholly inside the view of 250 x 150 "
         L"pixels."},
        {"one pixel past the bottom edge", [&] { return SaveRegion(p, 0, h - 49, 10, 50, 64, 64); }, is(E_INVALIDARG),
         p, part, L"(left 0, top 101, width 10, height 50) does not lie wholly inside"},
        {"left beyond the view", [&] { return SaveRegion(p, w, 0, 1, 1, 64, 64); }, is(E_INVALIDARG), p, part,
         L"(left 250, top 0, width 1, height 1)"},
        {"sum past LONG's range", [&] { return SaveRegion(p, 1, 0, LONG_MAX, 10, 64, 64); }, is(E_INVALIDARG), p, part,
         L"(left 1, top 0, width 2147483647, height 10)"},
        {"missing folder", [&] { return Save(PathOf(L"missing\\view.png"), 64, 64); }, failed,
         PathOf(L"missing\\view.png"), whole,
         L"D3DXSaveSurfaceToFileW writing \"" + PathOf(L"missing\\view.png") + L"\" as PNG failed with 0x"},
        {"missing folder, region", [&] { return SaveRegion(PathOf(L"missing\\r.bmp"), 0, 0, 10, 10, 64, 64); }, failed,
         PathOf(L"missing\\r.bmp"), part,
         L"D3DXSaveSurfaceToFileW writing \"" + PathOf(L"missing\\r.bmp") + L"\" as BMP failed with 0x"},
        {"empty name", [&] { return Save(L"", 64, 64); }, failed, L"", whole,
         L"fileName is empty: D3DXSaveSurfaceToFileW failed with 0x"},
        {"null name", [&] { return object->SaveSnapshot(nullptr, 64, 64); }, failed, L"", whole,
         L"fileName is empty: D3DXSaveSurfaceToFileW failed with 0x"},
        {"null name, region", [&] { return object->SaveSnapshotRegion(nullptr, 0, 0, 10, 10, 64, 64); }, failed, L"",
         part, L"fileName is empty: D3DXSaveSurfaceToFileW failed with 0x"},
        {"private device refused with both depth buffers",
         [&] {
             // Both formats have to be refused, since a snapshot that cannot have D24S8 goes on to
             // try D16. The message must name both attempts, and the result is S_FALSE although
             // CreateDevice failed.
             patch.FailDepthFormat(D3DFMT_D24S8);
             patch.FailDepthFormat(D3DFMT_D16);
             const HRESULT hr = Save(p, 64, 64);
             // Put back before returning, because the cases that follow need a private device to
             // reach the step they are about.
             patch.AcceptEveryDepthFormat();
             return hr;
         },
         is(S_FALSE), p, whole,
         L"CreateDevice for the off-screen snapshot device (64 x 64) failed with 0x8876086A (D3DERR_NOTAVAILABLE) "
         L"with a D24S8 depth buffer and with 0x8876086A (D3DERR_NOTAVAILABLE) with a D16 one."},
        {"target texture not made",
         [&] {
             // This patch hides the outer one of the same name and lasts only for this lambda. The
             // check below it is an EXPECT because GoogleTest's ASSERT macros cannot be used in a
             // function that returns a value.
             TextureCreationPatch patch(D3DUSAGE_RENDERTARGET, D3DERR_OUTOFVIDEOMEMORY);
             EXPECT_TRUE(patch) << "D3DXCreateTexture of OVSceneGraph.dll cannot be patched";
             return SaveRegion(p, 0, 0, 10, 10, 64, 32);
         },
         is(D3DERR_OUTOFVIDEOMEMORY), p, part,
         L"D3DXCreateTexture for the target texture (64 x 32, render target) failed with 0x8876017C "
         L"(D3DERR_OUTOFVIDEOMEMORY)."},
        {"scene not read back",
         [&] {
             // The failure is set on the front through which the object reads the scene, and taken
             // away again after the call; the result is held in hr meanwhile.
             sceneFront->SetResult("GetRenderTargetData", D3DERR_DEVICELOST);
             const HRESULT hr = Save(p, 64, 64);
             sceneFront->SetResult("GetRenderTargetData", S_OK);
             return hr;
         },
         is(D3DERR_DEVICELOST), p, whole,
         L"GetRenderTargetData reading the scene back failed with 0x88760868 (D3DERR_DEVICELOST)."},
        {"host window destroyed",
         [&] {
             // The window is attached while it exists and destroyed before the save, so the object
             // is left with a handle to a dead window. HandleToLong loses nothing on 64-bit, where
             // window handles have only 32 significant bits.
             HWND host =
                 CreateWindowExW(0, L"static", nullptr, WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
             EXPECT_HR(object->AttachWindow(HandleToLong(host)), S_OK);
             DestroyWindow(host);
             const HRESULT hr = Save(p, 64, 64);
             // Detaches the dead window, so that the object does not keep its handle after this
             // case.
             EXPECT_HR(object->AttachWindow(0), S_OK);
             return hr;
         },
         is(HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE)), p, whole,
         L") was destroyed: attach another window, or 0."},
    };
    // The object's references are on the device it was handed.
    IDirect3DDevice9* device = sceneFront.Get();
    // One baseline for the whole table, taken before any call is run. A reference or window left
    // behind shows up in the case that leaves it and in each one after it, so the first case
    // reported is the one to look at.
    const ULONG references = ReferenceCount(device);
    const size_t windows = ThreadWindowCount();
    TraceCapture trace;
    ASSERT_TRUE(trace) << "OutputDebugStringW of OVSceneGraph.dll cannot be patched";
    for (const FailingCall& c : calls) {
        SCOPED_TRACE(c.what);
        // Clears the thread's error object and the captured trace, so that what is found after the
        // call was left by this call and not by the case before.
        SetErrorInfo(0, nullptr);
        trace.Clear();
        const HRESULT hr = c.call();
        EXPECT_TRUE(c.resultIsRight(hr)) << "result " << HResultText(hr);
        if (!c.path.empty()) {
            EXPECT_FALSE(FileExists(c.path));
        }
        EXPECT_EQ(ReferenceCount(device), references);
        EXPECT_EQ(ThreadWindowCount(), windows);

        const ErrorObject error = TakeErrorObject();
        const std::wstring method = c.method;
        // The branch follows the result actually given, so a call with the wrong result still has
        // its message checked by the rules for that result.
        if (FAILED(hr)) {
            ASSERT_TRUE(error.present) << "a failure without an error object";
            EXPECT_EQ(error.source, L"OVSceneGraph.SceneGraph");
            EXPECT_TRUE(IsEqualGUID(error.iid, IID_ISceneGraph));
            // Searching backwards from position 0 can match only at the very start, so this is a
            // test for a prefix: the answer is 0 or npos.
            EXPECT_EQ(error.description.rfind(method + L": ", 0), 0u) << Narrow(error.description.c_str());
            EXPECT_NE(error.description.find(c.says), std::wstring::npos)
                << Narrow(error.description.c_str()) << "\nexpected to contain: " << Narrow(c.says.c_str());
            // The failure's trace line carries the same description.
            EXPECT_NE(trace.LineWith(method + L" answers 0x").find(error.description), std::wstring::npos);
        } else {
            EXPECT_FALSE(error.present) << "S_FALSE left an error object: " << Narrow(error.description.c_str());
            const std::wstring line = trace.LineWith(method + L" did nothing: ");
            EXPECT_NE(line.find(c.says), std::wstring::npos)
                << "trace line: " << Narrow(line.c_str()) << "\nexpected to contain: " << Narrow(c.says.c_str());
        }
    }
}

TEST_F(SnapshotTest, MalformedRegionIsRefusedBeforeTheDeviceIsAskedFor)
{
    DeliverSceneDevice();
    // Setting up the scene may already have asked for the device, so only the difference is
    // checked: none for the malformed call, exactly one for the good one.
    const size_t asked = TheJournal().Count("RenderDevice.GetDevice");
    EXPECT_HR(SaveRegion(PathOf(L"r.png"), 0, 0, 0, 0, 64, 64), S_FALSE);
    EXPECT_EQ(TheJournal().Count("RenderDevice.GetDevice"), asked);
    EXPECT_HR(SaveRegion(PathOf(L"r.png"), 0, 0, 10, 10, 64, 64), S_OK);
    EXPECT_EQ(TheJournal().Count("RenderDevice.GetDevice"), asked + 1);
}

// Both stages expect S_FALSE, no file and no window left behind: first the object has no render
// device at all, then it has one that gives no Direct3D device.
TEST_F(SnapshotTest, WithoutARenderDeviceOrItsDeviceNothingIsDone)
{
    // The camera has no render device to give yet.
    object->UpdateScene();
    const size_t windows = ThreadWindowCount();
    EXPECT_HR(Save(PathOf(L"early.png"), 64, 64), S_FALSE);
    EXPECT_HR(SaveRegion(PathOf(L"early.png"), 0, 0, 10, 10, 64, 64), S_FALSE);
    EXPECT_FALSE(FileExists(PathOf(L"early.png")));

    // A render device that hands out no Direct3D device.
    renderDevice = MakeFake<FakeRenderDevice>();
    // The camera must have the render device before UpdateScene is called, as that call is where
    // the object takes it up.
    components.Camera()->SetRenderDevice(renderDevice.Get());
    object->UpdateScene();
    EXPECT_HR(Save(PathOf(L"none.png"), 64, 64), S_FALSE);
    EXPECT_HR(SaveRegion(PathOf(L"none.png"), 0, 0, 10, 10, 64, 64), S_FALSE);
    // At least one question for each of the two calls above shows that the object did reach the
    // new render device and stopped at its answer, and not earlier as in the first stage.
    EXPECT_GE(TheJournal().Count("RenderDevice.GetDevice"), 2u);
    EXPECT_FALSE(FileExists(PathOf(L"none.png")));
    EXPECT_EQ(ThreadWindowCount(), windows);
}

// The caller's control word after the call is the one before it: on 32-bit
// its precision (which a device made without FPU_PRESERVE lowers), on both
// the rounding and the exception masks.
TEST_F(SnapshotTest, CallersFloatingPointControlIsKept)
{
    DeliverSceneDevice();
    // A mask of 0 changes nothing and only reads the control word.
    const unsigned before = _control87(0, 0);
#if defined(__i386__)
    // The test's own scene device may have lowered this thread's precision.
    _control87(_PC_53, _MCW_PC);
#endif
    // Read again after the precision was set, since this and not the earlier value is what the
    // snapshot finds and has to put back.
    const unsigned caller = _control87(0, 0);
    EXPECT_HR(Save(PathOf(L"precision.png"), 64, 64), S_OK);
    EXPECT_EQ(_control87(0, 0) & FloatingPointControl::kRestored, caller & FloatingPointControl::kRestored)
        << "the private device left the caller's thread with another control word";
    // Gives the thread its first control word back for the tests that follow. The checks above are
    // EXPECTs, so this line is reached even when they fail.
    _control87(before, FloatingPointControl::kRestored);
}

// The masks the module passed to _control87 through its patched import; the
// call itself goes on to the runtime.
std::mutex g_controlMutex;
// Guarded by g_controlMutex, since the module may call the patched import from any thread.
std::vector<unsigned> g_controlMasks;
using Control87Function = unsigned(__cdecl*)(unsigned, unsigned);
// Must be set before the import is patched, because RecordingControl87 calls through it without
// checking for null.
Control87Function g_runtimeControl87 = nullptr;

unsigned __cdecl RecordingControl87(unsigned value, unsigned mask)
{
    {
        // The lock covers only the list; the runtime is called after it is released.
        std::lock_guard<std::mutex> lock(g_controlMutex);
        g_controlMasks.push_back(mask);
    }
    return g_runtimeControl87(value, mask);
}

// x64 has no precision control: the runtime documents the precision mask as
// unsupported there (a checking runtime calls the invalid parameter handler).
// The control word is put back with the masks the platform has: with the
// precision on 32-bit, without it on 64-bit.
TEST_F(SnapshotTest, TheControlWordIsPutBackWithOnlyTheMasksThePlatformHas)
{
    DeliverSceneDevice();
    // This is the runtime's own export and not the module's import entry, so the recorder's call
    // does not come back to itself once the entry is patched.
    g_runtimeControl87 = reinterpret_cast<Control87Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"msvcrt.dll"), "_control87")));
    ASSERT_TRUE(g_runtimeControl87);
    g_controlMasks.clear();
    {
        // The block limits the patch to the one snapshot, so the list is read after recording has
        // ended.
        const ImportPatch control(GetModuleHandleW(L"OVSceneGraph.dll"), "msvcrt.dll", "_control87",
                                  reinterpret_cast<void*>(RecordingControl87));
        ASSERT_TRUE(control) << "OVSceneGraph.dll imports no _control87 from msvcrt.dll";
        EXPECT_HR(Save(PathOf(L"masks.png"), 64, 64), S_OK);
    }
    std::lock_guard<std::mutex> lock(g_controlMutex);
    std::vector<unsigned> settings;  // the calls that set something
    for (unsigned mask : g_controlMasks) {
        // Calls with a mask of 0 only read the control word and say nothing about how it is put
        // back.
        if (mask)
            settings.push_back(mask);
    }
    ASSERT_FALSE(settings.empty()) << "the control word was not put back";
    for (unsigned mask : settings) {
        // Both the rounding and the exception bits must be there in full; having only some of them
        // fails. The precision bits must be present exactly when pointers have 4 bytes, which is
        // the 32-bit build.
        EXPECT_EQ(mask & (_MCW_RC | _MCW_EM), static_cast<unsigned>(_MCW_RC | _MCW_EM)) << std::hex << mask;
        EXPECT_EQ((mask & _MCW_PC) != 0, sizeof(void*) == 4) << std::hex << mask;
    }
}

// Sets state that drawing a picture would be likely to change, reads it before and after one
// snapshot of each kind, and compares. The last part reads the back buffer itself, as the state
// could be intact while the picture was drawn over.
TEST_F(SnapshotTest, SceneDeviceIsLeftAsItWas)
{
    DeliverSceneDevice();
    IDirect3DDevice9* device = scene->Device();
    ComPtr<IDirect3DTexture9> boundTexture;
    ASSERT_HR(device->CreateTexture(4, 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, boundTexture.Put(), nullptr), D3D_OK);
    device->SetTexture(0, boundTexture.Get());
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);

    // The ComPtrs keep the target, depth buffer and texture alive between the two reads, so equal
    // addresses really mean the same object and not a new one at a reused address.
    struct State {
        ComPtr<IDirect3DSurface9> target, depth;
        ComPtr<IDirect3DBaseTexture9> texture;
        DWORD minFilter = 0, magFilter = 0, mipFilter = 0, fvf = 0, lighting = 0;
        D3DVIEWPORT9 viewport{};
    };
    auto read = [device] {
        State s;
        device->GetRenderTarget(0, s.target.Put());
        device->GetDepthStencilSurface(s.depth.Put());
        device->GetTexture(0, s.texture.Put());
        device->GetSamplerState(0, D3DSAMP_MINFILTER, &s.minFilter);
        device->GetSamplerState(0, D3DSAMP_MAGFILTER, &s.magFilter);
        device->GetSamplerState(0, D3DSAMP_MIPFILTER, &s.mipFilter);
        device->GetFVF(&s.fvf);
        device->GetRenderState(D3DRS_LIGHTING, &s.lighting);
        device->GetViewport(&s.viewport);
        return s;
    };
    const State before = read();
    // Counted after the first read, so that any references taken by it are already in the
    // baseline.
    const ULONG references = ReferenceCount(sceneFront.Get());
    const size_t windows = ThreadWindowCount();

    ASSERT_HR(Save(PathOf(L"whole.png"), 300, 200), S_OK);
    ASSERT_HR(SaveRegion(PathOf(L"part.png"), 10, 10, 50, 50, 100, 100), S_OK);

    const State after = read();
    EXPECT_EQ(after.target.Get(), before.target.Get());
    EXPECT_EQ(after.depth.Get(), before.depth.Get());
    EXPECT_EQ(after.texture.Get(), before.texture.Get());
    EXPECT_EQ(after.minFilter, before.minFilter);
    EXPECT_EQ(after.magFilter, before.magFilter);
    EXPECT_EQ(after.mipFilter, before.mipFilter);
    EXPECT_EQ(after.fvf, before.fvf);
    EXPECT_EQ(after.lighting, before.lighting);
    EXPECT_EQ(after.viewport.Width, before.viewport.Width);
    EXPECT_EQ(after.viewport.Height, before.viewport.Height);
    EXPECT_EQ(ReferenceCount(sceneFront.Get()), references);
    EXPECT_EQ(ThreadWindowCount(), windows);

    // The back buffer still holds the picture.
    ComPtr<IDirect3DSurface9> copy;
    // GetRenderTargetData needs a system-memory surface of the same size and format as the render
    // target.
    ASSERT_HR(device->CreateOffscreenPlainSurface(kViewWidth, kViewHeight, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                  copy.Put(), nullptr),
              D3D_OK);
    ASSERT_HR(device->GetRenderTargetData(before.target.Get(), copy.Get()), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_HR(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto pixel = [&](UINT x, UINT y) {
        // Pitch is in bytes and may be more than the width needs, so a row is Pitch / 4 pixels of
        // 4 bytes. With a pitch of 1000, pixel (249, 149) is at index 149 * 250 + 249 = 37499.
        return static_cast<const uint32_t*>(locked.pBits)[y * (locked.Pitch / 4) + x];
    };
    // Opposite corners are compared with no allowance at all: the scene must be untouched, not
    // merely similar.
    EXPECT_TRUE(ColourNear(pixel(0, 0), kTopLeft, 0));
    EXPECT_TRUE(ColourNear(pixel(kViewWidth - 1, kViewHeight - 1), kBottomRight, 0));
    copy->UnlockRect();
    // The device holds a reference to a bound texture, so it is unbound before the test lets go of
    // its own.
    device->SetTexture(0, nullptr);
}

TEST_F(SnapshotTest, SavesFromTwoThreadsAtOnce)
{
    PrivateDevicePatch patch;
    ASSERT_TRUE(patch) << "Direct3DCreate9 of OVSceneGraph.dll cannot be patched";
    // Long enough for the other thread to come in while a device is made.
    patch.SetHook([](const char* step) {
        if (strcmp(step, "CreateDevice") == 0)
            Sleep(50);
    });
    DeliverSceneDevice();
    // Drops what the setup recorded, so the counts at the end belong to the two threads alone.
    TheJournal().Clear();
    // Each call has its own window and private device; they share the scene
    // device, which they read one at a time, and the object's Direct3D
    // object, made by the first of them and asked for one device at a time.
    const std::wstring paths[2] = {PathOf(L"thread-a.png"), PathOf(L"thread-b.bmp")};
    HRESULT results[2];
    const bool done = SaveOnTwoThreads(paths, 3, results);
    ASSERT_TRUE(done);
    patch.SetHook(nullptr);
    for (int i = 0; i < 2; ++i) {
        EXPECT_HR(results[i], S_OK);
        const DecodedImage image = DecodeImage(paths[i]);
        EXPECT_EQ(image.width, 120u);
        ExpectView(image);
    }
    // Two threads with 3 snapshots each make 6 private devices, all from a single Direct3D object.
    // A second Direct3DCreate9 would mean that both threads had found the object without one and
    // each made its own.
    EXPECT_EQ(TheJournal().Count("Direct3DCreate9"), 1u);
    EXPECT_EQ(TheJournal().Count("Direct3D.CreateDevice(75)"), 6u);
    EXPECT_EQ(PrivateDevicePatch::MostCreateDeviceCallsAtOnce(), 1)
        << "two threads were inside CreateDevice on the object's Direct3D object at once";
}

}  // namespace
