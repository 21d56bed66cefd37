// Layer-list operations at 10, 1,000 and 10,000 layers, each with the
// component calls it makes, and SortLayers beside the same component calls
// made directly. Called on the host's thread while the render thread waits
// at the start of a pass, so no pass competes for the locks. Prints one
// Markdown section.

#include <windows.h>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>
#include "com/bstr.h"
#include "harness.h"
#include "layers/layer_decisions.h"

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
const Size kSizes[] = {{10, 201, 201}, {1000, 51, 51}, {10000, 11, 21}};

// Keys that differ from round to round, so that every sort has work to do.
double BaseResolution(size_t index) { return 1.0 + static_cast<double>(index % 13); }
long Level(size_t index) { return 1 + static_cast<long>(index % 4); }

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

// What SortLayers asks of the components, in its order, for the list as it
// stands: every layer's order key in list order, the resolution (base and
// level) of the layers in runs of equal keys in key order, then the layer
// manager's UnregisterLayer and RegisterLayer of each layer in the new order.
// The orders come from the module's own decisions over the keys and
// resolutions the light layers were given.
struct SortCalls {
    std::vector<ILayer*> listed;
    std::vector<ILayer*> measured;
    std::vector<ILayer*> sorted;
};

SortCalls CallsOfSort(const std::vector<ILayer*>& listed, const std::vector<long>& keys,
                      const std::vector<double>& measures)
{
    SortCalls calls;
    calls.listed = listed;
    std::vector<size_t> byKey = OrderByKeys(keys);
    std::vector<long> keysByKey;
    for (size_t index : byKey)
        keysByKey.push_back(keys[index]);
    std::vector<double> measuresByKey(byKey.size(), 0.0);
    for (size_t i = 0; i < byKey.size(); ++i) {
        if (InRunOfEqualKeys(keysByKey, i)) {
            calls.measured.push_back(listed[byKey[i]]);
            measuresByKey[i] = measures[byKey[i]];
        }
    }
    for (size_t index : OrderRunsByMeasure(keysByKey, measuresByKey))
        calls.sorted.push_back(listed[byKey[index]]);
    return calls;
}

// The calls alone, through the interfaces, as the object makes them; the
// answers are fixed on the light fakes and not looked at.
__attribute__((noinline)) void DirectSortCalls(ILayerManager* layerManager, const SortCalls& calls)
{
    for (ILayer* layer : calls.listed) {
        LONG order = 0;
        layer->GetOrder(&order);
    }
    for (ILayer* layer : calls.measured) {
        double baseResolution = 0.0;
        layer->GetBaseResolution(&baseResolution);
        LONG level = 0;
        layer->GetLevel(&level);
    }
    for (ILayer* layer : calls.sorted) {
        layerManager->UnregisterLayer(layer);
        layerManager->RegisterLayer(layer);
    }
}

// The object's list, in order (each layer borrowed from the benchmark's own
// references); false when a layer cannot be read.
bool ListOf(ISceneGroup* group, std::vector<ILayer*>& list)
{
    list.clear();
    LONG count = 0;
    if (group->GetLayerCount(&count) != S_OK)
        return false;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<ILayer> layer;
        if (group->GetLayer(i, layer.Put()) != S_OK || !layer)
            return false;
        list.push_back(layer.Get());
    }
    return true;
}

struct Measured {
    std::vector<double> microseconds;
    CallTally calls;
    bool ok = true;
};

