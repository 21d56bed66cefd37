#include "snapshot/d3dx_library.h"

#include <atomic>
#include <cstdio>
#include "com/error_info.h"
#include "com/trace.h"

namespace {

HMODULE SystemLoad(const wchar_t* name, DWORD* error)
{
    const HMODULE library = LoadLibraryW(name);
    *error = library ? 0 : GetLastError();
    return library;
}

void* SystemFind(HMODULE library, const char* name, DWORD* error)
{
    void* function = reinterpret_cast<void*>(GetProcAddress(library, name));
    *error = function ? 0 : GetLastError();
    return function;
}

constexpr LibraryLoader kSystemLoader{SystemLoad, SystemFind};

// The process's binding: unbound, being made by one thread, or made. Plain
// values with constant initialisation, so that no guard, lock or allocation
// stands between a first snapshot and its answer (the once-only functions of
// the system are not there on Windows XP, which the module still loads on).
enum : LONG { kUnbound, kBinding, kBound };
std::atomic<LONG> g_state{kUnbound};
// Written once, by the thread that moved the state to kBinding, before it
// publishes kBound; read only after kBound is seen. Until then it answers as
// no binding would.
D3DXLibrary g_library{E_UNEXPECTED, 0, nullptr, nullptr, nullptr};

void TraceBinding(const D3DXLibrary& library) noexcept
{
    if (!TraceOn())
        return;
    if (SUCCEEDED(library.result)) {
        TraceLine(nullptr, L"%ls loaded for snapshots", kD3DXLibraryName);
        return;
    }
    wchar_t why[kDescriptionLength];
    DescribeD3DXFailure(library, why, kDescriptionLength);
    TraceLine(nullptr, L"%ls", why);
}

}  // namespace

D3DXLibrary BindD3DXLibrary(const LibraryLoader& loader) noexcept
{
    D3DXLibrary bound{};
    DWORD error = 0;
    const HMODULE library = loader.load(kD3DXLibraryName, &error);
    if (!library) {
        // One answer for every reason the loader has (not there, another
        // bitness's file, a dependency missing): the description tells which.
        bound.result = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
        bound.loaderError = error;
        return bound;
    }
    const struct {
        const char* name;
        const wchar_t* wideName;
    } functions[] = {{"D3DXCreateTexture", L"D3DXCreateTexture"},
                     {"D3DXSaveSurfaceToFileW", L"D3DXSaveSurfaceToFileW"}};
    void* found[2] = {};
    for (size_t i = 0; i < 2; ++i) {
        found[i] = loader.find(library, functions[i].name, &error);
        if (!found[i]) {
            // The library stays loaded like a complete one: nothing frees it.
            bound.result = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
            bound.loaderError = error;
            bound.missingFunction = functions[i].wideName;
            return bound;
        }
    }
    bound.result = S_OK;
    bound.createTexture = reinterpret_cast<CreateTextureFunction>(found[0]);
    bound.saveSurfaceToFile = reinterpret_cast<SaveSurfaceToFileFunction>(found[1]);
    return bound;
}

D3DXLibrary TheD3DXLibrary() noexcept
{
    if (g_state.load(std::memory_order_acquire) == kBound)
        return g_library;
    LONG expected = kUnbound;
    if (g_state.compare_exchange_strong(expected, kBinding, std::memory_order_acquire)) {
        g_library = BindD3DXLibrary(kSystemLoader);
        g_state.store(kBound, std::memory_order_release);
        TraceBinding(g_library);
        return g_library;
    }
    // Another thread is binding. It waits for nothing of ours (the loader
    // lock at most), so it finishes; this happens once in a process.
    while (g_state.load(std::memory_order_acquire) != kBound)
        Sleep(1);
    return g_library;
}

void DescribeD3DXFailure(const D3DXLibrary& library, wchar_t* text, size_t length) noexcept
{
    wchar_t code[64];
    FormatHResult(code, 64, library.loaderError ? HRESULT_FROM_WIN32(library.loaderError) : library.result);
    if (library.missingFunction)
        _snwprintf(text, length, L"%ls has no %ls (%ls); snapshots need the %ls of the DirectX End-User Runtime.",
                   kD3DXLibraryName, library.missingFunction, code, kD3DXLibraryName);
    else
        _snwprintf(text, length,
                   L"%ls could not be loaded (%ls); snapshots need it: it comes with the DirectX End-User Runtime.",
                   kD3DXLibraryName, code);
    text[length - 1] = L'\0';
}
