// What an object costs its host while nothing changes: RenderScene on the
// idle paths beside IsDeviceLost (an empty call through the same interface),
// the process CPU time of an object whose view is still, and the pacing of
// its render thread. One object, created on the host's thread; the camera
// reports a still view and the layer manager no changes, so the object goes
// from updating (the first 35 to 36 s of a still view) to idle by itself.
// Prints one Markdown section.

#include <windows.h>
#include <cstdio>
#include <string>
#include <vector>
#include "harness.h"

namespace {

const char kProgram[] = "bench_idle";

constexpr double kCpuWindowSeconds = 10.0;
// Longest wait for the still view to reach the idle time-out (35 s, counted
// in whole seconds of the calendar clock).
constexpr double kIdleWaitSeconds = 45.0;
constexpr long kCallsPerBlock = 10000;
constexpr int kWarmUp = 3;
constexpr int kRepetitions = 41;
constexpr long kFrameAllowance = 60;

struct CpuWindow {
    double cpuSeconds;
    double wallSeconds;
    double CpuMillisecondsPerSecond() const { return 1000.0 * cpuSeconds / wallSeconds; }
};

CpuWindow MeasureCpuWhilePumping(double seconds)
{
    const double cpuBefore = ProcessCpuSeconds();
    const int64_t start = Ticks();
    PumpMessagesFor(seconds);
    const int64_t end = Ticks();
    return {ProcessCpuSeconds() - cpuBefore, TicksToMilliseconds(end - start) / 1000.0};
}

// The smallest step of the process CPU clock, found by spinning until it
// moves twice.
double CpuClockStepMilliseconds()
{
    const int64_t deadline = Ticks() + static_cast<int64_t>(TicksPerSecond());
    double first = ProcessCpuSeconds();
    double second = first;
    while (second == first && Ticks() < deadline)
        second = ProcessCpuSeconds();
    double third = second;
    while (third == second && Ticks() < deadline)
        third = ProcessCpuSeconds();
    return 1000.0 * (third - second);
}

struct Pacing {
    size_t passes = 0;
    double median = 0, p1 = 0, p99 = 0, fastest = 0, slowest = 0;
};

Pacing PacingOf(const std::vector<int64_t>& stamps)
{
    std::vector<double> periods;
    for (size_t i = 1; i < stamps.size(); ++i)
        periods.push_back(TicksToMilliseconds(stamps[i] - stamps[i - 1]));
    Pacing pacing;
    pacing.passes = stamps.size();
    const Summary summary = Summarise(periods);
    pacing.median = summary.median;
    pacing.fastest = summary.minimum;
    pacing.slowest = summary.maximum;
    pacing.p1 = Percentile(periods, 1);
    pacing.p99 = Percentile(periods, 99);
    return pacing;
}

struct SideBySide {
    Summary render;
    Summary emptyCall;
    bool renderAlwaysSkipped = true;
    long componentCallsDuringRender = 0;
};

// RenderScene and IsDeviceLost in blocks of kCallsPerBlock, taken in turn.
// Also tells whether every RenderScene answered S_FALSE and how many calls
// reached the render device or the view controller meanwhile (the render
// thread's own passes call only the camera and the layer manager).
// IsDeviceLost's answer is not looked at: it is only the yardstick.
SideBySide TimeRenderBesideEmptyCall(ISceneGraph* object, const LightComponents& components,
                                     LightRenderDevice& renderDevice)
{
    SideBySide result;
    const long deviceCallsBefore = renderDevice.Calls() + components.ViewController().Calls();
    VARIANT_BOOL lost = VARIANT_FALSE;
    const auto series = TimeSideBySide(kWarmUp, kRepetitions,
                                       {[&] {
                                            for (long i = 0; i < kCallsPerBlock; ++i) {
                                                if (object->RenderScene() != S_FALSE)
                                                    result.renderAlwaysSkipped = false;
                                            }
                                        },
                                        [&] {
                                            for (long i = 0; i < kCallsPerBlock; ++i)
                                                object->IsDeviceLost(&lost);
                                        }});
    result.componentCallsDuringRender = renderDevice.Calls() + components.ViewController().Calls() - deviceCallsBefore;
    result.render = Summarise(PerCallNanoseconds(series[0], kCallsPerBlock));
    result.emptyCall = Summarise(PerCallNanoseconds(series[1], kCallsPerBlock));
    return result;
}

// One UpdateScene pass called on the host's thread, in microseconds, in
// blocks taken beside nothing else. On an object whose state the calls do
// not change (still within the time-out, or idle) it is the pass the render
// thread makes. Its answer is not looked at; the layer manager's count of
// UpdateView tells whether the passes stayed idle.
Summary TimeDirectPasses(ISceneGraph* object)
{
    constexpr long kPassesPerBlock = 200;
    const auto series = TimeSideBySide(kWarmUp, kRepetitions, {[&] {
                                           for (long i = 0; i < kPassesPerBlock; ++i)
                                               object->UpdateScene();
                                       }});
    return PerCallMicroseconds(series[0], kPassesPerBlock);
}

// Waits until the device has carried out every command given so far: the
// frames drawn before a CPU window must not be finished inside it by the
// device's own worker threads.
void FinishDeviceWork(IDirect3DDevice9* device)
{
    ComPtr<IDirect3DQuery9> query;
    if (SUCCEEDED(device->CreateQuery(D3DQUERYTYPE_EVENT, query.Put())) && query &&
        SUCCEEDED(query->Issue(D3DISSUE_END))) {
        const int64_t deadline = Ticks() + static_cast<int64_t>(5 * TicksPerSecond());
        while (query->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE && Ticks() < deadline)
            Sleep(1);
    }
    PumpMessagesFor(2.0);
}

void PrintSideBySideRow(const char* state, const SideBySide& row)
{
    std::printf("| %s | %.1f (%.1f to %.1f) | %.1f (%.1f to %.1f) | %.2f | %s, %ld |\n", state, row.render.median,
                row.render.minimum, row.render.maximum, row.emptyCall.median, row.emptyCall.minimum,
                row.emptyCall.maximum, row.render.median / row.emptyCall.median,
                row.renderAlwaysSkipped ? "always S_FALSE" : "NOT always S_FALSE", row.componentCallsDuringRender);
}

void PrintPacingRow(const char* state, const Pacing& pacing)
{
    std::printf("| %s | %zu | %.2f | %.2f | %.2f | %.2f | %.2f |\n", state, pacing.passes, pacing.median, pacing.p1,
                pacing.p99, pacing.fastest, pacing.slowest);
}

int Run()
{
    BenchSetUp bench(kProgram, 800, 600);
    if (!bench)
        return bench.Failure();
    // A window of the host's thread for AttachWindow, so that the level
    // messages of the render thread land in a queue that is pumped.
    HiddenWindow host(800, 600);
    if (!host)
        return Fail(kProgram, "no host window");
    const LightComponents& components = bench.Components();
    LightRenderDevice& renderDevice = bench.RenderDevice();
    LightCamera& camera = bench.Camera();
    const double cpuStep = CpuClockStepMilliseconds();
    // Direct3D finishes setting the device up on threads of its own.
    FinishDeviceWork(bench.Device());

    const CpuWindow baseline = MeasureCpuWhilePumping(kCpuWindowSeconds);

    BenchObject object(bench, RenderThreadMode::Running);
    if (!object)
        return object.Failure();
    const int64_t created = Ticks();
    HRESULT hr = object->AttachWindow(host.Handle());
    if (FAILED(hr))
        return Fail(kProgram, "the object cannot be bound to the host window", hr);
    // The first passes take the render device and find the view changed
    // once; from the next one on the view is still.
    PumpMessagesFor(0.5);
    // The 60 calls of the frame allowance since construction draw (frames
    // are wanted anyway while the view is still); when the object becomes
    // idle the allowance is used up and RenderScene takes its idle path.
    // What each call answers is not looked at: the frames it began are
    // counted on the render device.
    std::vector<double> frameMicroseconds;
    for (long i = 0; i < kFrameAllowance; ++i) {
        const int64_t start = Ticks();
        object->RenderScene();
        frameMicroseconds.push_back(TicksToMicroseconds(Ticks() - start));
    }
    const long framesDrawn = renderDevice.FramesBegun();
    FinishDeviceWork(bench.Device());

    camera.StartStamping(1000);
    const CpuWindow still = MeasureCpuWhilePumping(kCpuWindowSeconds);
    const Pacing stillPacing = PacingOf(camera.StopStamping());
    // More passes of a still view within the time-out leave it so.
    const Summary stillPass = TimeDirectPasses(object.Get());

    // Idle once passes go on without calling the layer manager's UpdateView.
    double idleAfterSeconds = -1.0;
    {
        long passes = camera.ViewValueACalls();
        long updates = components.LayerManager().UpdateViewCalls();
        long quietPasses = 0;
        while (TicksToMilliseconds(Ticks() - created) < kIdleWaitSeconds * 1000.0) {
            PumpMessagesFor(0.1);
            const long nowPasses = camera.ViewValueACalls();
            const long nowUpdates = components.LayerManager().UpdateViewCalls();
            quietPasses = nowUpdates == updates ? quietPasses + (nowPasses - passes) : 0;
            passes = nowPasses;
            updates = nowUpdates;
            if (quietPasses >= 3) {
                idleAfterSeconds = TicksToMilliseconds(Ticks() - created) / 1000.0;
                break;
            }
        }
    }
    if (idleAfterSeconds < 0)
        return Fail(kProgram, "the object did not become idle");

    camera.StartStamping(1000);
    const CpuWindow idle = MeasureCpuWhilePumping(kCpuWindowSeconds);
    const Pacing idlePacing = PacingOf(camera.StopStamping());
    const long updatesBeforeIdlePasses = components.LayerManager().UpdateViewCalls();
    const Summary idlePass = TimeDirectPasses(object.Get());
    const bool idlePassesStayedIdle = components.LayerManager().UpdateViewCalls() == updatesBeforeIdlePasses;

    const SideBySide idleCalls = TimeRenderBesideEmptyCall(object.Get(), components, renderDevice);

    hr = object->Pause();
    if (FAILED(hr))
        return Fail(kProgram, "the object cannot be paused", hr);
    const SideBySide pausedCalls = TimeRenderBesideEmptyCall(object.Get(), components, renderDevice);

    hr = object.Close();
    if (FAILED(hr))
        return Fail(kProgram, "the object cannot be shut down", hr);
    FinishDeviceWork(bench.Device());
    const CpuWindow baselineAfter = MeasureCpuWhilePumping(kCpuWindowSeconds);

    const Summary frame = Summarise(frameMicroseconds);
    const double baseRate = (baseline.CpuMillisecondsPerSecond() + baselineAfter.CpuMillisecondsPerSecond()) / 2;
    std::printf("## Idle object: RenderScene, CPU time and render-thread pacing\n\n");
    std::printf("One object created on the host's thread (an STA that pumps its messages), bound to a hidden host "
                "window, with lightweight component fakes: the camera reports a still view, the layer manager no "
                "changes, no layers; the render device draws real frames on a Direct3D 9 device (800 x 600, "
                "BeginScene, EndScene, Present). The object became idle (no more `UpdateView` from its passes) "
                "%.1f s after creation.\n\n",
                idleAfterSeconds);

    std::printf("### RenderScene on its idle paths, per call\n\n");
    std::printf("Blocks of %ld calls, `RenderScene` and `IsDeviceLost` taken in turn, %d blocks each after %d "
                "warm-up blocks; the figures are the median block divided by %ld, with the fastest and slowest "
                "block in brackets. The last column tells whether every `RenderScene` answered S_FALSE and how "
                "many calls reached the render device or the view controller during those calls (0: nothing was "
                "drawn).\n\n",
                kCallsPerBlock, kRepetitions, kWarmUp, kCallsPerBlock);
    std::printf("| State (path measured) | RenderScene (ns) | IsDeviceLost (ns) | Ratio | Result, device calls |\n");
    std::printf("|---|---:|---:|---:|---|\n");
    PrintSideBySideRow("Idle: frames no longer wanted and the 60-call allowance used up (returns at its second "
                       "test, render thread running)",
                       idleCalls);
    PrintSideBySideRow("Paused (returns at its first test, no render thread)", pausedCalls);
    std::printf("\nFor scale: the first %ld calls after construction (the frame allowance), each drawing a frame "
                "with no layers, took %.0f µs at the median (%.0f to %.0f); %ld frames were begun.\n\n",
                kFrameAllowance, frame.median, frame.minimum, frame.maximum, framesDrawn);

    std::printf("### CPU time of an idle object\n\n");
    std::printf("Process CPU time (GetProcessTimes, kernel plus user, all threads of the process) over %.0f s of "
                "the host thread pumping messages: without an object, with one in each state, and again once it "
                "is released; an object's share is its figure minus the mean of the two baselines. Under Wine "
                "this clock moves in steps of %.1f ms, so over %.0f s a share below %.2f %% of a core reads as 0 "
                "and the two baselines show the noise of the process itself; the last "
                "columns give a finer estimate: one pass of the same state called directly on the host's thread "
                "(median of %d blocks), times the passes per second the render thread made. Work Wine does for "
                "the process in the wine server, another process, is in neither.\n\n",
                kCpuWindowSeconds, cpuStep, kCpuWindowSeconds, cpuStep / kCpuWindowSeconds / 10.0, kRepetitions);
    std::printf("| Process | CPU (ms) | Wall (s) | CPU per second (ms) | Object's share of one core | One pass "
                "(µs) | Passes per second | Estimated share of one core |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
    std::printf("| No object yet (first baseline) | %.1f | %.2f | %.2f | | | | |\n", 1000.0 * baseline.cpuSeconds,
                baseline.wallSeconds, baseline.CpuMillisecondsPerSecond());
    std::printf("| Object released (second baseline) | %.1f | %.2f | %.2f | | | | |\n",
                1000.0 * baselineAfter.cpuSeconds, baselineAfter.wallSeconds, baselineAfter.CpuMillisecondsPerSecond());
    auto printObjectRow = [&](const char* state, const CpuWindow& window, const Summary& pass, const Pacing& pacing) {
        const double passesPerSecond = pacing.passes > 1 ? 1000.0 / pacing.median : 0.0;
        std::printf("| %s | %.1f | %.2f | %.2f | %.3f %% | %.2f | %.2f | %.4f %% |\n", state,
                    1000.0 * window.cpuSeconds, window.wallSeconds, window.CpuMillisecondsPerSecond(),
                    (window.CpuMillisecondsPerSecond() - baseRate) / 10.0, pass.median, passesPerSecond,
                    pass.median * passesPerSecond / 1e4);
    };
    printObjectRow("One object, view still, within the 35 s time-out (every pass updates)", still, stillPass,
                   stillPacing);
    printObjectRow("One object idle, after the time-out", idle, idlePass, idlePacing);
    if (!idlePassesStayedIdle)
        std::printf("\nThe passes called on the idle object updated: the estimate of the idle row is not of the "
                    "idle path.\n");
    std::printf("\n");

    std::printf("### Render-thread pacing\n\n");
    std::printf(
        "Period between the starts of consecutive passes over %.0f s, from a QueryPerformanceCounter "
        "reading in the camera's `GetViewValueA`, the first call of every pass. The render thread's frame period is "
        "80 ms. Wine's Sleep is close to exact; on Windows it rounds to the system timer, so these are "
        "not Windows figures.\n\n",
        kCpuWindowSeconds);
    std::printf("| State | Passes | Median (ms) | 1st percentile (ms) | 99th percentile (ms) | Fastest (ms) | "
                "Slowest (ms) |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
    PrintPacingRow("View still, within the time-out", stillPacing);
    PrintPacingRow("Idle, after the time-out", idlePacing);
    return 0;
}

}  // namespace

int main() { return RunInApartment(COINIT_APARTMENTTHREADED, Run); }
