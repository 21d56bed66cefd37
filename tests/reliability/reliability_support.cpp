/*
 * Backs long-running tests with run settings, result lines, stall detection, leak counts and
 * scratch folders. Test threads advance atomic counters, while a polling thread compares them with
 * the values it saw last and ends the process when one stands still; a mutex guards the list they
 * share. For leaks, a caller takes one process snapshot before the work and one after, compares
 * the totals, and gets the new handles spelled out from the two handle maps. Those maps are filled
 * only when the system's own handle count is unusable.
 */
#include "reliability_support.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <winternl.h>
#include "process_threads.h"

namespace {

// The whole text must be a decimal number: "20" gives 20, while "20x", an empty value or an unset
// variable gives the fallback.
long EnvironmentNumber(const char* name, long fallback)
{
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    return end && *end == '\0' ? value : fallback;
}

// The type name of the object handle refers to, or "?".
std::string HandleType(HANDLE handle)
{
    // The type name's characters are written behind the structure in this same buffer, hence the
    // extra room and the alignment for its pointer.
    alignas(8) unsigned char buffer[sizeof(PUBLIC_OBJECT_TYPE_INFORMATION) + 256 * sizeof(wchar_t)];
    ULONG length = 0;
    if (NtQueryObject(handle, ObjectTypeInformation, buffer, sizeof(buffer), &length) < 0)
        return "?";
    const UNICODE_STRING& name = reinterpret_cast<const PUBLIC_OBJECT_TYPE_INFORMATION*>(buffer)->TypeName;
    std::string text;
    // Length counts bytes, not characters, so it is divided by the size of a wchar_t.
    for (USHORT i = 0; i < name.Length / sizeof(wchar_t); ++i)
        text += static_cast<char>(name.Buffer[i] < 128 ? name.Buffer[i] : '?');
    return text;
}

// The handles of this process. Wine answers GetProcessHandleCount with 0;
// there each handle value (a multiple of 4, handed out lowest first) is asked
// for its flags instead. (The system's handle table would list them too, but
// reading it while other processes come and go brings Wine's server down.)
void CountHandles(ProcessCounts& counts)
{
    DWORD count = 0;
    // On this path the open map stays empty, so later steps have a total but no types.
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) {
        counts.handles = count;
        return;
    }
    constexpr ULONG_PTR kHighestHandleValue = 0x10000;
    for (ULONG_PTR value = 4; value < kHighestHandleValue; value += 4) {
        DWORD flags = 0;
        const HANDLE handle = reinterpret_cast<HANDLE>(value);
        if (GetHandleInformation(handle, &flags))
            counts.open[value] = HandleType(handle);
    }
    counts.handles = static_cast<DWORD>(counts.open.size());
}

}  // namespace

int ReliabilityScale()
{
    long scale = EnvironmentNumber("OVSG_RELIABILITY_SCALE", 1);
    return scale < 1 ? 1 : static_cast<int>(scale);
}

unsigned ReliabilitySeed() { return static_cast<unsigned>(EnvironmentNumber("OVSG_RELIABILITY_SEED", 20261218)); }

void Figures::Add(const std::string& name, long long amount)
{
    // A linear search keeps the figures in the order they were first named, which is the order
    // Print writes them.
    for (auto& value : m_values) {
        if (value.first == name) {
            value.second += amount;
            return;
        }
    }
    m_values.emplace_back(name, amount);
}

void Figures::Set(const std::string& name, long long value)
{
    for (auto& entry : m_values) {
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    }
    m_values.emplace_back(name, value);
}

long long Figures::Get(const std::string& name) const
{
    for (const auto& value : m_values) {
        if (value.first == name)
            return value.second;
    }
    return 0;
}

