// symbol_probe <module>: loads the module, takes the address of a function
// that it does not export (its class object's CreateInstance, from the
// object's method table) and asks dbghelp what is there, with the module's
// folder as the only symbol path. Prints what dbghelp loaded and found:
//
//   symbols: <type> <loaded PDB, or nothing>
//   function: <name>+0x<displacement>
//   line: <file>:<line>
//
// and exits with 0 when both the function and a line were found.

#include <windows.h>
#include <dbghelp.h>
#include <cstdio>
#include <string>
#include "OVSceneGraph.h"

namespace {

const wchar_t* SymbolTypeName(SYM_TYPE type)
{
    switch (type) {
    case SymNone:
        return L"none";
    case SymCoff:
        return L"coff";
    case SymCv:
        return L"codeview";
    case SymPdb:
        return L"pdb";
    case SymExport:
        return L"export";
    case SymDeferred:
        return L"deferred";
    case SymSym:
        return L"sym";
    case SymDia:
        return L"dia";
    case SymVirtual:
        return L"virtual";
    default:
        return L"other";
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fwprintf(stderr, L"usage: symbol_probe <module>\n");
        return 2;
    }
    const std::wstring path = argv[1];
    const std::wstring folder = path.substr(0, path.find_last_of(L"\\/"));
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module) {
        std::fwprintf(stderr, L"LoadLibrary failed: %lu\n", GetLastError());
        return 1;
    }
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    const auto getClassObject =
        reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    IClassFactory* factory = nullptr;
    if (!getClassObject ||
        FAILED(getClassObject(CLSID_SceneGraph, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) {
        std::fwprintf(stderr, L"no class object\n");
        return 1;
    }
    // IUnknown's three methods, then CreateInstance.
    const DWORD64 address = reinterpret_cast<DWORD64>((*reinterpret_cast<void* const* const*>(factory))[3]);
    factory->Release();

    HANDLE process = GetCurrentProcess();
    SymSetOptions(SYMOPT_LOAD_LINES | SYMOPT_UNDNAME | SYMOPT_FAIL_CRITICAL_ERRORS);
    if (!SymInitializeW(process, folder.c_str(), FALSE)) {
        std::fwprintf(stderr, L"SymInitialize failed: %lu\n", GetLastError());
        return 1;
    }
    int status = 1;
    if (SymLoadModuleExW(process, nullptr, path.c_str(), nullptr, reinterpret_cast<DWORD64>(module), 0, nullptr, 0)) {
        IMAGEHLP_MODULEW64 info = {};
        info.SizeOfStruct = sizeof(info);
        if (SymGetModuleInfoW64(process, reinterpret_cast<DWORD64>(module), &info))
            std::wprintf(L"symbols: %ls %ls\n", SymbolTypeName(info.SymType), info.LoadedPdbName);
        alignas(SYMBOL_INFOW) unsigned char buffer[sizeof(SYMBOL_INFOW) + MAX_SYM_NAME * sizeof(wchar_t)] = {};
        auto* symbol = reinterpret_cast<SYMBOL_INFOW*>(buffer);
        symbol->SizeOfStruct = sizeof(SYMBOL_INFOW);
        symbol->MaxNameLen = MAX_SYM_NAME;
        DWORD64 displacement = 0;
        const bool function = SymFromAddrW(process, address, &displacement, symbol) != FALSE;
        if (function)
            std::wprintf(L"function: %ls+0x%llx\n", symbol->Name, static_cast<unsigned long long>(displacement));
        IMAGEHLP_LINEW64 line = {};
        line.SizeOfStruct = sizeof(line);
        DWORD lineDisplacement = 0;
        const bool found = SymGetLineFromAddrW64(process, address, &lineDisplacement, &line) != FALSE;
        if (found)
            std::wprintf(L"line: %ls:%lu\n", line.FileName, line.LineNumber);
        status = function && found ? 0 : 1;
    } else {
        std::fwprintf(stderr, L"SymLoadModuleEx failed: %lu\n", GetLastError());
    }
    SymCleanup(process);
    std::fflush(stdout);
    return status;
}
