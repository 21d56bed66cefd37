#include "failing_allocations.h"

#include <oleauto.h>
#include <atomic>
#include <memory>
#include <cstdio>
#include <string>
#include <unordered_map>
#include "import_patch.h"

namespace {

using Malloc = void*(__cdecl*)(size_t);
using Calloc = void*(__cdecl*)(size_t, size_t);
using Realloc = void*(__cdecl*)(void*, size_t);
using Free = void(__cdecl*)(void*);

struct State {
    Malloc malloc = nullptr;
    Calloc calloc = nullptr;
    Realloc realloc = nullptr;
    Free free = nullptr;

    std::atomic<DWORD> thread{0};  // the armed thread, 0 while disarmed
    AllocationFailure mode = AllocationFailure::Once;
    long nth = 0;
    std::atomic<long> counted{0};
    std::atomic<long> failed{0};

    CRITICAL_SECTION lock;
    // The live blocks with what allocated them; in the test program's own
    // heap, not the module's.
    struct Block {
        size_t size;
        void* caller;
        DWORD thread;
    };
    std::unordered_map<void*, Block> live;
};
State* g_state = nullptr;

// Counts one allocation of the module; true when it is to fail.
bool Fails()
{
    State& s = *g_state;
    if (s.thread != GetCurrentThreadId())
        return false;
    const long count = ++s.counted;
    const bool fails = s.mode == AllocationFailure::Once ? count == s.nth : count >= s.nth;
    if (fails)
        ++s.failed;
    return fails;
}

void Track(void* block, size_t size, void* caller)
{
    if (!block)
        return;
    EnterCriticalSection(&g_state->lock);
    g_state->live[block] = {size, caller, GetCurrentThreadId()};
    LeaveCriticalSection(&g_state->lock);
}

void Untrack(void* block)
{
    if (!block)
        return;
    EnterCriticalSection(&g_state->lock);
    g_state->live.erase(block);
    LeaveCriticalSection(&g_state->lock);
}

void* __cdecl FailingMalloc(size_t size)
{
    if (Fails())
        return nullptr;
    void* block = g_state->malloc(size);
    Track(block, size, __builtin_return_address(0));
    return block;
}

void* __cdecl FailingCalloc(size_t count, size_t size)
{
    if (Fails())
        return nullptr;
    void* block = g_state->calloc(count, size);
    Track(block, count * size, __builtin_return_address(0));
    return block;
}

void* __cdecl FailingRealloc(void* block, size_t size)
{
    if (size != 0 && Fails())
        return nullptr;
    void* moved = g_state->realloc(block, size);
    if (size == 0 || moved) {
        Untrack(block);
        Track(moved, size, __builtin_return_address(0));
    }
    return moved;
}

void __cdecl TrackedFree(void* block)
{
    Untrack(block);
    g_state->free(block);
}

BSTR WINAPI FailingSysAllocString(const OLECHAR* text)
{
    if (Fails())
        return nullptr;
    return SysAllocString(text);
}

// The patches live as long as the object.
struct Patches {
    ImportPatch malloc, calloc, realloc, free, sysAllocString;
    explicit Patches(HMODULE module)
        : malloc(module, "msvcrt.dll", "malloc", reinterpret_cast<void*>(FailingMalloc)),
          calloc(module, "msvcrt.dll", "calloc", reinterpret_cast<void*>(FailingCalloc)),
          realloc(module, "msvcrt.dll", "realloc", reinterpret_cast<void*>(FailingRealloc)),
          free(module, "msvcrt.dll", "free", reinterpret_cast<void*>(TrackedFree)),
          sysAllocString(module, "oleaut32.dll", "SysAllocString", reinterpret_cast<void*>(FailingSysAllocString))
    {}
};
std::unique_ptr<Patches> g_patches;

template <class Function>
Function RunTime(const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"msvcrt.dll"), name)));
}

}  // namespace

FailingAllocations::FailingAllocations(HMODULE module)
{
    // One at a time; the state outlives each, for calls still inside a
    // replacement when the patches go.
    if (g_patches || !module)
        return;
    if (!g_state) {
        g_state = new State;
        InitializeCriticalSection(&g_state->lock);
    }
    g_state->malloc = RunTime<Malloc>("malloc");
    g_state->calloc = RunTime<Calloc>("calloc");
    g_state->realloc = RunTime<Realloc>("realloc");
    g_state->free = RunTime<Free>("free");
    if (!g_state->malloc || !g_state->calloc || !g_state->realloc || !g_state->free)
        return;
    g_patches = std::make_unique<Patches>(module);
    m_installed =
        g_patches->malloc && g_patches->calloc && g_patches->realloc && g_patches->free && g_patches->sysAllocString;
    if (!m_installed)
        g_patches.reset();
}

FailingAllocations::~FailingAllocations()
{
    if (!g_state)
        return;
    Disarm();
    if (m_installed)
        g_patches.reset();
}

void FailingAllocations::Arm(AllocationFailure mode, long nth)
{
    if (!g_state)
        return;
    g_state->thread = 0;
    g_state->mode = mode;
    g_state->nth = nth;
    g_state->counted = 0;
    g_state->failed = 0;
    g_state->thread = GetCurrentThreadId();
}

void FailingAllocations::Disarm()
{
    if (g_state)
        g_state->thread = 0;
}

long FailingAllocations::Counted() const { return g_state ? g_state->counted.load() : 0; }

long FailingAllocations::Failed() const { return g_state ? g_state->failed.load() : 0; }

long FailingAllocations::LiveBlocks() const
{
    if (!g_state)
        return 0;
    const DWORD thread = GetCurrentThreadId();
    long count = 0;
    EnterCriticalSection(&g_state->lock);
    for (const auto& entry : g_state->live)
        count += entry.second.thread == thread;
    LeaveCriticalSection(&g_state->lock);
    return count;
}

std::string FailingAllocations::DescribeLiveBlocks() const
{
    std::string text;
    if (!g_state)
        return text;
    const auto base = reinterpret_cast<uintptr_t>(GetModuleHandleW(L"OVSceneGraph.dll"));
    const DWORD thread = GetCurrentThreadId();
    EnterCriticalSection(&g_state->lock);
    for (const auto& entry : g_state->live) {
        if (entry.second.thread != thread)
            continue;
        char line[128];
        std::snprintf(line, sizeof line, "  %zu bytes from OVSceneGraph.dll+0x%llx\n", entry.second.size,
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(entry.second.caller) - base));
        text += line;
    }
    LeaveCriticalSection(&g_state->lock);
    return text;
}
