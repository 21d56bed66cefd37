/*
 * Turns a pass's counter ticks into elapsed time, and that into the sleep left.
 */
#include "render/frame_pacing.h"

PassDuration MeasurePass(LONGLONG ticks, LONGLONG frequency)
{
    const LONG frequencyHigh = static_cast<LONG>(frequency >> 32);
    const DWORD frequencyLow = static_cast<DWORD>(frequency & 0xFFFFFFFF);
    if (frequencyHigh > 0) {
        // Units of 2^22 ticks divided by units of 2^32 ticks per second give 1/1024 s.
        const DWORD units = static_cast<DWORD>(ticks >> 22);
        return {false, units / static_cast<DWORD>(frequencyHigh)};
    }
    // The DWORD cast below would cut such a count and make a long pass look short.
    if (ticks >= (LONGLONG(1) << 32))
        return {true, 0};
    if (frequencyLow == 0)
        return {false, 0};
    const double ms = static_cast<double>(static_cast<DWORD>(ticks)) / static_cast<double>(frequencyLow) * 1000.0;
    return {false, static_cast<DWORD>(static_cast<ULONGLONG>(ms))};
}

// Compared first, since unsigned 80 - 100 would wrap to a huge sleep.
DWORD SleepAfterPass(DWORD elapsed, DWORD periodMs) { return elapsed < periodMs ? periodMs - elapsed : 0; }
