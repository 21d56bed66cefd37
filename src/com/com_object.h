#pragma once
// IUnknown written once. A class lists the interfaces it answers in a table,
// one row per interface identifier, and derives from ComObject, which answers
// QueryInterface from that table and counts references:
//
//     class Camera : public ComObject<Camera, ComObjectRoot, ICamera, IRunnableObject> {
//     public:
//         using Interfaces = InterfaceTable<Answer<ICamera>, Answer<IRunnableObject>>;
//         ...
//     };
//
// The first row also answers IUnknown, so it is the object's identity. A row
// may reach its interface through another (Answer<IDispatch, ILayer>): an
// identifier of a base interface is then answered with the one pointer the
// object hands out for it. The search is the one shlwapi's QISearch makes
// over a QITAB, with each row's way to its interface a static_cast the
// compiler checks in place of an offset written by hand.
//
// An object whose counting is its own (the SceneGraph object with its
// aggregation, its class object with the module lock) uses the table alone:
// its QueryInterface answers InterfaceTable<...>::Find.
//
// An object with a special need (an interface answered only in some state,
// a query that fails on purpose or is recorded, an interface answered by an
// aggregated object) overrides QueryHook; the table and the counting stay
// the base's.

#include <windows.h>
#include <objbase.h>
#include <atomic>
#include <optional>
#include <type_traits>
#include <utility>

// A row of an interface table: the identifier of Interface, answered with the
// object's Interface, reached through its Through.
template <class Interface, class Through = Interface>
struct Answer {
    static_assert(std::is_base_of<IUnknown, Interface>::value, "a row answers a COM interface");
    static_assert(std::is_base_of<Interface, Through>::value, "Interface must be Through or one of its bases");

    static const IID& Iid() { return __uuidof(Interface); }
    template <class Object>
    static void* Reach(Object& object)
    {
        return static_cast<Interface*>(static_cast<Through*>(&object));
    }
};

// The rows an object answers, in order; the first also answers IUnknown.
template <class First, class... More>
struct InterfaceTable {
    // The interface iid names, or null.
    template <class Object>
    static void* Find(Object& object, REFIID iid)
    {
        if (iid == IID_IUnknown)
            return First::Reach(object);
        void* found = nullptr;
        (void)(Match<First>(object, iid, &found) || (Match<More>(object, iid, &found) || ...));
        return found;
    }
    // Calls visit with the interface of every row, in order.
    template <class Object, class Visit>
    static void ForEach(Object& object, Visit&& visit)
    {
        visit(First::Reach(object));
        (visit(More::Reach(object)), ...);
    }

private:
    template <class Row, class Object>
    static bool Match(Object& object, REFIID iid, void** found)
    {
        if (iid != Row::Iid())
            return false;
        *found = Row::Reach(object);
        return true;
    }
};

// How a COM object ends.
enum class Lifetime {
    // Made with new; the Release of its last reference deletes it.
    ByReferences,
    // Lives as long as what holds it: a local or a member, or made once for
    // the rest of the process. Its count starts with that holder's reference
    // and Release never deletes it.
    ByScope,
};

template <class Object, class Root, class... Bases>
class ComObject;

// The reference count and the query hook, the Root of every ComObject
// (directly or through a class of shared state derived from it). A class
// declares its own kLifetime to live ByScope.
class ComObjectRoot {
public:
    static constexpr Lifetime kLifetime = Lifetime::ByReferences;

    ComObjectRoot(const ComObjectRoot&) = delete;
    ComObjectRoot& operator=(const ComObjectRoot&) = delete;

    // The count as it was a moment ago.
    long References() const { return m_references; }
    // Takes a reference unless the count already reached zero (the object is
    // being destroyed, or was never handed out).
    bool TryAddReference()
    {
        long count = m_references;
        while (count > 0) {
            if (m_references.compare_exchange_weak(count, count + 1))
                return true;
        }
        return false;
    }

protected:
    ComObjectRoot() = default;
    virtual ~ComObjectRoot() = default;

    // Runs for every query before the table is searched, with out valid and
    // already null. Answers the result of the query, or nothing to leave it
    // to the table. An answer it gives with an interface carries its own
    // reference.
    virtual std::optional<HRESULT> QueryHook(REFIID /*iid*/, void** /*out*/) { return std::nullopt; }

private:
    template <class Object, class Root, class... Bases>
    friend class ComObject;

    std::atomic<long> m_references{0};
};

// IUnknown of Object, which derives from this. Root is ComObjectRoot or a
// class derived from it whose constructor takes the arguments given here;
// Bases are the interfaces Object implements (or classes that implement part
// of one, such as a dispatch stub). Object::Interfaces is its table and
// Object::kLifetime how it ends. The interfaces come first, so that an
// object's address is that of its first interface.
template <class Object, class Root, class... Bases>
class ComObject : public Bases..., public Root {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (const std::optional<HRESULT> answered = this->QueryHook(iid, out))
            return *answered;
        void* found = Object::Interfaces::Find(static_cast<Object&>(*this), iid);
        if (!found)
            return E_NOINTERFACE;
        *out = found;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++this->m_references); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const long left = --this->m_references;
        if constexpr (Object::kLifetime == Lifetime::ByReferences) {
            if (left == 0)
                delete this;
        }
        return static_cast<ULONG>(left);
    }

protected:
    template <class... Arguments>
    explicit ComObject(Arguments&&... arguments) : Root(std::forward<Arguments>(arguments)...)
    {
        if constexpr (Object::kLifetime == Lifetime::ByScope)
            ++this->m_references;
    }
};
