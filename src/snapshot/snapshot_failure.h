#pragma once
// Why a step of a snapshot did not do its work, said by the step that knows:
// which call failed with which HRESULT, which argument was refused. The
// steps answer their HRESULTs as always; the method reports the description
// beside its answer (an error object for a failure, the trace for S_FALSE).

#include <windows.h>
#include <cstdarg>
#include "com/com_error.h"

class SnapshotFailure {
public:
    SnapshotFailure() noexcept { m_text[0] = L'\0'; }
    SnapshotFailure(const SnapshotFailure&) = delete;
    SnapshotFailure& operator=(const SnapshotFailure&) = delete;

    // Keeps the description (printf-style) and answers hr.
    HRESULT Say(HRESULT hr, const wchar_t* format, ...) noexcept;
    // Keeps "<what> failed with 0x... (NAME)." (what printf-style) and
    // answers hr.
    HRESULT CallFailed(HRESULT hr, const wchar_t* whatFormat, ...) noexcept;

    const wchar_t* Text() const noexcept { return m_text; }

private:
    // The text from format and args, cut to the buffer.
    void Write(const wchar_t* format, va_list args) noexcept;

    wchar_t m_text[ComError::kTextLength];
};

// The early return of a step whose failure is described by the call that
// failed, in the manner of RETURN_IF_FAILED (com/result_macros.h):
//
//     RETURN_IF_CALL_FAILED(why, texture->GetLevelDesc(0, &desc), L"GetLevelDesc of the source texture");
//
// answers the failure after why has kept "<what> failed with 0x...". The
// expression is evaluated once.
#define RETURN_IF_CALL_FAILED(why, expression, ...)            \
    do {                                                       \
        const HRESULT callFailed_ = (expression);              \
        if (FAILED(callFailed_))                               \
            return (why).CallFailed(callFailed_, __VA_ARGS__); \
    } while (0)
