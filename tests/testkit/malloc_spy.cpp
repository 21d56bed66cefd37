#include "malloc_spy.h"

#include <objbase.h>
#include <atomic>
#include <cstring>
#include <unordered_map>
#include "com/critical_section.h"
#include "com/com_object.h"

namespace {

// Sizes are kept for the blocks allocated while the spy is in place, the
// only ones whose size a free can be told.
class MallocSpy : public ComObject<MallocSpy, ComObjectRoot, IMallocSpy> {
public:
    using Interfaces = InterfaceTable<Answer<IMallocSpy>>;
    // Lives as long as the process: COM may call it until the very end.
    static constexpr Lifetime kLifetime = Lifetime::ByScope;

    STDMETHODIMP_(SIZE_T) PreAlloc(SIZE_T request) override
    {
        // Only a request of the armed thread fails, and only one.
        DWORD thread = GetCurrentThreadId();
        if (request && m_failThread.compare_exchange_strong(thread, 0)) {
            ++m_failures;
            return 0;
        }
        Lock guard(m_lock);
        m_pending[GetCurrentThreadId()] = request;
        return request;
    }
    STDMETHODIMP_(void*) PostAlloc(void* actual) override
    {
        Remember(actual);
        return actual;
    }
    STDMETHODIMP_(void*) PreFree(void* request, BOOL spied) override
    {
        if (!request || !spied)
            return request;
        Lock guard(m_lock);
        auto found = m_sizes.find(request);
        if (found == m_sizes.end())
            return request;
        const SIZE_T size = found->second;
        m_sizes.erase(found);
        if (m_fillers > 0)
            Fill(request, size);
        return request;
    }
    STDMETHODIMP_(void) PostFree(BOOL) override {}
    STDMETHODIMP_(SIZE_T) PreRealloc(void* request, SIZE_T size, void** newRequest, BOOL) override
    {
        *newRequest = request;
        Lock guard(m_lock);
        m_sizes.erase(request);
        m_pending[GetCurrentThreadId()] = size;
        return size;
    }
    STDMETHODIMP_(void*) PostRealloc(void* actual, BOOL) override
    {
        Remember(actual);
        return actual;
    }
    STDMETHODIMP_(void*) PreGetSize(void* request, BOOL) override { return request; }
    STDMETHODIMP_(SIZE_T) PostGetSize(SIZE_T actual, BOOL) override { return actual; }
    STDMETHODIMP_(void*) PreDidAlloc(void* request, BOOL) override { return request; }
    STDMETHODIMP_(int) PostDidAlloc(void*, BOOL, int actual) override { return actual; }
    STDMETHODIMP_(void) PreHeapMinimize() override {}
    STDMETHODIMP_(void) PostHeapMinimize() override {}

    std::atomic<int> m_fillers{0};
    std::atomic<DWORD> m_failThread{0};
    std::atomic<long> m_failures{0};

private:
    void Remember(void* actual)
    {
        Lock guard(m_lock);
        auto pending = m_pending.find(GetCurrentThreadId());
        if (pending == m_pending.end())
            return;
        if (actual)
            m_sizes[actual] = pending->second;
        m_pending.erase(pending);
    }
    // The NUL goes first: a reader still scanning the block sees it before
    // it sees any fill, so that its scan ends inside the block.
    static void Fill(void* block, SIZE_T size)
    {
        const SIZE_T characters = size / sizeof(WCHAR);
        if (characters == 0) {
            memset(block, kFreedFill, size);
            return;
        }
        static_cast<volatile WCHAR*>(block)[characters - 1] = L'\0';
        std::atomic_thread_fence(std::memory_order_seq_cst);
        memset(block, kFreedFill, (characters - 1) * sizeof(WCHAR));
    }

    CriticalSection m_lock;
    std::unordered_map<void*, SIZE_T> m_sizes;
    std::unordered_map<DWORD, SIZE_T> m_pending;
};

MallocSpy* TheSpy()
{
    // Never destroyed: COM may call it while the process ends.
    static MallocSpy* const spy = []() -> MallocSpy* {
        // Freed strings would otherwise be kept for reuse and never reach the
        // allocator. Every oleaut32 exports the switch; no header declares it.
        using NoCache = void(WINAPI*)();
        auto noCache = reinterpret_cast<NoCache>(
            reinterpret_cast<void*>(GetProcAddress(LoadLibraryW(L"oleaut32.dll"), "SetOaNoCache")));
        if (!noCache)
            return nullptr;
        auto* made = new MallocSpy;
        if (FAILED(CoRegisterMallocSpy(made))) {
            delete made;
            return nullptr;
        }
        noCache();
        return made;
    }();
    return spy;
}

}  // namespace

bool InstallMallocSpy() { return TheSpy() != nullptr; }

FillFreedTaskMemory::FillFreedTaskMemory() : m_active(InstallMallocSpy())
{
    if (m_active)
        ++TheSpy()->m_fillers;
}

FillFreedTaskMemory::~FillFreedTaskMemory()
{
    if (m_active)
        --TheSpy()->m_fillers;
}

FailNextTaskAllocation::FailNextTaskAllocation() : m_active(InstallMallocSpy())
{
    if (m_active) {
        TheSpy()->m_failures = 0;
        TheSpy()->m_failThread = GetCurrentThreadId();
    }
}

FailNextTaskAllocation::~FailNextTaskAllocation()
{
    if (m_active)
        TheSpy()->m_failThread = 0;
}

bool FailNextTaskAllocation::Happened() const { return m_active && TheSpy()->m_failures > 0; }
