#pragma once
// Win32 critical section with scoped guards. Lock blocks; TryLock only tries
// and tells whether it got the lock.

#include <windows.h>

class CriticalSection {
public:
    CriticalSection() noexcept { InitializeCriticalSection(&m_section); }
    ~CriticalSection() { DeleteCriticalSection(&m_section); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() noexcept { EnterCriticalSection(&m_section); }
    bool TryEnter() noexcept { return TryEnterCriticalSection(&m_section) != FALSE; }
    void Leave() noexcept { LeaveCriticalSection(&m_section); }

private:
    CRITICAL_SECTION m_section;
};

class Lock {
public:
    explicit Lock(CriticalSection& section) noexcept : m_section(section) { m_section.Enter(); }
    ~Lock() { m_section.Leave(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    CriticalSection& m_section;
};

class TryLock {
public:
    explicit TryLock(CriticalSection& section) noexcept : m_section(section), m_held(section.TryEnter()) {}
    ~TryLock()
    {
        if (m_held)
            m_section.Leave();
    }
    TryLock(const TryLock&) = delete;
    TryLock& operator=(const TryLock&) = delete;
    explicit operator bool() const noexcept { return m_held; }

private:
    CriticalSection& m_section;
    bool m_held;
};
