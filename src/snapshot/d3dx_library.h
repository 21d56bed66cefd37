#pragma once
// D3DX 9 in its release d3dx9_28.dll, bound by name on the first snapshot of
// the process. Windows does not ship the library (the DirectX End-User
// Runtime installs it) and only snapshots need it, so the module must load,
// register, create objects and draw without it; a snapshot then answers why
// it cannot be made.
//
// The answer is found once per process and kept: two threads taking their
// first snapshot at once bind once, the other waits for that answer, and
// nothing on the way allocates or throws. The library, once loaded, stays
// loaded for the life of the process (FreeLibrary is not safe in DllMain,
// and a library that stays leaves no function pointer dangling). The answer
// itself lives in this module's data: a module unloaded by
// CoFreeUnusedLibraries and loaded again starts unbound and binds again,
// finding the library still loaded.

#include <windows.h>
#include <d3dx9tex.h>

constexpr const wchar_t* kD3DXLibraryName = L"d3dx9_28.dll";

using CreateTextureFunction = HRESULT(WINAPI*)(IDirect3DDevice9* device, UINT width, UINT height, UINT levels,
                                               DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                               IDirect3DTexture9** texture);
using SaveSurfaceToFileFunction = HRESULT(WINAPI*)(LPCWSTR fileName, D3DXIMAGE_FILEFORMAT format,
                                                   IDirect3DSurface9* surface, const PALETTEENTRY* palette,
                                                   const RECT* sourceRect);

// What binding found.
struct D3DXLibrary {
    // S_OK; HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) when the library could not
    // be loaded, whatever the loader's reason; HRESULT_FROM_WIN32
    // (ERROR_PROC_NOT_FOUND) when it lacks one of the functions.
    HRESULT result;
    // What the loader answered for the step that failed (GetLastError), or 0.
    DWORD loaderError;
    // The function the library lacks, or null.
    const wchar_t* missingFunction;
    CreateTextureFunction createTexture;
    SaveSurfaceToFileFunction saveSurfaceToFile;
};

// The loader binding goes through: the system's, or a test's. Each answers
// null with the reason in *error.
struct LibraryLoader {
    HMODULE (*load)(const wchar_t* name, DWORD* error);
    void* (*find)(HMODULE library, const char* name, DWORD* error);
};

// Binds through loader: the library, then D3DXCreateTexture, then
// D3DXSaveSurfaceToFileW; the first step that fails is the answer.
D3DXLibrary BindD3DXLibrary(const LibraryLoader& loader) noexcept;

// The process's binding through the system's loader, made on the first call.
D3DXLibrary TheD3DXLibrary() noexcept;

// Why a binding that failed cannot serve snapshots, in a host's terms: the
// library, the function missing, the loader's reason and where the library
// comes from. Written into text.
void DescribeD3DXFailure(const D3DXLibrary& library, wchar_t* text, size_t length) noexcept;
