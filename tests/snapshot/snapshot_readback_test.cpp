// Reading the view back as Windows allows it: in the render target's own
// format, through a resolve when it is multisampled, locked where it is when
// it is no plain render target, and every failure of that reading reported
// with no file written. The scene device is behind the fixture's recording
// front, which refuses what Windows refuses even where Wine would convert.

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include "snapshot_fakes.h"
#include "snapshot_fixture.h"

namespace {

std::wstring Widen(const char* text) { return std::wstring(text, text + strlen(text)); }

// The front is the oracle of the rows below: it must refuse what the
// documentation of GetRenderTargetData says Windows refuses, where Wine
// would convert the format or the size, or answer with a black picture.
TEST_F(SnapshotTest, RecordingFrontRefusesTheReadBacksWindowsRefuses)
{
    const D3DMULTISAMPLE_TYPE samples = OfferedMultiSample(D3DFMT_A8R8G8B8);
    ASSERT_NE(samples, D3DMULTISAMPLE_NONE) << "the adapter offers no multisampling";
    const struct {
        const char* what;
        TestBackBuffer backBuffer;
        UINT width, height;
        D3DFORMAT format;
        D3DPOOL pool;
        std::string rule;
    } cases[] = {
        {"same size and format", {}, kViewWidth, kViewHeight, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, ""},
        {"another format",
         {},
         kViewWidth,
         kViewHeight,
         D3DFMT_X8R8G8B8,
         D3DPOOL_SYSTEMMEM,
         "the formats differ (21 into 22)"},
        {"another size",
         {},
         kViewWidth - 10,
         kViewHeight,
         D3DFMT_A8R8G8B8,
         D3DPOOL_SYSTEMMEM,
         "the sizes differ (250x150 into 240x150)"},
        {"not system memory",
         {},
         kViewWidth,
         kViewHeight,
         D3DFMT_A8R8G8B8,
         D3DPOOL_SCRATCH,
         "the destination is not in D3DPOOL_SYSTEMMEM (pool 3)"},
        {"a multisampled render target",
         {D3DFMT_A8R8G8B8, samples},
         kViewWidth,
         kViewHeight,
         D3DFMT_A8R8G8B8,
         D3DPOOL_SYSTEMMEM,
         "the render target is multisampled (type " + std::to_string(samples) + ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(ReplaceSceneDevice(c.backBuffer));
        ComPtr<IDirect3DSurface9> target, copy;
        ASSERT_HR(scene->Device()->GetRenderTarget(0, target.Put()), D3D_OK);
        ASSERT_HR(sceneFront->CreateOffscreenPlainSurface(c.width, c.height, c.format, c.pool, copy.Put(), nullptr),
                  D3D_OK);
        EXPECT_HR(sceneFront->GetRenderTargetData(target.Get(), copy.Get()),
                  c.rule.empty() ? D3D_OK : D3DERR_INVALIDCALL);
        ASSERT_EQ(sceneFront->ReadBacks().size(), 1u);
        EXPECT_EQ(sceneFront->ReadBacks()[0].brokenRule, c.rule);
        ASSERT_EQ(sceneFront->PlainSurfaces().size(), 1u);
        EXPECT_EQ(sceneFront->PlainSurfaces()[0].format, c.format);
        EXPECT_EQ(sceneFront->PlainSurfaces()[0].pool, c.pool);
        EXPECT_EQ(sceneFront->PlainSurfaces()[0].surface, copy.Get());
    }
}

TEST_F(SnapshotTest, SceneIsReadInItsOwnFormatAndResolvedFirstWhenMultisampled)
{
    DeliverSceneDevice();
    const D3DMULTISAMPLE_TYPE samples = OfferedMultiSample(D3DFMT_A8R8G8B8);
    ASSERT_NE(samples, D3DMULTISAMPLE_NONE) << "the adapter offers no multisampling";
    if (samples != D3DMULTISAMPLE_4_SAMPLES)
        std::printf("[ note ] four samples are not offered; the multisampled rows use %d\n", samples);
    const struct {
        const char* what;
        TestBackBuffer backBuffer;
        HRESULT result;
    } cases[] = {
        {"A8R8G8B8", {D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE}, S_OK},
        {"X8R8G8B8", {D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE}, S_OK},
        {"R5G6B5", {D3DFMT_R5G6B5, D3DMULTISAMPLE_NONE}, D3DERR_WRONGTEXTUREFORMAT},
        {"A8R8G8B8 multisampled", {D3DFMT_A8R8G8B8, samples}, S_OK},
        {"X8R8G8B8 multisampled", {D3DFMT_X8R8G8B8, samples}, S_OK},
        {"R5G6B5 multisampled", {D3DFMT_R5G6B5, samples}, D3DERR_WRONGTEXTUREFORMAT},
    };
    const ViewRect rect{20, 10, 150, 90};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(ReplaceSceneDevice(c.backBuffer)) << "no device with that back buffer";
        const bool multisampled = c.backBuffer.multiSample != D3DMULTISAMPLE_NONE;
        const std::wstring whole = PathOf(Widen(c.what) + L" whole.png");
        const std::wstring part = PathOf(Widen(c.what) + L" part.bmp");
        const ULONG references = ReferenceCount(sceneFront.Get());
        const size_t windows = ThreadWindowCount();

        EXPECT_HR(Save(whole, kViewWidth, kViewHeight), c.result);
        EXPECT_HR(SaveRegion(part, rect.left, rect.top, rect.width, rect.height, 300, 180), c.result);
        if (c.result == S_OK) {
            ExpectView(DecodeImage(whole));
            ExpectView(DecodeImage(part), &rect);
        } else {
            EXPECT_FALSE(FileExists(whole));
            EXPECT_FALSE(FileExists(part));
        }

        // One scene copy a call, in system memory, of the render target's
        // own size and format; nothing at all for a format not read.
        const size_t calls = c.result == S_OK ? 2 : 0;
        const auto copies = sceneFront->PlainSurfaces();
        EXPECT_EQ(copies.size(), calls);
        for (const PlainSurfaceRecord& copy : copies) {
            EXPECT_EQ(copy.format, c.backBuffer.format);
            EXPECT_EQ(copy.pool, D3DPOOL_SYSTEMMEM);
            EXPECT_EQ(copy.width, kViewWidth);
            EXPECT_EQ(copy.height, kViewHeight);
        }
        const auto readBacks = sceneFront->ReadBacks();
        EXPECT_EQ(readBacks.size(), calls);
        for (const SurfaceCopyRecord& readBack : readBacks) {
            EXPECT_EQ(readBack.brokenRule, "");
            EXPECT_HR(readBack.result, D3D_OK);
            EXPECT_EQ(readBack.source.MultiSampleType, D3DMULTISAMPLE_NONE);
        }
        // A multisampled target is resolved into a plain one of its size and
        // format, which is what is read back.
        const auto stretches = sceneFront->Stretches();
        EXPECT_EQ(stretches.size(), multisampled ? calls : 0u);
        for (size_t i = 0; i < stretches.size(); ++i) {
            EXPECT_EQ(stretches[i].brokenRule, "");
            EXPECT_EQ(stretches[i].source.MultiSampleType, c.backBuffer.multiSample);
            EXPECT_EQ(stretches[i].destination.MultiSampleType, D3DMULTISAMPLE_NONE);
            EXPECT_EQ(stretches[i].destination.Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
            EXPECT_EQ(stretches[i].destination.Format, c.backBuffer.format);
            EXPECT_EQ(stretches[i].destination.Width, kViewWidth);
            EXPECT_EQ(stretches[i].destination.Height, kViewHeight);
            if (i < readBacks.size()) {
                EXPECT_EQ(readBacks[i].sourceSurface, stretches[i].destinationSurface);
            }
        }
        EXPECT_EQ(ReferenceCount(sceneFront.Get()), references);
        EXPECT_EQ(ThreadWindowCount(), windows);
    }
}

TEST_F(SnapshotTest, FailedReadingOfTheViewGivesItsFailureAndNoFile)
{
    DeliverSceneDevice();
    const D3DMULTISAMPLE_TYPE samples = OfferedMultiSample(D3DFMT_A8R8G8B8);
    ASSERT_NE(samples, D3DMULTISAMPLE_NONE) << "the adapter offers no multisampling";
    const struct {
        const char* what;
        bool multisampled;
        bool privateDevice;  // the failure is the private device's, else the scene device's
        const char* method;
        HRESULT failure;
    } cases[] = {
        {"scene copy not made", false, false, "CreateOffscreenPlainSurface", E_OUTOFMEMORY},
        {"scene read back fails", false, false, "GetRenderTargetData", D3DERR_DEVICELOST},
        {"resolve target not made", true, false, "CreateRenderTarget", D3DERR_OUTOFVIDEOMEMORY},
        {"resolve fails", true, false, "StretchRect", D3DERR_INVALIDCALL},
        {"resolved copy read back fails", true, false, "GetRenderTargetData", D3DERR_DRIVERINTERNALERROR},
        {"save copy not made", false, true, "CreateOffscreenPlainSurface", E_OUTOFMEMORY},
        {"save read back fails", false, true, "GetRenderTargetData", D3DERR_DEVICELOST},
    };
    // From before the object's first snapshot, whose Direct3D object every
    // later one uses.
    PrivateDevicePatch patch;
    ASSERT_TRUE(patch) << "Direct3DCreate9 of OVSceneGraph.dll cannot be patched";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(ReplaceSceneDevice({D3DFMT_A8R8G8B8, c.multisampled ? samples : D3DMULTISAMPLE_NONE}));
        if (c.privateDevice) {
            patch.SetPrivateDeviceResult(c.method, c.failure);
        } else {
            sceneFront->SetResult(c.method, c.failure);
        }
        const std::wstring whole = PathOf(Widen(c.what) + L".png");
        const std::wstring part = PathOf(Widen(c.what) + L" part.png");
        const ULONG references = ReferenceCount(sceneFront.Get());
        const size_t windows = ThreadWindowCount();
        const std::string step = (c.privateDevice ? "PrivateDevice." : "Device.") + std::string(c.method);
        const size_t asked = TheJournal().Entries(step).size();
        EXPECT_HR(Save(whole, 64, 48), c.failure);
        EXPECT_HR(SaveRegion(part, 10, 10, 50, 50, 64, 48), c.failure);
        EXPECT_EQ(TheJournal().Entries(step).size(), asked + 2) << "the failing step was not reached";
        EXPECT_FALSE(FileExists(whole));
        EXPECT_FALSE(FileExists(part));
        EXPECT_EQ(ReferenceCount(sceneFront.Get()), references);
        EXPECT_EQ(ThreadWindowCount(), windows);

        // The next snapshot, with the step working again, is whole.
        if (c.privateDevice)
            patch.SetPrivateDeviceResult(c.method, S_OK);
        else
            sceneFront->SetResult(c.method, S_OK);
        EXPECT_HR(Save(whole, kViewWidth, kViewHeight), S_OK);
        ExpectView(DecodeImage(whole));
    }
}

TEST_F(SnapshotTest, RenderTargetThatIsNoPlainRenderTargetIsLockedWhereItIs)
{
    DeliverSceneDevice();
    // A lockable render target holding the view stands for the level of a
    // render-target texture that makes its own mipmaps, as it reports
    // itself; Wine reports every render target as a plain one.
    IDirect3DDevice9* device = scene->Device();
    ComPtr<IDirect3DSurface9> backBuffer, lockable;
    ASSERT_HR(device->GetRenderTarget(0, backBuffer.Put()), D3D_OK);
    ASSERT_HR(device->CreateRenderTarget(kViewWidth, kViewHeight, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE,
                                         lockable.Put(), nullptr),
              D3D_OK);
    ASSERT_HR(device->StretchRect(backBuffer.Get(), nullptr, lockable.Get(), nullptr, D3DTEXF_NONE), D3D_OK);
    ComPtr<ReportedUsageSurface> target =
        MakeFake<ReportedUsageSurface>(lockable.Get(), D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP);
    sceneFront->HandOutRenderTarget(target.Get(), lockable.Get());

    const struct {
        const char* what;
        HRESULT lock;
    } cases[] = {{"locked", S_OK}, {"refuses the lock", D3DERR_INVALIDCALL}};
    const ViewRect rect{100, 50, 120, 80};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        target->SetResult("LockRect", c.lock);
        const std::wstring whole = PathOf(Widen(c.what) + L".png");
        const std::wstring part = PathOf(Widen(c.what) + L" part.png");
        const size_t locks = TheJournal().Count("Surface.LockRect");
        EXPECT_HR(Save(whole, kViewWidth, kViewHeight), c.lock);
        EXPECT_HR(SaveRegion(part, rect.left, rect.top, rect.width, rect.height, 240, 160), c.lock);
        EXPECT_EQ(TheJournal().Count("Surface.LockRect"), locks + 2);
        if (c.lock == S_OK) {
            ExpectView(DecodeImage(whole));
            ExpectView(DecodeImage(part), &rect);
        } else {
            EXPECT_FALSE(FileExists(whole));
            EXPECT_FALSE(FileExists(part));
        }
    }
    // Nothing was made or read back on the scene device.
    EXPECT_TRUE(sceneFront->PlainSurfaces().empty());
    EXPECT_TRUE(sceneFront->ReadBacks().empty());
    EXPECT_TRUE(sceneFront->Stretches().empty());
    sceneFront->HandOutRenderTarget(nullptr, nullptr);
}

}  // namespace
