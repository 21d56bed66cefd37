#pragma once
// A manual-reset Win32 event, closed with the object: what tests signal
// between threads, waited on with a bound that only guards against a hang.

#include <windows.h>
#include "com/unique_resource.h"
#include "other_thread.h"

class Event {
public:
    Event() : m_handle(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    void Set() { SetEvent(m_handle.Get()); }
    void Reset() { ResetEvent(m_handle.Get()); }
    // False when timeoutMs passed first.
    bool Wait(DWORD timeoutMs = kHangGuardMs)
    {
        return WaitForSingleObject(m_handle.Get(), timeoutMs) == WAIT_OBJECT_0;
    }
    HANDLE Handle() const { return m_handle.Get(); }

private:
    UniqueHandle m_handle;
};
