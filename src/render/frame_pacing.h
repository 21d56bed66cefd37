#pragma once
// How long a render pass took and how long the thread then sleeps.

#include <windows.h>

// The pass period of the render thread, in milliseconds.
constexpr DWORD kFramePeriodMs = 80;

struct PassDuration {
    // The pass lasted 2^32 ticks or more of a slow counter: no sleep at all.
    bool skipSleep;
    // How long the pass took, in milliseconds with a counter below 2^32
    // ticks per second, in 1/1024 s with a faster one; the sleep after it
    // takes either as milliseconds.
    DWORD elapsed;
};

// Converts a counter difference to the time a pass took. With a frequency
// of 2^32 ticks per second or more the time is counted in 1/1024 s with one
// 32-bit division; otherwise in milliseconds with one floating-point
// division. A frequency of 0 (no counter) counts as no time elapsed.
PassDuration MeasurePass(LONGLONG ticks, LONGLONG frequency);

// The sleep after a pass: the rest of the period, or 0 (just yield) when the
// pass took the whole period or longer.
DWORD SleepAfterPass(DWORD elapsed, DWORD periodMs);
