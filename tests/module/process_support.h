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
#include "child_process.h"
#include "com/unique_resource.h"

// A child process started in the test program's folder.
inline ProcessResult RunProcess(const std::wstring& commandLine, DWORD timeoutMs = 120000)
{
    return RunProcess(commandLine, BinFolder(), timeoutMs);
}

inline std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

inline std::wstring GuidString(const GUID& guid)
{
    wchar_t text[40];
    StringFromGUID2(guid, text, 40);
    return text;
}

// A value under HKEY_CLASSES_ROOT, or nothing when the key or value is absent.
// An empty name is the key's default value. view: 0 for this program's view
// of the registry, KEY_WOW64_32KEY or KEY_WOW64_64KEY for one of the two.
inline std::optional<std::wstring> ReadClassesValue(const std::wstring& key, const std::wstring& name, REGSAM view = 0)
{
    UniqueKey opened;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ | view, opened.Put()) != ERROR_SUCCESS)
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

inline bool ClassesKeyExists(const std::wstring& key, REGSAM view = 0)
{
    UniqueKey opened;
    return RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ | view, opened.Put()) == ERROR_SUCCESS;
}

inline std::string Narrow(const std::wstring& text)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string result(size > 0 ? size - 1 : 0, '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &result[0], size, nullptr, nullptr);
    return result;
}

// Writes text (without its terminating nul) to a new file at path.
inline bool WriteTextFile(const std::wstring& path, const std::string& text)
{
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    return file && WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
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
