#pragma once
// The module's count of live objects, and the base of every COM object of
// the demo components.

#include <windows.h>
#include <objbase.h>
#include <atomic>
#include <new>
#include "support/com_object.h"

// Live objects and server locks of the module; the module can be unloaded
// when both are zero.
std::atomic<long>& LiveObjects();
std::atomic<long>& ServerLocks();

// Every COM object of the demo components: IUnknown from its interfaces, the
// first of them standing for IUnknown, and a place in the module's object
// count. A class that answers more (a base interface of a listed one) states
// its own Interfaces table.
template <class Derived, class FirstInterface, class... MoreInterfaces>
class DemoObject : public ComObject<Derived, ComObjectRoot, FirstInterface, MoreInterfaces...> {
public:
    using Interfaces = InterfaceTable<Answer<FirstInterface>, Answer<MoreInterfaces>...>;

    DemoObject() { ++LiveObjects(); }
    ~DemoObject() override { --LiveObjects(); }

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
        object->AddRef();
        const HRESULT hr = object->QueryInterface(iid, out);
        object->Release();
        return hr;
    }
};
