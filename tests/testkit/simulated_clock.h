#pragma once
// The calendar clock OVSceneGraph.dll reads (its import of _time64 from the C
// run time), held by the test while this lives: time stands still until the
// test moves it, so a still view goes idle without waiting 35 seconds. One
// at a time per process. The DLL must be loaded first.

#include <ctime>
#include "import_patch.h"

class SimulatedCalendarClock {
public:
    explicit SimulatedCalendarClock(__time64_t start = 1700000000);

    // Whether the DLL's clock import was found and patched.
    explicit operator bool() const { return static_cast<bool>(m_patch); }
    // The clock is the process's: moved and read from any thread.
    static void Advance(__time64_t seconds);
    static __time64_t Now();

private:
    ImportPatch m_patch;
};
