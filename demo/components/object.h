#pragma once
// Reference counting, identity and the module's object count for every COM
// object of the demo components.

#include <windows.h>
#include <objbase.h>
#include <atomic>
#include <new>

// Live objects and server locks of the module; the module can be unloaded
// when both are zero.
std::atomic<long>& LiveObjects();
std::atomic<long>& ServerLocks();

template <class Interface>
bool AnswerIf(REFIID iid, Interface* candidate, void** out)
{
    if (iid != __uuidof(Interface))
        return false;
    *out = candidate;
    return true;
}

// The implementation of IUnknown for a class that derives from its
// interfaces; the first of them stands for IUnknown. The class lists what it
// answers in FindInterface, and FindInterface may answer base interfaces too.
template <class Derived, class FirstInterface, class... MoreInterfaces>
class DemoObject : public FirstInterface, public MoreInterfaces... {
public:
    DemoObject() { ++LiveObjects(); }
    virtual ~DemoObject() { --LiveObjects(); }
    DemoObject(const DemoObject&) = delete;
    DemoObject& operator=(const DemoObject&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown) {
            *out = static_cast<FirstInterface*>(this);
        } else if (!(AnswerIf<FirstInterface>(iid, this, out) || (AnswerIf<MoreInterfaces>(iid, this, out) || ...))) {
            *out = static_cast<Derived*>(this)->FindInterface(iid);
            if (!*out)
                return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_references); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const long left = --m_references;
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

    // Further interfaces, base interfaces of the listed ones included.
    void* FindInterface(REFIID) { return nullptr; }

    // A new object with one reference, as the given interface.
    static HRESULT CreateInstance(REFIID iid, void** out)
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        Derived* object = nullptr;
        try {
            object = new Derived();
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        const HRESULT hr = object->QueryInterface(iid, out);
        object->Release();
        return hr;
    }

private:
    std::atomic<long> m_references{1};
};
