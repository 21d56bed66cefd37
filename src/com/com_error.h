#pragma once
// A COM error raised inside an interface method carries its HRESULT and,
// where the raising code knows it, a description in the caller's terms.
// RunMethod is the boundary every method body runs in: it turns the error
// back into the method's result and, for an interface method, leaves the
// description in an error object (com/error_info.h). Locks are RAII guards,
// so raising leaves them before the error object is made.

#include <windows.h>
#include <unknwn.h>
#include <new>

struct ComError {
    // Room for a description, so that raising one needs no allocation
    // beyond the exception itself (which the run time takes from its
    // emergency pool when memory is short).
    static constexpr size_t kTextLength = 320;

    HRESULT hr;
    // Empty when the raiser has nothing to add to the HRESULT.
    wchar_t text[kTextLength];
    // The error object on the thread is a component's own, passed on.
    bool keepsErrorInfo = false;

    explicit ComError(HRESULT code) noexcept : hr(code) { text[0] = L'\0'; }
};

// Raises hr with a description made from a printf-style format.
[[noreturn]] void RaiseComError(HRESULT hr, const wchar_t* format, ...);

// Raises hr, the result of the call named by what, when it is a failure:
// "<what> failed with <hr>", or the callee's own error object when callee
// says it sets them for iid.
void ThrowIfFailed(HRESULT hr, const wchar_t* what, IUnknown* callee = nullptr, const IID* iid = nullptr);

// Raises when hr is a failure, with nothing to add to it.
inline void ThrowIfFailed(HRESULT hr)
{
    if (FAILED(hr))
        throw ComError(hr);
}

// Where an interface method runs: the object, the interface, the method.
// Bodies use it to explain what they refuse or raise.
class MethodSite {
public:
    constexpr MethodSite(const void* object, const IID& iid, const wchar_t* method) noexcept
        : m_object(object), m_iid(&iid), m_method(method)
    {}
    const void* Object() const noexcept { return m_object; }
    const IID& Interface() const noexcept { return *m_iid; }
    const wchar_t* Method() const noexcept { return m_method; }

    // Raises hr with its description (printf-style).
    template <class... Args>
    [[noreturn]] void Fail(HRESULT hr, const wchar_t* format, Args... args) const
    {
        RaiseComError(hr, format, args...);
    }
    // S_FALSE, traced with the reason: a call that did nothing, by design.
    HRESULT Refuse(const wchar_t* reason) const noexcept;

    // Leaves the error object for a failure that ends the method (and
    // traces it); the text may be empty.
    void Report(HRESULT hr, const wchar_t* text) const noexcept;

private:
    const void* m_object;
    const IID* m_iid;
    const wchar_t* m_method;
};

// The boundary of internal steps and of exports: no error object.
template <class Body>
HRESULT RunMethod(Body&& body) noexcept
{
    try {
        return body();
    } catch (const ComError& error) {
        return error.hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// The boundary of an interface method: every failure it answers leaves an
// error object describing that failure; success paths make no error-object
// call, as COM's rule is that a client reads it only after a failure.
template <class Body>
HRESULT RunMethod(const MethodSite& site, Body&& body) noexcept
{
    try {
        const HRESULT hr = body();
        if (FAILED(hr))
            site.Report(hr, L"");
        return hr;
    } catch (const ComError& error) {
        if (error.keepsErrorInfo)
            site.Report(error.hr, nullptr);
        else
            site.Report(error.hr, error.text);
        return error.hr;
    } catch (const std::bad_alloc&) {
        site.Report(E_OUTOFMEMORY, L"");
        return E_OUTOFMEMORY;
    } catch (...) {
        site.Report(E_UNEXPECTED, L"");
        return E_UNEXPECTED;
    }
}
