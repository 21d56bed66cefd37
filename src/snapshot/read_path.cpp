#include "snapshot/read_path.h"

bool HasCopiedPixelLayout(D3DFORMAT format) { return format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8; }

ReadPath ReadPathFor(D3DFORMAT format, DWORD usage, D3DMULTISAMPLE_TYPE multiSample)
{
    if (!HasCopiedPixelLayout(format))
        return ReadPath::Unreadable;
    if (multiSample != D3DMULTISAMPLE_NONE)
        return ReadPath::ResolveThenReadBack;
    return usage == D3DUSAGE_RENDERTARGET ? ReadPath::ReadBack : ReadPath::LockDirectly;
}
