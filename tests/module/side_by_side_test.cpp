// The 32-bit and the 64-bit module registered side by side in one prefix:
// each regsvr32 writes its own view of the registry, unregistering one leaves
// the other as it was, and hosts and script hosts of both bitnesses create the
// object by ProgID and drive it. A 64-bit program, which reaches both views
// and both system folders; the 32-bit tree's programs are in OVSG_BIN32.

#include <gtest/gtest.h>
#include <windows.h>
#include <oleauto.h>
#include <string>
#include <vector>
#include "OVSceneGraph.h"
#include "hresult.h"
#include "process_support.h"
#include "registration_tables.h"

namespace {

static_assert(sizeof(void*) == 8, "reaches both views only as a 64-bit program");

// One bitness: where its programs are, the system folder its regsvr32 and
// cscript come from, and the view of the registry its module is registered in.
struct Bitness {
    const char* name;
    std::wstring bin;  // with a trailing backslash
    std::wstring system;
    REGSAM view;

    std::wstring Module() const { return bin + L"OVSceneGraph.dll"; }
};

std::wstring SystemFolder(bool wow64)
{
    wchar_t folder[MAX_PATH] = {};
    const UINT length = wow64 ? GetSystemWow64DirectoryW(folder, MAX_PATH) : GetSystemDirectoryW(folder, MAX_PATH);
    return length ? std::wstring(folder) + L"\\" : std::wstring();
}

// The 32-bit tree's bin folder: OVSG_BIN32, relative to this program's.
std::wstring Bin32Folder()
{
    std::wstring relative;
    for (const char* c = OVSG_BIN32; *c; ++c)
        relative += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
    wchar_t full[MAX_PATH] = {};
    if (!GetFullPathNameW((BinFolder() + relative).c_str(), MAX_PATH, full, nullptr))
        return {};
    std::wstring folder = full;
    if (folder.empty() || folder.back() != L'\\')
        folder += L'\\';
    return folder;
}

const Bitness& Bits32()
{
    static const Bitness bits{"32-bit", Bin32Folder(), SystemFolder(true), KEY_WOW64_32KEY};
    return bits;
}

const Bitness& Bits64()
{
    static const Bitness bits{"64-bit", BinFolder(), SystemFolder(false), KEY_WOW64_64KEY};
    return bits;
}

const Bitness& Other(const Bitness& bits) { return &bits == &Bits32() ? Bits64() : Bits32(); }

ProcessResult Regsvr32(const Bitness& bits, const std::wstring& dll, bool unregister = false)
{
    return RunProcess(Quoted(bits.system + L"regsvr32.exe") + L" /s " + (unregister ? L"/u " : L"") + Quoted(dll));
}

// The type library's entry for one platform; the TypeLib key is one key for
// both views.
std::vector<Entry> TypeLibraryEntries(const Bitness& bits)
{
    const std::wstring platform = &bits == &Bits32() ? L"win32" : L"win64";
    return {{L"TypeLib\\" + GuidString(LIBID_Orvex) + L"\\1.0\\0\\" + platform, L"", bits.bin + L"OVSceneGraph.tlb"}};
}

ProcessResult RegisterTypeLibrary(const Bitness& bits, bool unregister = false)
{
    return RunProcess(Quoted(bits.bin + L"regtlb.exe") + L" " + Quoted(bits.bin + L"OVSceneGraph.tlb") +
                      (unregister ? L" /u" : L""));
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Everything a test registered is unregistered again, also when it fails.
class SideBySideTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const Bitness* bits : {&Bits32(), &Bits64()}) {
            ASSERT_FALSE(bits->system.empty()) << bits->name << " system folder";
            ASSERT_TRUE(FileExists(bits->Module()))
                << Narrow(bits->Module()) << ": the " << bits->name << " tree is not built";
            // Nothing of an earlier test is left.
            ASSERT_FALSE(ClassesKeyExists(ClassKey(), bits->view)) << bits->name;
        }
    }

    void TearDown() override
    {
        for (const Bitness* bits : {&Bits32(), &Bits64()}) {
            Regsvr32(*bits, bits->Module(), true);
            Regsvr32(*bits, bits->bin + L"fake_components_server.dll", true);
            if (m_typeLibraries)
                RegisterTypeLibrary(*bits, true);
        }
    }

    static void Register(const Bitness& bits, const std::wstring& dll)
    {
        const ProcessResult run = Regsvr32(bits, dll);
        ASSERT_TRUE(run.finished) << Narrow(dll) << ": " << run.output;
        ASSERT_EQ(run.exitCode, 0u) << bits.name << " regsvr32 " << Narrow(dll) << ": " << run.output;
    }

    // Both modules, the fake components of both and, when asked, both type
    // libraries.
    void RegisterBoth(bool withTypeLibraries)
    {
        for (const Bitness* bits : {&Bits32(), &Bits64()}) {
            Register(*bits, bits->Module());
            Register(*bits, bits->bin + L"fake_components_server.dll");
            if (withTypeLibraries) {
                m_typeLibraries = true;
                const ProcessResult run = RegisterTypeLibrary(*bits);
                ASSERT_EQ(run.exitCode, 0u) << bits->name << " regtlb: " << run.output;
            }
        }
    }

