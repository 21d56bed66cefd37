/*
 * Times pieces of work with the performance counter, reduces the timings to summary figures, and
 * builds the scene graph object that benchmarks run on. TimeSideBySide turns ticks into series of
 * milliseconds, which can go through the per-call conversions into Summarise or Percentile.
 * BenchSetUp joins the server's class object to a device and registered components, and
 * BenchObject creates its object from that set-up. Both keep the first failure for Failure to
 * print, so test them before use. COM must be initialised first, as RunInApartment does, and both
 * must be gone before its body returns.
 */
#include "harness.h"

#include <algorithm>
#include <cmath>

int64_t Ticks()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

double TicksPerSecond()
{
    // The frequency is fixed while the system runs, so one query on the first call is enough.
    static const double frequency = [] {
        LARGE_INTEGER value;
        QueryPerformanceFrequency(&value);
        return static_cast<double>(value.QuadPart);
    }();
    return frequency;
}

double TicksToMilliseconds(int64_t ticks) { return 1000.0 * static_cast<double>(ticks) / TicksPerSecond(); }

double TicksToMicroseconds(int64_t ticks) { return 1e6 * static_cast<double>(ticks) / TicksPerSecond(); }

Summary Summarise(std::vector<double> values)
{
    Summary summary;
    summary.count = values.size();
    if (values.empty())
        return summary;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // An even count has no middle value, so the two around the middle are averaged: 1, 2, 3, 4
    // gives (2 + 3) / 2 = 2.5, while 1, 2, 9 gives 2.
    summary.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    summary.minimum = values.front();
    summary.maximum = values.back();
    return summary;
}

double Percentile(std::vector<double> values, double percent)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const double rank = std::ceil(percent / 100.0 * static_cast<double>(values.size()));
    // Ranks count from 1 and indexes from 0: with 10 values, 25 percent gives ceil(2.5) = 3, so
    // index 2. Rank 0, from a percent of 0, goes to the smallest value, and a percent above 100 is
    // held to the largest.
    const size_t index = rank < 1.0 ? 0 : std::min(values.size() - 1, static_cast<size_t>(rank) - 1);
    return values[index];
}

std::vector<std::vector<double>> TimeSideBySide(int warmUp, int repetitions,
                                                const std::vector<std::function<void()>>& works)
{
    std::vector<std::vector<double>> series(works.size());
    for (auto& one : series)
        one.reserve(static_cast<size_t>(repetitions));
    for (int round = 0; round < warmUp + repetitions; ++round) {
        for (size_t i = 0; i < works.size(); ++i) {
            const int64_t start = Ticks();
            works[i]();
            const int64_t end = Ticks();
            // Warm-up rounds are timed like the others and only their result is dropped: with
            // warmUp 2 and repetitions 5, rounds 0 and 1 go and rounds 2 to 6 are kept.
            if (round >= warmUp)
                series[i].push_back(TicksToMilliseconds(end - start));
        }
    }
    return series;
}

// A block of 2 ms with 1000 calls gives 2 * 1e6 / 1000 = 2000 ns per call. callsPerBlock must not
// be zero.
std::vector<double> PerCallNanoseconds(const std::vector<double>& blockMilliseconds, long callsPerBlock)
{
    std::vector<double> perCall;
    perCall.reserve(blockMilliseconds.size());
    for (double milliseconds : blockMilliseconds)
        perCall.push_back(milliseconds * 1e6 / static_cast<double>(callsPerBlock));
    return perCall;
}

Summary PerCallMicroseconds(const std::vector<double>& blockMilliseconds, long callsPerBlock)
{
    std::vector<double> microseconds = PerCallNanoseconds(blockMilliseconds, callsPerBlock);
    for (double& value : microseconds)
        value /= 1000.0;
    return Summarise(microseconds);
}

double ProcessCpuSeconds()
{
    FILETIME creation, exit, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user))
        return 0.0;
    // FILETIME holds 100 ns units in two 32-bit halves, which are joined before scaling:
    // 25,000,000 units are 2.5 s.
    auto seconds = [](const FILETIME& time) {
        ULARGE_INTEGER value;
        value.LowPart = time.dwLowDateTime;
        value.HighPart = time.dwHighDateTime;
        return static_cast<double>(value.QuadPart) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

void PumpMessagesFor(double seconds)
{
    const int64_t end = Ticks() + static_cast<int64_t>(seconds * TicksPerSecond());
    for (;;) {
        MSG message;
        // The queue is emptied before each wait, since the wait wakes for new input and not for
        // messages already seen but left there.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        const int64_t left = end - Ticks();
        if (left <= 0)
            return;
        // A remainder below one millisecond would be cut to 0 and make the loop spin, so it waits
        // 1 ms and may end slightly late; 2.7 ms left waits 2.
        const DWORD wait = static_cast<DWORD>(std::max(1.0, TicksToMilliseconds(left)));
        MsgWaitForMultipleObjects(0, nullptr, FALSE, wait, QS_ALLINPUT);
    }
}

int Fail(const char* program, const char* why, HRESULT hr)
{
    if (hr == S_OK)
        std::fprintf(stderr, "%s: %s\n", program, why);
    else
        std::fprintf(stderr, "%s: %s (0x%08lX)\n", program, why, static_cast<unsigned long>(hr));
    return 1;
}

using GetClassObjectFunction = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);

