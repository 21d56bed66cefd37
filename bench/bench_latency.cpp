// What a host waits for from the object's render thread: Shutdown and the
// final release of an object whose render thread runs, and the first
// level-of-detail message after AttachWindow. Each beside the same component
// and platform calls made directly: a thread made as the render thread is,
// waiting between its passes on a stop and a wake event for the rest of the
// 80 ms period, stopped or woken as the object's is, and the component
// calls the object makes, in its order. A host's call falls anywhere in the
// period, so the rounds spread it over the period. Prints one Markdown
// section.

#include <windows.h>
#include <cstdio>
#include <functional>
#include <vector>
#include "harness.h"
#include "render/frame_pacing.h"
#include "render/level_of_detail.h"

namespace {

const char kProgram[] = "bench_latency";

constexpr int kWarmUp = 2;
constexpr int kRounds = 61;
// Nothing a round waits for takes this long unless it never comes.
constexpr DWORD kGuardMs = 5000;

// Where in the period after a pass the host's call falls in a round.
DWORD PhaseMs(int round) { return static_cast<DWORD>((round * 29) % kFramePeriodMs); }

// Waits, dispatching the thread's messages, until condition holds.
bool WaitFor(const std::function<bool()>& condition)
{
    const int64_t end = Ticks() + static_cast<int64_t>(TicksPerSecond() * kGuardMs / 1000.0);
    while (!condition()) {
        if (Ticks() > end)
            return false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        Sleep(1);
    }
    return true;
}

// Until the camera was called again twice (a pass began, and then the next,
// so the thread runs at its pace), then the round's phase into the period.
bool AtPhaseAfterAPass(const std::function<long()>& calls, int round)
{
    for (int pass = 0; pass < 2; ++pass) {
        const long before = calls();
        if (!WaitFor([&] { return calls() != before; }))
            return false;
    }
    Sleep(PhaseMs(round));
    return true;
}

// A thread made as the render thread is: suspended, below normal priority,
// a single-threaded apartment of its own, a pass, then the rest of the
// period waited on its stop and wake events.
class DirectThread {
public:
    explicit DirectThread(std::function<void()> pass)
        : m_pass(std::move(pass)), m_stop(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          m_wake(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    {
        m_thread = CreateThread(nullptr, 0, Procedure, this, CREATE_SUSPENDED, nullptr);
        if (m_thread) {
            SetThreadPriority(m_thread, THREAD_PRIORITY_BELOW_NORMAL);
            ResumeThread(m_thread);
        }
    }
    ~DirectThread()
    {
        Stop();
        CloseHandle(m_stop);
        CloseHandle(m_wake);
    }
    DirectThread(const DirectThread&) = delete;
    DirectThread& operator=(const DirectThread&) = delete;

    explicit operator bool() const { return m_thread && m_stop && m_wake; }
    void Wake() { SetEvent(m_wake); }
    void Stop()
    {
        if (!m_thread)
            return;
        SetEvent(m_stop);
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
        m_thread = nullptr;
    }

private:
    static DWORD WINAPI Procedure(void* parameter)
    {
        auto& self = *static_cast<DirectThread*>(parameter);
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        CoInitialize(nullptr);
        for (;;) {
            LARGE_INTEGER start, end;
            QueryPerformanceCounter(&start);
            self.m_pass();
            QueryPerformanceCounter(&end);
            const PassDuration pass = MeasurePass(end.QuadPart - start.QuadPart, frequency.QuadPart);
            const HANDLE ends[] = {self.m_stop, self.m_wake};
            if (WaitForMultipleObjects(2, ends, FALSE, SleepAfterPass(pass.elapsed, kFramePeriodMs)) == WAIT_OBJECT_0)
                break;
        }
        CoUninitialize();
        return 0;
    }

    const std::function<void()> m_pass;
    HANDLE m_stop;
    HANDLE m_wake;
    HANDLE m_thread = nullptr;
};

// The references the object holds on the components it created.
struct HeldComponents {
    ComPtr<ICamera> camera;
    ComPtr<ILayerManager> layerManager;
    ComPtr<IRenderWindow> renderWindow;
    ComPtr<IViewController> viewController;
    ComPtr<ILoaderService> loader;
    ComPtr<IRenderDevice> renderDevice;
};

template <class Interface>
ComPtr<Interface> CreateComponent(REFCLSID clsid)
{
    ComPtr<Interface> component;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(Interface),
                     reinterpret_cast<void**>(component.Put()));
    return component;
}

HeldComponents HoldComponents(const BenchSetUp& setUp)
{
    HeldComponents held;
    held.camera = CreateComponent<ICamera>(CLSID_Camera);
    held.layerManager = CreateComponent<ILayerManager>(CLSID_LayerManager);
    held.renderWindow = CreateComponent<IRenderWindow>(CLSID_RenderWindow);
    held.viewController = CreateComponent<IViewController>(CLSID_ViewController);
    held.loader = CreateComponent<ILoaderService>(CLSID_LoaderService);
    held.renderDevice = ComPtr<IRenderDevice>(&setUp.RenderDevice());
    return held;
}

// The calls of one updating pass of the object without layers, then the
// level posted once to window (the level changes once).
void DirectPass(ICamera* camera, ILayerManager* layerManager, HWND window, bool& posted)
{
    double a = 0.0, b = 0.0, range = 0.0, x = 0.0, y = 0.0, z = 0.0;
    VARIANT_BOOL changed = VARIANT_FALSE;
    camera->GetViewValueA(&a);
    camera->GetViewValueB(&b);
    camera->GetViewRange(&range);
    camera->GetPosition(&x, &y, &z);
    layerManager->HasChanges(&changed);
    layerManager->UpdateView(camera);
    camera->GetViewRange(&range);
    if (!posted) {
        PostMessageW(window, kLevelMessage, static_cast<WPARAM>(LevelFromViewRange(range)), 0);
        posted = true;
    }
}

// The host's window: the level message is taken off its queue by the wait.
class HostWindow {
public:
    HostWindow()
    {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"BenchLatencyHost";
        RegisterClassW(&windowClass);
        m_window = CreateWindowExW(0, windowClass.lpszClassName, L"host", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr,
                                   windowClass.hInstance, nullptr);
    }
    ~HostWindow() { DestroyWindow(m_window); }
    HWND Handle() const { return m_window; }

