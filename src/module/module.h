#pragma once
// The module object: instance handle, lock count, and the module-wide locks.

#include <windows.h>
#include "com/critical_section.h"

class COVSceneGraphModule {
public:
    HINSTANCE Instance() const noexcept { return m_hInstance; }
    void SetInstance(HINSTANCE instance) noexcept { m_hInstance = instance; }

    // Counts live objects, unmatched LockServer(TRUE) calls and the class
    // object while clients hold it.
    LONG Lock() noexcept { return InterlockedIncrement(&m_lockCount); }
    LONG Unlock() noexcept { return InterlockedDecrement(&m_lockCount); }
    LONG GetLockCount() const noexcept { return InterlockedCompareExchange(const_cast<LONG*>(&m_lockCount), 0, 0); }

    // Guards one-time loads (type information) for the whole module.
    CriticalSection& ModuleLock() noexcept { return m_moduleLock; }

private:
    HINSTANCE m_hInstance = nullptr;
    volatile LONG m_lockCount = 0;
    CriticalSection m_moduleLock;
};

COVSceneGraphModule& TheModule();
