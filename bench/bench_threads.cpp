// Contention: a client thread changes the layer list as fast as it can
// (AddLayer, then RemoveLayer of the same layer) while the host's thread
// calls RenderScene as fast as it can, beside each of them alone. The camera
// moves, so frames are always wanted and every render-thread pass tries its
// layer update too. Prints one Markdown section.

#include <windows.h>
#include <atomic>
#include <memory>
#include <cstdio>
#include <thread>
#include <vector>
#include "harness.h"

namespace {

// Run fills the list, warms up, then goes through the phases round by round, adding each round's
// figures to that phase's Phase record. DriveHost runs on the calling thread, while a Client owns
// the worker thread that times the list changes. RenderThreadWatch works out the render thread's
// share from how far the camera's call counters moved. The client must be stopped before its
// results are read, and the tables are printed only after the object has closed, so a run that
// fails on the way prints none.
const char kProgram[] = "bench_threads";

// Each phase runs this long in every round; the phases take turns, round
// after round, so that drift of the machine (Present under Xvfb varies a
// lot) does not favour one of them.
constexpr double kPhaseSeconds = 1.0;
constexpr int kRounds = 3;
constexpr double kWarmUpSeconds = 1.0;
constexpr size_t kListLayers = 100;
constexpr long kLayerKind = 3;
// Latencies kept per operation and phase; a faster client keeps running
// without recording more.
constexpr size_t kLatencyCapacity = 4000000;

// drawn comes from the render device's own frame counter and answeredOk from the return values of
// RenderScene, so the two are counted independently.
struct HostResult {
    long calls = 0;
    long drawn = 0;
    long answeredOk = 0;
    double seconds = 0.0;
};

// The host's loop: RenderScene again and again, its messages dispatched
// between calls.
HostResult DriveHost(ISceneGraph* object, const LightRenderDevice& renderDevice, double seconds)
{
    HostResult result;
    // The device's counter runs on across phases, so only the difference over this loop belongs to
    // the result.
    const long framesBefore = renderDevice.FramesBegun();
    const int64_t start = Ticks();
    const int64_t end = start + static_cast<int64_t>(seconds * TicksPerSecond());
    while (Ticks() < end) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        if (object->RenderScene() == S_OK)
            ++result.answeredOk;
        ++result.calls;
    }
    // The deadline is tested only between calls, so the last RenderScene can run past it. The rate
    // is therefore taken from measured time, not from the seconds asked for.
    result.seconds = TicksToMilliseconds(Ticks() - start) / 1000.0;
    result.drawn = renderDevice.FramesBegun() - framesBefore;
    return result;
}

// The two latency vectors grow in pairs and stop at kLatencyCapacity, while operations keeps
// counting. After 5,000,000 pairs, operations is 10,000,000 and each vector holds 4,000,000
// values.
struct ClientResult {
    std::vector<float> addMicroseconds;
    std::vector<float> removeMicroseconds;
    long operations = 0;
    bool ok = true;
};

