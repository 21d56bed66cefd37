#include "child_process.h"

#include <utility>
#include <vector>
#include "com/unique_resource.h"

namespace {

// Moves what the pipe holds at the call into output, without waiting for more
// (and without following a writer that never stops).
void ReadAvailable(HANDLE pipe, std::string& output)
{
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr))
        return;
    char buffer[4096];
    while (available > 0) {
        DWORD read = 0;
        if (!ReadFile(pipe, buffer, available < sizeof buffer ? available : DWORD(sizeof buffer), &read, nullptr) ||
            read == 0)
            return;
        output.append(buffer, read);
        available -= read;
    }
}

}  // namespace

std::string StartInheritingOnly(const std::wstring& commandLine, const std::wstring& folder, HANDLE input,
                                HANDLE output, DWORD creationFlags, PROCESS_INFORMATION& info)
{
    HANDLE inherited[] = {input, output};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributeSpace(size);
    auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeSpace.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size))
        return "no attribute list: " + std::to_string(GetLastError());
    struct ListEnd {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~ListEnd() { DeleteProcThreadAttributeList(list); }
    } listEnd{attributes};
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                                   nullptr, nullptr))
        return "no handle list: " + std::to_string(GetLastError());

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = output;
    startup.lpAttributeList = attributes;
    info = PROCESS_INFORMATION{};
    std::wstring mutableLine = commandLine;
    if (!CreateProcessW(nullptr, &mutableLine[0], nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT | creationFlags,
                        nullptr, folder.c_str(), &startup.StartupInfo, &info))
        return "CreateProcess failed: " + std::to_string(GetLastError());
    return {};
}

ProcessResult RunProcess(const std::wstring& commandLine, const std::wstring& folder, DWORD timeoutMs)
{
    ProcessResult result;
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    UniqueHandle readEnd, writeEnd;
    if (!CreatePipe(readEnd.Put(), writeEnd.Put(), &inherit, 0))
        return result;
    SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);
    UniqueHandle input(
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
    if (!input) {
        result.output = "NUL could not be opened: " + std::to_string(GetLastError());
        return result;
    }
    PROCESS_INFORMATION info{};
    result.output = StartInheritingOnly(commandLine, folder, input.Get(), writeEnd.Get(), 0, info);
    if (!result.output.empty())
        return result;
    UniqueHandle process(info.hProcess), thread(info.hThread);
    writeEnd = UniqueHandle();
    input = UniqueHandle();

    // Read while it runs, so that a full pipe never blocks it. Whatever it
    // wrote before it ended is in the pipe by the time its end is seen.
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        const bool ended = WaitForSingleObject(process.Get(), 0) == WAIT_OBJECT_0;
        ReadAvailable(readEnd.Get(), result.output);
        if (ended) {
            result.finished = true;
            break;
        }
        if (GetTickCount64() >= deadline) {
            TerminateProcess(process.Get(), 1);
            WaitForSingleObject(process.Get(), 5000);
            break;
        }
        WaitForSingleObject(process.Get(), 10);
    }
    GetExitCodeProcess(process.Get(), &result.exitCode);
    return result;
}

std::wstring BinFolder()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}
