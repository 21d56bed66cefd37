// regtlb <file.tlb> [/u]: registers or unregisters a type library.

#include <windows.h>
#include <oleauto.h>
#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        fwprintf(stderr, L"usage: regtlb <file.tlb> [/u]\n");
        return 2;
    }
    const bool unregister = argc > 2 && (wcscmp(argv[2], L"/u") == 0 || wcscmp(argv[2], L"-u") == 0);
    wchar_t path[MAX_PATH];
    if (!GetFullPathNameW(argv[1], MAX_PATH, path, nullptr)) {
        fwprintf(stderr, L"regtlb: bad path %ls\n", argv[1]);
        return 1;
    }
    ITypeLib* library = nullptr;
    // Removal loads with REGKIND_NONE, as the default would be to register what is about to be
    // removed.
    HRESULT hr = LoadTypeLibEx(path, unregister ? REGKIND_NONE : REGKIND_REGISTER, &library);
    if (SUCCEEDED(hr) && unregister) {
        TLIBATTR* attributes = nullptr;
        hr = library->GetLibAttr(&attributes);
        if (SUCCEEDED(hr)) {
            // The registration is identified by the library's own GUID, version, locale and system
            // kind, so /u needs a file that still loads.
            hr = UnRegisterTypeLib(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum,
                                   attributes->lcid, attributes->syskind);
            // Goes back before the library is released, because the library owns this structure.
            library->ReleaseTLibAttr(attributes);
        }
    }
    if (library)
        library->Release();
    // hr holds the result of the last step tried, so a failed load, attribute read or removal ends
    // here.
    if (FAILED(hr)) {
        fwprintf(stderr, L"regtlb: %ls failed: 0x%08lx\n", path, static_cast<unsigned long>(hr));
        return 1;
    }
    return 0;
}