private:
    bool m_typeLibraries = false;
};

TEST_F(SideBySideTest, EachRegsvr32WritesItsOwnViewAndUnregisteringOneLeavesTheOther)
{
    for (const Bitness* first : {&Bits32(), &Bits64()}) {
        const Bitness& second = Other(*first);
        SCOPED_TRACE(std::string(first->name) + " unregistered first");
        Register(*first, first->Module());
        Register(second, second.Module());
        for (const Bitness* bits : {first, &second}) {
            SCOPED_TRACE(std::string(bits->name) + " view");
            ExpectEntries(AppIdEntries(), bits->view);
            ExpectEntries(ClassEntries(bits->Module()), bits->view);
        }

        const ProcessResult run = Regsvr32(*first, first->Module(), true);
        ASSERT_EQ(run.exitCode, 0u) << run.output;
        EXPECT_FALSE(ClassesKeyExists(ClassKey(), first->view)) << "the unregistered module's class is left";
        {
            SCOPED_TRACE(std::string(second.name) + " view after the other's unregistration");
            ExpectEntries(AppIdEntries(), second.view);
            ExpectEntries(ClassEntries(second.Module()), second.view);
        }

        ASSERT_EQ(Regsvr32(second, second.Module(), true).exitCode, 0u);
        ExpectModuleKeysGone(KEY_WOW64_32KEY);
        ExpectModuleKeysGone(KEY_WOW64_64KEY);
    }
}

TEST_F(SideBySideTest, HostsOfBothBitnessesCreateTheObjectByProgId)
{
    RegisterBoth(false);
    for (const Bitness* bits : {&Bits32(), &Bits64()}) {
        SCOPED_TRACE(std::string(bits->name) + " host");
        const ProcessResult client = RunProcess(Quoted(bits->bin + L"scene_graph_client.exe"));
        ASSERT_TRUE(client.finished);
        EXPECT_EQ(client.exitCode, 0u) << client.output;
        EXPECT_NE(client.output.find("STA: class right, direct pointer"), std::string::npos) << client.output;
        EXPECT_NE(client.output.find("MTA: class right, direct pointer"), std::string::npos) << client.output;
    }
}

// The shared type library key holds a win32 and a win64 entry; each script
// host finds the one of its bitness, and the object it creates is of its
// bitness too.
TEST_F(SideBySideTest, ScriptHostsOfBothBitnessesDriveTheObjectThroughTheTypeLibrary)
{
    RegisterBoth(true);
    ExpectEntries(TypeLibraryEntries(Bits32()));
    ExpectEntries(TypeLibraryEntries(Bits64()));

    TemporaryFolder folder(L"side-by-side-script");
    const std::wstring script = folder.Path() + L"\\client.vbs";
    const char text[] = "Set graph = CreateObject(\"OVSceneGraph.SceneGraph\")\r\n"
                        "graph.AddGroup \"cities\", CreateObject(\"OVSceneGraph.SceneGraph\")\r\n"
                        "WScript.Echo \"groups \" & graph.GetGroupCount() & \", layers \" & "
                        "graph.GetGroup(\"cities\").GetLayerCount()\r\n"
                        "graph.RemoveAllGroups\r\n"
                        "Set graph = Nothing\r\n"
                        "WScript.Echo \"done\"\r\n";
    ASSERT_TRUE(WriteTextFile(script, text));
    for (const Bitness* bits : {&Bits32(), &Bits64()}) {
        SCOPED_TRACE(std::string(bits->name) + " script host");
        const ProcessResult run = RunProcess(Quoted(bits->system + L"cscript.exe") + L" //nologo " + Quoted(script));
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0u) << run.output;
        EXPECT_NE(run.output.find("groups 1, layers 0\r\ndone"), std::string::npos) << run.output;
    }

    // Unregistering one platform's library leaves the other's entry.
    ASSERT_EQ(RegisterTypeLibrary(Bits32(), true).exitCode, 0u);
    EXPECT_FALSE(ReadClassesValue(TypeLibraryEntries(Bits32())[0].key, L"").has_value());
    ExpectEntries(TypeLibraryEntries(Bits64()));
}

}  // namespace
