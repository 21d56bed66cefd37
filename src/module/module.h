#pragma once
// The module object: instance handle, AppID, lock count, and the module-wide
// locks.

#include <windows.h>
#include "com/critical_section.h"

struct IRegistrar;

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

    // A module-wide lock that could not be initialised makes the process
    // attach fail. The locks the module has today are plain critical
    // sections, which cannot fail to initialise on the Windows versions the
    // module runs on (Vista onwards); a lock that can fail reports here.
    void MarkInitFailed() noexcept { m_bInitFailed = true; }
    bool InitFailed() const noexcept { return m_bInitFailed; }

    // Adds "APPID" (the AppID in braces) to a run of the registration scripts.
    HRESULT AddScriptReplacements(IRegistrar* registrar) const;

private:
    HINSTANCE m_hInstance = nullptr;
    volatile LONG m_lockCount = 0;
    CriticalSection m_moduleLock;
    bool m_bInitFailed = false;
};

COVSceneGraphModule& TheModule();
