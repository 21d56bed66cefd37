#include "com/error_info.h"

#include <cstdio>
#include <d3d9.h>
#include "com/com_error.h"
#include "com/com_ptr.h"
#include "com/trace.h"

namespace {

struct NamedResult {
    HRESULT hr;
    const wchar_t* name;
};

// The results a host meets from this module and the components it binds.
constexpr NamedResult kNames[] = {
    {E_FAIL, L"E_FAIL"},
    {E_POINTER, L"E_POINTER"},
    {E_INVALIDARG, L"E_INVALIDARG"},
    {E_OUTOFMEMORY, L"E_OUTOFMEMORY"},
    {E_NOINTERFACE, L"E_NOINTERFACE"},
    {E_NOTIMPL, L"E_NOTIMPL"},
    {E_UNEXPECTED, L"E_UNEXPECTED"},
    {E_ACCESSDENIED, L"E_ACCESSDENIED"},
    {E_ABORT, L"E_ABORT"},
    {E_HANDLE, L"E_HANDLE"},
    {REGDB_E_CLASSNOTREG, L"REGDB_E_CLASSNOTREG"},
    {CLASS_E_NOAGGREGATION, L"CLASS_E_NOAGGREGATION"},
    {CLASS_E_CLASSNOTAVAILABLE, L"CLASS_E_CLASSNOTAVAILABLE"},
    {CO_E_NOTINITIALIZED, L"CO_E_NOTINITIALIZED"},
    {CO_E_SERVER_EXEC_FAILURE, L"CO_E_SERVER_EXEC_FAILURE"},
    {RPC_E_WRONG_THREAD, L"RPC_E_WRONG_THREAD"},
    {RPC_E_DISCONNECTED, L"RPC_E_DISCONNECTED"},
    {RPC_E_CANTCALLOUT_ININPUTSYNCCALL, L"RPC_E_CANTCALLOUT_ININPUTSYNCCALL"},
    {DISP_E_EXCEPTION, L"DISP_E_EXCEPTION"},
    {DISP_E_MEMBERNOTFOUND, L"DISP_E_MEMBERNOTFOUND"},
    {DISP_E_TYPEMISMATCH, L"DISP_E_TYPEMISMATCH"},
    {DISP_E_BADPARAMCOUNT, L"DISP_E_BADPARAMCOUNT"},
    {TYPE_E_LIBNOTREGISTERED, L"TYPE_E_LIBNOTREGISTERED"},
    {HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), L"ERROR_MOD_NOT_FOUND"},
    {HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND), L"ERROR_PROC_NOT_FOUND"},
    {HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE), L"ERROR_INVALID_WINDOW_HANDLE"},
    {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), L"ERROR_FILE_NOT_FOUND"},
    {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), L"ERROR_PATH_NOT_FOUND"},
    {D3DERR_DEVICELOST, L"D3DERR_DEVICELOST"},
    {D3DERR_DEVICENOTRESET, L"D3DERR_DEVICENOTRESET"},
    {D3DERR_INVALIDCALL, L"D3DERR_INVALIDCALL"},
    {D3DERR_NOTAVAILABLE, L"D3DERR_NOTAVAILABLE"},
    {D3DERR_OUTOFVIDEOMEMORY, L"D3DERR_OUTOFVIDEOMEMORY"},
    {D3DERR_DRIVERINTERNALERROR, L"D3DERR_DRIVERINTERNALERROR"},
    {D3DERR_NOTFOUND, L"D3DERR_NOTFOUND"},
};

}  // namespace

const wchar_t* HResultName(HRESULT hr) noexcept
{
    for (const NamedResult& entry : kNames) {
        if (entry.hr == hr)
            return entry.name;
    }
    return nullptr;
}

void FormatHResult(wchar_t* text, size_t length, HRESULT hr) noexcept
{
    const unsigned long code = static_cast<unsigned long>(hr);
    if (const wchar_t* name = HResultName(hr))
        _snwprintf(text, length, L"0x%08lX (%ls)", code, name);
    else
        _snwprintf(text, length, L"0x%08lX", code);
    text[length - 1] = L'\0';
}

void SetErrorObject(const IID& iid, const wchar_t* description) noexcept
{
    ComPtr<ICreateErrorInfo> made;
    ComPtr<IErrorInfo> info;
    if (SUCCEEDED(CreateErrorInfo(made.Put())) && SUCCEEDED(made->SetGUID(iid)) &&
        SUCCEEDED(made->SetSource(const_cast<LPOLESTR>(kErrorSource))) &&
        SUCCEEDED(made->SetDescription(const_cast<LPOLESTR>(description))) && SUCCEEDED(made.As(info))) {
        SetErrorInfo(0, info.Get());
        return;
    }
    SetErrorInfo(0, nullptr);
}

bool CalleeLeftErrorObject(IUnknown* callee, const IID& iid) noexcept
{
    if (!callee)
        return false;
    ComPtr<ISupportErrorInfo> support;
    if (FAILED(callee->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(support.Put()))) || !support ||
        support->InterfaceSupportsErrorInfo(iid) != S_OK)
        return false;
    // Taken to look, and put back as it was.
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Put()) != S_OK || !info)
        return false;
    SetErrorInfo(0, info.Get());
    return true;
}

void RaiseComError(HRESULT hr, const wchar_t* format, ...)
{
    ComError error(hr);
    va_list args;
    va_start(args, format);
    _vsnwprintf(error.text, ComError::kTextLength, format, args);
    va_end(args);
    error.text[ComError::kTextLength - 1] = L'\0';
    throw error;
}

void ThrowIfFailed(HRESULT hr, const wchar_t* what, IUnknown* callee, const IID* iid)
{
    if (SUCCEEDED(hr))
        return;
    if (iid && CalleeLeftErrorObject(callee, *iid)) {
        ComError error(hr);
        error.keepsErrorInfo = true;
        _snwprintf(error.text, ComError::kTextLength, L"%ls failed", what);
        error.text[ComError::kTextLength - 1] = L'\0';
        throw error;
    }
    wchar_t code[64];
    FormatHResult(code, 64, hr);
    RaiseComError(hr, L"%ls failed with %ls.", what, code);
}

HRESULT MethodSite::Refuse(const wchar_t* reason) const noexcept
{
    if (TraceOn())
        TraceLine(m_object, L"%ls did nothing: %ls", m_method, reason);
    return S_FALSE;
}

void MethodSite::Report(HRESULT hr, const wchar_t* text) const noexcept
{
    wchar_t code[64];
    FormatHResult(code, 64, hr);
    if (!text) {
        // A component's own error object, passed on as it is.
        if (TraceOn())
            TraceLine(m_object, L"%ls failed with %ls: the component's error object is passed on", m_method, code);
        return;
    }
    wchar_t description[kDescriptionLength];
    if (text[0])
        _snwprintf(description, kDescriptionLength, L"%ls: %ls", m_method, text);
    else if (hr == E_OUTOFMEMORY)
        _snwprintf(description, kDescriptionLength, L"%ls: there was not enough memory to complete the call.",
                   m_method);
    else
        _snwprintf(description, kDescriptionLength, L"%ls failed with %ls.", m_method, code);
    description[kDescriptionLength - 1] = L'\0';
    SetErrorObject(*m_iid, description);
    if (TraceOn())
        TraceLine(m_object, L"%ls answers %ls: %ls", m_method, code, description);
}
