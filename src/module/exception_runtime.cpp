#include "module/exception_runtime.h"

#include <windows.h>
#include <atomic>
#include <cstdlib>
#include <cxxabi.h>

namespace {

// The thread whose next allocation is refused, 0 for none.
std::atomic<DWORD> g_refusingThread{0};

// The C run time's own malloc, looked up in msvcrt.dll on first use. The
// link's wrapping of malloc also wraps the import slot through which the
// import thunk reaches msvcrt.dll (lld redirects __imp_malloc as well), so
// __real_malloc, the thunk, would lead straight back here.
using Allocator = void*(__cdecl*)(size_t);
std::atomic<Allocator> g_runtimeMalloc{nullptr};

Allocator RuntimeMalloc() noexcept
{
    Allocator allocator = g_runtimeMalloc.load(std::memory_order_acquire);
    if (!allocator) {
        if (HMODULE runtime = GetModuleHandleW(L"msvcrt.dll"))
            allocator = reinterpret_cast<Allocator>(reinterpret_cast<void*>(GetProcAddress(runtime, "malloc")));
        g_runtimeMalloc.store(allocator, std::memory_order_release);
    }
    return allocator;
}

}  // namespace

// Every malloc of the module, the run time's included, comes here (the link
// wraps the name); only PrepareExceptionRuntime ever has one refused.
extern "C" void* __wrap_malloc(size_t size)
{
    DWORD refusing = g_refusingThread.load(std::memory_order_relaxed);
    if (refusing != 0 && refusing == GetCurrentThreadId() && g_refusingThread.compare_exchange_strong(refusing, 0))
        return nullptr;
    const Allocator allocator = RuntimeMalloc();
    return allocator ? allocator(size) : nullptr;
}

void PrepareExceptionRuntime() noexcept
{
    // The loading thread's exception state first, so that the refused
    // allocation is the exception's own. Kept: the run time declares the
    // call free of effects.
    abi::__cxa_eh_globals* volatile state = abi::__cxa_get_globals();
    static_cast<void>(state);
    try {
        g_refusingThread = GetCurrentThreadId();
        throw 0;
    } catch (int) {}
    g_refusingThread = 0;
}
