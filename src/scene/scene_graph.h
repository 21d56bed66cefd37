#pragma once
// CSceneGraph: the SceneGraph object. Its methods are defined in the file of
// their subsystem: scene/ (construction, teardown, window binding and
// properties), render/, layers/, view/ and snapshot/.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <d3d9.h>
#include <ole2.h>
#include "OVSceneGraph.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/com_ptr.h"
#include "com/critical_section.h"
#include "com/guarded_com_ptr.h"
#include "layers/layer_storage.h"
#include "module/dispatch.h"

using SceneGraphDispatch = DualDispatch<ISceneGraph, SceneGraphTypeInfo>;
using SceneGroupDispatch = DualDispatch<ISceneGroup, SceneGroupTypeInfo>;

class CSceneGraph final : public SceneGraphDispatch, public SceneGroupDispatch {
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
    STDMETHODIMP SaveSnapshotRegion(BSTR fileName, LONG left, LONG top, LONG width, LONG height,
                                    ULONG outputWidth, ULONG outputHeight) override;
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
    STDMETHODIMP ApplyViewSettings(double x, double y, LONG a, LONG b, LONG c, LONG d, BSTR text,
                                   LONG style) override;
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

    explicit CSceneGraph(IUnknown* outer);
    ~CSceneGraph();

    HRESULT InternalQueryInterface(REFIID iid, void** out);
    ULONG InternalAddRef();
    ULONG InternalRelease();

    // Construction, second construction step, and destruction (lifecycle.cpp).
    HRESULT Construct();
    HRESULT CompleteConstruction();
    void FinalRelease();
    void PrepareRelease();
    void TearDown();
    template <class T>
    static HRESULT CreateComponent(ComPtr<T>& slot, REFCLSID clsid);

    // Render thread (render/render_thread.cpp).
    void StartRenderThread();
    void StopRenderThread();
    static DWORD WINAPI RenderThreadProc(LPVOID object);

    // Fields.
    GuardedComPtr<IViewController> m_pViewController;
    Bstr m_bstrTag;
    GuardedComPtr<IRenderWindow> m_pRenderWindow;
    GuardedComPtr<ICamera> m_pCamera;
    GuardedComPtr<IRenderDevice> m_pRenderDevice;
    GuardedComPtr<IDirect3DDevice9> m_pD3DDevice;
    std::atomic<HWND> m_hWnd{nullptr};
    LayerList m_vecLayers;
    GroupMap m_mapGroups;
    double m_dLastYMax = -1.0;
    double m_dLastYMin = -1.0;
    double m_dLastXMax = -1.0;
    double m_dLastXMin = -1.0;
    GuardedComPtr<ILayerManager> m_pLayerManager;
    LONG m_bStill = 0;
    std::atomic<uint8_t> m_bRefresh{0};
    std::atomic<LONG> m_bPaused{0};
    __time64_t m_tStillSince = -1;
    std::atomic<LONG> m_nViewWidth{800};
    std::atomic<LONG> m_nViewHeight{600};
    double m_dLastValueA = -1.0;
    double m_dLastValueB = -1.0;
    std::atomic<uint8_t> m_bRenderNeeded{1};
    std::atomic<LONG> m_nFrameCount{0};
    std::atomic<uint8_t> m_bDeviceLost{0};
    LONG m_nLevel = -1;
    std::atomic<LONG> m_bRenderThreadRun{0};
    HANDLE m_hRenderThread = nullptr;
    LARGE_INTEGER m_liCounterFrequency{};
    GuardedComPtr<ILoaderService> m_pLoaderService;
    CriticalSection m_csRender;
    CriticalSection m_csLayers;
    CriticalSection m_csAddLayer;
    std::atomic<uint8_t> m_bIdleSkip{0};

    // COM identity and lifetime.
    std::atomic<LONG> m_refCount{0};
    IUnknown* const m_pOuterUnknown;  // null unless aggregated
    InnerUnknown m_innerUnknown;
    bool m_bHoldsModuleLock = false;
    // Set once construction is complete: the render thread makes no call
    // into the object before.
    std::atomic<bool> m_bConstructed{false};
    // Serialises the operations that start and stop the render thread
    // (Pause, Resume, Shutdown, final release).
    CriticalSection m_csThreadControl;
    // Serialises GetTag and SetTag.
    CriticalSection m_csTag;

    // Private members of each subsystem, kept in its own block.
    // -- layers --
    HRESULT InsertLayerAfterRun(ILayer* layer, long runKind);
    HRESULT MoveLayerOnePlace(ILayer* layer, bool earlier);
    // -- render --
    // Keeps the scheduling state of UpdateScene whole when a client calls it
    // beside the render thread; held only around the decision.
    CriticalSection m_csSchedule;
    // -- window --
    // -- view --
    // -- snapshot --
};

// Fills one counted-reference field with a newly created component: created
// as IUnknown with any class context, put into the running state, then
// asked for its own interface. Returns the HRESULT of the attempt.
template <class T>
inline HRESULT CSceneGraph::CreateComponent(ComPtr<T>& slot, REFCLSID clsid)
{
    slot.Reset();
    ComPtr<IUnknown> unknown;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(unknown.Put()));
    if (FAILED(hr))
        return hr;
    hr = OleRun(unknown.Get());
    if (SUCCEEDED(hr))
        hr = unknown->QueryInterface(__uuidof(T), reinterpret_cast<void**>(slot.Put()));
    if (FAILED(hr))
        slot.Reset();
    return hr;
}
