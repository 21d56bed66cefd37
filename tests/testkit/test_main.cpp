// The entry point of every test program linked with the testkit; a program
// that defines its own main keeps it (this one is only taken from the
// library when nothing else defines main).
#include <windows.h>
#include <cstdio>
#include <gmock/gmock.h>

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

}  // namespace

int main(int argc, char** argv)
{
    SetUnhandledExceptionFilter(ReportCrash);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
