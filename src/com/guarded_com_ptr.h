#pragma once
// A counted reference that one thread may replace while others read it.
// Readers get their own reference, so a replaced pointer stays alive for
// whoever is still using it; the old reference is dropped outside the lock.

#include "com/com_ptr.h"
#include "com/critical_section.h"

template <class T>
class GuardedComPtr {
public:
    ComPtr<T> Load() const
    {
        Lock guard(m_lock);
        return m_p;
    }
    // Replaces the pointer; returns the previous one so that it is released
    // by the caller, after the lock.
    ComPtr<T> Exchange(ComPtr<T> value)
    {
        Lock guard(m_lock);
        m_p.Swap(value);
        return value;
    }
    // Stores value only while the slot is empty; tells whether it did.
    bool StoreIfEmpty(const ComPtr<T>& value)
    {
        Lock guard(m_lock);
        if (m_p)
            return false;
        m_p = value;
        return true;
    }
    void Reset() { Exchange(nullptr); }
    bool IsNull() const
    {
        Lock guard(m_lock);
        return !m_p;
    }

private:
    mutable CriticalSection m_lock;
    ComPtr<T> m_p;
};
