#pragma once
// The module object: instance handle, lock count, and the module-wide locks.

#include <windows.h>
#include <atomic>
#include "com/critical_section.h"

class COVSceneGraphModule {
public:
    HINSTANCE Instance() const noexcept { return m_hInstance; }
    void SetInstance(HINSTANCE instance) noexcept { m_hInstance = instance; }

    // Counts live objects, unmatched LockServer(TRUE) calls and the class
    // object while clients hold it.
    LONG Lock() noexcept { return ++m_lockCount; }
    LONG Unlock() noexcept { return --m_lockCount; }
    LONG GetLockCount() const noexcept { return m_lockCount; }

    // Guards one-time loads (type information) for the whole module.
    CriticalSection& ModuleLock() noexcept { return m_moduleLock; }

    // A module-wide resource taken while the module's statics are made that
    // could not be had makes the process attach fail: the render passes'
    // thread-local slot (render/passes.cpp) reports here when the process has
    // no slot left. The statics are made before DllMain runs, on one thread.
    void MarkInitFailed() noexcept { m_bInitFailed = true; }
    bool InitFailed() const noexcept { return m_bInitFailed; }

private:
    HINSTANCE m_hInstance = nullptr;
    std::atomic<LONG> m_lockCount{0};
    CriticalSection m_moduleLock;
    bool m_bInitFailed = false;
};

COVSceneGraphModule& TheModule();
