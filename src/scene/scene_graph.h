#pragma once
// CSceneGraph: the SceneGraph object, the COM face of its parts. It holds the
// parts and the object's identity; each COM method is a short forwarder to
// the part that does the work:
//
//   scene/scene_graph.cpp      identity, aggregation, the interface table
//   scene/lifecycle.cpp        construction, the render thread's pass, Shutdown, teardown
//   scene/graph_methods.cpp    window binding, tag, pause and resume, device state
//   scene/render_methods.cpp   render/: scheduling pass, frames, resize, the layer passes
//   scene/group_methods.cpp    layers/: the layer list, groups, sort, pick, refresh
//   scene/view_methods.cpp     view/: the view controller's commands
//   scene/snapshot_methods.cpp snapshot/: saving the view
//
// The parts never include this header.

#include <atomic>
#include <cstdint>
#include <d3d9.h>
#include <ole2.h>
#include "OVSceneGraph.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/com_ptr.h"
#include "com/critical_section.h"
#include "com/dual_dispatch.h"
#include "com/error_info.h"
#include "components/frame_gate.h"
#include "components/scene_components.h"
#include "layers/layer_collection.h"
#include "render/frame_scheduler.h"
#include "render/render_state.h"
#include "render/render_thread.h"
#include "scene/scene_tag.h"
#include "snapshot/snapshot_direct3d.h"

using SceneGraphDispatch = DualDispatch<ISceneGraph, SceneGraphTypeInfo>;
using SceneGroupDispatch = DualDispatch<ISceneGroup, SceneGroupTypeInfo>;

class CSceneGraph final : public SceneGraphDispatch, public SceneGroupDispatch, public ISupportErrorInfo {
public:
    // Class-object entry: creation alone or as the inner object of an aggregate.
    static HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out);

    // IUnknown, shared by both interfaces; goes to the outer unknown in an aggregate.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // ISceneGraph
    STDMETHODIMP GetTag(BSTR* text) override;
    STDMETHODIMP SetTag(BSTR text) override;
    STDMETHODIMP GetRenderWindow(IRenderWindow** renderWindow) override;
    STDMETHODIMP GetCamera(ICamera** camera) override;
    STDMETHODIMP AttachWindow(LONG window) override;
    STDMETHODIMP DetachWindow() override;
    STDMETHODIMP UpdateScene() override;
    STDMETHODIMP RenderScene() override;
    STDMETHODIMP ResizeView(LONG width, LONG height) override;
    STDMETHODIMP RefreshAllLayers() override;
    STDMETHODIMP SaveSnapshot(BSTR fileName, ULONG width, ULONG height) override;
    STDMETHODIMP SaveSnapshotRegion(BSTR fileName, LONG left, LONG top, LONG width, LONG height, ULONG outputWidth,
                                    ULONG outputHeight) override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Resume() override;
    STDMETHODIMP ResetFrameCount() override;
    STDMETHODIMP ResubmitAllLayers() override;
    STDMETHODIMP IsDeviceLost(VARIANT_BOOL* lost) override;
    STDMETHODIMP Shutdown() override;

    // ISceneGroup
    STDMETHODIMP GetLayerCount(LONG* count) override;
    STDMETHODIMP AddLayer(ILayer* layer) override;
    STDMETHODIMP InsertLayerAfterKind1(ILayer* layer) override;
    STDMETHODIMP RemoveLayer(ILayer* layer) override;
    STDMETHODIMP GetLayer(LONG index, ILayer** layer) override;
    STDMETHODIMP RemoveAllLayers() override;
    STDMETHODIMP InsertLayerAt(LONG index, ILayer* layer) override;
    STDMETHODIMP FindLayerByName(BSTR name, ILayer** layer) override;
    STDMETHODIMP SortLayers() override;
    STDMETHODIMP TestLayer(LONG a, LONG b, LONG c, LONG d, VARIANT_BOOL* result) override;
    STDMETHODIMP RefreshLayer(ILayer* layer) override;
    STDMETHODIMP MoveLayerEarlier(ILayer* layer) override;
    STDMETHODIMP MoveLayerLater(ILayer* layer) override;
    STDMETHODIMP AddGroup(BSTR name, ISceneGroup* group) override;
    STDMETHODIMP GetGroupCount(LONG* count) override;
    STDMETHODIMP GetGroup(BSTR name, ISceneGroup** group) override;
    STDMETHODIMP RemoveGroup(BSTR name) override;
    STDMETHODIMP RemoveAllGroups() override;
    STDMETHODIMP UpdateLayers() override;
    STDMETHODIMP DrawLayers() override;
    STDMETHODIMP NotifyLayers(LONG value) override;
    STDMETHODIMP PickLocation(LONG x, LONG y, double* a, double* b) override;
    STDMETHODIMP InsertLayerAfterKind3(ILayer* layer) override;
    STDMETHODIMP ApplyViewSettings(double x, double y, LONG a, LONG b, LONG c, LONG d, BSTR text, LONG style) override;
    STDMETHODIMP ResetViewState() override;
    STDMETHODIMP CreateViewController() override;
    STDMETHODIMP SetViewLocation(double x, double y) override;
    STDMETHODIMP SetViewFrame(LONG a, LONG b, LONG c, LONG d) override;
    STDMETHODIMP SetViewText(BSTR text) override;
    STDMETHODIMP SetViewState(LONG state) override;
    STDMETHODIMP ClearViewState() override;
    STDMETHODIMP SetViewFlag(LONG value) override;
    STDMETHODIMP ReservedViewCommand(LONG a, LONG b, LONG c, LONG d) override;
    STDMETHODIMP SetViewStyle(LONG value) override;
    STDMETHODIMP SetViewOptionA(LONG value) override;
    STDMETHODIMP SetViewOptionB(LONG value) override;
    STDMETHODIMP SetViewIndexedOption(LONG index, LONG value) override;
    STDMETHODIMP SetViewOptionC(LONG value) override;
    STDMETHODIMP SetLayerManagerOption(LONG value) override;
    STDMETHODIMP GetViewController(IViewController** controller) override;
    STDMETHODIMP SetViewController(IViewController* controller) override;

    // ISupportErrorInfo: both interfaces leave an error object with every
    // failure they answer.
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) override;

