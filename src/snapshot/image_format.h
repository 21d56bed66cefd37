#pragma once
// The image file format of a snapshot, chosen from its file name.

#include <d3dx9tex.h>

// The key is the text after the last '.' of the whole name, path separators
// included; a name without '.' is its own key. The key is matched exactly and
// case-sensitively against jpg, png, dds, bmp, dib, hdr and pfm in their
// lower- and upper-case forms; anything else is JPEG. A null name reads as
// the empty name.
D3DXIMAGE_FILEFORMAT ImageFormatForFileName(const wchar_t* fileName);

// The format's name for descriptions and the trace: "JPEG", "PNG", ...
const wchar_t* ImageFormatName(D3DXIMAGE_FILEFORMAT format);
