#pragma once
// Counted interface pointer: holds one reference, released when replaced or
// cleared. The only way the product holds a COM reference.

#include <objbase.h>
#include <utility>

template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Takes a new reference on a borrowed pointer.
    explicit ComPtr(T* borrowed) noexcept : m_p(borrowed) { AddRefIfAny(); }
    ComPtr(const ComPtr& other) noexcept : m_p(other.m_p) { AddRefIfAny(); }
    ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ~ComPtr() { Reset(); }

    ComPtr& operator=(const ComPtr& other) noexcept
    {
        if (m_p != other.m_p) {
            ComPtr copy(other);
            Swap(copy);
        }
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        if (this != &other) {
            ComPtr moved(std::move(other));
            Swap(moved);
        }
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) noexcept
    {
        Reset();
        return *this;
    }

    // Adopts a pointer that already carries a reference for us.
    static ComPtr Attach(T* owned) noexcept
    {
        ComPtr result;
        result.m_p = owned;
        return result;
    }
    // Hands the reference to the caller.
    T* Detach() noexcept { return std::exchange(m_p, nullptr); }

    void Reset() noexcept
    {
        if (T* old = std::exchange(m_p, nullptr))
            old->Release();
    }
    // Clears the pointer and gives its address to an out parameter.
    T** Put() noexcept
    {
        Reset();
        return &m_p;
    }
    // Copies the pointer into an out parameter with a reference for the caller.
    void CopyTo(T** out) const noexcept
    {
        *out = m_p;
        AddRefIfAny();
    }

    template <class U>
    HRESULT As(ComPtr<U>& out) const noexcept
    {
        if (!m_p) {
            out.Reset();
            return E_POINTER;
        }
        return m_p->QueryInterface(__uuidof(U), reinterpret_cast<void**>(out.Put()));
    }

    T* Get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }
    void Swap(ComPtr& other) noexcept { std::swap(m_p, other.m_p); }

private:
    void AddRefIfAny() const noexcept
    {
        if (m_p)
            m_p->AddRef();
    }
    T* m_p = nullptr;
};

template <class T, class U>
bool operator==(const ComPtr<T>& a, const ComPtr<U>& b) noexcept
{
    return a.Get() == b.Get();
}
