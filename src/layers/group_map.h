#pragma once
// Storage of the named nested groups. Changes happen under the collection's
// frame gate and update lock (layers/layer_collection.h); the short storage
// lock here keeps the map consistent for readers that take neither, so a
// reader never waits behind a frame being drawn.

#include <map>
#include <vector>
#include "OVSceneGraph.h"
#include "com/bstr.h"
#include "com/com_ptr.h"
#include "com/critical_section.h"

// Orders group names as VarBstrCmp does in one locale, no flags. The locale
// is fixed when the order is made: the user's default locale can change while
// the process runs, and a map whose order changes under its stored keys can
// no longer find them. Made without a locale, it takes the user's default of
// that moment.
class GroupNameLess {
public:
    GroupNameLess() : m_locale(GetUserDefaultLCID()) {}
    explicit GroupNameLess(LCID locale) : m_locale(locale) {}
    bool operator()(const Bstr& a, const Bstr& b) const;

private:
    LCID m_locale;
};

class GroupMap {
public:
    using Entries = std::map<Bstr, ComPtr<ISceneGroup>, GroupNameLess>;

    // Without a locale, names are ordered in the user's default locale of the
    // moment the map (and with it the object) is made.
    GroupMap() = default;
    explicit GroupMap(LCID locale) : m_entries(GroupNameLess(locale)) {}

    long Count() const;
    // Adds the entry unless a key the collation calls equal exists (which
    // need not be the same text); tells which. A stored key and group are
    // taken from the arguments; rejected ones stay there, for the caller to
    // free when it has left its locks.
    bool Add(Bstr& key, ComPtr<ISceneGroup>& group);
    // The stored group (with a reference of its own) and whether the key exists.
    bool Find(const Bstr& key, ComPtr<ISceneGroup>& group) const;
    // Removes the entry; its reference goes to the caller (null if none).
    ComPtr<ISceneGroup> Remove(const Bstr& key);
    // The groups in key order, each with a reference of its own.
    std::vector<ComPtr<ISceneGroup>> Groups() const;
    // Empties the map; the entries go to the caller.
    Entries TakeAll();

private:
    mutable CriticalSection m_storage;
    Entries m_entries;
};
