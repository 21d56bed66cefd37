#include "module/tick_count.h"

#include <atomic>

namespace {

using TickCount64Function = ULONGLONG(WINAPI*)();

// Older systems: GetTickCount extended by the wraps seen so far.
ULONGLONG WINAPI CountedTickCount64()
{
    static std::atomic<ULONGLONG> last{0};
    ULONGLONG previous = last.load();
    for (;;) {
        // Read after previous: every thread's reading of the 32-bit count is
        // then at or past the one previous was made from.
        const ULONGLONG next = TickCountAfter(previous, GetTickCount());
        if (last.compare_exchange_weak(previous, next))
            return next;
    }
}

ULONGLONG WINAPI FirstTickCount64();

}  // namespace

// What the threads library's calls of GetTickCount64 go through: the linker
// takes this definition of the import and leaves kernel32's entry out of the
// import table. The import's symbol carries i686's leading underscore and
// stdcall decoration; x86-64 has neither.
#if defined(__i386__)
#define TICK_COUNT_64_IMPORT "__imp__GetTickCount64@0"
#else
#define TICK_COUNT_64_IMPORT "__imp_GetTickCount64"
#endif
extern "C" std::atomic<TickCount64Function> tickCount64Import asm(TICK_COUNT_64_IMPORT);
std::atomic<TickCount64Function> tickCount64Import{FirstTickCount64};
static_assert(sizeof(tickCount64Import) == sizeof(TickCount64Function) &&
                  std::atomic<TickCount64Function>::is_always_lock_free,
              "read by the threads library as a plain function pointer");

namespace {

ULONGLONG WINAPI FirstTickCount64()
{
    const auto system = reinterpret_cast<TickCount64Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount64")));
    const TickCount64Function chosen = system ? system : CountedTickCount64;
    tickCount64Import.store(chosen);
    return chosen();
}

}  // namespace

ULONGLONG TickCountAfter(ULONGLONG last, DWORD now)
{
    return last + static_cast<DWORD>(now - static_cast<DWORD>(last));
}
