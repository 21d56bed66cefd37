#pragma once
// The journal every fake writes its calls to, so a test states an expected
// sequence of calls in one line. Written from any thread.

#include <windows.h>
#include <oleauto.h>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class Journal {
public:
    void Record(std::string entry);
    void Clear();
    // Entries that start with prefix, in the order they were recorded.
    std::vector<std::string> Entries(const std::string& prefix = "") const;
    // The same entries joined with single spaces.
    std::string Joined(const std::string& prefix = "") const;
    // How many entries are exactly entry.
    size_t Count(const std::string& entry) const;
    // How many entries there are in all.
    size_t Size() const;
    // While off, calls are not recorded (long load runs would fill memory).
    void SetRecording(bool recording) { m_recording = recording; }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_entries;
    std::atomic<bool> m_recording{true};
};

Journal& TheJournal();

// Argument texts of journal entries. Interface pointers are named by
// ObjectArg (fake_base.h).
std::string Arg(int value);
std::string Arg(long value);
std::string Arg(unsigned long value);
std::string Arg(double value);
// BSTR:text, BSTR:null, or VT:n for any other type.
std::string Arg(const VARIANT& value);

// "Label.Method" or "Label.Method(a,b,...)".
std::string FormatCall(const std::string& label, const char* method, const std::vector<std::string>& args);

// UTF-8 of a wide text (null reads as empty).
std::string Narrow(const wchar_t* text);
