/*
 * Turns what a test wants to check into plain values: a device's frame or an image file into
 * pixels, a program's run into an exit code and text, text into lines. Both picture readers set
 * the size and pixels only after their last checked call, so a failure gives an empty 0 by 0
 * picture. ReadImageFile creates a COM object, so its thread needs COM initialised first.
 * Temporary folders are made and removed in separate calls, and the caller pairs them.
 */
#include "demo_support.h"

#include <wincodec.h>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

size_t Picture::DistinctColours() const
{
    std::set<uint32_t> colours;
    // The top byte is masked off: 0xff102030 and 0x00102030 count as one colour.
    for (uint32_t pixel : pixels)
        colours.insert(pixel & 0xffffff);
    return colours.size();
}

Picture ReadBackBuffer(IDirect3DDevice9* device)
{
    Picture picture;
    ComPtr<IDirect3DSurface9> target;
    if (!device || FAILED(device->GetRenderTarget(0, target.Put())))
        return picture;
    D3DSURFACE_DESC description{};
    target->GetDesc(&description);
    ComPtr<IDirect3DSurface9> copy;
    // GetRenderTargetData copies only into a system memory surface of the target's own size and
    // format, hence the values from its description.
    if (FAILED(device->CreateOffscreenPlainSurface(description.Width, description.Height, description.Format,
                                                   D3DPOOL_SYSTEMMEM, copy.Put(), nullptr)) ||
        FAILED(device->GetRenderTargetData(target.Get(), copy.Get())))
        return picture;
    D3DLOCKED_RECT locked{};
    if (FAILED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        return picture;
    picture.width = description.Width;
    picture.height = description.Height;
    picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
    // Rows are copied one by one because Pitch, the bytes from one row to the next, may exceed
    // width * 4. Four bytes are taken per pixel, so the target needs a 32-bit format.
    for (UINT row = 0; row < picture.height; ++row)
        memcpy(&picture.pixels[static_cast<size_t>(row) * picture.width],
               static_cast<const BYTE*>(locked.pBits) + static_cast<size_t>(row) * locked.Pitch, picture.width * 4);
    copy->UnlockRect();
    return picture;
}

Picture ReadImageFile(const std::wstring& path)
{
    Picture picture;
    ComPtr<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(factory.Put()))))
        return picture;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    if (FAILED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                  decoder.Put())) ||
        FAILED(decoder->GetFrame(0, frame.Put())) || FAILED(factory->CreateFormatConverter(converter.Put())) ||
        FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom)))
        return picture;
    UINT width = 0, height = 0;
    converter->GetSize(&width, &height);
    // A local buffer, moved into the picture only once CopyPixels has succeeded.
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    if (FAILED(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(pixels.size() * 4),
                                     reinterpret_cast<BYTE*>(pixels.data()))))
        return picture;
    picture.width = width;
    picture.height = height;
    picture.pixels = std::move(pixels);
    return picture;
}

int RunProgram(const std::wstring& commandLine, const std::wstring& folder, DWORD timeoutMs, std::string* output)
{
    const ProcessResult run = RunProcess(commandLine, folder, timeoutMs);
    // Appended before the result is looked at, so the output of a run that timed out is kept too.
    output->append(run.output);
    return run.finished ? static_cast<int>(run.exitCode) : -1;
}

std::wstring NewTemporaryFolder(const wchar_t* prefix)
{
    wchar_t temporary[MAX_PATH];
    GetTempPathW(MAX_PATH, temporary);
    // With prefix "ovdemo" in process 1234 the names tried are ovdemo-1234-0, ovdemo-1234-1 and so
    // on.
    for (unsigned attempt = 0;; ++attempt) {
        const std::wstring folder = std::wstring(temporary) + prefix + L"-" + std::to_wstring(GetCurrentProcessId()) +
                                    L"-" + std::to_wstring(attempt);
        if (CreateDirectoryW(folder.c_str(), nullptr))
            return folder;
        // Only a name already taken is worth another number; another error could repeat forever.
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return folder;
    }
}

void RemoveFolder(const std::wstring& folder)
{
    struct SearchCloser {
        void operator()(HANDLE search) const { FindClose(search); }
    };
    WIN32_FIND_DATAW found;
    HANDLE first = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (first != INVALID_HANDLE_VALUE) {
        // Closes the search at the end of this block, before RemoveDirectoryW, which an open
        // search handle could hold up.
        std::unique_ptr<void, SearchCloser> search(first);
        do {
            // Passes over "." and ".." as well as subfolders; RemoveDirectoryW removes only an
            // empty folder, so one with subfolders stays.
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileW((folder + L"\\" + found.cFileName).c_str());
        } while (FindNextFileW(search.get(), &found));
    }
    RemoveDirectoryW(folder.c_str());
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        // getline drops only the '\n': "a\r\n\r\nb" gives "a", "" and "b".
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}
