// The entry point of every test program linked with the testkit; a program
// that defines its own main keeps it (this one is only taken from the
// library when nothing else defines main).
#include <windows.h>
#include <cstdio>
#include <gmock/gmock.h>
#include "process_threads.h"

namespace {

// A crash ends the program at once with its exception and address, rather
// than starting Wine's debugger, which waits until CTest's time-out.
LONG WINAPI ReportCrash(EXCEPTION_POINTERS* exception)
{
    const EXCEPTION_RECORD* record = exception->ExceptionRecord;
    std::fprintf(stderr, "crash: exception 0x%08lX at %p on thread %lu\n",
                 static_cast<unsigned long>(record->ExceptionCode), record->ExceptionAddress, GetCurrentThreadId());
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 0xC0DE);
    return EXCEPTION_CONTINUE_SEARCH;
}

// gtest gives each thread that used its per-thread state a watcher thread,
// the main thread's included, which waits for the watched thread to end. A
// process that ends from its main thread ends with that watcher still inside
// a wait, and Wine 8 can crash in it then (SIGSEGV in the thread's signal
// handler while the main thread runs the C library's exit; seen about once in
// 300 runs of a test that used SCOPED_TRACE). So the main thread ends alone:
// this thread waits for it, then for the watchers to end, and ends the
// process with the tests' result.
struct Ending {
    HANDLE mainThread;
    int result;
};

DWORD WINAPI EndTheProcess(LPVOID parameter)
{
    const Ending ending = *static_cast<Ending*>(parameter);
    WaitForSingleObject(ending.mainThread, INFINITE);
    // The watchers end within moments of the thread they watch. Threads that
    // stay (Wine's own RPC threads of a process that used COM) do not hold
    // the end up for longer than it takes to see the count stand still.
    size_t count = CountProcessThreads();
    DWORD stillSince = GetTickCount();
    while (count > 1 && GetTickCount() - stillSince < 100) {
        Sleep(5);
        const size_t now = CountProcessThreads();
        if (now != count)
            stillSince = GetTickCount();
        count = now;
    }
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(ending.result));
}

}  // namespace

int main(int argc, char** argv)
{
    SetUnhandledExceptionFilter(ReportCrash);
    ::testing::InitGoogleMock(&argc, argv);
    static Ending ending{};
    ending.result = RUN_ALL_TESTS();
    std::fflush(nullptr);
    HANDLE self = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, SYNCHRONIZE, FALSE, 0)) {
        ending.mainThread = self;
        if (HANDLE ender = CreateThread(nullptr, 0, EndTheProcess, &ending, 0, nullptr)) {
            CloseHandle(ender);
            ExitThread(static_cast<DWORD>(ending.result));
        }
        CloseHandle(self);
    }
    return ending.result;
}
