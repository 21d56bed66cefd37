// The layer update and draw passes and the level of detail.

#include "render/layer_passes.h"

#include <cstdio>
#include "com/bstr.h"
#include "com/error_info.h"
#include "com/trace.h"
#include "components/scene_components.h"
#include "layers/layer_collection.h"
#include "layers/layer_kind.h"
#include "com/server_module.h"
#include "render/level_of_detail.h"
#include "render/render_reports.h"
#include "render/render_state.h"

namespace {

// The passes running on this thread, innermost first: a nesting of groups
// that leads back to an object already in the same pass ends there instead
// of recursing without end.
struct RunningPass {
    const void* object;
    LayerPass pass;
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
    PassEntry(const void* object, LayerPass pass) : m_frame{object, pass, g_runningPasses.Get()}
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

// Calls visit with each layer a nested group yields, and its index there;
// indices that yield no layer are skipped. The group's answers are not
// checked: a count it does not give stays 0, a layer it does not give null.
template <class Visit>
void ForEachNestedLayer(ISceneGroup* group, Visit&& visit)
{
    LONG count = 0;
    group->GetLayerCount(&count);
    ComPtr<ILayer> layer;
    for (LONG index = 0; index < count; ++index) {
        group->GetLayer(index, layer.Put());
        if (layer)
            visit(layer.Get(), index);
    }
}

// A count the group does not give stays 0: it is walked as a group of layers.
bool HasNestedGroups(ISceneGroup* group)
{
    LONG count = 0;
    group->GetGroupCount(&count);
    return count > 0;
}

// How a description names a layer: its place, and its name as it reports it.
void DescribeLayer(wchar_t* text, size_t length, ILayer* layer, long index, bool nested) noexcept
{
    Bstr name;
    layer->GetName(name.Put());
    _snwprintf(text, length, L"layer %ld (\"%.48ls\") of %ls", index, name.CStr(),
               nested ? L"a nested group" : L"the list");
    text[length - 1] = L'\0';
}

}  // namespace

void LayerPassOutcome::TakeErrorObject(IUnknown* callee, const IID& iid) noexcept
{
    if (CalleeLeftErrorObject(callee, iid))
        GetErrorInfo(0, m_calleeError.Put());
}

void LayerPassOutcome::NoteLayer(HRESULT answer, ILayer* layer, long index, bool nested) noexcept
{
    m_firstFailure = answer;
    m_call = m_pass == LayerPass::Draw ? L"ILayer::Draw" : L"ILayer::Update";
    // Before the layer is asked its name, which could replace the object.
    TakeErrorObject(layer, IID_ILayer);
    DescribeLayer(m_callee, 128, layer, index, nested);
}

void LayerPassOutcome::NoteNestedPass(HRESULT answer, ISceneGroup* group) noexcept
{
    m_firstFailure = answer;
    m_call = m_pass == LayerPass::Draw ? L"ISceneGroup::DrawLayers" : L"ISceneGroup::UpdateLayers";
    TakeErrorObject(group, IID_ISceneGroup);
    _snwprintf(m_callee, 128, L"the own pass of a nested group");
    m_callee[127] = L'\0';
}

void LayerPassOutcome::RaiseIfNothingDone(const void* object) const
{
    const HRESULT result = m_outcome.Result();
    if (SUCCEEDED(result))
        return;
    const wchar_t* const done = m_pass == LayerPass::Draw ? L"drawn" : L"updated";
    wchar_t code[64];
    FormatHResult(code, 64, result);
    if (m_calleeError) {
        if (TraceOn())
            TraceLine(object,
                      L"every layer %ls failed; the first failure was %ls, which answered %ls to %ls "
                      L"and left the error object passed on",
                      done, m_callee, code, m_call);
        SetErrorInfo(0, m_calleeError.Get());
        ComError error(result);
        error.keepsErrorInfo = true;
        throw error;
    }
    RaiseComError(result, L"every layer %ls failed; the first failure was %ls, which answered %ls to %ls.", done,
                  m_callee, code, m_call);
}

HRESULT RunUpdatePass(const void* object, const LayerCollection& layers, const SceneComponents& components,
                      RenderState& state, LayerPassOutcome& outcome)
{
    PassEntry entry(object, LayerPass::Update);
    if (!entry)
        return S_FALSE;
    const ComPtr<ICamera> cameraHeld = components.Camera();
    ICamera* const camera = cameraHeld.Get();
    const ComPtr<ILayerManager> layerManager = components.LayerManager();
    auto updateLayer = [&](ILayer* layer, long index, bool nested) {
        outcome.Layer(layer->Update(camera), layer, index, nested);
        if (!layerManager)
            RaiseComError(E_POINTER,
                          L"layer %ld of %ls was updated, and there is no layer manager to hand it to: "
                          L"none could be created, or the object was shut down.",
                          index, nested ? L"a nested group" : L"the list");
        // The layer was updated: what the layer manager makes of it is its own affair.
        layerManager->UpdateLayer(layer, camera);
    };

    for (const ComPtr<ISceneGroup>& group : layers.Map().Groups()) {
        if (!group)
            continue;
        if (HasNestedGroups(group.Get()))
            outcome.NestedPass(group->UpdateLayers(), group.Get());
        else
            ForEachNestedLayer(group.Get(), [&](ILayer* layer, long index) { updateLayer(layer, index, true); });
    }

    long index = 0;
    for (const ComPtr<ILayer>& layer : layers.List().Snapshot()) {
        if (!LayerKind::IsSurface(LayerKind::KindOf(layer.Get())))
            updateLayer(layer.Get(), index, false);
        ++index;
    }

    if (!camera)
        RaiseComError(E_POINTER, L"there is no camera to take the level of detail from: the object was shut down.");
    // A range the camera does not give stays 0.0: the greatest level.
    double range = 0.0;
    camera->GetViewRange(&range);
    const LONG now = LevelFromViewRange(range);
    // Exchanged, so that a pass run by a client beside the render thread
    // posts a change once.
    if (state.ExchangeLevel(now)) {
        const HWND window = components.HostWindow();
        const BOOL posted = PostMessageW(window, kLevelMessage, static_cast<WPARAM>(now), 0);
        if (TraceOn()) {
            if (posted)
                TraceLine(object, L"level of detail %ld posted to window 0x%08lX", now, WindowNumber(window));
            else
                TraceLine(object, L"level of detail %ld could not be posted to window 0x%08lX (error %lu)", now,
                          WindowNumber(window), GetLastError());
        }
    }
    return S_OK;
}

HRESULT RunDrawPass(const void* object, const LayerCollection& layers, const SceneComponents& components,
                    ICamera* camera, LayerPassOutcome& outcome)
{
    PassEntry entry(object, LayerPass::Draw);
    if (!entry)
        return S_FALSE;

    for (const ComPtr<ISceneGroup>& group : layers.Map().Groups()) {
        if (!group)
            continue;
        if (HasNestedGroups(group.Get()))
            outcome.NestedPass(group->DrawLayers(), group.Get());
        else
            ForEachNestedLayer(group.Get(), [&](ILayer* layer, long index) {
                outcome.Layer(layer->Draw(camera), layer, index, true);
            });
    }

    bool depthCleared = false;
    long index = 0;
    LayerVector entries = layers.List().Snapshot();
    for (ComPtr<ILayer>& entry : entries) {
        // Let go once drawn, while it is still in the cache, rather than in
        // a second walk over every layer after the pass.
        const ComPtr<ILayer> layer = std::move(entry);
        if (!depthCleared) {
            if (LayerKind::IsSurface(LayerKind::KindOf(layer.Get()))) {
                // An answer the layer does not give leaves it invisible.
                VARIANT_BOOL visible = VARIANT_FALSE;
                layer->GetVisible(&visible);
                if (LOWORD(visible) != 0) {
                    // A pass outside a frame of this object may have no device.
                    // A clear that fails leaves the old depth: the layer draws
                    // all the same.
                    if (const ComPtr<IDirect3DDevice9> device = components.Direct3DDevice())
                        device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
                    depthCleared = true;
                }
            }
        }
        outcome.Layer(layer->Draw(camera), layer.Get(), index++, false);
    }
    return S_OK;
}

namespace {
constexpr const wchar_t* kPassRunningText =
    L"this pass of the object is already running on the thread (groups nested in a ring)";
}  // namespace

HRESULT RunUpdatePassForClient(const MethodSite& call, const RenderParts& parts)
{
    LayerPassOutcome outcome(LayerPass::Update);
    if (RunUpdatePass(call.Object(), parts.layers, parts.components, parts.state, outcome) == S_FALSE)
        return call.Refuse(kPassRunningText);
    outcome.RaiseIfNothingDone(call.Object());
    return S_OK;
}

HRESULT RunDrawPassForClient(const MethodSite& call, const RenderParts& parts)
{
    LayerPassOutcome outcome(LayerPass::Draw);
    const ComPtr<ICamera> camera = parts.components.Camera();
    if (RunDrawPass(call.Object(), parts.layers, parts.components, camera.Get(), outcome) == S_FALSE)
        return call.Refuse(kPassRunningText);
    outcome.RaiseIfNothingDone(call.Object());
    return S_OK;
}
