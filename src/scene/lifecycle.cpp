// Construction, teardown, shutdown and the final release of the object.

#include <dwmapi.h>
#include "com/trace.h"
#include "com/server_module.h"
#include "render/scheduling_pass.h"
#include "scene/scene_graph.h"
#include "view/view_commands.h"

namespace {

// Desktop composition is switched off through dwmapi, bound on first use so
// that the module loads where the library is missing.
void DisableDesktopComposition()
{
    using EnableComposition = HRESULT(WINAPI*)(UINT);
    static EnableComposition enable = [] {
        HMODULE library = LoadLibraryW(L"dwmapi.dll");
        return library ? reinterpret_cast<EnableComposition>(
                             reinterpret_cast<void*>(GetProcAddress(library, "DwmEnableComposition")))
                       : nullptr;
    }();
    if (enable)
        enable(DWM_EC_DISABLECOMPOSITION);
}

}  // namespace

HRESULT CSceneGraph::Construct()
{
    return RunMethod(CreationSite(this), [&]() -> HRESULT {
        TraceLine(this, L"constructing");
        // The thread first: it waits for AllowPasses, and an object that
        // cannot have one is not made, with nothing created yet to undo.
        ThrowIfFailed(StartRenderThread(), L"starting the render thread");
        m_components.Create(this);
        m_scheduler.SetIdleSkip(1);
        TheModule().Lock();
        m_bHoldsModuleLock = true;
        // The render thread makes no call into the object before.
        m_renderThread.AllowPasses();
        TraceLine(this, L"constructed");
        return S_OK;
    });
}

HRESULT CSceneGraph::CompleteConstruction()
{
    m_components.CreateViewController(this);
    if (LOBYTE(LOWORD(GetVersion())) >= 6)
        DisableDesktopComposition();
    return S_OK;
}

// Callers of the object may be inside a call on other threads: each of them
// holds references of its own to the components it uses, so the teardown
// only drops the object's.
void CSceneGraph::TearDown()
{
    if (!m_components.StopLoaderService())
        return;
    // Needs the layer manager, which goes next. Removing every layer does not
    // fail: what the layer manager and the layers answer does not stop it.
    RunMethod([&] { return m_layers.RemoveAll(); });
    m_components.ReleaseScene();
    // A snapshot still running keeps the Direct3D object it uses; none is
    // kept from here on.
    m_snapshotDirect3D.Close();
}

void CSceneGraph::PrepareRelease() { m_components.PrepareRelease(); }

STDMETHODIMP CSceneGraph::Shutdown()
{
    TraceLine(this, L"Shutdown");
    Lock threadControl(m_csThreadControl);
    StopRenderThread();
    ViewCommands::ClearStateAtShutdown(GroupCall(L"ClearViewState"), m_components);
    TearDown();
    return S_OK;
}

void CSceneGraph::RenderPass(void* object)
{
    CSceneGraph& scene = *static_cast<CSceneGraph*>(object);
    const MethodSite call = scene.GraphCall(L"UpdateScene");
    // The thread has no one to answer to: a failure is told by the error
    // object and the trace the boundary leaves, and the next pass tries again.
    RunMethod(call, [&] { return RunSchedulingPass(call, scene.RenderLoop()); });
}
