// The export table of OVSceneGraph.dll as the file holds it: ordinals 1 to
// 10, each under its name; and DllGetClassObject with arguments a caller
// got wrong.

#include <gtest/gtest.h>
#include <windows.h>
#include <cstdio>
#include <map>
#include <string>
#include "OVSceneGraph.h"
#include "hresult.h"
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
    // The module beside the program is of the program's bitness.
    EXPECT_EQ(image.Pe32Plus(), sizeof(void*) == 8);
    EXPECT_EQ(image.Machine(), sizeof(void*) == 8 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(image.Exports(), expected);
    // Ten slots from ordinal 1, none empty before it, as Microsoft's and
    // GNU's linkers write the directory.
    EXPECT_EQ(image.ExportSlots(), std::make_pair(DWORD{1}, DWORD{10}));
}

// The loader finds each export by ordinal where it finds it by name.
TEST(ExportTableTest, OrdinalsAndNamesResolveToTheSameAddresses)
{
    HMODULE module = LoadLibraryW((BinFolder() + L"OVSceneGraph.dll").c_str());
    ASSERT_NE(module, nullptr);
    const char* names[] = {"_ZN16CTSDownloadQueueC1ERKS_",
                           "_ZN9CTSObjectC1ERKS_",
                           "_ZN16CTSDownloadQueueaSERKS_",
                           "_ZN9CTSObjectaSERKS_",
                           "_ZTV16CTSDownloadQueue",
                           "_ZTV9CTSObject",
                           "DllCanUnloadNow",
                           "DllGetClassObject",
                           "DllRegisterServer",
                           "DllUnregisterServer"};
    for (WORD ordinal = 1; ordinal <= 10; ++ordinal) {
        FARPROC byName = GetProcAddress(module, names[ordinal - 1]);
        EXPECT_NE(byName, nullptr) << names[ordinal - 1];
        EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)), byName) << names[ordinal - 1];
    }
    FreeLibrary(module);
}

// The identifiers as the C declaration passes them: pointers, which callers
// do pass as null.
TEST(ClassObjectExportTest, NullArgumentsAreAnsweredWithoutACrashAndLeaveNothingLocked)
{
    HMODULE module = LoadLibraryW((BinFolder() + L"OVSceneGraph.dll").c_str());
    ASSERT_NE(module, nullptr);
    using GetClassObjectEntry = HRESULT(STDAPICALLTYPE*)(const CLSID*, const IID*, void**);
    using CanUnloadEntry = HRESULT(STDAPICALLTYPE*)();
    const auto getClassObject =
        reinterpret_cast<GetClassObjectEntry>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    const auto canUnload =
        reinterpret_cast<CanUnloadEntry>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
    ASSERT_TRUE(getClassObject && canUnload);

    const CLSID otherClass = {0x1b2a1c3d, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
    struct Case {
        const char* what;
        const CLSID* clsid;
        const IID* iid;
        bool withOut;
        HRESULT expected;
    };
    const Case cases[] = {
        {"null class", nullptr, &IID_IClassFactory, true, E_INVALIDARG},
        {"null interface", &CLSID_SceneGraph, nullptr, true, E_INVALIDARG},
        {"null class and interface", nullptr, nullptr, true, E_INVALIDARG},
        {"null out pointer", &CLSID_SceneGraph, &IID_IClassFactory, false, E_POINTER},
        {"null out pointer and identifiers", nullptr, nullptr, false, E_POINTER},
        {"another class", &otherClass, &IID_IClassFactory, true, CLASS_E_CLASSNOTAVAILABLE},
        {"another class, null interface", &otherClass, nullptr, true, E_INVALIDARG},
        {"an interface the class object lacks", &CLSID_SceneGraph, &IID_IDispatch, true, E_NOINTERFACE},
    };
    for (const Case& test : cases) {
        void* out = reinterpret_cast<void*>(0x1234);
        const HRESULT hr = getClassObject(test.clsid, test.iid, test.withOut ? &out : nullptr);
        EXPECT_HR(hr, test.expected) << test.what;
        if (test.withOut) {
            EXPECT_EQ(out, nullptr) << test.what;
        }
    }
    EXPECT_HR(canUnload(), S_OK);

    // And the well-formed request still gets the class object.
    IClassFactory* factory = nullptr;
    ASSERT_HR(getClassObject(&CLSID_SceneGraph, &IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    ASSERT_NE(factory, nullptr);
    EXPECT_HR(canUnload(), S_FALSE);
    factory->Release();
    EXPECT_HR(canUnload(), S_OK);
    FreeLibrary(module);
}

}  // namespace
