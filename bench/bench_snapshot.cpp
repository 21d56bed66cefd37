// Times SaveSnapshot of a 1024 x 768 view into a 2048 x 2048 PNG, and in the
// same run D3DXSaveSurfaceToFileW alone on a 2048 x 2048 surface holding the
// same picture, so that the cost of the snapshot's own work (window, private
// device, copies, drawing) shows beside the cost of encoding. One object
// throughout: it keeps the Direct3D object its first snapshot made, so that
// first snapshot is timed on its own, before the warm-up. Then what a
// host drawing as fast as it can sees while another thread takes snapshots:
// how long the frame lock turns RenderScene away, and how long frames stop,
// beside a thread that only makes Direct3D objects and devices, which is
// what Wine's own process-wide lock costs without the object. Prints one
// Markdown section.

#include <windows.h>
#include <d3dx9tex.h>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include "com/bstr.h"
#include "harness.h"

namespace {

const char kProgram[] = "bench_snapshot";

constexpr UINT kViewWidth = 1024, kViewHeight = 768;
constexpr UINT kOutputSide = 2048;
constexpr int kWarmUp = 2;
constexpr int kRepetitions = 15;
// Beside frames: the snapshots (or device creations) each round's worker
// makes, and the rounds; the phases take turns within each round.
constexpr int kWorksPerRound = 4;
constexpr int kFrameRounds = 3;
constexpr double kHostAloneSeconds = 2.0;

// Four quadrants, the same picture in the view and in the writer's surface.
uint32_t QuadrantColour(UINT x, UINT y, UINT width, UINT height)
{
    const bool right = x >= width / 2, bottom = y >= height / 2;
    static const uint32_t colours[4] = {0xFFC00000, 0xFF00C000, 0xFF0000C0, 0xFFE0E0E0};
    return colours[(bottom ? 2 : 0) + (right ? 1 : 0)];
}

// What the host's loop saw: every RenderScene timed, S_OK a drawn frame,
// S_FALSE a call the frame lock turned away (frames are always wanted here,
// the camera moves).
struct HostFrames {
    long calls = 0;
    long drawn = 0;
    long turnedAway = 0;
    double seconds = 0.0;
    // From the first call of a run of refused calls to the start of the
    // next call that drew: how long the host could not draw for the lock.
    double longestTurnAwayMs = 0.0;
    double turnedAwayMs = 0.0;
    // Between the ends of two drawn frames.
    double longestGapMs = 0.0;
    // One drawn frame, start to end: a frame whose device calls waited.
    double longestDrawnCallMs = 0.0;

    void Add(const HostFrames& other)
    {
        calls += other.calls;
        drawn += other.drawn;
        turnedAway += other.turnedAway;
        seconds += other.seconds;
        turnedAwayMs += other.turnedAwayMs;
        longestTurnAwayMs = std::max(longestTurnAwayMs, other.longestTurnAwayMs);
        longestGapMs = std::max(longestGapMs, other.longestGapMs);
        longestDrawnCallMs = std::max(longestDrawnCallMs, other.longestDrawnCallMs);
    }
};

// The host's loop: RenderScene again and again, its messages dispatched
// between calls, until done() answers true.
HostFrames DriveHost(ISceneGraph* object, const std::function<bool()>& done)
{
    HostFrames frames;
    int64_t lastDrawnEnd = 0;
    int64_t refusedSince = 0;
    bool refusing = false;
    const int64_t began = Ticks();
    while (!done()) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        const int64_t start = Ticks();
        const HRESULT hr = object->RenderScene();
        const int64_t end = Ticks();
        ++frames.calls;
        if (hr != S_OK) {
            ++frames.turnedAway;
            if (!refusing) {
                refusing = true;
                refusedSince = start;
            }
            continue;
        }
        if (refusing) {
            const double refusedMs = TicksToMilliseconds(start - refusedSince);
            frames.turnedAwayMs += refusedMs;
            frames.longestTurnAwayMs = std::max(frames.longestTurnAwayMs, refusedMs);
            refusing = false;
        }
        ++frames.drawn;
        frames.longestDrawnCallMs = std::max(frames.longestDrawnCallMs, TicksToMilliseconds(end - start));
        if (lastDrawnEnd)
            frames.longestGapMs = std::max(frames.longestGapMs, TicksToMilliseconds(end - lastDrawnEnd));
        lastDrawnEnd = end;
    }
    if (refusing) {
        const double refusedMs = TicksToMilliseconds(Ticks() - refusedSince);
        frames.turnedAwayMs += refusedMs;
        frames.longestTurnAwayMs = std::max(frames.longestTurnAwayMs, refusedMs);
    }
    frames.seconds = TicksToMilliseconds(Ticks() - began) / 1000.0;
    return frames;
}

