// RenderScene drawing a frame with 0, 100 and 1,000 visible layers, called
// by the host's thread, beside the same component and device calls made
// directly by the benchmark in the same run: the ratio is what the object
// adds to the work of its components and of Direct3D. The render thread
// waits at the start of its first pass meanwhile, so frames stay wanted
// (only a scheduling pass clears that) and nothing else calls the fakes.
// Measured twice: with the real Present of each frame, and with frames
// ended but not presented, where the object's own part shows. Prints one
// Markdown section; given --without-present, only the frames not presented
// are measured (quicker, when looking into the object's own part).

#include <windows.h>
#include <d3d9.h>
#include <cstdio>
#include <cstring>
#include <vector>
#include "harness.h"

namespace {

const char kProgram[] = "bench_draw";

constexpr int kWarmUp = 3;
constexpr int kRepetitions = 31;
// No layer of this kind is a surface: the pass asks every layer's kind (it
// stops asking only after a depth clear) and draws it.
constexpr long kLayerKind = 3;
constexpr UINT kViewWidth = 320;
constexpr UINT kViewHeight = 240;

struct Size {
    size_t layers;
    long framesPresented;
    long framesNotPresented;
};
const Size kSizes[] = {{0, 100, 2000}, {100, 100, 500}, {1000, 40, 60}};

// What a frame calls, the components as the object holds them.
struct FrameTargets {
    IRenderDevice* renderDevice;
    IDirect3DDevice9* device;
    ILayerManager* layerManager;
    IViewController* controller;
    ICamera* camera;
};

bool IsSurface(LONG kind) { return kind == 1 || kind == 4 || kind == 5; }

// One layer of the direct frame, as the object's pass treats it.
inline __attribute__((always_inline)) void DirectLayer(const FrameTargets& to, ILayer* layer, bool& depthCleared)
{
    if (!depthCleared) {
        LONG kind = 0;
        layer->GetKind(&kind);
        if (IsSurface(kind)) {
            VARIANT_BOOL visible = VARIANT_FALSE;
            layer->GetVisible(&visible);
            if (LOWORD(visible) != 0) {
                to.device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
                depthCleared = true;
            }
        }
    }
    layer->Draw(to.camera);
}

// What one drawn frame asks of the components and the device, in the
// object's order: the device's cooperative level, the layer manager's
// PrepareFrame and ProcessPending, BeginFrame, the three sampler states
// read (and set when not linear), the stencil clear, each layer's kind
// until a visible surface had its depth clear and each layer's Draw, the
// view controller's overlay, EndFrame. Through the interfaces, as the
// object calls them; the answers are not looked at beyond what the object
// decides on.
template <bool HoldLayers>
__attribute__((noinline)) void DirectFrame(const FrameTargets& to, const std::vector<ILayer*>& layers)
{
    to.device->TestCooperativeLevel();
    to.layerManager->PrepareFrame();
    to.layerManager->ProcessPending();
    if (to.renderDevice->BeginFrame() != S_OK)
        return;
    for (D3DSAMPLERSTATETYPE type : {D3DSAMP_MIPFILTER, D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER}) {
        DWORD value = 0;
        to.device->GetSamplerState(0, type, &value);
        if (value != D3DTEXF_LINEAR)
            to.device->SetSamplerState(0, type, D3DTEXF_LINEAR);
    }
    to.device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
    bool depthCleared = false;
    for (ILayer* const layer : layers) {
        if constexpr (HoldLayers) {
            // Held with a reference of its own while it is used, as the
            // object's pass holds each layer.
            const ComPtr<ILayer> held(layer);
            DirectLayer(to, held.Get(), depthCleared);
        } else {
            DirectLayer(to, layer, depthCleared);
        }
    }
    to.controller->UpdateOverlay(to.camera);
    to.controller->DrawOverlay(to.camera);
    to.renderDevice->EndFrame();
}

struct Row {
    size_t layers;
    bool presented;
    long framesPerBlock;
    Summary object;
    Summary direct;
    Summary directHolding;
    // Per frame, counted on the fakes.
    long objectCalls;
    long directCalls;
    long directHoldingCalls;
    long objectReferences;
    long directHoldingReferences;
    // Every timed RenderScene answered S_OK, and the timed blocks together
    // made exactly the calls and frames their counts per frame foretell.
    bool allAnsweredOk;
    bool timedCallsAsCounted;
};

// Calls and layer references of one work, counted on the fakes.
CallTally CountOne(const LightComponents& components, const LightLayers& layers, const std::function<void()>& work)
{
    const CallTally before = components.Tally(layers);
    work();
    return components.Tally(layers) - before;
}

int Run(bool withPresent)
{
    BenchSetUp bench(kProgram, kViewWidth, kViewHeight);
    if (!bench)
        return bench.Failure();
    const LightComponents& components = bench.Components();
    LightRenderDevice& renderDevice = bench.RenderDevice();
    components.Camera().SetMoving(true);
    BenchObject object(bench, RenderThreadMode::Parked);
    if (!object)
        return object.Failure();
    ISceneGroup* const group = object.Group();

    // The host's window, attached as a host attaches it: a frame checks
    // that it still exists.
    HiddenWindow host(static_cast<int>(kViewWidth), static_cast<int>(kViewHeight));
    if (!host)
        return Fail(kProgram, "no host window");
    HRESULT hr = object->AttachWindow(host.Handle());
    if (hr != S_OK)
        return Fail(kProgram, "the window cannot be attached", hr);
    // The render device reaches the object through a scheduling pass.
    hr = object->UpdateScene();
    if (FAILED(hr))
        return Fail(kProgram, "the first pass failed", hr);
    // The first frame caches the Direct3D device and makes the sampler
    // states linear; the frames measured find them so.
    if (object->RenderScene() != S_OK)
        return Fail(kProgram, "the first frame was not drawn");

    const FrameTargets targets{&renderDevice, bench.Device(), &components.LayerManager(), &components.ViewController(),
                               &components.Camera()};
    std::vector<Row> rows;
    for (const Size& size : kSizes) {
        const LightLayers layers = MakeLayers(size.layers, kLayerKind);
        std::vector<ILayer*> layerPointers;
        for (const ComPtr<LightLayer>& layer : layers)
            layerPointers.push_back(layer.Get());
        hr = AddLayers(group, layers);
        if (hr != S_OK)
            return Fail(kProgram, "the list cannot be filled", hr);

        for (const bool presented : {true, false}) {
            if (presented && !withPresent)
                continue;
            renderDevice.SetPresenting(presented);
            const long frames = presented ? size.framesPresented : size.framesNotPresented;
            Row row{size.layers, presented, frames, {}, {}, {}, 0, 0, 0, 0, 0, true, true};

            const auto objectFrame = [&] {
                if (object->RenderScene() != S_OK)
                    row.allAnsweredOk = false;
            };
            const auto directFrame = [&] { DirectFrame<false>(targets, layerPointers); };
            const auto directFrameHolding = [&] { DirectFrame<true>(targets, layerPointers); };

            const CallTally objectOne = CountOne(components, layers, objectFrame);
            const CallTally directOne = CountOne(components, layers, directFrame);
            const CallTally holdingOne = CountOne(components, layers, directFrameHolding);
            row.objectCalls = objectOne.Components();
            row.directCalls = directOne.Components();
            row.directHoldingCalls = holdingOne.Components();
            row.objectReferences = objectOne.layerReferences;
            row.directHoldingReferences = holdingOne.layerReferences;

            const CallTally before = components.Tally(layers);
            const long begunBefore = renderDevice.FramesBegun();
            const long endedBefore = renderDevice.FramesEnded();
            const auto series = TimeSideBySide(kWarmUp, kRepetitions,
                                               {[&] {
                                                    for (long i = 0; i < frames; ++i)
                                                        objectFrame();
                                                },
                                                [&] {
                                                    for (long i = 0; i < frames; ++i)
                                                        directFrame();
                                                },
                                                [&] {
                                                    for (long i = 0; i < frames; ++i)
                                                        directFrameHolding();
                                                }});
            const CallTally timed = components.Tally(layers) - before;
            // Each work ran frames times in every round; one RenderScene that
            // skipped its frame, or drew differently, would show here.
            const long framesOfEach = static_cast<long>(kWarmUp + kRepetitions) * frames;
            row.timedCallsAsCounted =
                timed.Components() == framesOfEach * (row.objectCalls + row.directCalls + row.directHoldingCalls) &&
                timed.layerReferences == framesOfEach * (row.objectReferences + row.directHoldingReferences) &&
                renderDevice.FramesBegun() - begunBefore == 3 * framesOfEach &&
                renderDevice.FramesEnded() - endedBefore == 3 * framesOfEach;

            row.object = PerCallMicroseconds(series[0], frames);
            row.direct = PerCallMicroseconds(series[1], frames);
            row.directHolding = PerCallMicroseconds(series[2], frames);
            rows.push_back(row);
        }
        renderDevice.SetPresenting(true);

        hr = group->RemoveAllLayers();
        if (FAILED(hr))
            return Fail(kProgram, "the list cannot be emptied", hr);
    }
    hr = object->AttachWindow(0);
    if (FAILED(hr))
        return Fail(kProgram, "the window cannot be detached", hr);
    hr = object.Close();
    if (FAILED(hr))
        return Fail(kProgram, "the object cannot be shut down", hr);

    std::printf("## RenderScene frame beside its component and device calls\n\n");
    std::printf("`RenderScene` called by the benchmark on the host's thread, with a window attached, while the render "
                "thread waits at the start of its first pass (frames stay wanted, and nothing else calls the fakes), "
                "every layer visible and of kind %ld (so each gets `GetKind` and `Draw`); beside it, the same "
                "component and Direct3D 9 calls made directly through the same interfaces in the same order, on the "
                "same lightweight fakes and the same real device (%u x %u), and once more holding each layer with a "
                "reference of its own while it is used, as the object's pass does. Each frame is a real "
                "`BeginScene`, stencil clear, `EndScene` and, in the rows marked so, `Present`; in the others the "
                "frame is ended but not presented, so that the object's own part is not hidden behind the "
                "rasteriser (`Present` under Xvfb, on Mesa's software rasteriser, takes nearly all of a presented "
                "frame). Blocks of frames taken in turn, %d blocks each after %d warm-up blocks; per frame, the "
                "median block with the fastest and slowest in brackets. Calls per frame are counted on the fakes "
                "(the device's own calls are not); AddRef and Release of the layers are counted apart.\n\n",
                kLayerKind, kViewWidth, kViewHeight, kRepetitions, kWarmUp);
    std::printf("| Layers | Present | RenderScene (µs) | Same calls made directly (µs) | Ratio | Direct, each layer "
                "held (µs) | Ratio to it | Component calls per frame (object / direct) | Layer AddRef + Release per "
                "frame (object / direct, held) |\n");
    std::printf("|---:|:---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Row& row : rows) {
        std::printf("| %zu | %s | %.2f (%.2f to %.2f) | %.2f (%.2f to %.2f) | %.2f | %.2f (%.2f to %.2f) | %.2f | "
                    "%ld / %ld | %ld / %ld |\n",
                    row.layers, row.presented ? "yes" : "no", row.object.median, row.object.minimum, row.object.maximum,
                    row.direct.median, row.direct.minimum, row.direct.maximum, row.object.median / row.direct.median,
                    row.directHolding.median, row.directHolding.minimum, row.directHolding.maximum,
                    row.object.median / row.directHolding.median, row.objectCalls, row.directCalls,
                    row.objectReferences, row.directHoldingReferences);
    }
    bool checked = true;
    for (const Row& row : rows) {
        const char* const presented = row.presented ? "presented" : "not presented";
        if (!row.allAnsweredOk) {
            std::printf("\nWith %zu layers (%s) some frames did not answer S_OK.\n", row.layers, presented);
            checked = false;
        }
        if (row.objectCalls != row.directCalls || row.directCalls != row.directHoldingCalls ||
            row.objectReferences != row.directHoldingReferences) {
            std::printf("\nWith %zu layers (%s) the object's frame made other calls than the direct ones.\n",
                        row.layers, presented);
            checked = false;
        }
        if (!row.timedCallsAsCounted) {
            std::printf("\nWith %zu layers (%s) the timed blocks made other calls or frames than counted.\n",
                        row.layers, presented);
            checked = false;
        }
    }
    if (checked)
        std::printf("\nEvery timed `RenderScene` answered S_OK and drew: the timed blocks together made exactly the "
                    "frames and component calls counted per frame above.\n");
    return checked ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool withPresent = !(argc > 1 && std::strcmp(argv[1], "--without-present") == 0);
    return RunInApartment(COINIT_APARTMENTTHREADED, [withPresent] { return Run(withPresent); });
}
