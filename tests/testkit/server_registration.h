#pragma once
// The product and the demo components registered in the Wine prefix as a
// user registers them, for the tests that go through the registry: an entry
// point of a module in the test program's folder called by name, and the
// Orvex type library registered for a scope.

#include <windows.h>
#include <oleauto.h>
#include <string>
#include "com/com_ptr.h"

// Loads module from the test program's folder, calls its entry point name
// (DllRegisterServer, DllUnregisterServer) and frees the module again. The
// entry's answer; HRESULT_FROM_WIN32 of the load failure, or E_NOINTERFACE
// when the module has no such entry.
[[nodiscard]] HRESULT CallModuleEntry(const wchar_t* module, const char* name);

// OVSceneGraph.tlb in the test program's folder.
std::wstring TypeLibraryPath();

// The platform of this program's type library registrations: a 32-bit
// program registers the win32 entry, a 64-bit one the win64 entry.
constexpr SYSKIND kThisSysKind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;

// The type library registered while the scope lasts, and unregistered at its
// end whatever the test did. The library stays loaded until then.
class RegisteredTypeLibrary {
public:
    RegisteredTypeLibrary();
    ~RegisteredTypeLibrary();
    RegisteredTypeLibrary(const RegisteredTypeLibrary&) = delete;
    RegisteredTypeLibrary& operator=(const RegisteredTypeLibrary&) = delete;

    // What the registration answered.
    HRESULT Result() const { return m_result; }

private:
    ComPtr<ITypeLib> m_library;
    HRESULT m_result;
};
