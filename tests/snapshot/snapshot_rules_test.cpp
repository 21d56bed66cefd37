// The plain decisions of the snapshot: file format from a name, output size,
// which regions are refused, how the view's pixels are read, what binding
// D3DX answers for what the loader answers.

#include <gtest/gtest.h>
#include <climits>
#include <string>
#include "snapshot/d3dx_library.h"
#include "snapshot/image_format.h"
#include "snapshot/read_path.h"
#include "snapshot/snapshot_layout.h"

namespace {

// Table-driven checks of the decisions a snapshot makes from plain values, so no Direct3D device
// or window is created here. Each test walks rows of input and expected answer and names the
// failing row in its message or trace. The D3DX binding is tested the same way, with the system
// loader replaced by two fake functions. Those fakes share one global pointer to the current row's
// answers, so it must be set before the binding call and outlive it.
struct FormatCase {
    const wchar_t* fileName;
    D3DXIMAGE_FILEFORMAT format;
};

// The match is exact rather than case-blind: "png" and "PNG" give PNG, but "Png" falls back to
// JPG, as does every key not in the list. A name without a dot is its own key, so "bmp" gives BMP.
// Folders are not split off: in "C:\maps.png\view" the key is "png\view", which matches nothing.
// An empty key, an empty name and null also give JPG.
TEST(ImageFormatForFileName, KeyIsTheTextAfterTheLastDotMatchedExactly)
{
    const FormatCase cases[] = {
        {L"view.png", D3DXIFF_PNG},
        {L"view.PNG", D3DXIFF_PNG},
        {L"view.Png", D3DXIFF_JPG},
        {L"view.jpg", D3DXIFF_JPG},
        {L"view.JPG", D3DXIFF_JPG},
        {L"view.jpeg", D3DXIFF_JPG},
        {L"view.dds", D3DXIFF_DDS},
        {L"view.DDS", D3DXIFF_DDS},
        {L"view.bmp", D3DXIFF_BMP},
        {L"view.BMP", D3DXIFF_BMP},
        {L"view.dib", D3DXIFF_DIB},
        {L"view.DIB", D3DXIFF_DIB},
        {L"view.hdr", D3DXIFF_HDR},
        {L"view.HDR", D3DXIFF_HDR},
        {L"view.pfm", D3DXIFF_PFM},
        {L"view.PFM", D3DXIFF_PFM},
        {L"view.tga", D3DXIFF_JPG},
        {L"view.ppm", D3DXIFF_JPG},
        {L"view.png.bmp", D3DXIFF_BMP},
        {L"view.png ", D3DXIFF_JPG},
        {L"bmp", D3DXIFF_BMP},
        {L"PNG", D3DXIFF_PNG},
        {L"C:\\maps\\view", D3DXIFF_JPG},
        {L"C:\\maps.old\\view", D3DXIFF_JPG},
        {L"C:\\maps.png\\view", D3DXIFF_JPG},
        {L"C:\\maps\\view.", D3DXIFF_JPG},
        {L"", D3DXIFF_JPG},
        {nullptr, D3DXIFF_JPG},
    };
    for (const FormatCase& c : cases) {
        // Constructing a std::wstring from a null pointer is undefined, so the null row needs a
        // text of its own for the failure message.
        const std::wstring shown = c.fileName ? c.fileName : L"(null)";
        EXPECT_EQ(ImageFormatForFileName(c.fileName), c.format) << "name: " << std::string(shown.begin(), shown.end());
    }
}

// Zero stays zero; the limit works only from above. The ULONG_MAX row requires an unsigned
// comparison: read as a signed 32-bit value it would be -1 and slip under the cap.
TEST(LimitSnapshotSide, EachSideIsCappedAt2048)
{
    const struct {
        ULONG requested;
        UINT limited;
    } cases[] = {{0, 0}, {1, 1}, {2047, 2047}, {2048, 2048}, {2049, 2048}, {100000, 2048}, {ULONG_MAX, 2048}};
    for (const auto& c : cases)
        EXPECT_EQ(LimitSnapshotSide(c.requested), c.limited) << "requested " << c.requested;
}

// Edges are exclusive: left 150 plus width 100 is 250, which still fits a view 250 wide, while 151
// plus 100 is 251 and does not. With left 1 and width LONG_MAX, a signed 32-bit sum would overflow
// and could look small enough to fit.
TEST(ViewRegion, MalformedRegionsAndRegionsOutsideTheViewAreRefused)
{
    const UINT viewWidth = 250, viewHeight = 150;
    const struct {
        ViewRegion region;
        bool wellFormed;
        // Expected false for every malformed row too, even where the sum alone would fit: left -1
        // plus width 10 is 9, well within 250. The inside check therefore has to reject bad signs
        // and empty sizes itself.
        bool inside;
    } cases[] = {
        {{0, 0, 250, 150}, true, true},
        {{150, 100, 100, 50}, true, true},   // ends exactly on both edges
        {{151, 100, 100, 50}, true, false},  // one pixel past the right edge
        {{150, 101, 100, 50}, true, false},  // one pixel past the bottom edge
        {{249, 149, 1, 1}, true, true},
        {{250, 0, 1, 1}, true, false},
        {{1, 0, LONG_MAX, 10}, true, false},  // the sum does not wrap
        {{LONG_MAX, LONG_MAX, LONG_MAX, LONG_MAX}, true, false},
        {{-1, 0, 10, 10}, false, false},
        {{0, -1, 10, 10}, false, false},
        {{0, 0, 0, 10}, false, false},
        {{0, 0, 10, 0}, false, false},
        {{0, 0, -5, 10}, false, false},
        {{0, 0, 10, LONG_MIN}, false, false},
    };
    for (const auto& c : cases) {
        const ViewRegion& r = c.region;
        EXPECT_EQ(IsRegionWellFormed(r), c.wellFormed) << r.left << "," << r.top << " " << r.width << "x" << r.height;
        EXPECT_EQ(IsRegionInsideView(r, viewWidth, viewHeight), c.inside)
            << r.left << "," << r.top << " " << r.width << "x" << r.height;
    }
}

// The rows fix the precedence of the three inputs. Format comes first: X1R5G5B5 is unreadable even
// when multisampled. Multisampling comes next, ahead of usage. Only then does usage decide:
// exactly D3DUSAGE_RENDERTARGET is read back, while an added AUTOGENMIPMAP flag or no usage at all
// means locking. Four bytes a pixel are not enough, as A8B8G8R8 and A2R10G10B10 are refused.
TEST(ReadPathFor, FourBytePixelsAreReadBackResolvedFirstOrLockedWhereTheyAre)
{
    const struct {
        D3DFORMAT format;
        DWORD usage;
        D3DMULTISAMPLE_TYPE multiSample;
        ReadPath path;
    } cases[] = {
        {D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, D3DMULTISAMPLE_NONE, ReadPath::ReadBack},
        {D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DMULTISAMPLE_NONE, ReadPath::ReadBack},
        {D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, D3DMULTISAMPLE_4_SAMPLES, ReadPath::ResolveThenReadBack},
        {D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DMULTISAMPLE_NONMASKABLE, ReadPath::ResolveThenReadBack},
        // Multisampled surfaces cannot be locked either: resolved whatever their usage.
        {D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP, D3DMULTISAMPLE_2_SAMPLES,
         ReadPath::ResolveThenReadBack},
        {D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP, D3DMULTISAMPLE_NONE, ReadPath::LockDirectly},
        {D3DFMT_X8R8G8B8, 0, D3DMULTISAMPLE_NONE, ReadPath::LockDirectly},
        {D3DFMT_R5G6B5, D3DUSAGE_RENDERTARGET, D3DMULTISAMPLE_NONE, ReadPath::Unreadable},
        {D3DFMT_X1R5G5B5, D3DUSAGE_RENDERTARGET, D3DMULTISAMPLE_4_SAMPLES, ReadPath::Unreadable},
        {D3DFMT_A2R10G10B10, D3DUSAGE_RENDERTARGET, D3DMULTISAMPLE_NONE, ReadPath::Unreadable},
        {D3DFMT_A8B8G8R8, D3DUSAGE_RENDERTARGET, D3DMULTISAMPLE_NONE, ReadPath::Unreadable},
        {D3DFMT_A16B16G16R16F, 0, D3DMULTISAMPLE_NONE, ReadPath::Unreadable},
    };
    for (const auto& c : cases) {
        // std::hex stays in force on a stream, so std::dec must follow the usage or the sample
        // count would print in hexadecimal.
        EXPECT_EQ(ReadPathFor(c.format, c.usage, c.multiSample), c.path)
            << "format " << c.format << ", usage 0x" << std::hex << c.usage << std::dec << ", samples "
            << c.multiSample;
        // Ties the two functions together: a format has the copied layout exactly when some read
        // path exists for it, so a format added to one must be added to the other.
        EXPECT_EQ(HasCopiedPixelLayout(c.format), c.path != ReadPath::Unreadable) << "format " << c.format;
    }
}

// What the loader of a case answers: the library or the load's error, then
// for each function its address or the lookup's error; and what was asked.
struct LoaderAnswers {
    DWORD loadError;  // 0: the library loads
    DWORD createTextureError;
    DWORD saveSurfaceError;
    // Written by the fakes, one entry per call in call order, each ended by a semicolon. It shows
    // that nothing more is asked after a failing step.
    std::wstring asked;
};
// The fakes' signatures have no context parameter, so they reach their row through this pointer.
// It is null outside the binding call.
LoaderAnswers* g_answers = nullptr;
// Stand-ins for the library and its functions: addresses to compare.
char g_library, g_createTexture, g_saveSurface;

HMODULE FakeLoad(const wchar_t* name, DWORD* error)
{
    g_answers->asked += std::wstring(L"load ") + name + L";";
    *error = g_answers->loadError;
    // The address serves only as a recognisable handle, which FakeFind compares; it is no real
    // module.
    return g_answers->loadError ? nullptr : reinterpret_cast<HMODULE>(&g_library);
}

// A lookup with any handle other than the one FakeLoad gave fails with ERROR_INVALID_HANDLE, so a
// row expecting S_OK also proves that the loaded handle is passed on.
void* FakeFind(HMODULE library, const char* name, DWORD* error)
{
    g_answers->asked += L"find " + std::wstring(name, name + strlen(name)) + L";";
    // Every other name is treated as the save function; a misspelt one is caught by the comparison
    // of the asked text.
    const bool create = std::string(name) == "D3DXCreateTexture";
    *error = library == reinterpret_cast<HMODULE>(&g_library)
                 ? (create ? g_answers->createTextureError : g_answers->saveSurfaceError)
                 : ERROR_INVALID_HANDLE;
    if (*error)
        return nullptr;
    return create ? static_cast<void*>(&g_createTexture) : static_cast<void*>(&g_saveSurface);
}

// Any load failure gives the same result, ERROR_MOD_NOT_FOUND as an HRESULT, while the description
// keeps the loader's own code: ERROR_BAD_EXE_FORMAT is 193, or 0xC1, shown as 0x800700C1.
TEST(BindD3DXLibrary, FirstFailingStepIsTheAnswerAndTheDescriptionNamesIt)
{
    const HRESULT modNotFound = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    const HRESULT procNotFound = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    const std::wstring all = L"load d3dx9_28.dll;find D3DXCreateTexture;find D3DXSaveSurfaceToFileW;";
    const struct {
        const char* what;
        LoaderAnswers answers;
        HRESULT result;
        // Null when the load itself failed, since no function had been looked up by then.
        const wchar_t* missing;
        std::wstring asked;
        const wchar_t* description;  // null for S_OK
    } cases[] = {
        {"bound", {0, 0, 0, L""}, S_OK, nullptr, all, nullptr},
        {"not there",
         {ERROR_MOD_NOT_FOUND, 0, 0, L""},
         modNotFound,
         nullptr,
         L"load d3dx9_28.dll;",
         L"d3dx9_28.dll could not be loaded (0x8007007E (ERROR_MOD_NOT_FOUND)); snapshots need it: it comes with "
         L"the DirectX End-User Runtime."},
        // Another bitness's file: the same answer, the loader's reason in the text.
        {"not loadable",
         {ERROR_BAD_EXE_FORMAT, 0, 0, L""},
         modNotFound,
         nullptr,
         L"load d3dx9_28.dll;",
         L"d3dx9_28.dll could not be loaded (0x800700C1); snapshots need it: it comes with the DirectX End-User "
         L"Runtime."},
        {"no D3DXCreateTexture",
         {0, ERROR_PROC_NOT_FOUND, 0, L""},
         procNotFound,
         L"D3DXCreateTexture",
         L"load d3dx9_28.dll;find D3DXCreateTexture;",
         L"d3dx9_28.dll has no D3DXCreateTexture (0x8007007F (ERROR_PROC_NOT_FOUND)); snapshots need the "
         L"d3dx9_28.dll of the DirectX End-User Runtime."},
        {"no D3DXSaveSurfaceToFileW",
         {0, 0, ERROR_PROC_NOT_FOUND, L""},
         procNotFound,
         L"D3DXSaveSurfaceToFileW",
         all,
         L"d3dx9_28.dll has no D3DXSaveSurfaceToFileW (0x8007007F (ERROR_PROC_NOT_FOUND)); snapshots need the "
         L"d3dx9_28.dll of the DirectX End-User Runtime."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, because the rows are const and the fakes append to the asked text.
        LoaderAnswers answers = c.answers;
        g_answers = &answers;
        const D3DXLibrary bound = BindD3DXLibrary({FakeLoad, FakeFind});
        g_answers = nullptr;
        EXPECT_EQ(bound.result, c.result) << std::hex << bound.result;
        EXPECT_EQ(answers.asked, c.asked) << std::string(answers.asked.begin(), answers.asked.end());
        // Null becomes an empty string on both sides, as a std::wstring cannot be built from null.
        EXPECT_EQ(bound.missingFunction ? std::wstring(bound.missingFunction) : L"",
                  c.missing ? std::wstring(c.missing) : L"");
        if (c.result == S_OK) {
            EXPECT_EQ(reinterpret_cast<void*>(bound.createTexture), static_cast<void*>(&g_createTexture));
            EXPECT_EQ(reinterpret_cast<void*>(bound.saveSurfaceToFile), static_cast<void*>(&g_saveSurface));
            continue;
        }
        // One pointer may remain set, for instance when only the second lookup fails; just the
        // full pair is ruled out.
        EXPECT_FALSE(bound.createTexture && bound.saveSurfaceToFile) << "a failed binding with both functions";
        wchar_t text[480];
        DescribeD3DXFailure(bound, text, 480);
        EXPECT_EQ(std::wstring(text), c.description) << std::string(text, text + wcslen(text));
    }
}

}  // namespace
