#pragma once
// The benchmarks' own small harness: counter readings, repetitions after a
// warm-up, median and spread, process CPU time, a host-like wait that keeps
// the thread's messages flowing, and the set-up every benchmark starts from:
// the scene graph object loaded from the DLL as a host would, on the light
// components and a real device. Each bench_<name>.exe prints one Markdown
// section.

#include <windows.h>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include "OVSceneGraph.h"
#include "com/com_ptr.h"
#include "light_fakes.h"
#include "parked_render_thread.h"
#include "support/hidden_device.h"

// Performance-counter readings and their conversion.
int64_t Ticks();
double TicksPerSecond();
double TicksToMilliseconds(int64_t ticks);
double TicksToMicroseconds(int64_t ticks);

struct Summary {
    double median = 0.0;
    double minimum = 0.0;
    double maximum = 0.0;
    size_t count = 0;
};
Summary Summarise(std::vector<double> values);
// Nearest-rank percentile (0 to 100) of the values; 0 for none.
double Percentile(std::vector<double> values, double percent);

// Runs each work in turn, warmUp rounds unrecorded, then repetitions rounds
// whose durations (milliseconds, one per work and round) are returned, one
// series per work. Taking the works in turn within each round keeps drift of
// the machine (frequency, other load) from favouring one of them.
std::vector<std::vector<double>> TimeSideBySide(int warmUp, int repetitions,
                                                const std::vector<std::function<void()>>& works);

// The series divided by how many calls each recorded block made, in
// nanoseconds per call.
std::vector<double> PerCallNanoseconds(const std::vector<double>& blockMilliseconds, long callsPerBlock);
// The same in microseconds, summarised.
Summary PerCallMicroseconds(const std::vector<double>& blockMilliseconds, long callsPerBlock);

// Kernel plus user time of the whole process, in seconds.
double ProcessCpuSeconds();

// Waits as a host's user-interface thread does: dispatching the thread's
// messages until the time is up.
void PumpMessagesFor(double seconds);

// Prints why the benchmark cannot go on, on stderr, and answers 1.
int Fail(const char* program, const char* why, HRESULT hr = S_OK);

// OVSceneGraph.dll loaded once and its class object, as an in-process host
// gets them; creates scene graph objects.
class SceneGraphServer {
public:
    SceneGraphServer();
    explicit operator bool() const { return m_factory.Get() != nullptr; }
    // Why there is no class object: DllGetClassObject's answer, or E_FAIL
    // when the DLL or its export is missing.
    HRESULT Result() const { return m_result; }
    [[nodiscard]] HRESULT Create(ComPtr<ISceneGraph>& object) const;

private:
    ComPtr<IClassFactory> m_factory;
    HRESULT m_result = E_FAIL;
};

// What every benchmark starts from, made on the calling thread in this order
// (a failure names the first step that failed): OVSceneGraph.dll's class
// object, a real Direct3D 9 device of width x height on a hidden window (it
// keeps the thread's floating-point precision, so the benchmark's own
// arithmetic stays double), a light render device drawing on it, and the
// light components registered for the thread's apartment, whose camera and
// render window hand out that render device.
class BenchSetUp {
public:
    BenchSetUp(const char* program, UINT width, UINT height);
    BenchSetUp(const BenchSetUp&) = delete;
    BenchSetUp& operator=(const BenchSetUp&) = delete;

    explicit operator bool() const { return m_failure == nullptr; }
    // Prints which step failed on stderr and answers 1.
    int Failure() const;

    const char* Program() const { return m_program; }
    const SceneGraphServer& Server() const { return m_server; }
    IDirect3DDevice9* Device() const { return m_device.Device(); }
    LightRenderDevice& RenderDevice() const { return *m_renderDevice.Get(); }
    LightComponents& Components() const { return *m_components; }
    LightCamera& Camera() const { return m_components->Camera(); }

private:
    const char* const m_program;
    const char* m_failure = nullptr;
    HRESULT m_failureResult = S_OK;
    SceneGraphServer m_server;
    HiddenDevice m_device;
    ComPtr<LightRenderDevice> m_renderDevice;
    std::unique_ptr<LightComponents> m_components;
};

enum class RenderThreadMode {
    Running,
    // Held at the start of its first pass until the object is closed
    // (ParkedRenderThread).
    Parked,
};

// The object a benchmark measures, created on the set-up's components as a
// host creates it, with its ISceneGroup face. Closed when it goes, unless
// Close did it before.
class BenchObject {
public:
    BenchObject(const BenchSetUp& setUp, RenderThreadMode renderThread);
    ~BenchObject();
    BenchObject(const BenchObject&) = delete;
    BenchObject& operator=(const BenchObject&) = delete;

    explicit operator bool() const { return m_failure == nullptr; }
    // Prints which step failed on stderr and answers 1.
    int Failure() const;

    ISceneGraph* Get() const { return m_object.Get(); }
    ISceneGraph* operator->() const { return m_object.Get(); }
    ISceneGroup* Group() const { return m_group.Get(); }

    // Lets a parked render thread go, then shuts the object down and lets go
    // of it; the answer of ISceneGraph::Shutdown. (Shutdown called through
    // operator-> on a parked object would wait for the parked thread.)
    [[nodiscard]] HRESULT Close();

private:
    const char* const m_program;
    const char* m_failure = nullptr;
    HRESULT m_failureResult = S_OK;
    ComPtr<ISceneGraph> m_object;
    ComPtr<ISceneGroup> m_group;
    std::optional<ParkedRenderThread> m_parked;
};

// Adds the layers to the group in their order; S_OK, or the first answer
// that was not S_OK (the layers after it are not added).
[[nodiscard]] HRESULT AddLayers(ISceneGroup* group, const LightLayers& layers);

// Runs body between CoInitializeEx and CoUninitialize on the calling thread.
int RunInApartment(DWORD model, const std::function<int()>& body);
