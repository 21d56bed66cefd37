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
            if (round >= warmUp)
                series[i].push_back(TicksToMilliseconds(end - start));
        }
    }
    return series;
}

std::vector<double> PerCallNanoseconds(const std::vector<double>& blockMilliseconds, long callsPerBlock)
{
    std::vector<double> perCall;
    perCall.reserve(blockMilliseconds.size());
    for (double milliseconds : blockMilliseconds)
        perCall.push_back(milliseconds * 1e6 / static_cast<double>(callsPerBlock));
    return perCall;
}

double ProcessCpuSeconds()
{
    FILETIME creation, exit, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user))
        return 0.0;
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
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        const int64_t left = end - Ticks();
        if (left <= 0)
            return;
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
    HMODULE module = LoadLibraryW(L"OVSceneGraph.dll");
    if (!module)
        return;
    auto getClassObject = reinterpret_cast<GetClassObjectFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    if (getClassObject)
        getClassObject(CLSID_SceneGraph, IID_IClassFactory, reinterpret_cast<void**>(m_factory.Put()));
}

HRESULT SceneGraphServer::Create(ComPtr<ISceneGraph>& object) const
{
    object.Reset();
    if (!m_factory)
        return E_FAIL;
    return m_factory->CreateInstance(nullptr, IID_ISceneGraph, reinterpret_cast<void**>(object.Put()));
}

ComPtr<ISceneGroup> GroupOf(const ComPtr<ISceneGraph>& object)
{
    ComPtr<ISceneGroup> group;
    if (object)
        object.As(group);
    return group;
}

int RunInApartment(DWORD model, const std::function<int()>& body)
{
    const HRESULT hr = CoInitializeEx(nullptr, model);
    if (FAILED(hr))
        return Fail("bench", "COM cannot be initialised", hr);
    const int result = body();
    CoUninitialize();
    return result;
}
