#pragma once
// What the demo's tests share: a COM apartment (the product's, from
// com/apartment.h), a hidden window (the one of support/), reading the frame
// of a device, running a program and reading an image file.

#include <windows.h>
#include <d3d9.h>
#include <cstdint>
#include <string>
#include <vector>
#include "child_process.h"  // BinFolder
#include "com/apartment.h"
#include "com/com_ptr.h"
#include "support/hidden_device.h"

// The back buffer as 0x00RRGGBB pixels, rows top to bottom; empty on failure.
struct Picture {
    UINT width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(UINT x, UINT y) const { return pixels[static_cast<size_t>(y) * width + x] & 0xffffff; }
    size_t DistinctColours() const;
};
Picture ReadBackBuffer(IDirect3DDevice9* device);
// An image file decoded with WIC; empty when it cannot be read.
Picture ReadImageFile(const std::wstring& path);

// Runs a command line in folder, collecting what it writes to its standard
// output and error until it ends; the exit code, or -1 when it could not run
// or did not end within timeoutMs (it is then ended). It inherits no handle
// but its input (NUL) and its output pipe.
int RunProgram(const std::wstring& commandLine, const std::wstring& folder, DWORD timeoutMs, std::string* output);

// A new empty folder under the temporary folder.
std::wstring NewTemporaryFolder(const wchar_t* prefix);
void RemoveFolder(const std::wstring& folder);

std::vector<std::string> Lines(const std::string& text);
