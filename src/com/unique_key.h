#pragma once
// An open registry key closed when its owner goes.

#include <windows.h>

class UniqueKey {
public:
    UniqueKey() noexcept = default;
    UniqueKey(const UniqueKey&) = delete;
    UniqueKey& operator=(const UniqueKey&) = delete;
    ~UniqueKey()
    {
        if (m_key)
            RegCloseKey(m_key);
    }
    HKEY Get() const noexcept { return m_key; }
    HKEY* Put() noexcept { return &m_key; }

private:
    HKEY m_key = nullptr;
};
