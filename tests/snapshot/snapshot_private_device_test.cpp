// The private device and textures a snapshot makes for itself, and what the
// frame gate keeps from frames while a snapshot runs.

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "snapshot_fakes.h"
#include "snapshot_fixture.h"
#include "com/bstr.h"

namespace {

// The depth buffers each snapshot's device is asked with, on the Direct3D
// object the first snapshot made: one object, one patch, the calls in order.
TEST_F(SnapshotTest, PrivateDeviceIsTriedOnceMoreWithASixteenBitDepthBuffer)
{
    PrivateDevicePatch patch;
    ASSERT_TRUE(patch) << "Direct3DCreate9 of OVSceneGraph.dll cannot be patched";
    DeliverSceneDevice();
    const struct {
        const char* what;
        std::vector<D3DFORMAT> refused;
        HRESULT result;
        const char* calls;
    } cases[] = {
        {"first snapshot: the object made, D24S8 taken", {}, S_OK, "Direct3DCreate9 Direct3D.CreateDevice(75)"},
        {"D24S8 taken on the kept object", {}, S_OK, "Direct3D.CreateDevice(75)"},
        {"D24S8 refused", {D3DFMT_D24S8}, S_OK, "Direct3D.CreateDevice(75) Direct3D.CreateDevice(80)"},
        // The kept object is made once more before the call gives up.
        {"both refused",
         {D3DFMT_D24S8, D3DFMT_D16},
         S_FALSE,
         "Direct3D.CreateDevice(75) Direct3D.CreateDevice(80) Direct3DCreate9 Direct3D.CreateDevice(75) "
         "Direct3D.CreateDevice(80)"},
        {"both taken again, on the object made last", {}, S_OK, "Direct3D.CreateDevice(75)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        patch.AcceptEveryDepthFormat();
        for (D3DFORMAT format : c.refused)
            patch.FailDepthFormat(format);
        const std::wstring path = PathOf(std::wstring(c.what, c.what + strlen(c.what)) + L".png");
        const size_t windows = ThreadWindowCount();
        TheJournal().Clear();
        EXPECT_HR(Save(path, 200, 120), c.result);
        EXPECT_EQ(TheJournal().Joined("Direct3D"), c.calls);
        if (c.result == S_OK) {
            ExpectView(DecodeImage(path));
            // The save copy is made in the format of the level it copies.
            EXPECT_EQ(TheJournal().Joined("PrivateDevice.CreateOffscreenPlainSurface"),
                      "PrivateDevice.CreateOffscreenPlainSurface(200,120,22,2)");
        } else {
            EXPECT_FALSE(FileExists(path));
        }
        EXPECT_EQ(ThreadWindowCount(), windows);
        EXPECT_EQ(PrivateDevicePatch::LiveObjects(), 1) << "the object keeps one Direct3D object";
    }
}

// The object's first snapshot makes the Direct3D object and the object keeps
// it; another object makes its own. Shutdown and the final release each let
// go of it, and a snapshot after Shutdown makes none.
TEST_F(SnapshotTest, Direct3DObjectIsMadeOncePerObjectAndGoesWithShutdownOrTheFinalRelease)
{
    PrivateDevicePatch patch;
    ASSERT_TRUE(patch) << "Direct3DCreate9 of OVSceneGraph.dll cannot be patched";
    DeliverSceneDevice();
    TheJournal().Clear();
    EXPECT_HR(Save(PathOf(L"first.png"), 200, 120), S_OK);
    const ViewRect rect{20, 10, 100, 60};
    EXPECT_HR(SaveRegion(PathOf(L"second.png"), rect.left, rect.top, rect.width, rect.height, 64, 48), S_OK);
    ExpectView(DecodeImage(PathOf(L"first.png")));
    ExpectView(DecodeImage(PathOf(L"second.png")), &rect);
    EXPECT_EQ(TheJournal().Count("Direct3DCreate9"), 1u);
    EXPECT_EQ(TheJournal().Count("Direct3D.CreateDevice(75)"), 2u);
    EXPECT_EQ(PrivateDevicePatch::LiveObjects(), 1);

    ComPtr<ISceneGraph> other = Create();
    ASSERT_TRUE(other);
    ComPtr<FakeRenderDevice> otherRenderDevice = MakeFake<FakeRenderDevice>();
    otherRenderDevice->SetD3DDevice(sceneFront.Get());
    components.Camera()->SetRenderDevice(otherRenderDevice.Get());
    other->UpdateScene();
    const Bstr otherPath = Bstr::CopyOf(PathOf(L"other.png").c_str());
    EXPECT_HR(other->SaveSnapshot(otherPath.Get(), 200, 120), S_OK);
    EXPECT_HR(other->SaveSnapshot(otherPath.Get(), 200, 120), S_OK);
    ExpectView(DecodeImage(PathOf(L"other.png")));
    EXPECT_EQ(TheJournal().Count("Direct3DCreate9"), 2u) << "the other object makes its own, once";
    EXPECT_EQ(PrivateDevicePatch::LiveObjects(), 2);

    EXPECT_HR(object->Shutdown(), S_OK);
    EXPECT_EQ(PrivateDevicePatch::LiveObjects(), 1) << "Shutdown kept the Direct3D object";
    // As before Direct3D objects were kept: a shut-down object has no render
    // device, and makes nothing.
    EXPECT_HR(Save(PathOf(L"after.png"), 64, 48), S_FALSE);
    EXPECT_FALSE(FileExists(PathOf(L"after.png")));
    EXPECT_EQ(TheJournal().Count("Direct3DCreate9"), 2u);
    EXPECT_EQ(PrivateDevicePatch::LiveObjects(), 1);

    // The other goes without Shutdown.
    other.Reset();
    otherRenderDevice.Reset();
    EXPECT_EQ(PrivateDevicePatch::LiveObjects(), 0) << "the final release kept the Direct3D object";
}

// An adapter removed or a display mode changed since the first snapshot
// leaves the kept object unable to make devices: it is made once more, and
// the device tried once more on the new one, before the call gives up.
TEST_F(SnapshotTest, KeptDirect3DObjectThatRefusesTheDeviceIsMadeOnceMore)
{
    PrivateDevicePatch patch;
    ASSERT_TRUE(patch) << "Direct3DCreate9 of OVSceneGraph.dll cannot be patched";
    DeliverSceneDevice();
    ASSERT_HR(Save(PathOf(L"first.png"), 64, 48), S_OK);
    TraceCapture trace;
    ASSERT_TRUE(trace) << "OutputDebugStringW of OVSceneGraph.dll cannot be patched";
    const struct {
        const char* what;
        std::vector<D3DFORMAT> refusedByTheNewObject;
        HRESULT result;
        const char* calls;
        const wchar_t* says;  // the reason of S_FALSE
    } cases[] = {
        {"the new object takes the device",
         {},
         S_OK,
         "Direct3D.CreateDevice(75) Direct3D.CreateDevice(80) Direct3DCreate9 Direct3D.CreateDevice(75)",
         L""},
        {"the new object refuses it too: the answer of the retry",
         {D3DFMT_D24S8, D3DFMT_D16},
         S_FALSE,
         "Direct3D.CreateDevice(75) Direct3D.CreateDevice(80) Direct3DCreate9 Direct3D.CreateDevice(75) "
         "Direct3D.CreateDevice(80)",
         L"SaveSnapshot did nothing: CreateDevice for the off-screen snapshot device (64 x 48) failed with "
         L"0x8876086A (D3DERR_NOTAVAILABLE) with a D24S8 depth buffer and with 0x8876086A (D3DERR_NOTAVAILABLE) "
         L"with a D16 one."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        patch.AcceptEveryDepthFormat();
        for (D3DFORMAT format : c.refusedByTheNewObject)
            patch.FailDepthFormat(format);
        patch.MakeObjectsSoFarStale();
        const std::wstring path = PathOf(std::wstring(c.what, c.what + strlen(c.what)) + L".png");
        const size_t windows = ThreadWindowCount();
        const ULONG references = ReferenceCount(sceneFront.Get());
        TheJournal().Clear();
        trace.Clear();
        EXPECT_HR(Save(path, 64, 48), c.result);
        EXPECT_EQ(TheJournal().Joined("Direct3D"), c.calls);
        if (c.result == S_OK) {
            ExpectView(DecodeImage(path));
        } else {
            EXPECT_FALSE(FileExists(path));
            EXPECT_NE(trace.LineWith(c.says), L"") << "no trace line saying: " << Narrow(c.says);
        }
        EXPECT_EQ(ThreadWindowCount(), windows);
        EXPECT_EQ(ReferenceCount(sceneFront.Get()), references);
        EXPECT_EQ(PrivateDevicePatch::LiveObjects(), 1) << "the stale object is let go, the new one kept";
    }
    // The object made last is kept and serves the next snapshot.
    patch.AcceptEveryDepthFormat();
    TheJournal().Clear();
    EXPECT_HR(Save(PathOf(L"last.png"), 64, 48), S_OK);
    EXPECT_EQ(TheJournal().Joined("Direct3D"), "Direct3D.CreateDevice(75)");
    ExpectView(DecodeImage(PathOf(L"last.png")));
}

// Shutdown on another thread while a snapshot is inside a call on the
// Direct3D object: Shutdown does not wait for it, the snapshot finishes with
// the object it holds, and no Direct3D object stays behind.
TEST_F(SnapshotTest, ShutdownDuringASnapshotsDirect3DCallsTakesNothingFromIt)
{
    const struct {
        const char* step;
        bool keptBefore;         // an earlier snapshot made the object
        long liveAfterShutdown;  // Direct3D objects
    } cases[] = {
        // The first snapshot's object, not made yet: made, used, not kept.
        {"Direct3DCreate9", false, 0},
        // The kept one: Shutdown drops the object's reference, not the snapshot's.
        {"CreateDevice", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        if (&c != &cases[0]) {
            object = Create();
            ASSERT_TRUE(object);
        }
        PrivateDevicePatch patch;
        ASSERT_TRUE(patch) << "Direct3DCreate9 of OVSceneGraph.dll cannot be patched";
        DeliverSceneDevice();
        if (c.keptBefore) {
            ASSERT_HR(Save(PathOf(L"before.png"), 64, 48), S_OK);
        }
        bool shutDown = false;
        long liveAfterShutdown = -1;
        ISceneGraph* const shared = object.Get();
        patch.SetHook([&](const char* step) {
            if (shutDown || strcmp(step, c.step) != 0)
                return;
            shutDown = FinishesOnAnotherThread([shared] {
                CoInitializeEx(nullptr, COINIT_MULTITHREADED);
                shared->Shutdown();
                CoUninitialize();
            });
            liveAfterShutdown = PrivateDevicePatch::LiveObjects();
        });
        const std::wstring path = PathOf(std::wstring(c.step, c.step + strlen(c.step)) + L".png");
        EXPECT_HR(Save(path, kViewWidth, kViewHeight), S_OK);
        patch.SetHook(nullptr);
        ASSERT_TRUE(shutDown) << "Shutdown waited for the snapshot";
        EXPECT_EQ(liveAfterShutdown, c.liveAfterShutdown)
            << "Shutdown took the Direct3D object from the snapshot using it";
        ExpectView(DecodeImage(path));
        EXPECT_EQ(PrivateDevicePatch::LiveObjects(), 0) << "a Direct3D object is kept after Shutdown";
        EXPECT_HR(Save(PathOf(L"after.png"), 64, 48), S_FALSE);
    }
}

TEST_F(SnapshotTest, TextureThatCannotBeMadeGivesItsFailureAndNoFile)
{
    DeliverSceneDevice();
    const struct {
        const char* what;
        DWORD usage;
        HRESULT failure;
    } cases[] = {
        {"source texture", 0, E_OUTOFMEMORY},
        {"target texture", D3DUSAGE_RENDERTARGET, D3DERR_OUTOFVIDEOMEMORY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring whole = PathOf(std::wstring(c.what, c.what + strlen(c.what)) + L".png");
        const std::wstring part = PathOf(std::wstring(c.what, c.what + strlen(c.what)) + L" part.png");
        const ULONG references = ReferenceCount(sceneFront.Get());
        const size_t windows = ThreadWindowCount();
        {
            TextureCreationPatch patch(c.usage, c.failure);
            ASSERT_TRUE(patch) << "D3DXCreateTexture of OVSceneGraph.dll cannot be patched";
            EXPECT_HR(Save(whole, 64, 48), c.failure);
            EXPECT_HR(SaveRegion(part, 0, 0, 40, 40, 64, 48), c.failure);
        }
        EXPECT_FALSE(FileExists(whole));
        EXPECT_FALSE(FileExists(part));
        EXPECT_EQ(ReferenceCount(sceneFront.Get()), references);
        EXPECT_EQ(ThreadWindowCount(), windows);
    }
}

// RenderScene called on another thread at each step the snapshot reaches,
// as a host's frame would come; the answers by step. Frames are wanted
// throughout (a new object draws its first 60), so S_FALSE is the frame gate.
class FramesDuringSnapshot {
public:
    explicit FramesDuringSnapshot(ISceneGraph* object) : m_object(object) {}
    void FrameNow(const std::string& step)
    {
        HRESULT result = E_PENDING;
        const size_t begun = TheJournal().Count("RenderDevice.BeginFrame");
        EXPECT_TRUE(FinishesOnAnotherThread([&] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            result = m_object->RenderScene();
            CoUninitialize();
        })) << step;
        const bool drew = TheJournal().Count("RenderDevice.BeginFrame") == begun + 1;
        EXPECT_EQ(drew, result == S_OK) << step << ": " << HResultText(result);
        m_answers[step] = result;
    }
    HRESULT AnswerAt(const std::string& step) const
    {
        auto found = m_answers.find(step);
        return found == m_answers.end() ? E_PENDING : found->second;
    }

private:
    ISceneGraph* const m_object;
    std::map<std::string, HRESULT> m_answers;
};

TEST_F(SnapshotTest, FramesAreTurnedAwayOnlyWhileTheSceneDeviceIsRead)
{
    DeliverSceneDevice();
    PrivateDevicePatch patch;
    ASSERT_TRUE(patch) << "Direct3DCreate9 of OVSceneGraph.dll cannot be patched";
    const D3DMULTISAMPLE_TYPE samples = OfferedMultiSample(D3DFMT_A8R8G8B8);
    ASSERT_NE(samples, D3DMULTISAMPLE_NONE) << "the adapter offers no multisampling";
    const struct {
        const char* what;
        TestBackBuffer backBuffer;
        std::vector<const char*> sceneSteps;
    } devices[] = {
        {"plain back buffer", {}, {"CreateOffscreenPlainSurface", "GetRenderTargetData"}},
        {"multisampled back buffer",
         {D3DFMT_A8R8G8B8, samples},
         {"CreateRenderTarget", "StretchRect", "CreateOffscreenPlainSurface", "GetRenderTargetData"}},
    };
    for (const auto& d : devices) {
        SCOPED_TRACE(d.what);
        ASSERT_TRUE(ReplaceSceneDevice(d.backBuffer)) << "no device with that back buffer";
        object->ResetFrameCount();
        FramesDuringSnapshot frames(object.Get());
        // Steps on the scene device: frames must wait. The window, the
        // Direct3D object and the private device are made while frames draw.
        for (const char* step : d.sceneSteps)
            sceneFront->SetCallHook(step, [&frames, step] { frames.FrameNow(step); });
        patch.SetHook([&frames](const char* step) { frames.FrameNow(step); });
        const std::wstring path = PathOf(L"during.png");
        EXPECT_HR(Save(path, kViewWidth, kViewHeight), S_OK);
        patch.SetHook(nullptr);
        for (const char* step : d.sceneSteps)
            sceneFront->SetCallHook(step, nullptr);
        ExpectView(DecodeImage(path));

        for (const char* step : d.sceneSteps)
            EXPECT_HR(frames.AnswerAt(step), S_FALSE) << "a frame drew during " << step;
        EXPECT_HR(frames.AnswerAt("CreateDevice"), S_OK) << "a frame was turned away during CreateDevice";
        // The object's first snapshot makes the Direct3D object; later ones use it.
        if (&d == &devices[0]) {
            EXPECT_HR(frames.AnswerAt("Direct3DCreate9"), S_OK) << "a frame was turned away during Direct3DCreate9";
        } else {
            EXPECT_HR(frames.AnswerAt("Direct3DCreate9"), E_PENDING) << "the Direct3D object was made again";
        }
        frames.FrameNow("after");
        EXPECT_HR(frames.AnswerAt("after"), S_OK);
    }
}

}  // namespace
