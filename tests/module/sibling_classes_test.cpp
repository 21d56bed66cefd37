// The sibling classes' copy operations and method tables exported by
// OVSceneGraph.dll, with the ordinary constructors and destructors of the
// stand-in sibling libraries. This program links all three DLLs.

#include <gtest/gtest.h>
#include <windows.h>
#include <cstddef>
#include <cstring>
#include <memory>
#include <thread>
#include <typeinfo>
#include "TesselDownload.h"
#include "process_support.h"

namespace {

const void* ExportedTable(const char* name)
{
    HMODULE module = GetModuleHandleW(L"OVSceneGraph.dll");
    return module ? reinterpret_cast<const void*>(GetProcAddress(module, name)) : nullptr;
}

// Where an object's method-table pointer points: two entries (offset to top
// and type information) into the table.
const void* TableOf(const CTSObject& object)
{
    const char* pointer = *reinterpret_cast<const char* const*>(&object);
    return pointer - 2 * sizeof(void*);
}

// Where a jump through an import address slot (jmp [slot], FF 25: the
// import thunk a linker makes for a function of another module) leads;
// any other code is its own destination.
const void* ThroughImportThunk(const void* code)
{
    const auto* bytes = static_cast<const unsigned char*>(code);
    if (bytes[0] != 0xFF || bytes[1] != 0x25)
        return code;
    INT32 displacement;
    std::memcpy(&displacement, bytes + 2, sizeof(displacement));
#if defined(_WIN64)
    const auto* slot = reinterpret_cast<const void* const*>(bytes + 6 + displacement);
#else
    const auto* slot = reinterpret_cast<const void* const*>(static_cast<UINT_PTR>(static_cast<UINT32>(displacement)));
#endif
    return *slot;
}

bool InsideModule(const void* address, HMODULE module)
{
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const auto* at = static_cast<const unsigned char*>(address);
    return at >= base && at < base + nt->OptionalHeader.SizeOfImage;
}

// Holds a queue's lock on a thread of its own until released.
class LockHolder {
public:
    explicit LockHolder(CTSCriticalSection& lock)
        : m_thread([this, &lock] {
              lock.Enter();
              SetEvent(m_held.Get());
              WaitForSingleObject(m_release.Get(), INFINITE);
              lock.Leave();
          })
    {
        EXPECT_EQ(WaitForSingleObject(m_held.Get(), 30000), WAIT_OBJECT_0);
    }
    ~LockHolder() { Release(); }
    void Release()
    {
        SetEvent(m_release.Get());
        if (m_thread.joinable())
            m_thread.join();
    }

    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

private:
    UniqueHandle m_held{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    UniqueHandle m_release{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::thread m_thread;
};

void Fill(CTSDownloadQueue& queue, std::initializer_list<LONG> requests)
{
    queue.m_nObjectId = 7;
    queue.m_strServer = CTSStringW(L"tiles.example");
    queue.m_nServerPort = 8080;
    queue.m_nPriority = 3;
    queue.m_listRequests.assign(requests);
    queue.m_nMaxRequests = 16;
    queue.m_nActiveRequests = 2;
    queue.m_nCompletedRequests = 40;
    queue.m_strCacheFolder = CTSStringW(L"C:\\cache");
    queue.m_nFlags = 0x11;
}

void ExpectSameValues(const CTSDownloadQueue& a, const CTSDownloadQueue& b)
{
    EXPECT_EQ(a.m_nObjectId, b.m_nObjectId);
    EXPECT_STREQ(a.m_strServer.CStr(), b.m_strServer.CStr());
    EXPECT_TRUE(a.m_strServer.SharesBufferWith(b.m_strServer));
    EXPECT_EQ(a.m_nServerPort, b.m_nServerPort);
    EXPECT_EQ(a.m_nPriority, b.m_nPriority);
    EXPECT_EQ(a.m_listRequests, b.m_listRequests);
    EXPECT_EQ(a.m_nMaxRequests, b.m_nMaxRequests);
    EXPECT_EQ(a.m_nActiveRequests, b.m_nActiveRequests);
    EXPECT_EQ(a.m_nCompletedRequests, b.m_nCompletedRequests);
    EXPECT_STREQ(a.m_strCacheFolder.CStr(), b.m_strCacheFolder.CStr());
    EXPECT_EQ(a.m_nFlags, b.m_nFlags);
}

TEST(SystemObjectTest, CopyAndAssignmentCopyTheValueAndCopiesUseTheModulesTable)
{
    CTSObject original;
    original.m_nObjectId = 42;
    CTSObject copy(original);
    EXPECT_EQ(copy.m_nObjectId, 42);
    EXPECT_EQ(TableOf(copy), ExportedTable("_ZTV9CTSObject"));
    EXPECT_TRUE(typeid(copy) == typeid(CTSObject));

    CTSObject target;
    target.m_nObjectId = 1;
    CTSObject& result = (target = original);
    EXPECT_EQ(&result, &target);
    EXPECT_EQ(target.m_nObjectId, 42);
}

// Copies of lists with no, one and three values, each made while another
// thread holds the source's lock: the copy neither waits for that lock nor
// shares it.
TEST(DownloadQueueTest, ACopyHasTheSourcesValuesAndAFreeLockOfItsOwn)
{
    const std::initializer_list<LONG> lists[] = {{}, {5}, {10, 20, 30}};
    for (const std::initializer_list<LONG>& requests : lists) {
        SCOPED_TRACE(requests.size());
        auto original = std::make_unique<CTSDownloadQueue>();
        Fill(*original, requests);
        LockHolder holder(original->m_csQueue);

        auto copy = std::make_unique<CTSDownloadQueue>(*original);
        ExpectSameValues(*copy, *original);
        EXPECT_EQ(std::vector<LONG>(copy->m_listRequests.begin(), copy->m_listRequests.end()),
                  std::vector<LONG>(requests));
        copy->m_listRequests.push_back(99);
        EXPECT_EQ(original->m_listRequests.size(), requests.size()) << "the copy has a list of its own";
        EXPECT_EQ(TableOf(*copy), ExportedTable("_ZTV16CTSDownloadQueue"));

        ASSERT_TRUE(copy->m_csQueue.TryEnter()) << "the copy's lock is free";
        copy->m_csQueue.Leave();
        EXPECT_FALSE(original->m_csQueue.TryEnter()) << "the source's lock is still held";

        // Destroying the copy leaves the source's lock working, and the other way round.
        copy.reset();
        holder.Release();
        ASSERT_TRUE(original->m_csQueue.TryEnter());
        original->m_csQueue.Leave();
        copy = std::make_unique<CTSDownloadQueue>(*original);
        original.reset();
        ASSERT_TRUE(copy->m_csQueue.TryEnter());
        copy->m_csQueue.Leave();
    }
}

TEST(DownloadQueueTest, AssignmentCopiesTheValuesAndLeavesTheTargetsLockAlone)
{
    const std::initializer_list<LONG> lists[] = {{}, {10, 20, 30}};
    for (const std::initializer_list<LONG>& requests : lists) {
        SCOPED_TRACE(requests.size());
        CTSDownloadQueue source;
        Fill(source, requests);
        CTSDownloadQueue target;
        target.m_listRequests.assign({1, 2, 3, 4});
        target.m_strServer = CTSStringW(L"old");

        {
            // Held by another thread before and after: still the same lock.
            LockHolder holder(target.m_csQueue);
            CTSDownloadQueue& result = (target = source);
            EXPECT_EQ(&result, &target);
            EXPECT_FALSE(target.m_csQueue.TryEnter()) << "the target's lock is still held";
        }
        ASSERT_TRUE(target.m_csQueue.TryEnter());
        target.m_csQueue.Leave();
        ExpectSameValues(target, source);

        // The lock's memory is not written by an assignment.
        CRITICAL_SECTION before;
        std::memcpy(&before, &target.m_csQueue.Section(), sizeof before);
        LockHolder sourceHolder(source.m_csQueue);
        target = source;
        EXPECT_EQ(std::memcmp(&before, &target.m_csQueue.Section(), sizeof before), 0);
    }
}

TEST(DownloadQueueTest, SelfAssignmentChangesNothing)
{
    CTSDownloadQueue queue;
    Fill(queue, {10, 20, 30});
    CTSDownloadQueue& alias = queue;
    queue = alias;
    EXPECT_EQ(queue.m_listRequests, (std::list<LONG>{10, 20, 30}));
    EXPECT_STREQ(queue.m_strServer.CStr(), L"tiles.example");
    EXPECT_STREQ(queue.m_strCacheFolder.CStr(), L"C:\\cache");
}

// Deleting a copy through its base runs the deleting destructor of the
// module's table, which runs the imported destructor and frees the memory;
// the type information there is the derived class's.
// Each exported table is the one this module lays out: offset to top 0, the
// class's type information, and as destructors this module's own functions,
// which run the imported destructor (and free the memory). A compiler's own
// table for the class, emitted in its place under the same name, has the
// sibling library's destructors there instead, reached through import thunks.
TEST(SiblingMethodTableTest, EachExportedTableHoldsTheModulesOwnDestructors)
{
    struct Case {
        const char* table;
        const std::type_info& type;
        const wchar_t* library;
        const char* completeDestructor;
        const char* deletingDestructor;
    };
    const Case cases[] = {
        {"_ZTV9CTSObject", typeid(CTSObject), L"TesselSystemObject.dll", "_ZN9CTSObjectD1Ev", "_ZN9CTSObjectD0Ev"},
        {"_ZTV16CTSDownloadQueue", typeid(CTSDownloadQueue), L"TesselDownload.dll", "_ZN16CTSDownloadQueueD1Ev",
         "_ZN16CTSDownloadQueueD0Ev"},
    };
    HMODULE module = GetModuleHandleW(L"OVSceneGraph.dll");
    ASSERT_NE(module, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const auto* entries = static_cast<const void* const*>(ExportedTable(c.table));
        ASSERT_NE(entries, nullptr);
        EXPECT_EQ(reinterpret_cast<std::ptrdiff_t>(entries[0]), 0) << "offset to top";
        const auto* type = static_cast<const std::type_info*>(entries[1]);
        ASSERT_NE(type, nullptr);
        EXPECT_STREQ(type->name(), c.type.name());
        EXPECT_TRUE(*type == c.type);

        HMODULE library = GetModuleHandleW(c.library);
        ASSERT_NE(library, nullptr);
        const void* siblings[] = {reinterpret_cast<const void*>(GetProcAddress(library, c.completeDestructor)),
                                  reinterpret_cast<const void*>(GetProcAddress(library, c.deletingDestructor))};
        for (int entry = 2; entry <= 3; ++entry) {
            SCOPED_TRACE(entry == 2 ? "complete-object destructor" : "deleting destructor");
            ASSERT_NE(entries[entry], nullptr);
            EXPECT_TRUE(InsideModule(entries[entry], module));
            const void* destination = ThroughImportThunk(entries[entry]);
            for (const void* sibling : siblings)
                if (sibling)
                    EXPECT_NE(destination, sibling) << "the entry is the sibling library's own destructor";
        }
    }
}

TEST(DownloadQueueTest, ACopyIsDestroyedAndIdentifiedThroughTheModulesTable)
{
    CTSDownloadQueue original;
    Fill(original, {1, 2, 3});
    CTSObject* copy = new CTSDownloadQueue(original);
    EXPECT_TRUE(typeid(*copy) == typeid(CTSDownloadQueue));
    EXPECT_NE(dynamic_cast<CTSDownloadQueue*>(copy), nullptr);
    delete copy;
    EXPECT_STREQ(original.m_strServer.CStr(), L"tiles.example") << "the shared text outlives the copy";
}

}  // namespace
