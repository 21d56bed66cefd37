#pragma once
// The layer update and draw passes as the object's methods run them:
// UpdateLayers and DrawLayers run them for a client, UpdateScene and
// RenderScene run them inside their own calls, so that a failure of a pass
// is described, and answered, as the failure of the method that ran it.

#include <windows.h>
#include <oaidl.h>
#include "OVSceneGraph.h"
#include "com/com_ptr.h"
#include "com/com_error.h"
#include "render/pass_outcome.h"
#include "render/render_state.h"

class LayerCollection;
class SceneComponents;

enum class LayerPass { Update, Draw };

// What a layer pass answers (PassOutcome), and who answered its first
// failure: the layer or nested group, what it was asked, and the error
// object it left, if any. That is taken when the failure happens, since the
// layers called after it may leave objects of their own on the thread.
class LayerPassOutcome {
public:
    explicit LayerPassOutcome(LayerPass pass) : m_pass(pass) {}
    LayerPassOutcome(const LayerPassOutcome&) = delete;
    LayerPassOutcome& operator=(const LayerPassOutcome&) = delete;

    // A layer's Update or Draw; index is its place in the own list, or in
    // the nested group it came from.
    void Layer(HRESULT answer, ILayer* layer, long index, bool nested)
    {
        if (FAILED(answer) && m_firstFailure == S_OK)
            NoteLayer(answer, layer, index, nested);
        m_outcome.Layer(answer);
    }
    // A nested group's own pass.
    void NestedPass(HRESULT answer, ISceneGroup* group)
    {
        if (FAILED(answer) && m_firstFailure == S_OK)
            NoteNestedPass(answer, group);
        m_outcome.NestedPass(answer);
    }
    // Raises the pass's first failure when every answer counted was one:
    // with the error object its callee left, or described in the terms of
    // the caller's method ("every layer drawn failed; the first failure was
    // layer 0 ("Roads") of the list, which answered ... to ILayer::Draw.").
    // Returns when the pass did its work. object names the trace's lines.
    void RaiseIfNothingDone(const void* object) const;

private:
    void NoteLayer(HRESULT answer, ILayer* layer, long index, bool nested) noexcept;
    void NoteNestedPass(HRESULT answer, ISceneGroup* group) noexcept;
    void TakeErrorObject(IUnknown* callee, const IID& iid) noexcept;

    const LayerPass m_pass;
    PassOutcome m_outcome;
    HRESULT m_firstFailure = S_OK;
    ComPtr<IErrorInfo> m_calleeError;
    const wchar_t* m_call = L"";
    // Written with the first failure, and read only after one: a pass that
    // meets none does not pay for clearing it.
    wchar_t m_callee[128];
};

// The update pass of object: the layers of nested groups and the own layers
// but surfaces are updated and handed to the layer manager, then the level
// of detail is taken from the camera's view range and posted to the host
// window when it differs from the level state keeps, which then keeps it. S_FALSE when this pass
// of object is already running on the thread (groups nested in a ring),
// S_OK otherwise; what the layers answered is in outcome. Raises E_POINTER,
// described, without a layer manager when there is a layer to hand it, or
// without a camera.
HRESULT RunUpdatePass(const void* object, const LayerCollection& layers, const SceneComponents& components,
                      RenderState& state, LayerPassOutcome& outcome);

// The draw pass of object: the layers of nested groups, then every own
// layer, with a depth and stencil clear before the first visible surface;
// each layer draws with camera (the frame's, which its overlay uses too).
// S_FALSE when this pass of object is already running on the thread, S_OK
// otherwise; what the layers answered is in outcome.
HRESULT RunDrawPass(const void* object, const LayerCollection& layers, const SceneComponents& components,
                    ICamera* camera, LayerPassOutcome& outcome);

// UpdateLayers and DrawLayers: the passes run for a client, each on the
// object's own camera, inside RunMethod on call. S_FALSE, told, when the same
// pass of the object is already running on the thread; raise the pass's
// failure when every layer it called failed.
HRESULT RunUpdatePassForClient(const MethodSite& call, const RenderParts& parts);
HRESULT RunDrawPassForClient(const MethodSite& call, const RenderParts& parts);