struct SortRow {
    size_t layers;
    Summary object;
    Summary direct;
    CallTally objectCalls;
    CallTally directCalls;
    bool sameOrder;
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
void Record(Measured& measured, int round, const LightComponents& components, const LightLayers& layers, Work&& work)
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
    std::vector<SortRow> sortRows;
    for (const Size& size : kSizes) {
        LightLayers layers = MakeLayers(size.layers, kLayerKind);
        for (size_t i = 0; i < layers.size(); ++i) {
            layers[i]->SetOrder(OrderKey(i, 0));
            layers[i]->SetResolution(BaseResolution(i), Level(i));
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
        // The sort beside its calls made directly, taken in turn (which goes
        // first alternates); the order the sort leaves is checked against the
        // one the direct calls register, outside the timing.
        std::unordered_map<ILayer*, size_t> indexOf;
        for (size_t i = 0; i < layers.size(); ++i)
            indexOf[layers[i].Get()] = i;
        Measured direct;
        SortRow sortRow{size.layers, {}, {}, {}, {}, true};
        for (int round = 0; round < kWarmUp + size.sortRepetitions; ++round) {
            for (size_t i = 0; i < layers.size(); ++i)
                layers[i]->SetOrder(OrderKey(i, round + 1));
            std::vector<ILayer*> listed;
            if (!ListOf(group, listed))
                return Fail(kProgram, "the list cannot be read");
            std::vector<long> keys;
            std::vector<double> measures;
            for (ILayer* layer : listed) {
                const size_t i = indexOf.at(layer);
                keys.push_back(OrderKey(i, round + 1));
                measures.push_back(ResolutionMeasure(BaseResolution(i), Level(i)));
            }
            const SortCalls calls = CallsOfSort(listed, keys, measures);
            auto timeSort = [&] {
                Record(sort, round, components, counted, [&] { sort.ok &= group->SortLayers() == S_OK; });
            };
            auto timeDirect = [&] {
                Record(direct, round, components, counted, [&] { DirectSortCalls(&components.LayerManager(), calls); });
            };
            if (round % 2 == 0) {
                timeSort();
                timeDirect();
            } else {
                timeDirect();
                timeSort();
            }
            std::vector<ILayer*> after;
            if (!ListOf(group, after) || after != calls.sorted)
                sortRow.sameOrder = false;
        }
        sortRow.object = Summarise(sort.microseconds);
        sortRow.direct = Summarise(direct.microseconds);
        sortRow.objectCalls = sort.calls;
        sortRow.directCalls = direct.calls;
        sortRows.push_back(sortRow);
        hr = group->RemoveAllLayers();
        if (FAILED(hr))
            return Fail(kProgram, "the list cannot be emptied", hr);

        rows.push_back({"`AddLayer` (appends)", size.layers, Summarise(add.microseconds), add.calls, add.ok});
        rows.push_back({"`InsertLayerAt(0)`", size.layers, Summarise(insertFirst.microseconds), insertFirst.calls,
                        insertFirst.ok});
        rows.push_back({"`RemoveLayer` of the last", size.layers, Summarise(removeLast.microseconds), removeLast.calls,
                        removeLast.ok});
        rows.push_back(
            {"`FindLayerByName` of the last", size.layers, Summarise(find.microseconds), find.calls, find.ok});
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
                kLayerKind, kDistinctKeys, kWarmUp, kSizes[0].repetitions, kSizes[1].repetitions, kSizes[2].repetitions,
                kSizes[0].sortRepetitions, kSizes[1].sortRepetitions, kSizes[2].sortRepetitions);
    std::printf("| Operation | Layers | Median (µs) | Fastest (µs) | Slowest (µs) | Component calls | Layer AddRef + "
                "Release |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
    for (const Row& row : rows) {
        std::printf("| %s%s | %zu | %.1f | %.1f | %.1f | %ld | %ld |\n", row.operation, row.ok ? "" : " (FAILED)",
                    row.layers, row.time.median, row.time.minimum, row.time.maximum, row.calls.Components(),
                    row.calls.layerReferences);
    }

    std::printf("\n### `SortLayers` beside its component calls\n\n");
    std::printf("The same sorts, each beside the component calls it makes, made directly by the benchmark through "
                "the same interfaces in the same order on the same fakes: the order key of every layer in list "
                "order, the base resolution and level of the layers in runs of equal keys in key order, then the "
                "layer manager's `UnregisterLayer` and `RegisterLayer` of every layer in the new order. The two "
                "taken in turn in every round, which goes first alternating; the order the sort left is checked "
                "against the one the direct calls register.\n\n");
    std::printf("| Layers | `SortLayers` median (µs) | Fastest / slowest (µs) | Same calls made directly, median "
                "(µs) | Fastest / slowest (µs) | Ratio of medians | Component calls (object / direct) |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const SortRow& row : sortRows) {
        std::printf("| %zu | %.1f | %.1f / %.1f | %.1f | %.1f / %.1f | %.1f | %ld / %ld%s |\n", row.layers,
                    row.object.median, row.object.minimum, row.object.maximum, row.direct.median, row.direct.minimum,
                    row.direct.maximum, row.object.median / row.direct.median, row.objectCalls.Components(),
                    row.directCalls.Components(), row.sameOrder ? "" : " (ORDER DIFFERS)");
    }
    return 0;
}

}  // namespace

int main() { return RunInApartment(COINIT_APARTMENTTHREADED, Run); }
