/*
 * Collects the texts of calls in one list shared by the process, and builds those texts. The Arg
 * overloads turn arguments into text, FormatCall joins them with a label and a method, and Record
 * appends the result. Recording and reading take the same mutex, and readers get copies or counts
 * that later recording does not change.
 */
#include "journal.h"

#include <cstdio>

void Journal::Record(std::string entry)
{
    // Checked before the lock, so calls made while recording is off do not wait for the mutex.
    if (!m_recording)
        return;
    std::lock_guard<std::mutex> guard(m_mutex);
    m_entries.push_back(std::move(entry));
}

void Journal::Clear()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_entries.clear();
}

std::vector<std::string> Journal::Entries(const std::string& prefix) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<std::string> result;
    for (const std::string& entry : m_entries) {
        // An empty prefix matches every entry; an entry shorter than the prefix never matches.
        if (entry.compare(0, prefix.size(), prefix) == 0)
            result.push_back(entry);
    }
    return result;
}

std::string Journal::Joined(const std::string& prefix) const
{
    std::string result;
    // Entries takes the lock itself. The mutex is not recursive, so it must not be held here.
    for (const std::string& entry : Entries(prefix)) {
        if (!result.empty())
            result += ' ';
        result += entry;
    }
    return result;
}

size_t Journal::Count(const std::string& entry) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    size_t count = 0;
    for (const std::string& recorded : m_entries) {
        if (recorded == entry)
            ++count;
    }
    return count;
}

size_t Journal::Size() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_entries.size();
}

Journal& TheJournal()
{
    static Journal journal;
    return journal;
}

std::string Arg(int value) { return std::to_string(value); }
std::string Arg(long value) { return std::to_string(value); }
std::string Arg(unsigned long value) { return std::to_string(value); }

std::string Arg(double value)
{
    char text[64];
    // Six significant digits without trailing zeros: 0.5 gives "0.5" and 1234567.0 gives
    // "1.23457e+06".
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string Arg(const VARIANT& value)
{
    if (value.vt == VT_BSTR)
        return value.bstrVal ? "BSTR:" + Narrow(value.bstrVal) : "BSTR:null";
    return "VT:" + std::to_string(value.vt);
}

std::string FormatCall(const std::string& label, const char* method, const std::vector<std::string>& args)
{
    std::string entry = label + "." + method;
    if (!args.empty()) {
        entry += '(';
        for (size_t i = 0; i < args.size(); ++i) {
            if (i)
                entry += ',';
            entry += args[i];
        }
        entry += ')';
    }
    return entry;
}

std::string Narrow(const wchar_t* text)
{
    if (!text || !*text)
        return {};
    // With a length of -1 the size includes the terminating NUL: L"ab" gives 3, hence a string of
    // 2. A failed conversion gives 0 and an empty result.
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(size > 0 ? size - 1 : 0, '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, &result[0], size, nullptr, nullptr);
    return result;
}
