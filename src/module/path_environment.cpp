#include "module/path_environment.h"

#include <windows.h>
#include <shlwapi.h>
#include <cstdlib>

namespace {

// Drive roots ("C:\") keep their backslash: "C:" alone means the current
// folder of drive C.
std::wstring WithoutTrailingBackslash(const std::wstring& path)
{
    if (path.size() > 1 && path.back() == L'\\' && path[path.size() - 2] != L':')
        return path.substr(0, path.size() - 1);
    return path;
}

// Upper case by the system's table, as file names are compared; LCMapStringW
// has it on every Windows version the module loads on.
std::wstring UpperCase(const std::wstring& text)
{
    if (text.empty())
        return text;
    std::wstring upper(text.size(), L'\0');
    const int length = LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text.c_str(), static_cast<int>(text.size()),
                                    &upper[0], static_cast<int>(upper.size()));
    if (length <= 0)
        return text;
    upper.resize(static_cast<size_t>(length));
    return upper;
}

// PATH as the process holds it. The C runtime keeps a copy of its own, taken
// when the environment was first read through it, which misses what the host
// set since with SetEnvironmentVariableW. Nothing: PATH is not defined.
std::optional<std::wstring> ProcessPath()
{
    std::wstring value(512, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(L"PATH", &value[0], static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return std::nullopt;
            return std::wstring();
        }
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        // Too small: length is the size needed, with the terminating NUL.
        value.assign(length, L'\0');
    }
}

}  // namespace

bool IsSamePathEntry(const std::wstring& entry, const std::wstring& folder)
{
    return UpperCase(WithoutTrailingBackslash(entry)) == UpperCase(WithoutTrailingBackslash(folder));
}

std::optional<std::wstring> PathWithFolderInFront(const std::wstring& folder, const wchar_t* current)
{
    const std::wstring value = current ? current : L"";
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = value.find(L';', start);
        if (end == std::wstring::npos)
            end = value.size();
        if (end > start && IsSamePathEntry(value.substr(start, end - start), folder))
            return std::nullopt;
        start = end + 1;
    }
    return folder + L";" + value;
}

void PutModuleFolderInPath(void* moduleInstance)
{
    wchar_t folder[1024];
    const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(moduleInstance), folder, ARRAYSIZE(folder));
    // A path cut off at the buffer's end is not the module's folder.
    if (length == 0 || length >= ARRAYSIZE(folder))
        return;
    PathRemoveFileSpecW(folder);
    const std::optional<std::wstring> current = ProcessPath();
    const std::optional<std::wstring> value = PathWithFolderInFront(folder, current ? current->c_str() : nullptr);
    if (!value)
        return;
    // The process's environment is what LoadLibrary and child processes see;
    // the runtime's copy is what getenv answers in this process. Neither
    // result is checked: PATH handling reports nothing, and a PATH that
    // cannot be set stays as it was while the load goes on.
    SetEnvironmentVariableW(L"PATH", value->c_str());
    _wputenv((L"PATH=" + *value).c_str());
}
