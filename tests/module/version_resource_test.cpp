// The version resource of every shipped module and program, read back as
// Windows reads it (the Details tab of a file's properties, an installer's
// file versioning): the strings present, the maker, product and copyright
// the build was configured with, the project's version in the strings and in
// the fixed numbers, and the file's own name.

#include <gtest/gtest.h>
#include <windows.h>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <sstream>
#include <string>
#include <vector>
#include "process_support.h"
#include "shipped_files.h"

namespace {

// The build's settings (tests/module/CMakeLists.txt).
const wchar_t kCompany[] = L"" OVSG_EXPECTED_COMPANY;
const wchar_t kCopyright[] = L"" OVSG_EXPECTED_COPYRIGHT;
const wchar_t kProduct[] = L"" OVSG_EXPECTED_PRODUCT;
const char kProjectVersion[] = OVSG_EXPECTED_PROJECT_VERSION;

// project(VERSION) as four numbers, the ones not named 0.
struct FourPartVersion {
    WORD part[4] = {};
    std::wstring Text() const
    {
        wchar_t text[32];
        swprintf(text, 32, L"%u.%u.%u.%u", part[0], part[1], part[2], part[3]);
        return text;
    }
};

FourPartVersion ProjectVersion()
{
    FourPartVersion version;
    std::istringstream parts(kProjectVersion);
    std::string part;
    for (int i = 0; i < 4 && std::getline(parts, part, '.'); ++i)
        version.part[i] = static_cast<WORD>(std::stoul(part));
    return version;
}

// A file's version resource as GetFileVersionInfoW copies it.
class VersionResource {
public:
    explicit VersionResource(const std::wstring& path)
    {
        DWORD handle = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
        if (size == 0)
            return;
        m_data.resize(size);
        if (!GetFileVersionInfoW(path.c_str(), 0, size, m_data.data()))
            m_data.clear();
    }

    bool Found() const { return !m_data.empty(); }

    const VS_FIXEDFILEINFO* Fixed() const
    {
        return static_cast<const VS_FIXEDFILEINFO*>(Query(L"\\", sizeof(VS_FIXEDFILEINFO)));
    }

    // The language and code page of the string table, from the translation
    // table; nothing when there is not exactly one.
    std::optional<std::wstring> StringBlock() const
    {
        struct Translation {
            WORD language;
            WORD codePage;
        };
        UINT size = 0;
        const void* value = nullptr;
        if (!Found() ||
            !VerQueryValueW(m_data.data(), L"\\VarFileInfo\\Translation", const_cast<void**>(&value), &size) ||
            size != sizeof(Translation))
            return std::nullopt;
        const auto* translation = static_cast<const Translation*>(value);
        wchar_t block[64];
        swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation->language, translation->codePage);
        return std::wstring(block);
    }

    // A value of the string table, or nothing when it is absent.
    std::optional<std::wstring> String(const std::wstring& name) const
    {
        const std::optional<std::wstring> block = StringBlock();
        if (!block)
            return std::nullopt;
        UINT length = 0;
        void* value = nullptr;
        if (!VerQueryValueW(m_data.data(), (*block + name).c_str(), &value, &length) || !value)
            return std::nullopt;
        // The length counts the terminating nul where the table stores one.
        const auto* text = static_cast<const wchar_t*>(value);
        return std::wstring(text, wcsnlen(text, length));
    }

private:
    const void* Query(const wchar_t* path, UINT atLeast) const
    {
        UINT size = 0;
        void* value = nullptr;
        if (!Found() || !VerQueryValueW(m_data.data(), path, &value, &size) || size < atLeast)
            return nullptr;
        return value;
    }

    std::vector<BYTE> m_data;
};

const wchar_t* const kStringNames[] = {
    L"CompanyName",    L"FileDescription",  L"FileVersion", L"InternalName",
    L"LegalCopyright", L"OriginalFilename", L"ProductName", L"ProductVersion",
};

// One file's strings; a missing resource ends only this file's checks.
void CheckStrings(const ShippedFile& file)
{
    const VersionResource resource(BinFolder() + file.name);
    ASSERT_TRUE(resource.Found()) << "no version resource, error " << GetLastError();
    ASSERT_TRUE(resource.StringBlock()) << "not one translation";
    for (const wchar_t* name : kStringNames) {
        const std::optional<std::wstring> value = resource.String(name);
        EXPECT_TRUE(value && !value->empty()) << Narrow(name) << " is missing or empty";
    }
    EXPECT_EQ(resource.String(L"CompanyName").value_or(L"(none)"), kCompany);
    EXPECT_EQ(resource.String(L"LegalCopyright").value_or(L"(none)"), kCopyright);
    EXPECT_EQ(resource.String(L"ProductName").value_or(L"(none)"), kProduct);
    EXPECT_EQ(resource.String(L"FileDescription").value_or(L"(none)"), file.description);
    EXPECT_EQ(resource.String(L"OriginalFilename").value_or(L"(none)"), file.name);
    const std::wstring name = file.name;
    EXPECT_EQ(resource.String(L"InternalName").value_or(L"(none)"), name.substr(0, name.rfind(L'.')));
}

// One file's version, in the strings and in the fixed part.
void CheckVersion(const ShippedFile& file, const FourPartVersion& version)
{
    const VersionResource resource(BinFolder() + file.name);
    ASSERT_TRUE(resource.Found()) << "no version resource, error " << GetLastError();
    EXPECT_EQ(resource.String(L"FileVersion").value_or(L"(none)"), version.Text());
    EXPECT_EQ(resource.String(L"ProductVersion").value_or(L"(none)"), version.Text());

    const VS_FIXEDFILEINFO* fixed = resource.Fixed();
    ASSERT_NE(fixed, nullptr);
    const DWORD high = MAKELONG(version.part[1], version.part[0]);
    const DWORD low = MAKELONG(version.part[3], version.part[2]);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, high) << std::hex << fixed->dwFileVersionMS;
    EXPECT_EQ(fixed->dwFileVersionLS, low) << std::hex << fixed->dwFileVersionLS;
    EXPECT_EQ(fixed->dwProductVersionMS, high) << std::hex << fixed->dwProductVersionMS;
    EXPECT_EQ(fixed->dwProductVersionLS, low) << std::hex << fixed->dwProductVersionLS;
    EXPECT_EQ(fixed->dwFileType, file.fileType);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32)) << std::hex << fixed->dwFileOS;
    // A release build: no debug, pre-release or patched flag.
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u) << std::hex << fixed->dwFileFlags;
}

TEST(VersionResourceTest, EveryStringIsPresentAndSaysWhatTheBuildWasToldAndWhatTheFileIs)
{
    for (const ShippedFile& file : kShippedFiles) {
        SCOPED_TRACE(Narrow(file.name));
        CheckStrings(file);
    }
}

TEST(VersionResourceTest, TheVersionIsTheProjectsInTheStringsAndInTheFixedNumbers)
{
    const FourPartVersion version = ProjectVersion();
    for (const ShippedFile& file : kShippedFiles) {
        SCOPED_TRACE(Narrow(file.name));
        CheckVersion(file, version);
    }
}

}  // namespace
