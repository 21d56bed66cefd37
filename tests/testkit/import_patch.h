#pragma once
// Points one import of a loaded module at a function of the test for as long
// as the patch lives, for example the C run time's clock of OVSceneGraph.dll,
// so that a test decides what time the module reads. Calls already inside the
// old function finish there.

#include <windows.h>

class ImportPatch {
public:
    // module's import of function from importedModule (names compared without
    // regard to case) now calls replacement.
    ImportPatch(HMODULE module, const char* importedModule, const char* function, void* replacement);
    ~ImportPatch();
    ImportPatch(const ImportPatch&) = delete;
    ImportPatch& operator=(const ImportPatch&) = delete;

    // Whether the import was found and patched.
    explicit operator bool() const { return m_slot != nullptr; }

private:
    void** m_slot = nullptr;
    void* m_original = nullptr;
};
