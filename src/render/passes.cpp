// The layer update and draw passes and the level of detail.

#include "layers/layer_kind.h"
#include "module/module.h"
#include "render/level_of_detail.h"
#include "render/pass_outcome.h"
#include "scene/scene_graph.h"

namespace {

enum class Pass { Update, Draw };

// The passes running on this thread, innermost first: a nesting of groups
// that leads back to an object already in the same pass ends there instead
// of recursing without end.
struct RunningPass {
    const void* object;
    Pass pass;
    RunningPass* outer;
};

// Where each thread keeps its innermost running pass: a thread-local slot of
// the system's, taken when the module loads (the load fails without one).
// Reading it never allocates; the run time's thread_local would allocate on
// each thread's first pass and end the process when that fails. Only a first
// write on a thread may allocate (slots past the first 64 of a process), and
// its failure is answered as out of memory.
class RunningPassSlot {
public:
    RunningPassSlot() noexcept : m_index(TlsAlloc())
    {
        if (m_index == TLS_OUT_OF_INDEXES)
            TheModule().MarkInitFailed();
    }
    ~RunningPassSlot()
    {
        if (m_index != TLS_OUT_OF_INDEXES)
            TlsFree(m_index);
    }
    RunningPassSlot(const RunningPassSlot&) = delete;
    RunningPassSlot& operator=(const RunningPassSlot&) = delete;

    RunningPass* Get() const noexcept { return static_cast<RunningPass*>(TlsGetValue(m_index)); }
    // Throws E_OUTOFMEMORY when the slot cannot be written.
    void Set(RunningPass* pass) const
    {
        if (!TlsSetValue(m_index, pass))
            ThrowIfFailed(E_OUTOFMEMORY);
    }
    // Puts back what an earlier Set on this thread replaced: never allocates.
    void Restore(RunningPass* pass) const noexcept { TlsSetValue(m_index, pass); }

private:
    const DWORD m_index;
};
const RunningPassSlot g_runningPasses;

class PassEntry {
public:
    PassEntry(const void* object, Pass pass) : m_frame{object, pass, g_runningPasses.Get()}
    {
        for (const RunningPass* running = m_frame.outer; running; running = running->outer) {
            if (running->object == object && running->pass == pass)
                return;
        }
        g_runningPasses.Set(&m_frame);
        m_entered = true;
    }
    ~PassEntry()
    {
        if (m_entered)
            g_runningPasses.Restore(m_frame.outer);
    }
    PassEntry(const PassEntry&) = delete;
    PassEntry& operator=(const PassEntry&) = delete;
    // False when the same pass of the same object is already running here.
    explicit operator bool() const { return m_entered; }

private:
    RunningPass m_frame;
    bool m_entered = false;
};

// Calls visit with each layer a nested group yields; indices that yield no
// layer are skipped.
template <class Visit>
void ForEachNestedLayer(ISceneGroup* group, Visit&& visit)
{
    LONG count = 0;
    group->GetLayerCount(&count);
    ComPtr<ILayer> layer;
    for (LONG index = 0; index < count; ++index) {
        group->GetLayer(index, layer.Put());
        if (layer)
            visit(layer.Get());
    }
}

bool HasNestedGroups(ISceneGroup* group)
{
    LONG count = 0;
    group->GetGroupCount(&count);
    return count > 0;
}

}  // namespace

STDMETHODIMP CSceneGraph::UpdateLayers()
{
    return RunMethod([&]() -> HRESULT {
        PassEntry entry(this, Pass::Update);
        if (!entry)
            return S_FALSE;
        const ComPtr<ICamera> cameraHeld = m_components.Camera();
        ICamera* const camera = cameraHeld.Get();
        const ComPtr<ILayerManager> layerManager = m_components.LayerManager();
        PassOutcome outcome;
        auto updateLayer = [&](ILayer* layer) {
            outcome.Layer(layer->Update(camera));
            if (!layerManager)
                throw ComError(E_POINTER);
            // The layer was updated: what the layer manager makes of it is its own affair.
            layerManager->UpdateLayer(layer, camera);
        };

        for (const ComPtr<ISceneGroup>& group : m_layers.Map().Groups()) {
            if (!group)
                continue;
            if (HasNestedGroups(group.Get()))
                outcome.NestedPass(group->UpdateLayers());
            else
                ForEachNestedLayer(group.Get(), updateLayer);
        }

        for (const ComPtr<ILayer>& layer : m_layers.List().Snapshot()) {
            if (!LayerKind::IsSurface(LayerKind::KindOf(layer.Get())))
                updateLayer(layer.Get());
        }

        if (!camera)
            return E_POINTER;
        double range = 0.0;
        camera->GetViewRange(&range);
        const LONG level = LevelFromViewRange(range);
        // Exchanged, so that a pass run by a client beside the render thread
        // posts a change once.
        if (InterlockedExchange(&m_nLevel, level) != level)
            PostMessageW(m_components.HostWindow(), kLevelMessage, static_cast<WPARAM>(level), 0);
        return outcome.Result();
    });
}

STDMETHODIMP CSceneGraph::DrawLayers()
{
    return RunMethod([&]() -> HRESULT {
        PassEntry entry(this, Pass::Draw);
        if (!entry)
            return S_FALSE;
        const ComPtr<ICamera> cameraHeld = m_components.Camera();
        ICamera* const camera = cameraHeld.Get();

        PassOutcome outcome;
        for (const ComPtr<ISceneGroup>& group : m_layers.Map().Groups()) {
            if (!group)
                continue;
            if (HasNestedGroups(group.Get()))
                outcome.NestedPass(group->DrawLayers());
            else
                ForEachNestedLayer(group.Get(), [&](ILayer* layer) { outcome.Layer(layer->Draw(camera)); });
        }

        bool depthCleared = false;
        for (const ComPtr<ILayer>& layer : m_layers.List().Snapshot()) {
            if (!depthCleared) {
                if (LayerKind::IsSurface(LayerKind::KindOf(layer.Get()))) {
                    VARIANT_BOOL visible = VARIANT_FALSE;
                    layer->GetVisible(&visible);
                    if (LOWORD(visible) != 0) {
                        // A pass outside a frame of this object may have no device.
                        if (const ComPtr<IDirect3DDevice9> device = m_components.Direct3DDevice())
                            device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
                        depthCleared = true;
                    }
                }
            }
            outcome.Layer(layer->Draw(camera));
        }
        return outcome.Result();
    });
}
