// Layer-list operations at 10, 1,000 and 10,000 layers, each with the
// component calls it makes. Called on the host's thread while the render
// thread waits at the start of a pass, so no pass competes for the locks.
// Prints one Markdown section.

#include <windows.h>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include "com/bstr.h"
#include "harness.h"

namespace {

const char kProgram[] = "bench_layers";

constexpr int kWarmUp = 2;
constexpr long kLayerKind = 3;
// Order keys spread over this many values, so that the sort finds runs of
// equal keys to order by resolution.
constexpr unsigned kDistinctKeys = 97;

struct Size {
    size_t layers;
    int repetitions;
    int sortRepetitions;
};
const Size kSizes[] = {{10, 201, 201}, {1000, 51, 21}, {10000, 11, 5}};

// Keys that differ from round to round, so that every sort has work to do.
long OrderKey(size_t index, int round)
{
    uint32_t value = static_cast<uint32_t>(index) * 7919u + static_cast<uint32_t>(round) * 104729u;
    value *= 2654435761u;
    return static_cast<long>((value >> 16) % kDistinctKeys);
}

template <class Work>
double MicrosecondsOf(Work&& work)
{
    const int64_t start = Ticks();
    work();
    return TicksToMicroseconds(Ticks() - start);
}

struct Measured {
    std::vector<double> microseconds;
    CallTally calls;
    bool ok = true;
};

struct Row {
    const char* operation;
    size_t layers;
    Summary time;
    CallTally calls;
    bool ok;
};

// Times one operation per round; the calls of the first recorded round
// stand for every round (each makes the same calls).
template <class Work>
void Record(Measured& measured, int round, const LightComponents& components, const LightLayers& layers,
            Work&& work)
{
    const CallTally before = components.Tally(layers);
    const double microseconds = MicrosecondsOf(work);
    const CallTally after = components.Tally(layers);
    if (round < kWarmUp)
        return;
    if (round == kWarmUp)
        measured.calls = after - before;
    measured.microseconds.push_back(microseconds);
}

int Run()
{
    BenchSetUp bench(kProgram, 320, 240);
    if (!bench)
        return bench.Failure();
    const LightComponents& components = bench.Components();
    BenchObject object(bench, RenderThreadMode::Parked);
    if (!object)
        return object.Failure();
    ISceneGroup* const group = object.Group();

    std::vector<Row> rows;
    for (const Size& size : kSizes) {
        LightLayers layers = MakeLayers(size.layers, kLayerKind);
        for (size_t i = 0; i < layers.size(); ++i) {
            layers[i]->SetOrder(OrderKey(i, 0));
            layers[i]->SetResolution(1.0 + static_cast<double>(i % 13), 1 + static_cast<long>(i % 4));
        }
        HRESULT hr = AddLayers(group, layers);
        if (hr != S_OK)
            return Fail(kProgram, "the list cannot be filled", hr);
        // Counted like the list's own layers: its calls are the operations' calls.
        ComPtr<LightLayer> extra = MakeLight<LightLayer>(kLayerKind, L"extra");
        LightLayers counted = layers;
        counted.push_back(extra);
        const Bstr lastName = Bstr::CopyOf((L"layer " + std::to_wstring(size.layers - 1)).c_str());

        Measured add, removeLast, insertFirst, find, sort;
        for (int round = 0; round < kWarmUp + size.repetitions; ++round) {
            Record(add, round, components, counted, [&] { add.ok &= group->AddLayer(extra.Get()) == S_OK; });
            Record(removeLast, round, components, counted,
                   [&] { removeLast.ok &= group->RemoveLayer(extra.Get()) == S_OK; });
            Record(insertFirst, round, components, counted,
                   [&] { insertFirst.ok &= group->InsertLayerAt(0, extra.Get()) == S_OK; });
            hr = group->RemoveLayer(extra.Get());
            if (hr != S_OK)
                return Fail(kProgram, "the inserted layer cannot be removed", hr);
            Record(find, round, components, counted, [&] {
                ComPtr<ILayer> found;
                find.ok &= group->FindLayerByName(lastName.Get(), found.Put()) == S_OK &&
                           found.Get() == static_cast<ILayer*>(layers.back().Get());
            });
        }
        for (int round = 0; round < kWarmUp + size.sortRepetitions; ++round) {
            for (size_t i = 0; i < layers.size(); ++i)
                layers[i]->SetOrder(OrderKey(i, round + 1));
            Record(sort, round, components, counted, [&] { sort.ok &= group->SortLayers() == S_OK; });
        }
        hr = group->RemoveAllLayers();
        if (FAILED(hr))
            return Fail(kProgram, "the list cannot be emptied", hr);

        rows.push_back({"`AddLayer` (appends)", size.layers, Summarise(add.microseconds), add.calls, add.ok});
        rows.push_back({"`InsertLayerAt(0)`", size.layers, Summarise(insertFirst.microseconds), insertFirst.calls,
                        insertFirst.ok});
        rows.push_back({"`RemoveLayer` of the last", size.layers, Summarise(removeLast.microseconds),
                        removeLast.calls, removeLast.ok});
        rows.push_back({"`FindLayerByName` of the last", size.layers, Summarise(find.microseconds), find.calls,
                        find.ok});
        rows.push_back({"`SortLayers`", size.layers, Summarise(sort.microseconds), sort.calls, sort.ok});
    }
    const HRESULT hr = object.Close();
    if (FAILED(hr))
        return Fail(kProgram, "the object cannot be shut down", hr);

    std::printf("## Layer-list operations\n\n");
    std::printf("Each operation on a list of N layers of kind %ld (order keys spread over %u values and drawn "
                "anew before every sort, base resolutions and levels varied), called on the host's thread while "
                "the render thread waits at the start of a pass. One call timed at a time; %d warm-up calls, then "
                "%d (10 layers), %d (1,000) and %d (10,000) recorded calls, `SortLayers` %d, %d and %d. The list "
                "is back to N layers before every timed call. Component calls are those of the layers and the "
                "layer manager (and any other component) during one call; AddRef and Release of the layers are "
                "counted apart.\n\n",
                kLayerKind, kDistinctKeys, kWarmUp, kSizes[0].repetitions, kSizes[1].repetitions,
                kSizes[2].repetitions, kSizes[0].sortRepetitions, kSizes[1].sortRepetitions,
                kSizes[2].sortRepetitions);
    std::printf("| Operation | Layers | Median (µs) | Fastest (µs) | Slowest (µs) | Component calls | Layer AddRef + "
                "Release |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
    for (const Row& row : rows) {
        std::printf("| %s%s | %zu | %.1f | %.1f | %.1f | %ld | %ld |\n", row.operation, row.ok ? "" : " (FAILED)",
                    row.layers, row.time.median, row.time.minimum, row.time.maximum, row.calls.Components(),
                    row.calls.layerReferences);
    }
    return 0;
}

}  // namespace

int main()
{
    return RunInApartment(COINIT_APARTMENTTHREADED, Run);
}
