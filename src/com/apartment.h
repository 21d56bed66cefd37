#pragma once
// COM on the calling thread for the life of a scope:
//
//     Apartment apartment(COINIT_MULTITHREADED);
//     if (FAILED(apartment.Result())) ...
//
// CoUninitialize runs only when CoInitializeEx succeeded (S_FALSE included:
// the thread was in that apartment already, and each success is matched).
// A thread already in the other kind of apartment gets RPC_E_CHANGED_MODE
// and stays in its own.

#include <objbase.h>

class [[nodiscard]] Apartment {
public:
    explicit Apartment(DWORD model = COINIT_APARTMENTTHREADED) noexcept : m_result(CoInitializeEx(nullptr, model)) {}
    ~Apartment()
    {
        if (SUCCEEDED(m_result))
            CoUninitialize();
    }
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;

    HRESULT Result() const noexcept { return m_result; }
    explicit operator bool() const noexcept { return SUCCEEDED(m_result); }

private:
    const HRESULT m_result;
};