private:
    // The non-delegating unknown of an aggregate: the outer object's view of us.
    class InnerUnknown final : public IUnknown {
    public:
        explicit InnerUnknown(CSceneGraph& owner) : m_owner(owner) {}
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;

    private:
        CSceneGraph& m_owner;
    };

    // The interface pointer for iid from the object's interface table, or
    // null; the identity is ISceneGraph.
    static void* InterfaceFor(CSceneGraph& object, REFIID iid) noexcept;

    // Where a method of each interface runs, for its error object and trace.
    MethodSite GraphCall(const wchar_t* method) const noexcept { return {this, IID_ISceneGraph, method}; }
    MethodSite GroupCall(const wchar_t* method) const noexcept { return {this, IID_ISceneGroup, method}; }
    // Creation's failures are the class object's CreateInstance's.
    static MethodSite CreationSite(const void* object) noexcept
    {
        return {object, IID_IClassFactory, L"CreateInstance of OVSceneGraph.SceneGraph"};
    }

    explicit CSceneGraph(IUnknown* outer);
    ~CSceneGraph();

    HRESULT InternalQueryInterface(REFIID iid, void** out);
    ULONG InternalAddRef();
    ULONG InternalRelease();

    // Construction, second construction step, and destruction (lifecycle.cpp).
    // Construction fails with the HRESULT of what failed; the error object
    // it leaves says what that was.
    HRESULT Construct();
    HRESULT CompleteConstruction();
    void FinalRelease();
    void PrepareRelease();
    void TearDown();

    // The render thread's pass: the scheduling pass UpdateScene runs.
    static void RenderPass(void* object);
    // Callers hold m_csThreadControl.
    HRESULT StartRenderThread() { return m_renderThread.Start(); }
    void StopRenderThread() { m_renderThread.Stop(); }

    // What the render loop's methods work on (render/).
    RenderParts RenderLoop() noexcept { return {m_components, m_layers, m_frameGate, m_scheduler, m_render}; }

    // View commands (view_methods.cpp): one call of the view controller,
    // answered as the controller answers it.
    template <auto Method, class... Args>
    HRESULT ViewControllerCommand(const wchar_t* command, const wchar_t* controllerMethod, Args... args);

    // What the layer operations ask of the scheduler.
    class LayerSchedulingRequests final : public SchedulingRequests {
    public:
        explicit LayerSchedulingRequests(FrameScheduler& scheduler) noexcept : m_scheduler(scheduler) {}
        void RequestRefresh() override { m_scheduler.RequestRefresh(); }
        void SetIdleSkip(uint8_t value) override { m_scheduler.SetIdleSkip(value); }

    private:
        FrameScheduler& m_scheduler;
    };

    // The parts that own the object's state; each says which thread writes
    // what and which lock guards it.
    SceneComponents m_components;  // the external components and the host window
    FrameGate m_frameGate;         // one frame at a time; what a frame draws held still
    FrameScheduler m_scheduler;    // whether frames are wanted
    LayerSchedulingRequests m_layerRequests{m_scheduler};
    LayerCollection m_layers{m_frameGate, m_components, m_layerRequests};  // the layer list, the group map,
                                                                           // their lock and operations
    RenderState m_render;  // the view size, the device-lost flag, the level posted
    RenderThread m_renderThread{RenderPass, this};
    SnapshotDirect3D m_snapshotDirect3D;  // the snapshots' Direct3D object, until the teardown
    SceneTag m_tag;                       // the client's text, and its lock

    // The rest of the object's state:
    //
    //   field                      written by                    guarded by
    //   render thread start/stop   Pause, Resume, Shutdown,       m_csThreadControl
    //                              the final release
    //   render thread wake         AttachWindow                   none needed: sets an event
    CriticalSection m_csThreadControl;

    // COM identity and lifetime.
    std::atomic<LONG> m_refCount{0};
    IUnknown* const m_pOuterUnknown;  // null unless aggregated
    InnerUnknown m_innerUnknown;
    bool m_bHoldsModuleLock = false;
};