    // Reads the thread's messages as a host does until the level message
    // for this window arrives; the counter reading then, or 0 after the guard.
    int64_t WaitForLevel() const
    {
        const int64_t end = Ticks() + static_cast<int64_t>(TicksPerSecond() * kGuardMs / 1000.0);
        for (;;) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == kLevelMessage && message.hwnd == m_window)
                    return Ticks();
                DispatchMessageW(&message);
            }
            const int64_t now = Ticks();
            if (now > end)
                return 0;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        }
    }

private:
    HWND m_window = nullptr;
};

struct Series {
    std::vector<double> milliseconds;
    long calls = -1;
    void Add(double ms, long roundCalls)
    {
        milliseconds.push_back(ms);
        calls = roundCalls;
    }
};

// Shutdown (or the final release, finalRelease) of a new object after its
// render thread began passes, at the round's phase after one.
bool ObjectEnd(const BenchSetUp& setUp, bool finalRelease, int round, Series& series)
{
    LightCamera& camera = setUp.Camera();
    ComPtr<ISceneGraph> object;
    if (FAILED(setUp.Server().Create(object)))
        return false;
    if (!AtPhaseAfterAPass([&] { return camera.ViewValueACalls(); }, round))
        return false;
    const CallTally before = setUp.Components().Tally();
    const int64_t start = Ticks();
    if (finalRelease) {
        object.Reset();
    } else if (FAILED(object->Shutdown())) {
        return false;
    }
    const int64_t end = Ticks();
    const CallTally made = setUp.Components().Tally() - before;
    object.Reset();
    series.Add(TicksToMilliseconds(end - start), made.Components());
    return true;
}

