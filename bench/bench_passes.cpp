// One UpdateScene pass, called by a client, with 0, 100 and 1,000 layers,
// beside the same component calls made directly by the benchmark in the
// same run: the ratio is what the object adds to the work of its components.
// The camera moves, so every pass counts as changed and updates the layers;
// the render thread waits at the start of a pass meanwhile. Prints one
// Markdown section.

#include <windows.h>
#include <cstdio>
#include <vector>
#include "harness.h"

namespace {

const char kProgram[] = "bench_passes";

constexpr int kWarmUp = 3;
constexpr int kRepetitions = 31;
// Every layer of this kind is updated by the pass.
constexpr long kLayerKind = 3;

struct Size {
    size_t layers;
    long passesPerBlock;
};
const Size kSizes[] = {{0, 2000}, {100, 200}, {1000, 20}};

// What one pass asks of the components, in the object's order: the four
// camera queries, HasChanges, UpdateView, then for each layer GetKind,
// Update and the layer manager's UpdateLayer, and the view range for the
// level of detail. Through the interfaces, as the object calls them; the
// answers are fixed on the light fakes and not looked at.
__attribute__((noinline)) void DirectPass(ICamera* camera, ILayerManager* layerManager,
                                          const std::vector<ILayer*>& layers)
{
    double a = 0.0, b = 0.0, range = 0.0, x = 0.0, y = 0.0, z = 0.0;
    VARIANT_BOOL changed = VARIANT_TRUE;
    camera->GetViewValueA(&a);
    camera->GetViewValueB(&b);
    camera->GetViewRange(&range);
    camera->GetPosition(&x, &y, &z);
    layerManager->HasChanges(&changed);
    layerManager->UpdateView(camera);
    for (ILayer* layer : layers) {
        LONG kind = 0;
        layer->GetKind(&kind);
        if (kind != 1 && kind != 4 && kind != 5) {
            layer->Update(camera);
            layerManager->UpdateLayer(layer, camera);
        }
    }
    camera->GetViewRange(&range);
}

// The same, each layer held with a reference of its own while it is used,
// as the object's pass holds it.
__attribute__((noinline)) void DirectPassHoldingLayers(ICamera* camera, ILayerManager* layerManager,
                                                       const std::vector<ILayer*>& layers)
{
    double a = 0.0, b = 0.0, range = 0.0, x = 0.0, y = 0.0, z = 0.0;
    VARIANT_BOOL changed = VARIANT_TRUE;
    camera->GetViewValueA(&a);
    camera->GetViewValueB(&b);
    camera->GetViewRange(&range);
    camera->GetPosition(&x, &y, &z);
    layerManager->HasChanges(&changed);
    layerManager->UpdateView(camera);
    for (ILayer* layer : layers) {
        const ComPtr<ILayer> held(layer);
        LONG kind = 0;
        held->GetKind(&kind);
        if (kind != 1 && kind != 4 && kind != 5) {
            held->Update(camera);
            layerManager->UpdateLayer(held.Get(), camera);
        }
    }
    camera->GetViewRange(&range);
}

struct Row {
    size_t layers;
    Summary object;
    Summary direct;
    Summary directHolding;
    long objectCalls;
    long directCalls;
    long objectReferences;
    bool allPassesUpdated;
};

int Run()
{
    BenchSetUp bench(kProgram, 320, 240);
    if (!bench)
        return bench.Failure();
    const LightComponents& components = bench.Components();
    components.Camera().SetMoving(true);
    BenchObject object(bench, RenderThreadMode::Parked);
    if (!object)
        return object.Failure();
    ISceneGroup* const group = object.Group();

    ICamera* const camera = &components.Camera();
    ILayerManager* const layerManager = &components.LayerManager();
    std::vector<Row> rows;
    for (const Size& size : kSizes) {
        const LightLayers layers = MakeLayers(size.layers, kLayerKind);
        std::vector<ILayer*> layerPointers;
        for (const ComPtr<LightLayer>& layer : layers)
            layerPointers.push_back(layer.Get());
        HRESULT hr = AddLayers(group, layers);
        if (hr != S_OK)
            return Fail(kProgram, "the list cannot be filled", hr);
        // The additions forced a refresh; one pass takes it.
        hr = object->UpdateScene();
        if (FAILED(hr))
            return Fail(kProgram, "the refresh pass failed", hr);

        Row row{size.layers, {}, {}, {}, 0, 0, 0, true};
        CallTally before = components.Tally(layers);
        if (object->UpdateScene() != S_OK)
            row.allPassesUpdated = false;
        CallTally after = components.Tally(layers);
        row.objectCalls = (after - before).Components();
        row.objectReferences = (after - before).layerReferences;
        before = after;
        DirectPass(camera, layerManager, layerPointers);
        row.directCalls = (components.Tally(layers) - before).Components();

        const long passes = size.passesPerBlock;
        const auto series = TimeSideBySide(kWarmUp, kRepetitions,
                                           {[&] {
                                                for (long i = 0; i < passes; ++i) {
                                                    if (object->UpdateScene() != S_OK)
                                                        row.allPassesUpdated = false;
                                                }
                                            },
                                            [&] {
                                                for (long i = 0; i < passes; ++i)
                                                    DirectPass(camera, layerManager, layerPointers);
                                            },
                                            [&] {
                                                for (long i = 0; i < passes; ++i)
                                                    DirectPassHoldingLayers(camera, layerManager, layerPointers);
                                            }});
        row.object = PerCallMicroseconds(series[0], passes);
        row.direct = PerCallMicroseconds(series[1], passes);
        row.directHolding = PerCallMicroseconds(series[2], passes);
        rows.push_back(row);

        hr = group->RemoveAllLayers();
        if (FAILED(hr))
            return Fail(kProgram, "the list cannot be emptied", hr);
    }
    const HRESULT hr = object.Close();
    if (FAILED(hr))
        return Fail(kProgram, "the object cannot be shut down", hr);

    std::printf("## UpdateScene pass beside its component calls\n\n");
    std::printf(
        "`UpdateScene` called by the benchmark on the host's thread while the render thread waits at the "
        "start of a pass, with a camera that moves on every call (so every pass counts as changed and "
        "updates) and every layer of kind %ld (so each gets `GetKind`, `Update` and the layer manager's "
        "`UpdateLayer`); beside it, the same component calls made directly through the same interfaces "
        "in the same order, on the same lightweight fakes, and once more holding each layer with a reference of "
        "its own while it is used, as the object's pass does (the fakes count that AddRef and Release "
        "too, with an atomic counter of their own). Blocks of passes taken in turn, %d blocks "
        "each after %d warm-up blocks; per pass, the median block with the fastest and slowest in "
        "brackets. Calls per pass are counted on the fakes; AddRef and Release of the layers are counted "
        "apart.\n\n",
        kLayerKind, kRepetitions, kWarmUp);
    std::printf("| Layers | UpdateScene pass (µs) | Same calls made directly (µs) | Ratio | Direct, each layer held "
                "(µs) | Ratio to it | Component calls per pass (object / direct) | Layer AddRef + Release per "
                "pass (object) |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Row& row : rows) {
        std::printf("| %zu | %.2f (%.2f to %.2f) | %.2f (%.2f to %.2f) | %.2f | %.2f (%.2f to %.2f) | %.2f | %ld / "
                    "%ld | %ld |\n",
                    row.layers, row.object.median, row.object.minimum, row.object.maximum, row.direct.median,
                    row.direct.minimum, row.direct.maximum, row.object.median / row.direct.median,
                    row.directHolding.median, row.directHolding.minimum, row.directHolding.maximum,
                    row.object.median / row.directHolding.median, row.objectCalls, row.directCalls,
                    row.objectReferences);
    }
    for (const Row& row : rows) {
        if (!row.allPassesUpdated)
            std::printf("\nWith %zu layers some passes did not answer S_OK.\n", row.layers);
    }
    return 0;
}

}  // namespace

int main() { return RunInApartment(COINIT_APARTMENTTHREADED, Run); }
