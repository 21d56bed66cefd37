// The export table of OVSceneGraph.dll as the file holds it: ordinals 1 to
// 10, each under its name.

#include <gtest/gtest.h>
#include <windows.h>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>
#include "process_support.h"

namespace {

// Ordinal to name, read from the PE export directory of the file.
std::map<DWORD, std::string> ReadExports(const std::wstring& path)
{
    std::map<DWORD, std::string> exports;
    std::ifstream file(path.c_str(), std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (image.size() < sizeof(IMAGE_DOS_HEADER))
        return exports;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(image.data() + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(nt);
    auto at = [&](DWORD rva) -> const char* {
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
            const IMAGE_SECTION_HEADER& section = sections[i];
            if (rva >= section.VirtualAddress && rva < section.VirtualAddress + section.Misc.VirtualSize)
                return image.data() + section.PointerToRawData + (rva - section.VirtualAddress);
        }
        return nullptr;
    };
    const auto* table = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(at(directory.VirtualAddress));
    if (!table)
        return exports;
    const auto* names = reinterpret_cast<const DWORD*>(at(table->AddressOfNames));
    const auto* ordinals = reinterpret_cast<const WORD*>(at(table->AddressOfNameOrdinals));
    const auto* functions = reinterpret_cast<const DWORD*>(at(table->AddressOfFunctions));
    for (DWORD i = 0; i < table->NumberOfFunctions; ++i) {
        if (functions[i])
            exports[table->Base + i] = "";
    }
    for (DWORD i = 0; i < table->NumberOfNames; ++i)
        exports[table->Base + ordinals[i]] = at(names[i]);
    return exports;
}

TEST(ExportTableTest, TenExportsByOrdinalInTheTablesOrder)
{
    const std::map<DWORD, std::string> expected = {
        {1, "_ZN16CTSDownloadQueueC1ERKS_"},  // CTSDownloadQueue(const CTSDownloadQueue&)
        {2, "_ZN9CTSObjectC1ERKS_"},          // CTSObject(const CTSObject&)
        {3, "_ZN16CTSDownloadQueueaSERKS_"},  // CTSDownloadQueue::operator=
        {4, "_ZN9CTSObjectaSERKS_"},          // CTSObject::operator=
        {5, "_ZTV16CTSDownloadQueue"},        // method table of CTSDownloadQueue
        {6, "_ZTV9CTSObject"},                // method table of CTSObject
        {7, "DllCanUnloadNow"},
        {8, "DllGetClassObject"},
        {9, "DllRegisterServer"},
        {10, "DllUnregisterServer"},
    };
    EXPECT_EQ(ReadExports(BinFolder() + L"OVSceneGraph.dll"), expected);
}

// The loader finds each export by ordinal where it finds it by name.
TEST(ExportTableTest, OrdinalsAndNamesResolveToTheSameAddresses)
{
    HMODULE module = LoadLibraryW((BinFolder() + L"OVSceneGraph.dll").c_str());
    ASSERT_NE(module, nullptr);
    const char* names[] = {"_ZN16CTSDownloadQueueC1ERKS_", "_ZN9CTSObjectC1ERKS_", "_ZN16CTSDownloadQueueaSERKS_",
                           "_ZN9CTSObjectaSERKS_",         "_ZTV16CTSDownloadQueue", "_ZTV9CTSObject",
                           "DllCanUnloadNow",              "DllGetClassObject",      "DllRegisterServer",
                           "DllUnregisterServer"};
    for (WORD ordinal = 1; ordinal <= 10; ++ordinal) {
        FARPROC byName = GetProcAddress(module, names[ordinal - 1]);
        EXPECT_NE(byName, nullptr) << names[ordinal - 1];
        EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)), byName) << names[ordinal - 1];
    }
    FreeLibrary(module);
}

}  // namespace