// Runs works works of one kind on a thread of its own (multithreaded
// apartment) while the host draws on the calling thread; the durations of
// the works in milliseconds.
struct BesideFrames {
    HostFrames host;
    std::vector<double> workMs;
    bool ok = true;
};
BesideFrames DrawBeside(ISceneGraph* object, int works, const std::function<bool()>& work)
{
    BesideFrames result;
    std::atomic<bool> finished{false};
    std::vector<double> durations;
    bool ok = true;
    std::thread worker([&] {
        const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(com)) {
            for (int i = 0; i < works; ++i) {
                const int64_t start = Ticks();
                ok = work() && ok;
                durations.push_back(TicksToMilliseconds(Ticks() - start));
            }
            CoUninitialize();
        } else {
            ok = false;
        }
        finished = true;
    });
    result.host = DriveHost(object, [&] { return finished.load(); });
    worker.join();
    result.workMs = durations;
    result.ok = ok;
    return result;
}

// The window, Direct3D object and device a snapshot makes for itself, made
// and let go without the scene graph object: Wine's share of the stall.
class DeviceMaker {
public:
    // Every call makes a Direct3D object (and releases it); with device,
    // also a device on it, as the snapshot's private device is made.
    explicit DeviceMaker(bool device) : m_device(device) {}
    // Not a HiddenDevice: the two steps are timed apart, and the window is
    // made as the snapshot makes its own.
    bool operator()()
    {
        HiddenWindow window(640, 480, WS_POPUPWINDOW);
        if (!window)
            return false;
        int64_t start = Ticks();
        ComPtr<IDirect3D9> direct3d = ComPtr<IDirect3D9>::Attach(Direct3DCreate9(D3D_SDK_VERSION));
        createMs.push_back(TicksToMilliseconds(Ticks() - start));
        bool ok = direct3d.Get() != nullptr;
        if (ok && m_device) {
            D3DPRESENT_PARAMETERS parameters = PresentParametersFor(window.Get(), kViewWidth, kViewHeight, {});
            ComPtr<IDirect3DDevice9> device;
            start = Ticks();
            ok = SUCCEEDED(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window.Get(),
                                                  D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE,
                                                  &parameters, device.Put()));
            deviceMs.push_back(TicksToMilliseconds(Ticks() - start));
        }
        return ok;
    }
    std::vector<double> createMs;
    std::vector<double> deviceMs;

private:
    const bool m_device;
};

// What a snapshot does with the scene device, done alone and under no lock:
// render target 0, a system-memory copy of its size and format, the
// read-back, and the lock and copy of its pixels into memory of our own.
class SceneReader {
public:
    explicit SceneReader(IDirect3DDevice9* device) : m_device(device) {}
    bool operator()()
    {
        ComPtr<IDirect3DSurface9> target, copy;
        D3DSURFACE_DESC desc{};
        if (FAILED(m_device->GetRenderTarget(0, target.Put())) || FAILED(target->GetDesc(&desc)) ||
            FAILED(m_device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                         copy.Put(), nullptr)) ||
            FAILED(m_device->GetRenderTargetData(target.Get(), copy.Get())))
            return false;
        D3DLOCKED_RECT locked;
        if (FAILED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
            return false;
        m_pixels.resize(static_cast<size_t>(desc.Width) * desc.Height);
        for (UINT y = 0; y < desc.Height; ++y)
            std::memcpy(&m_pixels[static_cast<size_t>(y) * desc.Width],
                        static_cast<const BYTE*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
                        static_cast<size_t>(desc.Width) * 4);
        return SUCCEEDED(copy->UnlockRect());
    }

private:
    IDirect3DDevice9* const m_device;
    std::vector<uint32_t> m_pixels;
};

