#pragma once
// Work run on a thread of its own with a bounded wait.

#include <windows.h>
#include <functional>

// Runs work on a new thread and waits up to timeoutMs for the thread to end;
// tells whether it ended. What work captures is destroyed on that thread
// before it ends, so a finished call holds no reference afterwards. A thread
// still running at the bound is left behind (the test has failed) and keeps
// its work alive until it ends.
//
// The thread is a plain Win32 one waited on through its handle: a detached
// short-lived std::thread can be lost by winpthreads under load, without
// ever running its body.
// The bound guards against a hang only; nothing that works comes near it.
constexpr DWORD kHangGuardMs = 30000;

bool FinishesOnAnotherThread(std::function<void()> work, DWORD timeoutMs = kHangGuardMs);
