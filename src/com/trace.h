#pragma once
// The diagnostic trace: lines written with OutputDebugStringW (what DebugView
// and a debugger's output window show), off unless switched on for the
// process. The switch is read once, on first use:
//   - the environment variable OVSCENEGRAPH_TRACE set to anything but "0", or
//   - the DWORD value "Trace" under HKEY_CURRENT_USER\Software\OVSceneGraph
//     set to anything but 0.
// Either one is enough. Each line reads
//   OVSceneGraph [object 0x...] [thread N] <text>
// and is at most kTraceLineLength characters long. Switched off, a trace
// point costs one load of a flag.

#include <windows.h>
#include <atomic>

namespace trace_detail {
enum State : int { kUnread = 0, kOff = 1, kOn = 2 };
// Of this module (hidden): clang reaches a 32-bit MinGW module's other
// extern variables through a pointer the linker may point at another
// module's copy, which costs each trace point a second load.
extern std::atomic<int> g_state __attribute__((visibility("hidden")));
bool ReadSwitch() noexcept;
}  // namespace trace_detail

constexpr size_t kTraceLineLength = 512;

inline bool TraceOn() noexcept
{
    const int state = trace_detail::g_state.load(std::memory_order_relaxed);
    if (state != trace_detail::kUnread)
        return state == trace_detail::kOn;
    return trace_detail::ReadSwitch();
}

// Writes one line about object (null for the module itself); printf-style.
// Nothing is written while the trace is off.
void TraceLine(const void* object, const wchar_t* format, ...) noexcept;

// Same, for callers that check TraceOn themselves first.
void TraceLineV(const void* object, const wchar_t* format, va_list args) noexcept;