// The same with the calls made directly: the thread stopped, then what the
// object's Shutdown calls (the view state cleared, the loader stopped, the
// references let go) or, for the final release, what that calls besides.
bool DirectEnd(const BenchSetUp& setUp, bool finalRelease, int round, Series& series)
{
    LightCamera& camera = setUp.Camera();
    HeldComponents held = HoldComponents(setUp);
    if (!held.camera || !held.layerManager || !held.renderWindow || !held.viewController || !held.loader)
        return false;
    bool posted = true;  // no level message here
    DirectThread thread([&] { DirectPass(held.camera.Get(), held.layerManager.Get(), nullptr, posted); });
    if (!thread)
        return false;
    if (!AtPhaseAfterAPass([&] { return camera.ViewValueACalls(); }, round))
        return false;
    const CallTally before = setUp.Components().Tally();
    const int64_t start = Ticks();
    if (finalRelease) {
        held.viewController->Close();
        held.camera->SetLayerManager(nullptr);
        thread.Stop();
    } else {
        thread.Stop();
        held.viewController->SetState(0);
    }
    held.loader->Stop();
    held.loader.Reset();
    held.layerManager.Reset();
    held.camera.Reset();
    held.renderWindow.Reset();
    held.renderDevice.Reset();
    if (finalRelease)
        held.viewController.Reset();
    const int64_t end = Ticks();
    const CallTally made = setUp.Components().Tally() - before;
    series.Add(TicksToMilliseconds(end - start), made.Components());
    return true;
}

// While it lives, the camera has no render device until one is handed to
// it, as AttachWindow does; then the bench's device again.
class DeviceFromAttachWindow {
public:
    explicit DeviceFromAttachWindow(const BenchSetUp& setUp) : m_setUp(setUp)
    {
        m_setUp.Camera().SetRenderDeviceOfBench(nullptr);
        m_setUp.Camera().SetKeepsGivenDevice(true);
    }
    ~DeviceFromAttachWindow()
    {
        m_setUp.Camera().SetKeepsGivenDevice(false);
        m_setUp.Camera().SetRenderDeviceOfBench(&m_setUp.RenderDevice());
    }
    DeviceFromAttachWindow(const DeviceFromAttachWindow&) = delete;
    DeviceFromAttachWindow& operator=(const DeviceFromAttachWindow&) = delete;

private:
    const BenchSetUp& m_setUp;
};

// A new object without a render device until a window is attached: its
// passes end at asking the camera for one. At the round's phase after such
// a pass, AttachWindow; timed from the call to the level message (the wake
// is inside the call, so the span starts before it on both sides).
bool ObjectFirstLevel(const BenchSetUp& setUp, const HostWindow& window, int round, Series& series)
{
    const DeviceFromAttachWindow deviceFromAttach(setUp);
    LightCamera& camera = setUp.Camera();
    ComPtr<ISceneGraph> object;
    if (FAILED(setUp.Server().Create(object)))
        return false;
    const bool ready = AtPhaseAfterAPass([&] { return camera.Calls(); }, round);
    bool done = false;
    if (ready) {
        const CallTally before = setUp.Components().Tally();
        const int64_t start = Ticks();
        if (SUCCEEDED(object->AttachWindow(HandleToLong(window.Handle())))) {
            const int64_t arrived = window.WaitForLevel();
            const CallTally made = setUp.Components().Tally() - before;
            if (arrived != 0) {
                series.Add(TicksToMilliseconds(arrived - start), made.Components());
                done = true;
            }
        }
    }
    object->Shutdown();
    object.Reset();
    return done;
}

// The same with the calls made directly: AttachWindow's calls, the wake,
// and on the woken thread the pass and the level posted.
bool DirectFirstLevel(const BenchSetUp& setUp, const HostWindow& window, int round, Series& series)
{
    const DeviceFromAttachWindow deviceFromAttach(setUp);
    LightCamera& camera = setUp.Camera();
    HeldComponents held = HoldComponents(setUp);
    if (!held.camera || !held.layerManager || !held.renderWindow || !held.viewController)
        return false;
    ComPtr<IRenderDevice> passDevice;
    bool posted = false;
    DirectThread thread([&] {
        if (!passDevice) {
            held.camera->GetRenderDevice(passDevice.Put());
            if (!passDevice)
                return;
        }
        DirectPass(held.camera.Get(), held.layerManager.Get(), window.Handle(), posted);
    });
    if (!thread)
        return false;
    if (!AtPhaseAfterAPass([&] { return camera.Calls(); }, round))
        return false;
    const CallTally before = setUp.Components().Tally();
    const int64_t start = Ticks();
    const LONG handle = HandleToLong(window.Handle());
    held.viewController->AttachWindow(handle);
    held.renderWindow->SetWindow(handle);
    held.camera->SetWindow(handle);
    ComPtr<IRenderDevice> device;
    held.renderWindow->GetRenderDevice(device.Put());
    held.camera->SetRenderDevice(device.Get());
    thread.Wake();
    const int64_t arrived = window.WaitForLevel();
    const CallTally made = setUp.Components().Tally() - before;
    thread.Stop();
    if (arrived == 0)
        return false;
    series.Add(TicksToMilliseconds(arrived - start), made.Components());
    return true;
}