struct FramePhase {
    const char* name;
    HostFrames host;
    std::vector<double> workMs;
    bool ok = true;
};

void PrintFramePhase(const FramePhase& phase)
{
    const HostFrames& h = phase.host;
    std::string works = "";
    char text[64];
    if (!phase.workMs.empty()) {
        std::snprintf(text, sizeof text, "%zu, median %.1f ms", phase.workMs.size(), Summarise(phase.workMs).median);
        works = text;
    }
    std::printf("| %s%s | %s | %ld | %.0f | %ld | %.1f | %.1f | %.1f | %.1f |\n", phase.name,
                phase.ok ? "" : " (FAILED)", works.c_str(), h.drawn, h.seconds > 0 ? h.drawn / h.seconds : 0.0,
                h.turnedAway, h.longestTurnAwayMs, h.turnedAwayMs, h.longestGapMs, h.longestDrawnCallMs);
}

// Frames beside snapshots, beside the snapshot's own steps done without the
// object (reading the scene device; making Direct3D objects and devices),
// and alone; the phases take turns within each round.
int MeasureFramesBeside(ISceneGraph* object, LightCamera& camera, IDirect3DDevice9* sceneDevice)
{
    camera.SetMoving(true);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring path = std::wstring(temp) + L"bench_snapshot_beside.png";
    Bstr name = Bstr::CopyOf(path.c_str());
    HRESULT snapshotResult = S_OK;
    auto snapshot = [&] {
        const HRESULT hr = object->SaveSnapshot(name.Get(), kViewWidth, kViewHeight);
        if (hr != S_OK)
            snapshotResult = hr;
        return hr == S_OK;
    };
    SceneReader reader(sceneDevice);
    DeviceMaker direct3dOnly(false), direct3dAndDevice(true);

    FramePhase alone{"Host alone", {}, {}, true};
    FramePhase snapshots{"Host and a thread taking snapshots", {}, {}, true};
    FramePhase readers{"Host and a thread reading the view as a snapshot does, without the object", {}, {}, true};
    FramePhase makers{"Host and a thread making Direct3D objects (`Direct3DCreate9`, `Release`)", {}, {}, true};
    FramePhase devices{"Host and a thread making Direct3D objects and devices on them", {}, {}, true};
    const struct {
        FramePhase& phase;
        std::function<bool()> work;
    } beside[] = {{snapshots, snapshot},
                  {readers, std::ref(reader)},
                  {makers, std::ref(direct3dOnly)},
                  {devices, std::ref(direct3dAndDevice)}};

    // Warm-up: frames, then one of each work.
    DriveHost(object, [end = Ticks() + static_cast<int64_t>(TicksPerSecond())] { return Ticks() >= end; });
    for (const auto& b : beside)
        DrawBeside(object, 1, b.work);
    direct3dOnly.createMs.clear();
    direct3dAndDevice.createMs.clear();
    direct3dAndDevice.deviceMs.clear();

    for (int round = 0; round < kFrameRounds; ++round) {
        const int64_t end = Ticks() + static_cast<int64_t>(kHostAloneSeconds * TicksPerSecond());
        alone.host.Add(DriveHost(object, [end] { return Ticks() >= end; }));
        for (const auto& b : beside) {
            const BesideFrames result = DrawBeside(object, kWorksPerRound, b.work);
            b.phase.host.Add(result.host);
            b.phase.workMs.insert(b.phase.workMs.end(), result.workMs.begin(), result.workMs.end());
            b.phase.ok = b.phase.ok && result.ok;
        }
    }
    DeleteFileW(path.c_str());
    camera.SetMoving(false);
    if (snapshotResult != S_OK)
        return Fail(kProgram, "a snapshot beside frames failed", snapshotResult);

    std::printf("\n### Frames beside a snapshot\n\n");
    std::printf("The host's thread (an STA, dispatching its messages between calls) calls `RenderScene` as fast "
                "as it can on the same %u x %u device, the camera moving so that every call wants a frame (each "
                "drawn frame a real frame with Present); another thread (MTA) meanwhile takes %d snapshots of "
                "the whole view at %u x %u into PNG, one after the other. For comparison, the same host beside a "
                "thread that does, with no scene graph call, one of the steps a snapshot makes: reading the "
                "view back from the scene device (render target, a system-memory copy of its format, "
                "`GetRenderTargetData`, lock and copy), or making a window and a Direct3D object "
                "(`Direct3DCreate9`), with or without a device on it. The phases take turns, %d rounds; the "
                "figures are the sums (counts, total time) or the largest value (longest) over the rounds. A call "
                "turned away is a `RenderScene` that found the frame lock busy and answered S_FALSE; the "
                "turn-away time runs from the first such call to the start of the next call that drew. The gap "
                "runs from the end of one drawn frame to the end of the next.\n\n",
                kViewWidth, kViewHeight, kWorksPerRound, kViewWidth, kViewHeight, kFrameRounds);
    std::printf("| Phase | Works | Frames drawn | Drawn per second | Calls turned away | Longest turn-away (ms) | "
                "Turned away in all (ms) | Longest gap between drawn frames (ms) | Longest drawn frame (ms) |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const FramePhase* phase : {&alone, &snapshots, &readers, &makers, &devices})
        PrintFramePhase(*phase);

    const double snapshotMedian = Summarise(snapshots.workMs).median;
    const double turnedAwayEach = snapshots.host.turnedAwayMs / static_cast<double>(snapshots.workMs.size());
    std::printf("\nThe host's longest gap between drawn frames beside snapshots: %.1f ms (host alone %.1f ms; "
                "beside a thread making Direct3D objects %.1f ms, and devices on them %.1f ms).\n",
                snapshots.host.longestGapMs, alone.host.longestGapMs, makers.host.longestGapMs,
                devices.host.longestGapMs);
    std::printf("\nThe frame lock (the object's): a snapshot turned frames away for %.1f ms on average, %.0f %% of "
                "its median call of %.0f ms; reading the view alone takes %.1f ms (median). Wine's process-wide "
                "Direct3D lock: `Direct3DCreate9` takes %.0f ms (median, slowest %.0f) and holds that lock for "
                "about as long, so every other thread's Direct3D call waits, whatever the object does; "
                "`CreateDevice` takes %.0f ms (median). That is the longest gap between drawn frames in the "
                "phases that make Direct3D objects, though no frame lock is taken there. The snapshots here make "
                "none: the object made its Direct3D object at its first snapshot, before these phases (in the "
                "export timing above), and keeps it until Shutdown; each snapshot still makes its own window "
                "and private device on it. These are Wine's figures; how long `Direct3DCreate9` keeps other "
                "threads waiting on Windows is not measured here.\n",
                turnedAwayEach, 100.0 * turnedAwayEach / snapshotMedian, snapshotMedian,
                Summarise(readers.workMs).median, Summarise(direct3dOnly.createMs).median,
                Summarise(direct3dOnly.createMs).maximum, Summarise(direct3dAndDevice.deviceMs).median);
    std::printf("\nBefore the frame lock was narrowed to the steps that use the scene device (it was held from "
                "the render target through the window, `Direct3DCreate9` and the private device's creation to "
                "the pixel copy), the snapshot phase of this benchmark gave, in two runs on the same machine "
                "(2026-12-18): longest turn-away 224.0 and 311.5 ms; turned away in all 2501.5 and 2839.9 ms "
                "for 12 snapshots, that is 208 and 237 ms a snapshot, 66 %% and 60 %% of the median call of "
                "317 and 393 ms; 64222 and 111774 calls turned away; 26 frames drawn per second (second run); longest "
                "gap between drawn frames 277.0 and 445.3 ms; longest drawn frame 56.4 and 130.6 ms (Wine's "
                "lock then mostly met frames already turned away).\n");
    return 0;
}

int Run()
{
    BenchSetUp bench(kProgram, kViewWidth, kViewHeight);
    if (!bench)
        return bench.Failure();
    IDirect3DDevice9* const sceneDevice = bench.Device();
    BenchObject object(bench, RenderThreadMode::Running);
    if (!object)
        return object.Failure();
    // Takes the render device from the camera, if the render thread has not yet.
    HRESULT hr = object->UpdateScene();
    if (FAILED(hr))
        return Fail(kProgram, "the first pass failed", hr);

    for (UINT quadrant = 0; quadrant < 4; ++quadrant) {
        const LONG x = (quadrant % 2) * kViewWidth / 2, y = (quadrant / 2) * kViewHeight / 2;
        const D3DRECT rect = {x, y, x + static_cast<LONG>(kViewWidth / 2), y + static_cast<LONG>(kViewHeight / 2)};
        hr = sceneDevice->Clear(1, &rect, D3DCLEAR_TARGET, QuadrantColour(x, y, kViewWidth, kViewHeight), 1.0f, 0);
        if (FAILED(hr))
            return Fail(kProgram, "the view cannot be drawn", hr);
    }

    ComPtr<IDirect3DSurface9> surface;
    hr = sceneDevice->CreateOffscreenPlainSurface(kOutputSide, kOutputSide, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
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
    hr = surface->UnlockRect();
    if (FAILED(hr))
        return Fail(kProgram, "the writer's surface cannot be unlocked", hr);

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring snapshotPath = std::wstring(temp) + L"bench_snapshot.png";
    const std::wstring writerPath = std::wstring(temp) + L"bench_writer.png";
    Bstr snapshotName = Bstr::CopyOf(snapshotPath.c_str());

    // The object's first snapshot, which makes the Direct3D object that every
    // later one (the warm-up and timed runs, the snapshots beside frames)
    // makes its private device on.
    const int64_t firstStart = Ticks();
    HRESULT snapshotResult = object->SaveSnapshot(snapshotName.Get(), kOutputSide, kOutputSide);
    const double firstMs = TicksToMilliseconds(Ticks() - firstStart);
    if (snapshotResult != S_OK)
        return Fail(kProgram, "the first snapshot failed", snapshotResult);
    HRESULT writerResult = S_OK;
    const auto series = TimeSideBySide(kWarmUp, kRepetitions,
                                       {[&] {
                                            const HRESULT one =
                                                object->SaveSnapshot(snapshotName.Get(), kOutputSide, kOutputSide);
                                            if (one != S_OK)
                                                snapshotResult = one;
                                        },
                                        [&] {
                                            const HRESULT one = D3DXSaveSurfaceToFileW(writerPath.c_str(), D3DXIFF_PNG,
                                                                                       surface.Get(), nullptr, nullptr);
                                            if (one != S_OK)
                                                writerResult = one;
                                        }});
    DeleteFileW(snapshotPath.c_str());
    DeleteFileW(writerPath.c_str());
    surface.Reset();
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
                "the spread is the fastest and the slowest run. All snapshots are taken on one object, which "
                "keeps the Direct3D object (`Direct3DCreate9`) its first snapshot made and makes each "
                "snapshot's private device on it: that first snapshot is taken and timed once before the "
                "warm-up runs, and no timed snapshot makes a Direct3D object. The goal for the ratio is 2.5 "
                "or less.\n\n",
                kViewWidth, kViewHeight, kOutputSide, kOutputSide, kOutputSide, kOutputSide, kRepetitions, kWarmUp);
    std::printf("| What | Median (ms) | Fastest (ms) | Slowest (ms) |\n");
    std::printf("|---|---:|---:|---:|\n");
    std::printf("| SaveSnapshot, %u x %u view to %u x %u PNG | %.1f | %.1f | %.1f |\n", kViewWidth, kViewHeight,
                kOutputSide, kOutputSide, s.median, s.minimum, s.maximum);
    std::printf("| D3DXSaveSurfaceToFileW alone, %u x %u PNG | %.1f | %.1f | %.1f |\n", kOutputSide, kOutputSide,
                w.median, w.minimum, w.maximum);
    std::printf("| Ratio (snapshot / writer alone) | %.2f | | |\n", s.median / w.median);
    std::printf("| The object's first SaveSnapshot (one run, makes the Direct3D object) | %.1f | | |\n", firstMs);
    std::fflush(stdout);

    const int beside = MeasureFramesBeside(object.Get(), bench.Camera(), sceneDevice);
    hr = object.Close();
    if (FAILED(hr))
        return Fail(kProgram, "the object cannot be shut down", hr);
    return beside;
}

}  // namespace

int main() { return RunInApartment(COINIT_APARTMENTTHREADED, Run); }
