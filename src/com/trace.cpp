#include "com/trace.h"

#include <cstdarg>
#include <cstdio>

namespace trace_detail {

std::atomic<int> g_state{kUnread};

namespace {

bool EnvironmentSwitch() noexcept
{
    wchar_t value[16];
    const DWORD length = GetEnvironmentVariableW(L"OVSCENEGRAPH_TRACE", value, 16);
    if (length == 0)
        return false;
    // Longer than the buffer: set, and not "0".
    return length >= 16 || !(value[0] == L'0' && value[1] == L'\0');
}

bool RegistrySwitch() noexcept
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\OVSceneGraph", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    DWORD value = 0;
    DWORD type = 0;
    DWORD size = sizeof(value);
    const LONG read = RegQueryValueExW(key, L"Trace", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return read == ERROR_SUCCESS && type == REG_DWORD && size == sizeof(value) && value != 0;
}

}  // namespace

bool ReadSwitch() noexcept
{
    // Two threads reading at once come to the same answer.
    const bool on = EnvironmentSwitch() || RegistrySwitch();
    g_state.store(on ? kOn : kOff, std::memory_order_relaxed);
    return on;
}

}  // namespace trace_detail

void TraceLineV(const void* object, const wchar_t* format, va_list args) noexcept
{
    wchar_t line[kTraceLineLength];
    int used =
        _snwprintf(line, kTraceLineLength, L"OVSceneGraph [object 0x%p] [thread %lu] ", object, GetCurrentThreadId());
    if (used < 0)
        return;
    // Room kept for the line end; a longer text is cut.
    const size_t room = kTraceLineLength - static_cast<size_t>(used) - 2;
    const int text = _vsnwprintf(line + used, room, format, args);
    used = text < 0 || static_cast<size_t>(text) >= room ? static_cast<int>(kTraceLineLength - 2) : used + text;
    line[used] = L'\n';
    line[used + 1] = L'\0';
    OutputDebugStringW(line);
}

void TraceLine(const void* object, const wchar_t* format, ...) noexcept
{
    if (!TraceOn())
        return;
    va_list args;
    va_start(args, format);
    TraceLineV(object, format, args);
    va_end(args);
}