void PrintRow(const char* what, const Series& object, const Series& direct)
{
    if (object.milliseconds.empty() || direct.milliseconds.empty()) {
        std::printf("| %s | not measured | | | |\n", what);
        return;
    }
    const Summary o = Summarise(object.milliseconds);
    const Summary d = Summarise(direct.milliseconds);
    std::printf("| %s | %.2f (%.2f to %.2f) | %.2f (%.2f to %.2f) | %.2f | %ld / %ld |\n", what, o.median, o.minimum,
                o.maximum, d.median, d.minimum, d.maximum, d.median > 0 ? o.median / d.median : 0.0, object.calls,
                direct.calls);
}

int Run()
{
    BenchSetUp setUp(kProgram, 800, 600);
    if (!setUp)
        return setUp.Failure();
    HostWindow window;
    if (!window.Handle())
        return Fail(kProgram, "no host window");

    // Object ([0]) and direct ([1]) rounds of one measurement, recorded
    // after the warm-up.
    using Measure = std::function<bool(int round, Series& series)>;
    struct Measurement {
        const char* what;
        const char* row;
        Measure object, direct;
        Series series[2] = {};
    };
    Measurement measurements[] = {
        {"Shutdown", "`Shutdown`", [&](int r, Series& s) { return ObjectEnd(setUp, false, r, s); },
         [&](int r, Series& s) { return DirectEnd(setUp, false, r, s); }},
        {"final release", "Final `Release` without `Shutdown`",
         [&](int r, Series& s) { return ObjectEnd(setUp, true, r, s); },
         [&](int r, Series& s) { return DirectEnd(setUp, true, r, s); }},
        {"first level", "`AttachWindow` called to the first level message",
         [&](int r, Series& s) { return ObjectFirstLevel(setUp, window, r, s); },
         [&](int r, Series& s) { return DirectFirstLevel(setUp, window, r, s); }},
    };
    for (int round = 0; round < kWarmUp + kRounds; ++round) {
        for (Measurement& m : measurements) {
            // Object and direct in turn, which goes first alternating by round.
            for (int turn = 0; turn < 2; ++turn) {
                const int side = (turn + round) % 2;
                Series scratch;
                Series& s = round >= kWarmUp ? m.series[side] : scratch;
                if (!(side == 0 ? m.object : m.direct)(round, s)) {
                    std::fprintf(stderr, "%s: a %s %s round failed\n", kProgram, side == 0 ? "object" : "direct",
                                 m.what);
                    return 1;
                }
            }
        }
    }

    std::printf("## Waiting for the render thread: Shutdown, final release, first level message\n\n");
    std::printf(
        "What a host waits for from an object whose render thread runs (light components, a still view), beside "
        "the same calls made directly: a thread made as the render thread is (suspended, below normal priority, "
        "its own single-threaded apartment, after each pass the rest of the %lu ms period waited on a stop and a "
        "wake event), stopped or woken as the object's is, and the component calls the object makes, in its "
        "order. `Shutdown` and the final release (of the only reference, without `Shutdown`) of a new object, "
        "timed from the call to its return; the first level message, timed from the call of `AttachWindow` on "
        "an object whose passes so far found no render device to the message taken off the host thread's queue "
        "(directly: from the first of AttachWindow's calls, which end with the wake). Each round makes the call "
        "at another moment of the period after a pass (0 to %lu ms, in steps of 29 ms modulo the period), "
        "object and direct in turn; %d rounds after %d warm-up rounds, the median with the fastest and slowest "
        "round in brackets. Component calls are those made during the timed span.\n\n",
        static_cast<unsigned long>(kFramePeriodMs), static_cast<unsigned long>(kFramePeriodMs - 1), kRounds, kWarmUp);
    std::printf("| What the host waits for | Object (ms) | Same calls made directly (ms) | Ratio | Component calls "
                "(object / direct) |\n");
    std::printf("|---|---:|---:|---:|---:|\n");
    for (const Measurement& m : measurements)
        PrintRow(m.row, m.series[0], m.series[1]);
    return 0;
}

}  // namespace

int main() { return RunInApartment(COINIT_APARTMENTTHREADED, Run); }
