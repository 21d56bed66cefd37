#pragma once
// The module puts its own folder at the front of the process's PATH when it
// is loaded, so that the libraries it loads later are found beside it.

#include <optional>
#include <string>

// Whether entry names folder as Windows compares paths: letter case
// disregarded, a trailing backslash ignored.
bool IsSamePathEntry(const std::wstring& entry, const std::wstring& folder);

// The PATH value that puts folder in front of current (null: PATH is not
// defined), or nothing when folder already is one of current's
// ';'-separated entries.
std::optional<std::wstring> PathWithFolderInFront(const std::wstring& folder, const wchar_t* current);

// Reads PATH from the process's environment and, when the module's folder is
// not in it yet, sets it in front: in the process's environment and in the C
// runtime's copy, so that both agree. Wide throughout, so that no character
// is lost to the ANSI code page. Called once, when the process attaches the
// module: a folder the host takes out of PATH later stays out.
void PutModuleFolderInPath(void* moduleInstance);