// The client's loop on a thread of its own (multithreaded apartment), until
// stop is set.
class Client {
public:
    // Keeps plain pointers without taking references, so the caller must keep the group and the
    // layer alive until Stop has returned. The space is reserved before the thread starts, so no
    // reallocation falls into the timed loop: 4,000,000 floats of 4 bytes are 16 MB for each
    // vector. The capacity applies to one Client, so a phase can gather up to three times as many
    // samples over its three rounds.
    Client(ISceneGroup* group, ILayer* layer) : m_group(group), m_layer(layer)
    {
        m_result.addMicroseconds.reserve(kLatencyCapacity);
        m_result.removeMicroseconds.reserve(kLatencyCapacity);
        m_thread = std::thread([this] { Loop(); });
    }
    // Destroying a std::thread that is still joinable ends the process, so the destructor joins it
    // even if nobody called Stop.
    ~Client() { Stop(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The join is what allows the result to be read without a lock, since the worker writes to it
    // until it ends. A second call finds nothing to join and returns the same result. The
    // reference is valid only as long as the Client.
    ClientResult& Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_result;
    }

private:
    void Loop()
    {
        const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (FAILED(com)) {
            m_result.ok = false;
            return;
        }
        // The flag is tested only between pairs, so every AddLayer is followed by its RemoveLayer
        // and the next phase starts with the list at its original length, as long as the calls
        // succeed.
        while (!m_stop) {
            const int64_t start = Ticks();
            // Only S_OK counts; S_FALSE would mark the whole phase as failed too.
            const bool added = m_group->AddLayer(m_layer) == S_OK;
            const int64_t middle = Ticks();
            const bool removed = m_group->RemoveLayer(m_layer) == S_OK;
            const int64_t end = Ticks();
            m_result.ok = m_result.ok && added && removed;
            m_result.operations += 2;
            // Testing one vector is enough, because both receive a value in the same step.
            if (m_result.addMicroseconds.size() < kLatencyCapacity) {
                m_result.addMicroseconds.push_back(static_cast<float>(TicksToMicroseconds(middle - start)));
                m_result.removeMicroseconds.push_back(static_cast<float>(TicksToMicroseconds(end - middle)));
            }
        }
        CoUninitialize();
    }

    ISceneGroup* const m_group;
    ILayer* const m_layer;
    std::atomic<bool> m_stop{false};
    ClientResult m_result;
    std::thread m_thread;
};

struct RenderThreadCounts {
    long passes;
    long layerUpdates;
};

// Every pass asks the view range once for its decision, and once more when
// it runs the layer update (the level of detail); nothing else here asks.
class RenderThreadWatch {
public:
    // Remembers where the counters stand now, so a watch has to be made before the work it is to
    // measure begins.
    explicit RenderThreadWatch(const LightCamera& camera)
        : m_camera(camera), m_passes(camera.ViewValueACalls()), m_ranges(camera.ViewRangeCalls())
    {}
    RenderThreadCounts Counts() const
    {
        // One ViewValueA call is taken as one pass. With 60 of those calls and 110 view range
        // calls since the start, 60 range calls belong to the decisions and the other 50 are layer
        // updates.
        const long passes = m_camera.ViewValueACalls() - m_passes;
        return {passes, m_camera.ViewRangeCalls() - m_ranges - passes};
    }

private:
    const LightCamera& m_camera;
    const long m_passes;
    const long m_ranges;
};

// Sums over all rounds for one row of the tables; the two flags choose who works during the phase
// and which tables show it.
struct Phase {
    Phase(const char* phaseName, bool withHost, bool withClient) : name(phaseName), host(withHost), client(withClient)
    {}
    const char* name;
    bool host;
    bool client;
    HostResult hostResult;
    std::vector<float> addMicroseconds;
    std::vector<float> removeMicroseconds;
    long clientOperations = 0;
    bool clientOk = true;
    RenderThreadCounts renderThread{0, 0};
};

// The samples are stored as floats to halve their memory, and turned into doubles here for the
// statistics.
std::vector<double> Widen(const std::vector<float>& values)
{
    return std::vector<double>(values.begin(), values.end());
}

int Run()
{
    // Declared before the object so that it is destroyed after it, on the early returns as well.
    BenchSetUp bench(kProgram, 800, 600);
    if (!bench)
        return bench.Failure();
    const LightRenderDevice& renderDevice = bench.RenderDevice();
    bench.Camera().SetMoving(true);
    BenchObject object(bench, RenderThreadMode::Running);
    if (!object)
        return object.Failure();
    ISceneGroup* const group = object.Group();
    const LightLayers layers = MakeLayers(kListLayers, kLayerKind);
    HRESULT hr = AddLayers(group, layers);
    if (hr != S_OK)
        return Fail(kProgram, "the list cannot be filled", hr);
    // Not one of the 100 layers in the list, so the client moves the list between 100 and 101
    // entries. This pointer keeps the layer alive for every Client that borrows it.
    ComPtr<LightLayer> changing = MakeLight<LightLayer>(kLayerKind, L"changing");
    // Lets the render thread take the render device from the camera.
    PumpMessagesFor(0.5);

    // The result is dropped on purpose; these frames belong to no phase.
    DriveHost(object.Get(), renderDevice, kWarmUpSeconds);
    std::vector<Phase> phases = {
        {"Host alone", true, false}, {"Client alone", false, true}, {"Host and client together", true, true}};
    for (int round = 0; round < kRounds; ++round) {
        for (Phase& phase : phases) {
            RenderThreadWatch watch(bench.Camera());
            // Made before the host's loop starts, so that both run at the same time; it stays null
            // in the phase without a client.
            std::unique_ptr<Client> client;
            if (phase.client)
                client = std::make_unique<Client>(group, changing.Get());
            if (phase.host) {
                const HostResult host = DriveHost(object.Get(), renderDevice, kPhaseSeconds);
                phase.hostResult.calls += host.calls;
                phase.hostResult.drawn += host.drawn;
                phase.hostResult.answeredOk += host.answeredOk;
                phase.hostResult.seconds += host.seconds;
            } else {
                // Without a host loop this thread still dispatches its messages, and the client
                // gets the same length of time as in the other phases.
                PumpMessagesFor(kPhaseSeconds);
            }
            if (client) {
                // Stop comes before the copying, as the worker may still be appending until it has
                // been joined.
                ClientResult& result = client->Stop();
                phase.addMicroseconds.insert(phase.addMicroseconds.end(), result.addMicroseconds.begin(),
                                             result.addMicroseconds.end());
                phase.removeMicroseconds.insert(phase.removeMicroseconds.end(), result.removeMicroseconds.begin(),
                                                result.removeMicroseconds.end());
                phase.clientOperations += result.operations;
                phase.clientOk = phase.clientOk && result.ok;
            }
            // Read after the client has stopped, so its last pair is covered. The render thread
            // also runs while the samples are copied, so the counts span slightly more than the
            // phase's seconds.
            const RenderThreadCounts counts = watch.Counts();
            phase.renderThread.passes += counts.passes;
            phase.renderThread.layerUpdates += counts.layerUpdates;
        }
    }
    hr = group->RemoveAllLayers();
    if (FAILED(hr))
        return Fail(kProgram, "the list cannot be emptied", hr);
    hr = object.Close();
    if (FAILED(hr))
        return Fail(kProgram, "the object cannot be shut down", hr);

    std::printf("## Contention: list changes beside drawing\n\n");
    std::printf("A list of %zu layers of kind %ld and a moving camera, so frames are always wanted and every "
                "render-thread pass updates. The host's thread (an STA, dispatching its messages between calls) "
                "calls `RenderScene` as fast as it can, each drawn frame a real Direct3D 9 frame of 800 x 600 "
                "with Present; a client thread (MTA) adds a layer and removes it again as fast as it can. The three "
                "phases take turns, %.0f s each, %d rounds (after %.0f s of frames to warm up); the figures are "
                "the sums over the rounds, the latencies those of every operation. A skipped frame is a `RenderScene` "
                "that found the frame lock busy and answered "
                "S_FALSE.\n\n",
                kListLayers, kLayerKind, kPhaseSeconds, kRounds, kWarmUpSeconds);
    std::printf("| Phase | RenderScene calls | Frames drawn | Frames skipped | Drawn per second | Render-thread "
                "passes | Passes that ran the layer update |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
    for (const Phase& phase : phases) {
        // The phase without a host has zero seconds, so its host columns stay empty and no rate is
        // divided out. For the others, 1000 calls with 940 answers of S_OK give 60 skipped, and
        // 180 frames in 3.0 s give 60.0 per second.
        if (phase.host) {
            const HostResult& host = phase.hostResult;
            std::printf("| %s | %ld | %ld | %ld | %.1f | %ld | %ld |\n", phase.name, host.calls, host.drawn,
                        host.calls - host.answeredOk, host.drawn / host.seconds, phase.renderThread.passes,
                        phase.renderThread.layerUpdates);
        } else {
            std::printf("| %s | | | | | %ld | %ld |\n", phase.name, phase.renderThread.passes,
                        phase.renderThread.layerUpdates);
        }
    }
    std::printf("\n| Phase | Operation | Calls | Median (µs) | 99th percentile (µs) | 99.9th percentile (µs) | "
                "Slowest (µs) |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|\n");
    for (const Phase& phase : phases) {
        if (!phase.client)
            continue;
        // Refers to the phase's vectors without copying them, so it must not outlive this pass of
        // the loop.
        const struct {
            const char* operation;
            const std::vector<float>& microseconds;
        } operations[] = {{"`AddLayer`", phase.addMicroseconds}, {"`RemoveLayer`", phase.removeMicroseconds}};
        for (const auto& operation : operations) {
            const std::vector<double> values = Widen(operation.microseconds);
            const Summary summary = Summarise(values);
            // Half of clientOperations is the number of calls of one kind, including those made
            // after the capacity was reached; the median, percentiles and slowest value come from
            // the recorded samples alone.
            std::printf("| %s%s | %s | %ld | %.1f | %.1f | %.1f | %.0f |\n", phase.name,
                        phase.clientOk ? "" : " (an operation FAILED)", operation.operation, phase.clientOperations / 2,
                        summary.median, Percentile(values, 99), Percentile(values, 99.9), summary.maximum);
        }
    }
    return 0;
}

}  // namespace

// Run needs a single-threaded apartment on this thread, which is why its waits and the host's loop
// keep dispatching messages; the client's thread joins the multithreaded one by itself.
int main() { return RunInApartment(COINIT_APARTMENTTHREADED, Run); }
