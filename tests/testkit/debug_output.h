#pragma once
// What a child process writes with OutputDebugString, collected the way a
// debugger collects it: the child runs under a debugger loop of the calling
// thread, which gets each string as an OUTPUT_DEBUG_STRING_EVENT while the
// writing thread is stopped, so no string is lost however long the loop
// takes to come to it. (DebugView's shared DBWIN_BUFFER section would do
// too, but there a writer gives up after waiting 10 seconds for the reader,
// and every process of the prefix writes into the one reader's buffer.)

#include <windows.h>
#include <string>
#include <vector>

struct DebuggedRun {
    DWORD exitCode = 0xFFFFFFFF;
    bool finished = false;
    // What the child wrote to stdout and stderr.
    std::string output;
    // Each line the child wrote with OutputDebugString, in order, without
    // its line end (a string of several lines gives several).
    std::vector<std::string> debugLines;
    // Why the child could not be run or followed; empty when it was.
    std::string failure;
};

// Runs commandLine in folder as a debugged child and collects its debug
// output until it ends. The child inherits its input (NUL) and an output
// file, and no other handle. timeoutMs only guards against a child that
// hangs: one still running then is ended (finished stays false).
DebuggedRun RunCollectingDebugOutput(const std::wstring& commandLine, const std::wstring& folder, DWORD timeoutMs);
