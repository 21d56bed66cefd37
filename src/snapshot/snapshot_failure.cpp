#include "snapshot/snapshot_failure.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include "com/error_info.h"

void SnapshotFailure::Write(const wchar_t* format, va_list args) noexcept
{
    _vsnwprintf(m_text, ComError::kTextLength, format, args);
    m_text[ComError::kTextLength - 1] = L'\0';
}

HRESULT SnapshotFailure::Say(HRESULT hr, const wchar_t* format, ...) noexcept
{
    va_list args;
    va_start(args, format);
    Write(format, args);
    va_end(args);
    return hr;
}

HRESULT SnapshotFailure::CallFailed(HRESULT hr, const wchar_t* whatFormat, ...) noexcept
{
    va_list args;
    va_start(args, whatFormat);
    Write(whatFormat, args);
    va_end(args);
    wchar_t code[64];
    FormatHResult(code, 64, hr);
    const size_t used = std::wcslen(m_text);
    _snwprintf(m_text + used, ComError::kTextLength - used, L" failed with %ls.", code);
    m_text[ComError::kTextLength - 1] = L'\0';
    return hr;
}
