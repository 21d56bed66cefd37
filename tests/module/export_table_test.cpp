// The export table of OVSceneGraph.dll as the file holds it: ordinals 1 to
// 10, each under its name.

#include <gtest/gtest.h>
#include <windows.h>
#include <map>
#include <string>
#include "pe_image.h"
#include "process_support.h"

namespace {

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
    const PeImage image(BinFolder() + L"OVSceneGraph.dll");
    ASSERT_TRUE(image.Valid());
    EXPECT_EQ(image.Exports(), expected);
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
