// The render thread: runs its pass at most once per frame period.

#include "render/render_thread.h"

#include <ole2.h>
#include "com/apartment.h"
#include "com/trace.h"
#include "render/frame_pacing.h"

RenderThread::RenderThread(Pass pass, void* context, DWORD periodMs)
    : m_pass(pass), m_context(context), m_periodMs(periodMs),
      m_passesAllowed(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_stopping(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_wake(CreateEventW(nullptr, FALSE, FALSE, nullptr))
{}

RenderThread::~RenderThread() { Stop(); }

HRESULT RenderThread::Start()
{
    if (m_hRenderThread)
        return S_OK;
    // An event missing: made when memory was short.
    if (!m_passesAllowed || !m_stopping || !m_wake) {
        TraceLine(m_context, L"render thread not started: its events could not be made");
        return E_OUTOFMEMORY;
    }
    ResetEvent(m_stopping.Get());
    // A wake meant for a thread that is gone.
    ResetEvent(m_wake.Get());
    m_hRenderThread.Reset(CreateThread(nullptr, 0, RenderThreadProc, this, CREATE_SUSPENDED, &m_renderThreadId));
    if (!m_hRenderThread) {
        m_renderThreadId = 0;
        if (TraceOn())
            TraceLine(m_context, L"render thread not started: CreateThread failed (error %lu)", GetLastError());
        return E_OUTOFMEMORY;
    }
    SetThreadPriority(m_hRenderThread.Get(), THREAD_PRIORITY_BELOW_NORMAL);
    // Set before the thread runs, so its first test always finds it set.
    m_bRenderThreadRun = 1;
    ResumeThread(m_hRenderThread.Get());
    if (TraceOn())
        TraceLine(m_context, L"render thread %lu started: a pass at most every %lu ms", m_renderThreadId, m_periodMs);
    return S_OK;
}

void RenderThread::Stop()
{
    if (!m_hRenderThread)
        return;
    if (GetCurrentThreadId() == m_renderThreadId) {
        TraceLine(m_context, L"render thread %lu not stopped: the stop was asked for on that thread itself",
                  m_renderThreadId);
        return;
    }
    m_bRenderThreadRun = 0;
    // Wakes a thread still waiting for its first pass.
    SetEvent(m_stopping.Get());
    WaitForSingleObject(m_hRenderThread.Get(), INFINITE);
    m_hRenderThread.Reset();
    if (TraceOn())
        TraceLine(m_context, L"render thread %lu stopped", m_renderThreadId);
    m_renderThreadId = 0;
}

DWORD WINAPI RenderThread::RenderThreadProc(LPVOID parameter)
{
    static_cast<RenderThread*>(parameter)->Run();
    return 0;
}

void RenderThread::Run()
{
    const HANDLE wakeUps[] = {m_passesAllowed.Get(), m_stopping.Get()};
    WaitForMultipleObjects(2, wakeUps, FALSE, INFINITE);

    QueryPerformanceFrequency(&m_liCounterFrequency);
    // The passes call the components from this thread's own apartment.
    const Apartment apartment;
    while (m_bRenderThreadRun) {
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        m_pass(m_context);
        QueryPerformanceCounter(&end);
        const PassDuration pass = MeasurePass(end.QuadPart - start.QuadPart, m_liCounterFrequency.QuadPart);
        if (pass.skipSleep)
            continue;
        // The rest of the period, cut short by a stop or a wake.
        const HANDLE waitEnds[] = {m_stopping.Get(), m_wake.Get()};
        if (WaitForMultipleObjects(2, waitEnds, FALSE, SleepAfterPass(pass.elapsed, m_periodMs)) == WAIT_OBJECT_0)
            break;
    }
}
