/*
 * Redirects one function import of a loaded module by overwriting the pointer that its calls go
 * through. The constructor finds that slot through the module's PE headers, swaps in the
 * replacement and keeps the old pointer; the destructor writes the old pointer back. The slot is
 * remembered after the swap has returned an old pointer, so a failed lookup leaves the destructor
 * nothing to do.
 */
#include "import_patch.h"

namespace {

// The import address table entry of function, or null.
void** FindImportSlot(HMODULE module, const char* importedModule, const char* function)
{
    if (!module)
        return nullptr;
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE)
        return nullptr;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE)
        return nullptr;
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!directory.VirtualAddress)
        return nullptr;
    // The descriptor array carries no count: an entry whose Name is zero ends it.
    for (auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress); import->Name;
         ++import) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + import->Name), importedModule) != 0)
            continue;
        // The names are in the lookup table; the addresses the loader bound
        // are in the address table, entry for entry.
        if (!import->OriginalFirstThunk)
            return nullptr;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
        auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++addresses) {
            // An import by ordinal has no name to compare. The loop still advances both pointers,
            // which keeps them on the same entry.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            // Case matters here, unlike in the module name above.
            if (lstrcmpA(reinterpret_cast<const char*>(byName->Name), function) == 0)
                return reinterpret_cast<void**>(&addresses->u1.Function);
        }
    }
    return nullptr;
}

// Returns the previous pointer, or null with the slot untouched when its page cannot be made
// writable.
void* Exchange(void** slot, void* value)
{
    DWORD protection = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection))
        return nullptr;
    // Other threads may be calling through the slot, so the pointer is replaced in one atomic
    // step.
    void* old = InterlockedExchangePointer(slot, value);
    VirtualProtect(slot, sizeof *slot, protection, &protection);
    return old;
}

}  // namespace

ImportPatch::ImportPatch(HMODULE module, const char* importedModule, const char* function, void* replacement)
{
    void** slot = FindImportSlot(module, importedModule, function);
    if (!slot)
        return;
    m_original = Exchange(slot, replacement);
    if (m_original)
        m_slot = slot;
}

ImportPatch::~ImportPatch()
{
    if (m_slot)
        Exchange(m_slot, m_original);
}
