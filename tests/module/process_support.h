#pragma once
// What the module tests need around the DLL: its folder, child processes
// (regsvr32, cscript, a second client) with their output, the registry read
// back, and temporary folders.

#include <windows.h>
#include <objbase.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class UniqueHandle {
public:
    UniqueHandle() noexcept = default;
    explicit UniqueHandle(HANDLE handle) noexcept : m_handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        std::swap(m_handle, other.m_handle);
        return *this;
    }
    ~UniqueHandle()
    {
        if (m_handle)
            CloseHandle(m_handle);
    }
    HANDLE Get() const noexcept { return m_handle; }
    HANDLE* Put() noexcept
    {
        *this = UniqueHandle();
        return &m_handle;
    }
    explicit operator bool() const noexcept { return m_handle != nullptr; }

private:
    HANDLE m_handle = nullptr;
};

class UniqueKey {
public:
    UniqueKey() noexcept = default;
    UniqueKey(const UniqueKey&) = delete;
    UniqueKey& operator=(const UniqueKey&) = delete;
    ~UniqueKey()
    {
        if (m_key)
            RegCloseKey(m_key);
    }
    HKEY Get() const noexcept { return m_key; }
    HKEY* Put() noexcept { return &m_key; }

private:
    HKEY m_key = nullptr;
};

// The folder of the test program, which is where the build puts the DLLs.
inline std::wstring BinFolder()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

struct ProcessResult {
    DWORD exitCode = 0xFFFFFFFF;
    std::string output;  // stdout and stderr together
    bool finished = false;
};

// Moves what the pipe holds at the call into output, without waiting for more
// (and without following a writer that never stops).
inline void ReadAvailable(HANDLE pipe, std::string& output)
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

// Runs a command line and collects what it writes, waiting at most timeoutMs
// for it to end; a child still running then is ended.
//
// The child inherits its input (NUL) and its output pipe, and no other handle.
// The output is read until the child has ended and the pipe is drained, not
// until the pipe closes: a process the child starts may hold the pipe long
// after (under Wine, the desktop process that a child's first window starts
// does).
inline ProcessResult RunProcess(const std::wstring& commandLine, DWORD timeoutMs = 120000)
{
    ProcessResult result;
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    UniqueHandle readEnd, writeEnd;
    if (!CreatePipe(readEnd.Put(), writeEnd.Put(), &inherit, 0))
        return result;
    SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);
    UniqueHandle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                   0, nullptr));

    HANDLE inherited[] = {input.Get(), writeEnd.Get()};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributeSpace(size);
    auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeSpace.data());
    if (!input) {
        result.output = "NUL could not be opened: " + std::to_string(GetLastError());
        return result;
    }
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
        result.output = "no attribute list: " + std::to_string(GetLastError());
        return result;
    }
    struct ListEnd {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~ListEnd() { DeleteProcThreadAttributeList(list); }
    } listEnd{attributes};
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                                   nullptr, nullptr)) {
        result.output = "no handle list: " + std::to_string(GetLastError());
        return result;
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.Get();
    startup.StartupInfo.hStdOutput = writeEnd.Get();
    startup.StartupInfo.hStdError = writeEnd.Get();
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION info{};
    std::wstring mutableLine = commandLine;
    const std::wstring folder = BinFolder();
    if (!CreateProcessW(nullptr, &mutableLine[0], nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT, nullptr,
                        folder.c_str(), &startup.StartupInfo, &info)) {
        result.output = "CreateProcess failed: " + std::to_string(GetLastError());
        return result;
    }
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

inline std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

inline std::wstring GuidString(const GUID& guid)
{
    wchar_t text[40];
    StringFromGUID2(guid, text, 40);
    return text;
}

// A value under HKEY_CLASSES_ROOT, or nothing when the key or value is absent.
// An empty name is the key's default value.
inline std::optional<std::wstring> ReadClassesValue(const std::wstring& key, const std::wstring& name)
{
    UniqueKey opened;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, opened.Put()) != ERROR_SUCCESS)
        return std::nullopt;
    wchar_t data[2048];
    DWORD size = sizeof(data) - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(opened.Get(), name.empty() ? nullptr : name.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return std::nullopt;
    data[size / sizeof(wchar_t)] = L'\0';
    return std::wstring(data);
}

inline bool ClassesKeyExists(const std::wstring& key)
{
    UniqueKey opened;
    return RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, opened.Put()) ==
           ERROR_SUCCESS;
}

inline std::string Narrow(const std::wstring& text)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string result(size > 0 ? size - 1 : 0, '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &result[0], size, nullptr, nullptr);
    return result;
}

// A fresh folder below the temporary folder, removed with what is in it.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::wstring& name)
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        m_path = std::wstring(temp) + L"ovsg-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name;
        CreateDirectoryW(m_path.c_str(), nullptr);
    }
    ~TemporaryFolder() { Remove(m_path); }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::wstring& Path() const { return m_path; }

private:
    static void Remove(const std::wstring& folder)
    {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name == L"." || name == L"..")
                    continue;
                const std::wstring path = folder + L"\\" + name;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    Remove(path);
                else
                    DeleteFileW(path.c_str());
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(folder.c_str());
    }
    std::wstring m_path;
};
