#pragma once
// Child processes of the tests (regsvr32, cscript, the demo host, a second
// client) with what they write.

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
