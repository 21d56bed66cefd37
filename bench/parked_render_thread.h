#pragma once
// Keeps an object's render thread waiting at the start of its next pass
// (inside the light camera's GetViewValueA) for as long as it lives, so that
// what the benchmark thread times runs alone. It must let go before the
// object shuts down or is released: both wait for the render thread
// (BenchObject::Close sees to it).

#include "light_fakes.h"

class ParkedRenderThread {
public:
    explicit ParkedRenderThread(LightCamera& camera) : m_camera(camera)
    {
        m_camera.ParkThreadsOtherThan(GetCurrentThreadId());
    }
    ~ParkedRenderThread() { Release(); }
    ParkedRenderThread(const ParkedRenderThread&) = delete;
    ParkedRenderThread& operator=(const ParkedRenderThread&) = delete;

    // Whether the render thread is waiting now.
    bool WaitUntilParked(DWORD milliseconds) { return m_camera.WaitUntilParked(milliseconds); }
    // Lets the render thread go on; needed before anything that stops it.
    void Release() { m_camera.ReleaseParked(); }

private:
    LightCamera& m_camera;
};
