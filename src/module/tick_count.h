#pragma once
// GetTickCount64 for the static threads library the module links, which
// imports it for its timed waits. Kernel32 has it only from Vista on, and an
// import the loader cannot resolve keeps the module from loading at all; so
// the module defines that import itself (tick_count.cpp): a pointer that
// finds kernel32's function at the first call and, where there is none,
// counts on from the 32-bit GetTickCount.

#include <windows.h>

// The 64-bit count after last (the count handed out before, 0 at the first
// call) when the 32-bit count reads now. The 32-bit count wraps every 49.7
// days; a reading below last's low half has passed a wrap. Correct as long
// as the count is asked at least once per wrap.
ULONGLONG TickCountAfter(ULONGLONG last, DWORD now);
