#pragma once
// One owner for a resource that a function frees: a kernel handle, a registry
// key, a module, a window. A kind is one line:
//
//     using UniqueKey = UniqueResource<HKEY, &RegCloseKey>;
//
// The owner frees what it holds when it goes, when it is given another value
// (Reset) and when its place is handed to a call that fills it (Put). It moves
// and never copies. IsNone says which values hold nothing (null by default);
// Get answers null for any of them.

#include <windows.h>
#include <utility>

template <class T>
constexpr bool IsNullResource(T value) noexcept
{
    return value == T{};
}

template <class T, auto Close, auto IsNone = &IsNullResource<T>>
class UniqueResource {
public:
    UniqueResource() noexcept = default;
    explicit UniqueResource(T value) noexcept : m_value(value) {}
    UniqueResource(UniqueResource&& other) noexcept : m_value(other.Release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    ~UniqueResource() { Reset(); }

    T Get() const noexcept { return IsNone(m_value) ? T{} : m_value; }
    // Frees what is held and answers the place for a new value.
    T* Put() noexcept
    {
        Reset();
        return &m_value;
    }
    void Reset(T value = T{}) noexcept
    {
        const T old = std::exchange(m_value, value);
        if (!IsNone(old))
            static_cast<void>(Close(old));
    }
    // Gives up ownership without freeing.
    T Release() noexcept
    {
        const T value = std::exchange(m_value, T{});
        return IsNone(value) ? T{} : value;
    }
    explicit operator bool() const noexcept { return !IsNone(m_value); }

private:
    T m_value{};
};

// Kernel handles: some calls answer INVALID_HANDLE_VALUE for none.
constexpr bool IsNoHandle(HANDLE handle) noexcept { return handle == nullptr || handle == INVALID_HANDLE_VALUE; }
using UniqueHandle = UniqueResource<HANDLE, &CloseHandle, &IsNoHandle>;
using UniqueKey = UniqueResource<HKEY, &RegCloseKey>;
