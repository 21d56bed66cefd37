#include "fake_base.h"

#include <algorithm>

// The live fakes in creation order. Holds no references: fakes enter in their
// constructor and leave in their destructor.
struct FakeRegistry {
    CriticalSection lock;
    std::vector<FakeBase*> live;
    std::map<std::string, long> sequences;
    std::atomic<unsigned long> serials{1};

    static FakeRegistry& Get()
    {
        static FakeRegistry* registry = new FakeRegistry;  // outlives leaked fakes
        return *registry;
    }
    static bool IsOne(const FakeBase* fake, const void* pointer)
    {
        int count = fake->m_identityCount;
        for (int i = 0; i < count; ++i) {
            if (fake->m_identities[i] == pointer)
                return true;
        }
        return false;
    }
    static unsigned long SerialOf(const FakeBase* fake) { return fake->m_serial; }
    static const std::type_info& TypeOf(const FakeBase* fake) { return fake->m_type; }
};

long LiveFakeCount() { return LiveFakeCountSince(0); }
std::vector<std::string> LiveFakeLabels() { return LiveFakeLabelsSince(0); }
unsigned long NextFakeSerial() { return FakeRegistry::Get().serials; }

long LiveFakeCountSince(unsigned long serial)
{
    FakeRegistry& registry = FakeRegistry::Get();
    Lock guard(registry.lock);
    return static_cast<long>(std::count_if(registry.live.begin(), registry.live.end(), [serial](const FakeBase* fake) {
        return FakeRegistry::SerialOf(fake) >= serial;
    }));
}

std::vector<std::string> LiveFakeLabelsSince(unsigned long serial)
{
    FakeRegistry& registry = FakeRegistry::Get();
    Lock guard(registry.lock);
    std::vector<std::string> labels;
    for (const FakeBase* fake : registry.live) {
        if (FakeRegistry::SerialOf(fake) >= serial)
            labels.push_back(fake->Label() + " (refs " + std::to_string(fake->References()) + ")");
    }
    return labels;
}

void ResetFakeSequence()
{
    FakeRegistry& registry = FakeRegistry::Get();
    Lock guard(registry.lock);
    registry.sequences.clear();
}

long NextFakeNumber(const std::string& family)
{
    FakeRegistry& registry = FakeRegistry::Get();
    Lock guard(registry.lock);
    return ++registry.sequences[family];
}

std::string ObjectArg(const void* pointer)
{
    if (!pointer)
        return "null";
    FakeRegistry& registry = FakeRegistry::Get();
    Lock guard(registry.lock);
    for (const FakeBase* fake : registry.live) {
        if (FakeRegistry::IsOne(fake, pointer))
            return fake->Label();
    }
    return "?";
}

FakeBase* TakeLatestFake(const std::type_info& type)
{
    FakeRegistry& registry = FakeRegistry::Get();
    Lock guard(registry.lock);
    for (auto it = registry.live.rbegin(); it != registry.live.rend(); ++it) {
        if (FakeRegistry::TypeOf(*it) == type && (*it)->TryAddReference())
            return *it;
    }
    return nullptr;
}

FakeBase::FakeBase(std::string label, const std::type_info& type)
    : m_label(std::move(label)), m_type(type), m_serial(FakeRegistry::Get().serials++)
{
    FakeRegistry& registry = FakeRegistry::Get();
    Lock guard(registry.lock);
    registry.live.push_back(this);
}

FakeBase::~FakeBase()
{
    FakeRegistry& registry = FakeRegistry::Get();
    Lock guard(registry.lock);
    registry.live.erase(std::remove(registry.live.begin(), registry.live.end(), this), registry.live.end());
}

void FakeBase::SetResult(const std::string& method, HRESULT result)
{
    Lock guard(m_resultLock);
    m_results[method] = result;
}

void FakeBase::AddIdentity(const void* interfacePointer)
{
    // Written by one thread, before anyone else can reach the fake's
    // interfaces; readers see the count after the address. Rows that answer
    // one pointer under two identifiers name it once.
    const int index = m_identityCount;
    if (FakeRegistry::IsOne(this, interfacePointer) || index >= kMaxIdentities)
        return;
    m_identities[index] = interfacePointer;
    m_identityCount = index + 1;
}

void FakeBase::SetCallHook(const std::string& method, std::function<void()> hook)
{
    Lock guard(m_resultLock);
    if (hook)
        m_hooks[method] = std::move(hook);
    else
        m_hooks.erase(method);
}

HRESULT FakeBase::Call(const char* method, const std::vector<std::string>& args)
{
    TheJournal().Record(FormatCall(m_label, method, args));
    std::function<void()> hook;
    {
        Lock guard(m_resultLock);
        auto found = m_hooks.find(method);
        if (found != m_hooks.end())
            hook = found->second;
    }
    if (hook)
        hook();
    Lock guard(m_resultLock);
    auto found = m_results.find(method);
    return found == m_results.end() ? S_OK : found->second;
}
