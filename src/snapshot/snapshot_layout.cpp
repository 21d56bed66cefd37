#include "snapshot/snapshot_layout.h"

#include <cstdio>

UINT LimitSnapshotSide(ULONG requested)
{
    return requested > kMaxSnapshotSide ? kMaxSnapshotSide : static_cast<UINT>(requested);
}

bool IsRegionWellFormed(const ViewRegion& region)
{
    return region.left >= 0 && region.top >= 0 && region.width > 0 && region.height > 0;
}

void DescribeMalformedRegion(const ViewRegion& region, wchar_t* text, size_t length)
{
    if (region.left < 0)
        _snwprintf(text, length, L"left is %ld; the rectangle's corner cannot be negative.", region.left);
    else if (region.top < 0)
        _snwprintf(text, length, L"top is %ld; the rectangle's corner cannot be negative.", region.top);
    else if (region.width <= 0)
        _snwprintf(text, length, L"width is %ld; the rectangle's sides must be 1 pixel or more.", region.width);
    else if (region.height <= 0)
        _snwprintf(text, length, L"height is %ld; the rectangle's sides must be 1 pixel or more.", region.height);
    else
        _snwprintf(text, length, L"the rectangle is well formed.");
    text[length - 1] = L'\0';
}

bool IsRegionInsideView(const ViewRegion& region, UINT viewWidth, UINT viewHeight)
{
    if (!IsRegionWellFormed(region))
        return false;
    // 64-bit sums: left + width may exceed LONG's range.
    const unsigned long long right = static_cast<unsigned long long>(region.left) + region.width;
    const unsigned long long bottom = static_cast<unsigned long long>(region.top) + region.height;
    return right <= viewWidth && bottom <= viewHeight;
}

std::array<QuadVertex, 6> ScreenQuad(UINT width, UINT height)
{
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    return {{
        {0, 0, 0.5f, 1, 0, 0},
        {w, 0, 0.5f, 1, 1, 0},
        {0, h, 0.5f, 1, 0, 1},
        {0, h, 0.5f, 1, 0, 1},
        {w, 0, 0.5f, 1, 1, 0},
        {w, h, 0.5f, 1, 1, 1},
    }};
}
