#include "debug_output.h"

#include <vector>
#include "child_process.h"
#include "com/unique_resource.h"

namespace {

// The child's output file: a temporary file the child inherits for stdout and
// stderr, read back once it has ended (a pipe could fill while the loop
// waits for a debug event, and stop the child for good).
class OutputFile {
public:
    OutputFile()
    {
        wchar_t folder[MAX_PATH];
        wchar_t path[MAX_PATH];
        if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"dbg", 0, path))
            return;
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        m_file.Reset(CreateFileW(path, GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    }
    HANDLE Get() const { return m_file.Get(); }
    explicit operator bool() const { return static_cast<bool>(m_file); }

    std::string ReadAll() const
    {
        std::string text;
        if (SetFilePointer(m_file.Get(), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
            return text;
        char buffer[4096];
        DWORD read = 0;
        while (ReadFile(m_file.Get(), buffer, sizeof buffer, &read, nullptr) && read > 0)
            text.append(buffer, read);
        return text;
    }

private:
    UniqueHandle m_file;
};

// The string of an OUTPUT_DEBUG_STRING_EVENT, read from the child's memory.
std::string ReadDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info)
{
    const size_t bytes = info.nDebugStringLength;
    std::vector<char> raw(bytes + 2, '\0');
    SIZE_T read = 0;
    if (bytes == 0 || !ReadProcessMemory(process, info.lpDebugStringData, raw.data(), bytes, &read))
        return {};
    if (!info.fUnicode)
        return std::string(raw.data(), strnlen(raw.data(), read));
    // Wide text (the length counts bytes, the terminating one included).
    const wchar_t* wide = reinterpret_cast<const wchar_t*>(raw.data());
    const int length = static_cast<int>(wcsnlen(wide, read / sizeof(wchar_t)));
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    std::string text(size > 0 ? size : 0, '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide, length, &text[0], size, nullptr, nullptr);
    return text;
}

void AppendLines(const std::string& text, std::vector<std::string>& lines)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
}

}  // namespace

DebuggedRun RunCollectingDebugOutput(const std::wstring& commandLine, const std::wstring& folder, DWORD timeoutMs)
{
    DebuggedRun run;
    OutputFile output;
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    UniqueHandle input(
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
    if (!output || !input) {
        run.failure = "no output file or no NUL: " + std::to_string(GetLastError());
        return run;
    }

    PROCESS_INFORMATION info{};
    run.failure = StartInheritingOnly(commandLine, folder, input.Get(), output.Get(), DEBUG_ONLY_THIS_PROCESS, info);
    if (!run.failure.empty())
        return run;
    UniqueHandle process(info.hProcess), thread(info.hThread);
    input = UniqueHandle();

    // Every event stops the child until it is continued: strings are read
    // while their writer waits. The loader's breakpoint at the start is the
    // debugger's own; every other exception goes back to the child to
    // handle (a C++ exception is raised through the system's on 64-bit).
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    bool sawLoaderBreakpoint = false;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        DEBUG_EVENT event{};
        if (now >= deadline || !WaitForDebugEvent(&event, static_cast<DWORD>(deadline - now))) {
            TerminateProcess(process.Get(), 1);
            DebugActiveProcessStop(info.dwProcessId);
            WaitForSingleObject(process.Get(), 5000);
            run.failure = "the child did not end in time";
            break;
        }
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            if (event.u.CreateProcessInfo.hFile)
                CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile)
                CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXCEPTION_DEBUG_EVENT:
            if (!sawLoaderBreakpoint && event.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT)
                sawLoaderBreakpoint = true;
            else
                status = DBG_EXCEPTION_NOT_HANDLED;
            break;
        case OUTPUT_DEBUG_STRING_EVENT:
            AppendLines(ReadDebugString(process.Get(), event.u.DebugString), run.debugLines);
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            run.exitCode = event.u.ExitProcess.dwExitCode;
            run.finished = true;
            break;
        default:
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
        if (run.finished)
            break;
    }
    WaitForSingleObject(process.Get(), 5000);
    run.output = output.ReadAll();
    return run;
}
