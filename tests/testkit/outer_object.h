#pragma once
// An outer object for aggregation, made on the stack of a test: answers
// IUnknown itself and every other interface from the inner object it was
// given, whose interfaces count on this one. Its count starts at one, the
// test's own reference.

#include <windows.h>
#include <objbase.h>
#include "com/com_ptr.h"
#include "com/com_object.h"

class OuterObject final : public ComObject<OuterObject, ComObjectRoot, IUnknown> {
public:
    using Interfaces = InterfaceTable<Answer<IUnknown>>;
    static constexpr Lifetime kLifetime = Lifetime::ByScope;

    OuterObject() = default;

    ComPtr<IUnknown> inner;

private:
    std::optional<HRESULT> QueryHook(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown)
            return std::nullopt;
        return inner ? inner->QueryInterface(iid, out) : E_NOINTERFACE;
    }
};
