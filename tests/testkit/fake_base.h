#pragma once
// What every fake shares: a label, a place in the list of live fakes (the
// leak check of the fixtures), per-method forced results and the journal
// entry of each call. IUnknown is ComObject's: a fake class derives from
// ComObject<Fake, FakeBase, its interfaces...>, lists what it answers in its
// Interfaces table and is deleted by its last Release.

#include <windows.h>
#include <objbase.h>
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>
#include "com/com_ptr.h"
#include "com/critical_section.h"
#include "journal.h"
#include "com/com_object.h"
#include "support/dispatch_stub.h"

// Live fakes. A serial is the creation number of a fake; it is never reset, so
// a fixture can ask about the fakes made after it started.
long LiveFakeCount();
std::vector<std::string> LiveFakeLabels();
unsigned long NextFakeSerial();
long LiveFakeCountSince(unsigned long serial);
std::vector<std::string> LiveFakeLabelsSince(unsigned long serial);

// Restarts the numbering of "Layer#n", "Group#n" and "Attachment#n".
void ResetFakeSequence();
// The next number of a family ("Layer", "Group", ...), starting at 1.
long NextFakeNumber(const std::string& family);

// The label of the live fake that pointer is one of the interfaces of, "null"
// for null, "?" for anything else. Only compares addresses: an unknown or
// stale pointer is never called.
std::string ObjectArg(const void* pointer);

class FakeBase : public ComObjectRoot {
public:
    const std::string& Label() const { return m_label; }

    // The method still records; the result is answered instead of S_OK.
    void SetResult(const std::string& method, HRESULT result);
    // Out values are left as the caller passed them; results are unaffected.
    void SetLeaveOutUnwritten(bool leaveOut) { m_leaveOut = leaveOut; }
    // Runs hook on the calling thread each time the method is called, after
    // the call was recorded and before it answers (an empty hook removes it).
    // Lets a test hold the caller inside a call, for example.
    void SetCallHook(const std::string& method, std::function<void()> hook);

    // Names one more address (an interface of the fake) as this fake for
    // ObjectArg. MakeFake names every interface of a new fake's table, before
    // the fake is handed out.
    void AddIdentity(const void* interfacePointer);

    // Call with the arguments' journal texts: interface pointers as ObjectArg
    // names them, numbers and VARIANTs as Arg writes them. The methods of
    // support/component_calls.h record through it.
    template <class... Args>
    [[nodiscard]] HRESULT Called(const char* method, const Args&... args)
    {
        return Call(method, {ArgText(args)...});
    }

protected:
    FakeBase(std::string label, const std::type_info& type);
    ~FakeBase() override;

    // Records the call and answers its result.
    [[nodiscard]] HRESULT Call(const char* method, const std::vector<std::string>& args = {});
    bool WritesOut() const { return !m_leaveOut; }

    // Guards the values of the derived fake.
    mutable CriticalSection m_lock;

private:
    friend struct FakeRegistry;
    template <class T>
    static std::string ArgText(const T& value)
    {
        if constexpr (std::is_pointer_v<T>)
            return ObjectArg(value);
        else
            return Arg(value);
    }

    static constexpr int kMaxIdentities = 6;

    const std::string m_label;
    const std::type_info& m_type;
    const unsigned long m_serial;
    std::atomic<bool> m_leaveOut{false};
    const void* m_identities[kMaxIdentities] = {};
    std::atomic<int> m_identityCount{0};
    mutable CriticalSection m_resultLock;
    std::map<std::string, HRESULT> m_results;
    std::map<std::string, std::function<void()>> m_hooks;
};

// The most recently created fake of type T that is still alive, with a
// reference, or null. Never keeps a reference itself.
FakeBase* TakeLatestFake(const std::type_info& type);
template <class T>
ComPtr<T> LatestFake()
{
    return ComPtr<T>::Attach(static_cast<T*>(TakeLatestFake(typeid(T))));
}

// A new fake holding the caller's first reference, known to ObjectArg by
// every interface of its table.
template <class T, class... Args>
ComPtr<T> MakeFake(Args&&... args)
{
    ComPtr<T> fake(new T(std::forward<Args>(args)...));
    T::Interfaces::ForEach(*fake.Get(), [&fake](const void* interfacePointer) { fake->AddIdentity(interfacePointer); });
    return fake;
}
