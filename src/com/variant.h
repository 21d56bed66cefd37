#pragma once
// Owned VARIANT, cleared when it goes out of scope.

#include <windows.h>
#include <oleauto.h>
#include "com/bstr.h"

class Variant {
public:
    Variant() noexcept { VariantInit(&m_value); }
    ~Variant() { VariantClear(&m_value); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;

    // A VT_BSTR holding a fresh copy of text (a null text gives a null BSTR).
    static Variant TextCopy(const OLECHAR* text)
    {
        Variant result;
        Bstr copy = Bstr::CopyOf(text);
        result.m_value.vt = VT_BSTR;
        result.m_value.bstrVal = copy.Detach();
        return result;
    }
    Variant(Variant&& other) noexcept : m_value(other.m_value) { VariantInit(&other.m_value); }

    const VARIANT& Get() const noexcept { return m_value; }
    VARIANT* Put() noexcept
    {
        VariantClear(&m_value);
        return &m_value;
    }

private:
    VARIANT m_value;
};
