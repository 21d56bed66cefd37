// The private device and textures a snapshot makes for itself, and what the
// frame lock keeps from frames while a snapshot runs.

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "snapshot_fakes.h"
#include "snapshot_fixture.h"

namespace {

TEST_F(SnapshotTest, PrivateDeviceIsTriedOnceMoreWithASixteenBitDepthBuffer)
{
    DeliverSceneDevice();
    const struct {
        const char* what;
        std::vector<D3DFORMAT> refused;
        HRESULT result;
        const char* attempts;
    } cases[] = {
        {"D24S8 taken", {}, S_OK, "Direct3D.CreateDevice(75)"},
        {"D24S8 refused", {D3DFMT_D24S8}, S_OK, "Direct3D.CreateDevice(75) Direct3D.CreateDevice(80)"},
        {"both refused", {D3DFMT_D24S8, D3DFMT_D16}, S_FALSE, "Direct3D.CreateDevice(75) Direct3D.CreateDevice(80)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PrivateDevicePatch patch;
        ASSERT_TRUE(patch) << "Direct3DCreate9 of OVSceneGraph.dll cannot be patched";
        for (D3DFORMAT format : c.refused)
            patch.FailDepthFormat(format);
        const std::wstring path = PathOf(std::wstring(c.what, c.what + strlen(c.what)) + L".png");
        const size_t windows = ThreadWindowCount();
        TheJournal().Clear();
        EXPECT_HR(Save(path, 200, 120), c.result);
        EXPECT_EQ(TheJournal().Joined("Direct3D."), c.attempts);
        if (c.result == S_OK) {
            ExpectView(DecodeImage(path));
            // The save copy is made in the format of the level it copies.
            EXPECT_EQ(TheJournal().Joined("PrivateDevice.CreateOffscreenPlainSurface"),
                      "PrivateDevice.CreateOffscreenPlainSurface(200,120,22,2)");
        } else {
            EXPECT_FALSE(FileExists(path));
        }
        EXPECT_EQ(ThreadWindowCount(), windows);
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
// throughout (a new object draws its first 60), so S_FALSE is the frame lock.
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
        for (const char* step : {"Direct3DCreate9", "CreateDevice"})
            EXPECT_HR(frames.AnswerAt(step), S_OK) << "a frame was turned away during " << step;
        frames.FrameNow("after");
        EXPECT_HR(frames.AnswerAt("after"), S_OK);
    }
}

}  // namespace
