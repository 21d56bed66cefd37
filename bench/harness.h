#pragma once
// The benchmarks' own small harness: counter readings, repetitions after a
// warm-up, median and spread, process CPU time, a host-like wait that keeps
// the thread's messages flowing, and the scene graph object loaded from the
// DLL as a host would. Each bench_<name>.exe prints one Markdown section.

#include <windows.h>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>
#include "OVSceneGraph.h"
#include "com/com_ptr.h"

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
    HRESULT Create(ComPtr<ISceneGraph>& object) const;

private:
    ComPtr<IClassFactory> m_factory;
};

// The ISceneGroup face of an object (null when it has none).
ComPtr<ISceneGroup> GroupOf(const ComPtr<ISceneGraph>& object);

// Runs body between CoInitializeEx and CoUninitialize on the calling thread.
int RunInApartment(DWORD model, const std::function<int()>& body);
