#include "server_registration.h"

#include "OVSceneGraph.h"
#include "child_process.h"

HRESULT CallModuleEntry(const wchar_t* module, const char* name)
{
    using Entry = HRESULT(STDAPICALLTYPE*)();
    HMODULE handle = LoadLibraryW((BinFolder() + module).c_str());
    if (!handle)
        return HRESULT_FROM_WIN32(GetLastError());
    auto entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
    const HRESULT hr = entry ? entry() : E_NOINTERFACE;
    FreeLibrary(handle);
    return hr;
}

std::wstring TypeLibraryPath() { return BinFolder() + L"OVSceneGraph.tlb"; }

RegisteredTypeLibrary::RegisteredTypeLibrary()
    : m_result(LoadTypeLibEx(TypeLibraryPath().c_str(), REGKIND_REGISTER, m_library.Put()))
{}

RegisteredTypeLibrary::~RegisteredTypeLibrary()
{
    m_library.Reset();
    // Also when the registration failed part way: nothing of it may stay for
    // the tests after this one.
    UnRegisterTypeLib(LIBID_Orvex, 1, 0, LOCALE_NEUTRAL, kThisSysKind);
}
