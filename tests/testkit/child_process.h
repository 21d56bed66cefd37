#pragma once
// Child processes of the tests (regsvr32, cscript, the demo host, a second
// client) with what they write, and the folder they and the DLLs are in.

#include <windows.h>
#include <string>

struct ProcessResult {
    DWORD exitCode = 0xFFFFFFFF;
    std::string output;  // stdout and stderr together
    bool finished = false;
};

// Runs a command line and collects what it writes, waiting at most timeoutMs
// for it to end; a child still running then is ended.
//
// The child inherits its input (NUL) and its output pipe, and no other handle.
// The output is read until the child has ended and the pipe is drained, not
// until the pipe closes: a process the child starts may hold the pipe long
// after (under Wine, the desktop process that a child's first window starts
// does).
ProcessResult RunProcess(const std::wstring& commandLine, const std::wstring& folder, DWORD timeoutMs);

// Starts a command line in folder with input and output (both inheritable)
// as its standard handles, stderr going to output, and no other handle
// inherited; creationFlags are added to CreateProcess's. Empty, or what
// failed.
std::string StartInheritingOnly(const std::wstring& commandLine, const std::wstring& folder, HANDLE input,
                                HANDLE output, DWORD creationFlags, PROCESS_INFORMATION& info);

// The folder of the test program, which is where the build puts the DLLs,
// the programs and the type library; with a trailing backslash.
std::wstring BinFolder();