void Figures::Print() const
{
    std::string line = "figures " + m_test + ":";
    for (size_t i = 0; i < m_values.size(); ++i)
        line += (i ? ", " : " ") + m_values[i].first + "=" + std::to_string(m_values[i].second);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The thread starts in the initializer list and uses the other members at once, so m_thread must
// stay the last member declared.
Watchdog::Watchdog(DWORD stallMs) : m_stallMs(stallMs), m_thread([this] { Run(); }) {}

Watchdog::~Watchdog()
{
    // Run sees the flag after its current sleep, so the join can take about 100 ms. References
    // from Watch end with this object.
    m_stop = true;
    m_thread.join();
}

Watchdog::Progress& Watchdog::Watch(std::string name)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // A deque leaves references to earlier elements valid when it grows at the end, so callers may
    // keep theirs.
    m_progress.emplace_back();
    Progress& progress = m_progress.back();
    progress.m_name = std::move(name);
    // Without a start time the first poll would measure from 0 and could report a stall at once.
    progress.m_seenAt = GetTickCount();
    return progress;
}

void Watchdog::Run()
{
    while (!m_stop) {
        Sleep(100);
        std::lock_guard<std::mutex> guard(m_mutex);
        const DWORD now = GetTickCount();
        for (Progress& progress : m_progress) {
            const uint64_t ticks = progress.m_ticks;
            // A finished counter keeps its time fresh too, so after Resume it gets the full stall
            // period again.
            if (ticks != progress.m_seenTicks || progress.m_finished) {
                progress.m_seenTicks = ticks;
                progress.m_seenAt = now;
                continue;
            }
            // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x100
            // is 0x200, or 512 ms.
            if (now - progress.m_seenAt < m_stallMs)
                continue;
            std::fprintf(stderr, "watchdog: %s made no progress for %lu ms (last step: %s): deadlock or hang\n",
                         progress.m_name.c_str(), static_cast<unsigned long>(m_stallMs), progress.m_step.load());
            // TerminateProcess does not flush C streams, so buffered output would be lost without
            // these calls.
            std::fflush(stderr);
            std::fflush(stdout);
            TerminateProcess(GetCurrentProcess(), 3);
        }
    }
}

ProcessCounts CountProcess()
{
    ProcessCounts counts;
    counts.threads = CountProcessThreads();
    CountHandles(counts);
    return counts;
}

DWORD HandlesALifeCanLeave(const ProcessCounts& counts)
{
    // With an empty map nothing is subtracted and the full count is returned.
    DWORD semaphores = 0;
    for (const auto& entry : counts.open)
        semaphores += entry.second == "Semaphore" ? 1 : 0;
    return counts.handles - semaphores;
}

std::string HandlesAdded(const ProcessCounts& before, const ProcessCounts& after)
{
    constexpr size_t kListed = 8;
    std::string text;
    size_t added = 0;
    char value[16];
    for (const auto& [handle, type] : after.open) {
        // Only handles absent before reach the increment. With 10 new ones, 8 are listed and the
        // text ends in "and 2 more". Handles are matched by value alone, so a value closed and
        // reused in between does not show.
        if (before.open.count(handle) || ++added > kListed)
            continue;
        std::snprintf(value, sizeof(value), "0x%lx", static_cast<unsigned long>(handle));
        text += (text.empty() ? "" : ", ") + std::string(value) + " " + type;
    }
    if (added > kListed)
        text += " and " + std::to_string(added - kListed) + " more";
    return text.empty() ? "none listed" : text;
}

TempFolder::TempFolder()
{
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    // The process id separates concurrent runs, and the counter separates folders within one
    // process.
    static std::atomic<unsigned> sequence{0};
    m_path = std::wstring(base) + L"ovsg-reliability-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(++sequence);
    CreateDirectoryW(m_path.c_str(), nullptr);
}

TempFolder::~TempFolder()
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((m_path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..")
                DeleteFileW(PathOf(name).c_str());
        } while (FindNextFileW(search, &found));
        // The search must be closed first, since its open handle on the folder would hinder the
        // removal.
        FindClose(search);
    }
    RemoveDirectoryW(m_path.c_str());
}

bool FileExists(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

DISPID IdOf(IDispatch* dispatch, const wchar_t* name)
{
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    // The result of the call is ignored, so this start value is the answer if the call fails
    // without writing an id.
    DISPID id = DISPID_UNKNOWN;
    dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    return id;
}
