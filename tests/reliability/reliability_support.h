#pragma once
// What the reliability tests share: the run's scale and seed, the figures
// line each test ends with, a watchdog that ends a hung run, counts of the
// process's threads and handles, COM apartments for worker threads and a
// folder of the test's own for snapshot files.

#include <windows.h>
#include <objbase.h>
#include <oaidl.h>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include "com/apartment.h"
#include "hresult.h"
#include "other_thread.h"

// OVSG_RELIABILITY_SCALE multiplies the amount of work of the long-running
// tests (operations, cycles); 1 unless set. OVSG_RELIABILITY_SEED replaces
// the seed of the random mixes.
int ReliabilityScale();
unsigned ReliabilitySeed();

// Named counts printed as the last line of a test:
// "figures <test>: name=value, name=value, ...".
class Figures {
public:
    explicit Figures(std::string test) : m_test(std::move(test)) {}
    void Add(const std::string& name, long long amount);
    void Set(const std::string& name, long long value);
    long long Get(const std::string& name) const;
    void Print() const;

private:
    std::string m_test;
    std::vector<std::pair<std::string, long long>> m_values;
};

// Watches progress counters from a thread of its own. A counter that has not
// moved for stallMs while it is watched means a deadlock or a hang: the
// watchdog says which one and its last step, and ends the process, since
// nothing else can be done with a process whose threads are stuck.
class Watchdog {
public:
    class Progress {
    public:
        void Tick() { ++m_ticks; }
        // Names what the thread does now, for the report of a stall; the
        // text must outlive the watchdog (a literal).
        void Step(const char* step)
        {
            m_step = step;
            ++m_ticks;
        }
        // A thread that is done, or waits on purpose, is not watched.
        void Finish() { m_finished = true; }
        void Resume()
        {
            m_finished = false;
            ++m_ticks;
        }

    private:
        friend class Watchdog;
        std::string m_name;
        std::atomic<uint64_t> m_ticks{0};
        std::atomic<const char*> m_step{"start"};
        std::atomic<bool> m_finished{false};
        uint64_t m_seenTicks = 0;
        DWORD m_seenAt = 0;
    };

    explicit Watchdog(DWORD stallMs = kHangGuardMs);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    Progress& Watch(std::string name);

private:
    void Run();

    const DWORD m_stallMs;
    std::mutex m_mutex;
    std::deque<Progress> m_progress;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A reader/writer lock on the system's slim lock, for std::shared_lock and
// std::unique_lock. Not std::shared_mutex: with mingw-w64 it rests on
// winpthreads' reader/writer lock, which can fail a lock taken by several
// threads at its first use (libstdc++ then goes on as if it held it), so a
// writer ran beside readers in the load test.
class SlimSharedMutex {
public:
    SlimSharedMutex() = default;
    SlimSharedMutex(const SlimSharedMutex&) = delete;
    SlimSharedMutex& operator=(const SlimSharedMutex&) = delete;
    void lock() { AcquireSRWLockExclusive(&m_lock); }
    void unlock() { ReleaseSRWLockExclusive(&m_lock); }
    void lock_shared() { AcquireSRWLockShared(&m_lock); }
    void unlock_shared() { ReleaseSRWLockShared(&m_lock); }

private:
    SRWLOCK m_lock = SRWLOCK_INIT;
};

// Threads (Toolhelp snapshot) and handles of this process (GetProcessHandleCount,
// or each handle value asked for its flags where that answers 0, as under Wine).
struct ProcessCounts {
    size_t threads = 0;
    DWORD handles = 0;
    // Each open handle value with the type of its object ("Event", "Thread",
    // ...), where the system lists them; empty where it only counts.
    std::map<ULONG_PTR, std::string> open;
};
ProcessCounts CountProcess();
// The handles a life of the object can leave behind: all but semaphores.
// Wine gives a critical section without debug information a semaphore the
// first time two threads contend for it (the log of a failure showed two).
// Such a semaphore lives as long as its critical section; for the test
// program's own long-lived locks (the registry of the fakes, say) that first
// contention can come at any moment, so it is no sign of what a life left.
// The object makes no semaphore of its own, and a critical section of an
// object closes its semaphore when the object goes.
DWORD HandlesALifeCanLeave(const ProcessCounts& counts);
// The handles after holds and before does not, as "0x1a4 Event, 0x1a8 Event":
// what a failed count shows, to tell the object left behind.
std::string HandlesAdded(const ProcessCounts& before, const ProcessCounts& after);

// A new folder under the temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::wstring& Path() const { return m_path; }
    std::wstring PathOf(const std::wstring& name) const { return m_path + L"\\" + name; }

private:
    std::wstring m_path;
};

bool FileExists(const std::wstring& path);

// The DISPID the object's IDispatch gives name; DISPID_UNKNOWN for none.
DISPID IdOf(IDispatch* dispatch, const wchar_t* name);
