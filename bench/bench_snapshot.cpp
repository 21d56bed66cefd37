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
#include "fake_components.h"
#include "registration.h"
#include "test_device.h"

namespace {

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

struct Summary {
    double median, minimum, maximum;
};

Summary Summarise(std::vector<double> milliseconds)
{
    std::sort(milliseconds.begin(), milliseconds.end());
    const size_t n = milliseconds.size();
    const double median = n % 2 ? milliseconds[n / 2] : (milliseconds[n / 2 - 1] + milliseconds[n / 2]) / 2;
    return {median, milliseconds.front(), milliseconds.back()};
}

template <class Work>
bool Time(Work work, std::vector<double>& milliseconds)
{
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    for (int i = 0; i < kWarmUp + kRepetitions; ++i) {
        QueryPerformanceCounter(&start);
        const HRESULT hr = work();
        QueryPerformanceCounter(&end);
        if (hr != S_OK) {
            std::fprintf(stderr, "bench_snapshot: a run failed with 0x%08lX\n", static_cast<unsigned long>(hr));
            return false;
        }
        if (i >= kWarmUp)
            milliseconds.push_back(1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) /
                                   static_cast<double>(frequency.QuadPart));
    }
    return true;
}

int Fail(const char* why)
{
    std::fprintf(stderr, "bench_snapshot: %s\n", why);
    return 1;
}

using GetClassObjectFunction = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);

int Run()
{
    FakeComponents components(kAllComponents);
    HMODULE module = LoadLibraryW(L"OVSceneGraph.dll");
    if (!module)
        return Fail("OVSceneGraph.dll cannot be loaded");
    auto getClassObject = reinterpret_cast<GetClassObjectFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    ComPtr<IClassFactory> factory;
    if (!getClassObject ||
        FAILED(getClassObject(CLSID_SceneGraph, IID_IClassFactory, reinterpret_cast<void**>(factory.Put()))))
        return Fail("no class object");
    ComPtr<ISceneGraph> object;
    if (FAILED(factory->CreateInstance(nullptr, IID_ISceneGraph, reinterpret_cast<void**>(object.Put()))))
        return Fail("the scene graph cannot be created");

    TestDevice scene(kViewWidth, kViewHeight);
    if (!scene)
        return Fail("no Direct3D 9 device");
    ComPtr<FakeRenderDevice> renderDevice = MakeFake<FakeRenderDevice>();
    renderDevice->SetD3DDevice(scene.Device());
    components.Camera()->SetRenderDevice(renderDevice.Get());
    object->UpdateScene();

    for (UINT quadrant = 0; quadrant < 4; ++quadrant) {
        const LONG x = (quadrant % 2) * kViewWidth / 2, y = (quadrant / 2) * kViewHeight / 2;
        const D3DRECT rect = {x, y, x + static_cast<LONG>(kViewWidth / 2), y + static_cast<LONG>(kViewHeight / 2)};
        scene.Device()->Clear(1, &rect, D3DCLEAR_TARGET, QuadrantColour(x, y, kViewWidth, kViewHeight), 1.0f, 0);
    }

    ComPtr<IDirect3DSurface9> surface;
    if (FAILED(scene.Device()->CreateOffscreenPlainSurface(kOutputSide, kOutputSide, D3DFMT_X8R8G8B8,
                                                           D3DPOOL_SYSTEMMEM, surface.Put(), nullptr)))
        return Fail("no surface for the writer");
    D3DLOCKED_RECT locked;
    if (FAILED(surface->LockRect(&locked, nullptr, 0)))
        return Fail("the writer's surface cannot be locked");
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

    std::vector<double> snapshot, writer;
    const bool ok =
        Time([&] { return object->SaveSnapshot(snapshotName.Get(), kOutputSide, kOutputSide); }, snapshot) &&
        Time([&] { return D3DXSaveSurfaceToFileW(writerPath.c_str(), D3DXIFF_PNG, surface.Get(), nullptr, nullptr); },
             writer);
    DeleteFileW(snapshotPath.c_str());
    DeleteFileW(writerPath.c_str());
    surface.Reset();
    object->Shutdown();
    object.Reset();
    renderDevice.Reset();
    if (!ok)
        return 1;

    const Summary s = Summarise(snapshot), w = Summarise(writer);
    std::printf("## Snapshot export\n\n");
    std::printf("`SaveSnapshot` of a %u x %u view (four flat quadrants in the back buffer of a real Direct3D 9 "
                "device) into a %u x %u PNG file, beside `D3DXSaveSurfaceToFileW` alone writing a %u x %u "
                "X8R8G8B8 system-memory surface with the same picture as PNG, in the same run. "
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
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return Fail("COM cannot be initialised");
    const int result = Run();
    CoUninitialize();
    return result;
}
