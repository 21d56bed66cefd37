// The import tables of every module and program that ships, as the files
// hold them: the module also loads on Windows XP SP3 (it has a path for major
// version 5), and so must the libraries installed beside it and the programs
// that come with it; a single import the loader cannot resolve there keeps a
// file from loading at all. The same holds for a library Windows does not
// ship: D3DX (d3dx9_28.dll comes with the DirectX End-User Runtime) is bound
// when a snapshot needs it.

#include <gtest/gtest.h>
#include <windows.h>
#include <algorithm>
#include <cctype>
#include <string>
#include "pe_image.h"
#include "process_support.h"
#include "shipped_files.h"

namespace {

// Functions that compilers, their runtimes and their threads libraries are
// known to import, or that are the obvious choice for a job XP does another
// way, and that Windows has only from Vista on (Windows 7 or 8 where noted),
// each as the function's documentation states it.
const char* const kAfterWindowsXp[] = {
    // Registry trees (advapi32); shlwapi's SHDeleteKey does it on XP.
    "RegDeleteTreeA", "RegDeleteTreeW", "GetTickCount64", "CompareStringOrdinal", "CompareStringEx", "LCMapStringEx",
    "GetLocaleInfoEx",
    // Slim reader/writer locks (TryAcquire*: Windows 7).
    "InitializeSRWLock", "AcquireSRWLockExclusive", "AcquireSRWLockShared", "ReleaseSRWLockExclusive",
    "ReleaseSRWLockShared", "TryAcquireSRWLockExclusive", "TryAcquireSRWLockShared",
    // Condition variables.
    "InitializeConditionVariable", "SleepConditionVariableCS", "SleepConditionVariableSRW", "WakeConditionVariable",
    "WakeAllConditionVariable",
    // One-time initialisation.
    "InitOnceInitialize", "InitOnceExecuteOnce", "InitOnceBeginInitialize", "InitOnceComplete",
    // Fiber-local storage: Windows Server 2003 has it, Windows XP does not.
    "FlsAlloc", "FlsFree", "FlsGetValue", "FlsSetValue", "InitializeCriticalSectionEx", "GetCurrentProcessorNumber",
    "GetFileInformationByHandleEx", "CreateSymbolicLinkA", "CreateSymbolicLinkW", "GetFinalPathNameByHandleA",
    "GetFinalPathNameByHandleW",
    "QueryUnbiasedInterruptTime",      // Windows 7
    "GetSystemTimePreciseAsFileTime",  // Windows 8
};

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

TEST(ImportTableTest, EveryImportIsOneWindowsXpHas)
{
    for (const ShippedFile& file : kShippedFiles) {
        const std::string name = Narrow(file.name);
        const PeImage image(BinFolder() + file.name);
        EXPECT_TRUE(image.Valid()) << name;
        const std::vector<PeImage::Import> imports = image.Imports();
        // The table was read: nothing does without kernel32.
        EXPECT_TRUE(std::any_of(imports.begin(), imports.end(), [](const PeImage::Import& import) {
            return Lower(import.library) == "kernel32.dll";
        })) << name;

        for (const PeImage::Import& import : imports) {
            for (const char* function : kAfterWindowsXp)
                EXPECT_NE(import.function, function) << name << ": " << import.library << " " << import.function;
            // The API sets are libraries of Windows 7 onwards.
            const std::string library = Lower(import.library);
            EXPECT_NE(library.rfind("api-ms-win-", 0), 0u) << name << ": " << import.library << " " << import.function;
            EXPECT_NE(library.rfind("ext-ms-win-", 0), 0u) << name << ": " << import.library << " " << import.function;
        }
    }
}

TEST(ImportTableTest, NoLibraryWindowsDoesNotShipIsImported)
{
    const PeImage product(BinFolder() + L"OVSceneGraph.dll");
    ASSERT_TRUE(product.Valid());
    // Direct3D 9 itself is part of Windows, and the module imports it.
    const std::vector<PeImage::Import> productImports = product.Imports();
    ASSERT_TRUE(std::any_of(productImports.begin(), productImports.end(), [](const PeImage::Import& import) {
        return Lower(import.library) == "d3d9.dll" && import.function == "Direct3DCreate9";
    }));
    for (const ShippedFile& file : kShippedFiles) {
        const PeImage image(BinFolder() + file.name);
        EXPECT_TRUE(image.Valid()) << Narrow(file.name);
        for (const PeImage::Import& import : image.Imports()) {
            // Every release of D3DX: d3dx9_24.dll to d3dx9_43.dll.
            EXPECT_NE(Lower(import.library).rfind("d3dx", 0), 0u)
                << Narrow(file.name) << ": " << import.library << " " << import.function;
        }
    }
}

}  // namespace
