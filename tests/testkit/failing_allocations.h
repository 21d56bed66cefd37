#pragma once
// Allocation failure inside OVSceneGraph.dll alone, as a starved host sees
// it: the module's imports of the C run time's malloc, calloc, realloc and
// free and of SysAllocString go through a counter while a FailingAllocations
// lives. Armed, the allocations of the arming thread are counted and the Nth
// fails (Once) or every one from the Nth on fails (FromThenOn, memory that
// does not come back); other threads allocate as usual. The blocks the
// module allocated through the patch and has not freed are counted, so that
// a test sees a block a failure left behind.

#include <windows.h>
#include <string>

enum class AllocationFailure { Once, FromThenOn };

class FailingAllocations {
public:
    explicit FailingAllocations(HMODULE module);
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;

    // Whether every import was found and patched.
    bool Installed() const { return m_installed; }

    // Counts this thread's allocations from now on; the nth (1-based) fails,
    // or every one from the nth on.
    void Arm(AllocationFailure mode, long nth);
    void Disarm();
    // Since the last Arm: allocations counted, and how many of them failed.
    long Counted() const;
    long Failed() const;

    // Blocks the module allocated on the calling thread through the patch
    // and has not freed. Other threads are left out: the threads library
    // keeps the records of ended threads for new ones, whenever they start.
    long LiveBlocks() const;
    // One line for each of them: its size and the module offset that
    // allocated it, for a failure message (addr2line finds the source).
    std::string DescribeLiveBlocks() const;

private:
    bool m_installed = false;
};
