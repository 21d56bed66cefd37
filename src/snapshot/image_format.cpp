#include "snapshot/image_format.h"

#include <cwchar>

namespace {

struct FormatName {
    const wchar_t* lower;
    const wchar_t* upper;
    D3DXIMAGE_FILEFORMAT format;
};

// TGA and PPM are deliberately absent: such names are written as JPEG data.
constexpr FormatName kFormatNames[] = {
    {L"jpg", L"JPG", D3DXIFF_JPG}, {L"png", L"PNG", D3DXIFF_PNG}, {L"dds", L"DDS", D3DXIFF_DDS},
    {L"bmp", L"BMP", D3DXIFF_BMP}, {L"dib", L"DIB", D3DXIFF_DIB}, {L"hdr", L"HDR", D3DXIFF_HDR},
    {L"pfm", L"PFM", D3DXIFF_PFM},
};

}  // namespace

D3DXIMAGE_FILEFORMAT ImageFormatForFileName(const wchar_t* fileName)
{
    const wchar_t* name = fileName ? fileName : L"";
    const wchar_t* lastDot = std::wcsrchr(name, L'.');
    const wchar_t* key = lastDot ? lastDot + 1 : name;
    for (const FormatName& entry : kFormatNames) {
        if (std::wcscmp(key, entry.lower) == 0 || std::wcscmp(key, entry.upper) == 0)
            return entry.format;
    }
    return D3DXIFF_JPG;
}

const wchar_t* ImageFormatName(D3DXIMAGE_FILEFORMAT format)
{
    switch (format) {
    case D3DXIFF_BMP:
        return L"BMP";
    case D3DXIFF_JPG:
        return L"JPEG";
    case D3DXIFF_TGA:
        return L"TGA";
    case D3DXIFF_PNG:
        return L"PNG";
    case D3DXIFF_DDS:
        return L"DDS";
    case D3DXIFF_PPM:
        return L"PPM";
    case D3DXIFF_DIB:
        return L"DIB";
    case D3DXIFF_HDR:
        return L"HDR";
    case D3DXIFF_PFM:
        return L"PFM";
    default:
        return L"an unknown format";
    }
}
