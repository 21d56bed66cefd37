#pragma once
// A COM error raised inside an interface method carries only its HRESULT;
// RunMethod is the boundary every method body runs in and turns it back into
// the method's result. Locks are RAII guards, so raising leaves them.

#include <windows.h>
#include <new>

struct ComError {
    HRESULT hr;
    explicit ComError(HRESULT code) : hr(code) {}
};

// Raises when hr is a failure.
inline void ThrowIfFailed(HRESULT hr)
{
    if (FAILED(hr))
        throw ComError(hr);
}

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
