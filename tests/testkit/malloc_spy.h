#pragma once
// A spy on the task allocator, which every BSTR comes from. Wine leaves a
// freed block readable with its old contents, so a read of a freed text goes
// unseen; with the spy, a freed block is filled with a pattern first. The spy
// can also make one allocation fail, the only way to reach the paths of a
// copy that cannot be made.
//
// The spy is registered once for the rest of the process and switches off
// oleaut32's cache of freed strings, so that every BSTR is allocated and
// freed through the allocator. Revoking would not end it early anyway: COM
// keeps a revoked spy in use while a block allocated under it is alive and
// refuses another meanwhile. While neither guard below is alive, the spy
// only passes the calls on.

#include <windows.h>

// Every byte of a freed block becomes kFreedFill, except the last whole
// character, which becomes a NUL, so that a text read from the block ends
// inside it.
constexpr unsigned char kFreedFill = 0xEE;

// Registers the spy if that is not done yet; tells whether it is in place.
bool InstallMallocSpy();

// While one is alive, every block allocated while the spy is in place is
// filled when it is freed.
class FillFreedTaskMemory {
public:
    FillFreedTaskMemory();
    ~FillFreedTaskMemory();
    FillFreedTaskMemory(const FillFreedTaskMemory&) = delete;
    FillFreedTaskMemory& operator=(const FillFreedTaskMemory&) = delete;
    // False when the spy could not be registered: nothing is filled.
    bool Active() const { return m_active; }

private:
    bool m_active;
};

// The next allocation the constructing thread asks of the task allocator
// fails (allocations of other threads are unaffected).
class FailNextTaskAllocation {
public:
    FailNextTaskAllocation();
    ~FailNextTaskAllocation();
    FailNextTaskAllocation(const FailNextTaskAllocation&) = delete;
    FailNextTaskAllocation& operator=(const FailNextTaskAllocation&) = delete;
    // Whether an allocation has failed since construction.
    bool Happened() const;
    // False when the spy could not be registered: nothing fails.
    bool Active() const { return m_active; }

private:
    bool m_active;
};
