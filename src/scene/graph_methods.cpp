// The host window binding and the object's properties: the tag, pausing and
// resuming, the frame count and the device-lost flag.

#include "components/failure_texts.h"
#include "scene/pause_resume.h"
#include "scene/scene_graph.h"
#include "scene/window_binding.h"

using namespace FailureTexts;

STDMETHODIMP CSceneGraph::GetTag(BSTR* text)
{
    const MethodSite call = GraphCall(L"GetTag");
    return RunMethod(call, [&]() -> HRESULT {
        m_tag.CopyTo(call, text);
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::SetTag(BSTR text)
{
    const MethodSite call = GraphCall(L"SetTag");
    return RunMethod(call, [&]() -> HRESULT {
        m_tag.Set(text);
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::GetRenderWindow(IRenderWindow** renderWindow)
{
    const MethodSite call = GraphCall(L"GetRenderWindow");
    return RunMethod(call, [&]() -> HRESULT {
        // Fail raises E_FAIL and does not come back, which keeps the copy below from writing
        // through a null pointer.
        if (!renderWindow)
            call.Fail(E_FAIL, kNullOut, L"windowComponent");
        m_components.RenderWindow().CopyTo(renderWindow);
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::GetCamera(ICamera** camera)
{
    const MethodSite call = GraphCall(L"GetCamera");
    return RunMethod(call, [&]() -> HRESULT {
        // Only the out pointer is tested, not whether the object still has a camera, which it
        // loses when shut down.
        if (!camera)
            call.Fail(E_FAIL, kNullOut, L"viewCamera");
        m_components.Camera().CopyTo(camera);
        return S_OK;
    });
}

STDMETHODIMP CSceneGraph::AttachWindow(LONG window)
{
    const MethodSite call = GraphCall(L"AttachWindow");
    return RunMethod(call, [&]() -> HRESULT {
        // Only S_OK wakes the thread; any other answer is returned with the period left running.
        // Wake merely sets an event, so it needs no thread-control lock.
        const HRESULT hr = BindHostWindow(call, m_components, window);
        // The host learns the level of detail of its new window from the
        // next pass, which need not wait for the rest of the period.
        if (hr == S_OK)
            m_renderThread.Wake();
        return hr;
    });
}

STDMETHODIMP CSceneGraph::DetachWindow()
{
    const MethodSite call = GraphCall(L"DetachWindow");
    return RunMethod(call, [&] { return UnbindHostWindow(call, m_components); });
}

STDMETHODIMP CSceneGraph::Pause()
{
    const MethodSite call = GraphCall(L"Pause");
    return RunMethod(call, [&]() -> HRESULT {
        // RenderThread leaves it to its owner to keep Start and Stop apart. This lock does so, or
        // a Pause beside a Resume could change the thread's handle and id together.
        Lock threadControl(m_csThreadControl);
        return PauseScene(m_scheduler, m_renderThread, m_components);
    });
}

STDMETHODIMP CSceneGraph::Resume()
{
    const MethodSite call = GraphCall(L"Resume");
    return RunMethod(call, [&]() -> HRESULT {
        // The same lock as in Pause, so a Resume waits until a Pause under way has finished.
        Lock threadControl(m_csThreadControl);
        return ResumeScene(m_scheduler, m_renderThread, m_components);
    });
}

STDMETHODIMP CSceneGraph::ResetFrameCount()
{
    const MethodSite call = GraphCall(L"ResetFrameCount");
    return RunMethod(call, [&]() -> HRESULT {
        m_scheduler.ResetFrameCount();
        return S_OK;
    });
}

// Answers from the flag the last frame set at its EndFrame, without asking the device: while no
// frames are drawn, the answer stays as it was.
STDMETHODIMP CSceneGraph::IsDeviceLost(VARIANT_BOOL* lost)
{
    const MethodSite call = GraphCall(L"IsDeviceLost");
    return RunMethod(call, [&]() -> HRESULT {
        // Refuse, unlike Fail, returns its answer instead of raising, so the return is needed to
        // keep the null pointer from being written.
        if (!lost)
            return call.Refuse(L"the out pointer 'lost' is null.");
        *lost = m_render.IsDeviceLost() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}
