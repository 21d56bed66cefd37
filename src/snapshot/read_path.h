#pragma once
// How the pixels of the scene's render target can be read, from what the
// surface says of itself. Direct3D 9 reads a render target back only into a
// system-memory surface of its own size and format, and never from a
// multisampled one; the copy moves four bytes a pixel.

#include <d3d9.h>

enum class ReadPath {
    // Not four bytes a pixel: nothing is read.
    Unreadable,
    // Multisampled: resolved into a plain render target of its size and
    // format, which is then read back.
    ResolveThenReadBack,
    // A plain render target: read back into system memory.
    ReadBack,
    // Anything else is locked where it is.
    LockDirectly,
};

// The layout the copy moves, four bytes a pixel: X8R8G8B8 and A8R8G8B8,
// whose alpha byte is not used.
bool HasCopiedPixelLayout(D3DFORMAT format);

ReadPath ReadPathFor(D3DFORMAT format, DWORD usage, D3DMULTISAMPLE_TYPE multiSample);