SceneGraphServer::SceneGraphServer()
{
    // Kept loaded until the process ends, as a host that created objects does.
    // OVSG_BENCH_MODULE names another build of the module (a full path), so
    // that the same measurement runs against an earlier revision; its
    // sibling libraries are then those beside it.
    wchar_t other[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"OVSG_BENCH_MODULE", other, MAX_PATH);
    HMODULE module = length > 0 && length < MAX_PATH ? LoadLibraryExW(other, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)
                                                     : LoadLibraryW(L"OVSceneGraph.dll");
    if (!module)
        return;
    auto getClassObject =
        reinterpret_cast<GetClassObjectFunction>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    if (!getClassObject)
        return;
    // The early returns above leave m_result at E_FAIL. A success without a pointer becomes E_FAIL
    // too, so a missing factory always comes with a failure code.
    m_result = getClassObject(CLSID_SceneGraph, IID_IClassFactory, reinterpret_cast<void**>(m_factory.Put()));
    if (FAILED(m_result))
        m_factory.Reset();
    else if (!m_factory)
        m_result = E_FAIL;
}

HRESULT SceneGraphServer::Create(ComPtr<ISceneGraph>& object) const
{
    object.Reset();
    if (!m_factory)
        return E_FAIL;
    return m_factory->CreateInstance(nullptr, IID_ISceneGraph, reinterpret_cast<void**>(object.Put()));
}

namespace {

// The device keeps the thread's floating-point precision, so that the
// benchmark's own arithmetic stays double.
DeviceOptions BenchDeviceOptions()
{
    DeviceOptions options;
    options.behaviour |= D3DCREATE_FPU_PRESERVE;
    return options;
}

}  // namespace

// Members are destroyed in reverse order of declaration, so the components are revoked first and
// the render device is let go before the device it draws on.
BenchSetUp::BenchSetUp(const char* program, UINT width, UINT height)
    : m_program(program), m_device(width, height, BenchDeviceOptions())
{
    if (!m_server) {
        m_failure = "OVSceneGraph.dll or its class object cannot be had";
        m_failureResult = m_server.Result();
        return;
    }
    if (!m_device) {
        m_failure = "no Direct3D 9 device";
        m_failureResult = m_device.Result();
        return;
    }
    m_renderDevice = MakeLight<LightRenderDevice>(m_device.Device());
    m_components = std::make_unique<LightComponents>(m_renderDevice.Get());
    if (!m_components->Registered())
        m_failure = "the component classes cannot be registered";
}

int BenchSetUp::Failure() const { return Fail(m_program, m_failure ? m_failure : "no failure", m_failureResult); }

BenchObject::BenchObject(const BenchSetUp& setUp, RenderThreadMode renderThread) : m_program(setUp.Program())
{
    // Set before the object exists, so that its first pass already waits.
    if (renderThread == RenderThreadMode::Parked)
        m_parked.emplace(setUp.Camera());
    m_failureResult = setUp.Server().Create(m_object);
    if (FAILED(m_failureResult)) {
        m_failure = "the scene graph cannot be created";
        return;
    }
    m_failureResult = m_object.As(m_group);
    if (FAILED(m_failureResult)) {
        m_failure = "no ISceneGroup";
        return;
    }
    // Only a created object has a render thread to wait for, so this comes last. A timeout brings
    // no error code, and S_OK makes Fail print the reason alone.
    if (m_parked && !m_parked->WaitUntilParked(10000)) {
        m_failure = "the render thread never started a pass";
        m_failureResult = S_OK;
    }
}

BenchObject::~BenchObject()
{
    if (m_object)
        static_cast<void>(Close());  // nothing is left to tell a failure to
}

int BenchObject::Failure() const { return Fail(m_program, m_failure ? m_failure : "no failure", m_failureResult); }

HRESULT BenchObject::Close()
{
    m_group.Reset();
    // The object's shutdown waits for its render thread.
    if (m_parked)
        m_parked->Release();
    // After a first Close the object is gone, so a second one answers S_FALSE.
    const HRESULT hr = m_object ? m_object->Shutdown() : S_FALSE;
    m_object.Reset();
    return hr;
}

HRESULT AddLayers(ISceneGroup* group, const LightLayers& layers)
{
    for (const ComPtr<LightLayer>& layer : layers) {
        const HRESULT hr = group->AddLayer(layer.Get());
        if (hr != S_OK)
            return hr;
    }
    return S_OK;
}

int RunInApartment(DWORD model, const std::function<int()>& body)
{
    // S_FALSE, for a thread already initialised, passes as success and also needs its
    // CoUninitialize.
    const HRESULT hr = CoInitializeEx(nullptr, model);
    if (FAILED(hr))
        return Fail("bench", "COM cannot be initialised", hr);
    const int result = body();
    CoUninitialize();
    return result;
}
