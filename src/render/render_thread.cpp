// The render thread: one per object, calling UpdateScene at most once per
// frame period.

#include "render/frame_pacing.h"
#include "scene/scene_graph.h"

void CSceneGraph::StartRenderThread()
{
    if (m_hRenderThread)
        return;
    m_hRenderThread = CreateThread(nullptr, 0, RenderThreadProc, this, CREATE_SUSPENDED, nullptr);
    if (!m_hRenderThread)
        return;
    SetThreadPriority(m_hRenderThread, THREAD_PRIORITY_BELOW_NORMAL);
    // Set before the thread runs, so its first test always finds it set.
    m_bRenderThreadRun = 1;
    ResumeThread(m_hRenderThread);
}

void CSceneGraph::StopRenderThread()
{
    if (!m_hRenderThread)
        return;
    m_bRenderThreadRun = 0;
    WaitForSingleObject(m_hRenderThread, INFINITE);
    CloseHandle(m_hRenderThread);
    m_hRenderThread = nullptr;
}

DWORD WINAPI CSceneGraph::RenderThreadProc(LPVOID parameter)
{
    CSceneGraph* object = static_cast<CSceneGraph*>(parameter);
    Sleep(10);
    // The thread starts before the last construction steps; it makes no
    // call into the object until they are done.
    while (!object->m_bConstructed && object->m_bRenderThreadRun)
        Sleep(1);

    const DWORD period = kFramePeriodMs;
    QueryPerformanceFrequency(&object->m_liCounterFrequency);
    CoInitialize(nullptr);
    ISceneGraph* scene = object;
    while (object->m_bRenderThreadRun) {
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        scene->UpdateScene();
        QueryPerformanceCounter(&end);
        const PassDuration pass = MeasurePass(end.QuadPart - start.QuadPart, object->m_liCounterFrequency.QuadPart);
        if (pass.skipSleep)
            continue;
        Sleep(SleepAfterPass(pass.elapsedMs, period));
    }
    CoUninitialize();
    return 0;
}
