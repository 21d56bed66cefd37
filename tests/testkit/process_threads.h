#pragma once
// The number of threads of the current process, and that number once the
// threads that are ending have ended.

#include <windows.h>
#include <tlhelp32.h>

inline size_t CountProcessThreads()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    size_t count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ++count;
    }
    CloseHandle(snapshot);
    return count;
}

// gtest gives every other thread that used its per-thread state (a trace, a
// failure reported there) a watcher thread of its own, which ends only after
// the watched thread has ended: a count taken right after the object's
// threads ended can still see such a watcher. Counts again until no more
// than expected remain, for at most boundMs; a thread really left behind
// is still counted then.
inline size_t CountProcessThreadsOnceSettled(size_t expected, DWORD boundMs = 5000)
{
    const DWORD start = GetTickCount();
    size_t count = CountProcessThreads();
    while (count > expected && GetTickCount() - start < boundMs) {
        Sleep(10);
        count = CountProcessThreads();
    }
    return count;
}
