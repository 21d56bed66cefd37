#pragma once
// A manual-reset Win32 event, closed with the object: what tests signal
// between threads, waited on with a bound that only guards against a hang.

#include <windows.h>
#include "other_thread.h"

class Event {
public:
    Event() : m_handle(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Event()
    {
        if (m_handle)
            CloseHandle(m_handle);
    }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set() { SetEvent(m_handle); }
    void Reset() { ResetEvent(m_handle); }
    // False when timeoutMs passed first.
    bool Wait(DWORD timeoutMs = kHangGuardMs) { return WaitForSingleObject(m_handle, timeoutMs) == WAIT_OBJECT_0; }
    HANDLE Handle() const { return m_handle; }

private:
    HANDLE m_handle;
};
