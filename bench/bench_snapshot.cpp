// Times SaveSnapshot of a 1024 x 768 view into a 2048 x 2048 PNG, and in the
// same run D3DXSaveSurfaceToFileW alone on a 2048 x 2048 surface holding the
// same picture, so that the cost of the snapshot's own work (window, private
// device, copies, drawing) shows beside the cost of encoding. Prints one
// Markdown section.

#include <windows.h>
#include <d3dx9tex.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include "com/bstr.h"
#include "harness.h"
#include "light_fakes.h"

namespace {

const char kProgram[] = "bench_snapshot";

constexpr UINT kViewWidth = 1024, kViewHeight = 768;
constexpr UINT kOutputSide = 2048;
constexpr int kWarmUp = 2;
constexpr int kRepetitions = 15;

// Four quadrants, the same picture in the view and in the writer's surface.
uint32_t QuadrantColour(UINT x, UINT y, UINT width, UINT height)
{
    const bool right = x >= width / 2, bottom = y >= height / 2;
    static const uint32_t colours[4] = {0xFFC00000, 0xFF00C000, 0xFF0000C0, 0xFFE0E0E0};
    return colours[(bottom ? 2 : 0) + (right ? 1 : 0)];
}

int Run()
{
    SceneGraphServer server;
    if (!server)
        return Fail(kProgram, "OVSceneGraph.dll or its class object cannot be had");
    HiddenWindowDevice scene(kViewWidth, kViewHeight);
    if (!scene)
        return Fail(kProgram, "no Direct3D 9 device");
    ComPtr<LightRenderDevice> renderDevice = MakeLight<LightRenderDevice>(scene.Device());
    LightComponents components(renderDevice.Get());
    if (!components.Registered())
        return Fail(kProgram, "the component classes cannot be registered");
    ComPtr<ISceneGraph> object;
    HRESULT hr = server.Create(object);
    if (FAILED(hr))
        return Fail(kProgram, "the scene graph cannot be created", hr);
    // Takes the render device from the camera, if the render thread has not yet.
    object->UpdateScene();

    for (UINT quadrant = 0; quadrant < 4; ++quadrant) {
        const LONG x = (quadrant % 2) * kViewWidth / 2, y = (quadrant / 2) * kViewHeight / 2;
        const D3DRECT rect = {x, y, x + static_cast<LONG>(kViewWidth / 2), y + static_cast<LONG>(kViewHeight / 2)};
        scene.Device()->Clear(1, &rect, D3DCLEAR_TARGET, QuadrantColour(x, y, kViewWidth, kViewHeight), 1.0f, 0);
    }

    ComPtr<IDirect3DSurface9> surface;
    hr = scene.Device()->CreateOffscreenPlainSurface(kOutputSide, kOutputSide, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                     surface.Put(), nullptr);
    if (FAILED(hr))
        return Fail(kProgram, "no surface for the writer", hr);
    D3DLOCKED_RECT locked;
    hr = surface->LockRect(&locked, nullptr, 0);
    if (FAILED(hr))
        return Fail(kProgram, "the writer's surface cannot be locked", hr);
    for (UINT y = 0; y < kOutputSide; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
        for (UINT x = 0; x < kOutputSide; ++x)
            row[x] = QuadrantColour(x, y, kOutputSide, kOutputSide);
    }
    surface->UnlockRect();

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring snapshotPath = std::wstring(temp) + L"bench_snapshot.png";
    const std::wstring writerPath = std::wstring(temp) + L"bench_writer.png";
    Bstr snapshotName = Bstr::CopyOf(snapshotPath.c_str());

    HRESULT snapshotResult = S_OK, writerResult = S_OK;
    const auto series = TimeSideBySide(
        kWarmUp, kRepetitions,
        {[&] {
             const HRESULT one = object->SaveSnapshot(snapshotName.Get(), kOutputSide, kOutputSide);
             if (one != S_OK)
                 snapshotResult = one;
         },
         [&] {
             const HRESULT one =
                 D3DXSaveSurfaceToFileW(writerPath.c_str(), D3DXIFF_PNG, surface.Get(), nullptr, nullptr);
             if (one != S_OK)
                 writerResult = one;
         }});
    DeleteFileW(snapshotPath.c_str());
    DeleteFileW(writerPath.c_str());
    surface.Reset();
    object->Shutdown();
    object.Reset();
    if (snapshotResult != S_OK)
        return Fail(kProgram, "a snapshot failed", snapshotResult);
    if (writerResult != S_OK)
        return Fail(kProgram, "the image writer failed", writerResult);

    const Summary s = Summarise(series[0]), w = Summarise(series[1]);
    std::printf("## Snapshot export\n\n");
    std::printf("`SaveSnapshot` of a %u x %u view (four flat quadrants in the back buffer of a real Direct3D 9 "
                "device) into a %u x %u PNG file, beside `D3DXSaveSurfaceToFileW` alone writing a %u x %u "
                "X8R8G8B8 system-memory surface with the same picture as PNG, in the same run, taken in turn. "
                "%d repetitions each after %d warm-up runs, timed with QueryPerformanceCounter; "
                "the spread is the fastest and the slowest run.\n\n",
                kViewWidth, kViewHeight, kOutputSide, kOutputSide, kOutputSide, kOutputSide, kRepetitions, kWarmUp);
    std::printf("| What | Median (ms) | Fastest (ms) | Slowest (ms) |\n");
    std::printf("|---|---:|---:|---:|\n");
    std::printf("| SaveSnapshot, %u x %u view to %u x %u PNG | %.1f | %.1f | %.1f |\n", kViewWidth, kViewHeight,
                kOutputSide, kOutputSide, s.median, s.minimum, s.maximum);
    std::printf("| D3DXSaveSurfaceToFileW alone, %u x %u PNG | %.1f | %.1f | %.1f |\n", kOutputSide, kOutputSide,
                w.median, w.minimum, w.maximum);
    std::printf("| Ratio (snapshot / writer alone) | %.2f | | |\n", s.median / w.median);
    return 0;
}

}  // namespace

int main()
{
    return RunInApartment(COINIT_APARTMENTTHREADED, Run);
}
