/*
 * Redirects the DLL's _time64 import to one atomic value that tests set and advance.
 */
#include "simulated_clock.h"

#include <atomic>

namespace {

std::atomic<__time64_t> g_now{0};

__time64_t __cdecl SimulatedTime64(__time64_t* out)
{
    const __time64_t now = g_now;
    if (out)
        *out = now;
    return now;
}

HMODULE Product() { return GetModuleHandleW(L"OVSceneGraph.dll"); }

}  // namespace

// The comma expression stores start before the patch goes in, so the DLL cannot read an earlier
// value through it.
SimulatedCalendarClock::SimulatedCalendarClock(__time64_t start)
    : m_patch((g_now = start, Product()), "msvcrt.dll", "_time64", reinterpret_cast<void*>(&SimulatedTime64))
{}

void SimulatedCalendarClock::Advance(__time64_t seconds) { g_now += seconds; }

__time64_t SimulatedCalendarClock::Now() { return g_now; }
