#pragma once
// Owned BSTR text. Copies are made up to the first NUL of the source, which is
// how the object stores and passes on every text it is given.

#include <windows.h>
#include <oleauto.h>
#include <utility>
#include "com/com_error.h"

class Bstr {
public:
    Bstr() noexcept = default;
    ~Bstr() { Reset(); }
    Bstr(const Bstr& other) : m_text(CopyText(other.m_text)) {}
    Bstr(Bstr&& other) noexcept : m_text(std::exchange(other.m_text, nullptr)) {}
    Bstr& operator=(Bstr other) noexcept
    {
        std::swap(m_text, other.m_text);
        return *this;
    }

    // A fresh copy of the zero-terminated text of source (null stays null).
    // Raises E_OUTOFMEMORY when the copy cannot be made.
    static Bstr CopyOf(const OLECHAR* source)
    {
        Bstr result;
        result.m_text = CopyText(source);
        return result;
    }
    static Bstr Attach(BSTR owned) noexcept
    {
        Bstr result;
        result.m_text = owned;
        return result;
    }

    BSTR Detach() noexcept { return std::exchange(m_text, nullptr); }
    void Reset() noexcept
    {
        if (BSTR old = std::exchange(m_text, nullptr))
            SysFreeString(old);
    }
    BSTR* Put() noexcept
    {
        Reset();
        return &m_text;
    }
    BSTR Get() const noexcept { return m_text; }
    // The text as a zero-terminated string; a null BSTR reads as empty.
    const OLECHAR* CStr() const noexcept { return m_text ? m_text : L""; }

private:
    static BSTR CopyText(const OLECHAR* source)
    {
        if (!source)
            return nullptr;
        BSTR copy = SysAllocString(source);
        if (!copy)
            throw ComError(E_OUTOFMEMORY);
        return copy;
    }
    BSTR m_text = nullptr;
};
