// Registration of OVSceneGraph.dll with regsvr32, read back from the
// registry, and clients in other processes that find the object through it.

#include <gtest/gtest.h>
#include <windows.h>
#include <oleauto.h>
#include <string>
#include <vector>
#include "OVSceneGraph.h"
#include "hresult.h"
#include "process_support.h"
#include "registration_tables.h"
#include "server_registration.h"

namespace {

// These tests change the real class registration in the registry and then look at what is left
// there. Regsvr32 runs the tool as a child process and the fixture's Register helpers build on it;
// the results are then compared with the expected entries, or with the output of a client process.
// All tests work on the same keys, so they must not run at the same time, and each has to end with
// those keys removed. One test calls the two exports inside this process instead, to watch the
// calling thread's locale.
std::wstring ModulePath() { return BinFolder() + L"OVSceneGraph.dll"; }
std::wstring FakeServerPath() { return BinFolder() + L"fake_components_server.dll"; }

// The /s switch suppresses the message box that would otherwise wait for a click. With unregister
// set, the command line begins with regsvr32.exe /s /u, followed by the DLL.
ProcessResult Regsvr32(const std::wstring& dll, bool unregister = false)
{
    return RunProcess(L"regsvr32.exe /s " + std::wstring(unregister ? L"/u " : L"") + Quoted(dll));
}

// Whatever a test registered is unregistered again, also when it fails.
class RegistrationTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The result is dropped on purpose: several tests have already unregistered the module by
        // now, and this repeat must not decide whether they pass.
        Regsvr32(ModulePath(), true);
        if (m_fakeServerRegistered)
            Regsvr32(FakeServerPath(), true);
        // Version 1.0 and the neutral locale have to match the library that was registered, and
        // the system kind selects one platform's entry.
        if (m_typeLibraryRegistered)
            UnRegisterTypeLib(LIBID_Orvex, 1, 0, LOCALE_NEUTRAL, kThisSysKind);
    }

    void RegisterModule()
    {
        const ProcessResult run = Regsvr32(ModulePath());
        // Checked before the exit code, so that a run that did not finish is reported as that. A
        // failing ASSERT returns from this helper only; the calling test continues with the
        // failure recorded.
        ASSERT_TRUE(run.finished);
        ASSERT_EQ(run.exitCode, 0u) << run.output;
    }
    void RegisterClients()
    {
        RegisterModule();
        const ProcessResult run = Regsvr32(FakeServerPath());
        // Set before the exit code is checked, so that TearDown also cleans up after a
        // registration that failed halfway.
        m_fakeServerRegistered = true;
        ASSERT_EQ(run.exitCode, 0u) << run.output;
    }
    void RegisterTypeLibrary()
    {
        ITypeLib* library = nullptr;
        // REGKIND_REGISTER makes loading the library register it as well. The returned interface
        // has no further use and is released at once. On failure the ASSERT returns before the
        // flag is set, and TearDown skips the library.
        ASSERT_HR(LoadTypeLibEx(TypeLibraryPath().c_str(), REGKIND_REGISTER, &library), S_OK);
        library->Release();
        m_typeLibraryRegistered = true;
    }

private:
    bool m_fakeServerRegistered = false;
    bool m_typeLibraryRegistered = false;
};

TEST_F(RegistrationTest, Regsvr32WritesBothTablesAndUnregistrationRemovesOnlyTheModulesKeys)
{
    RegisterModule();
    ExpectEntries(AppIdEntries());
    ExpectEntries(ClassEntries(ModulePath()));

    const ProcessResult run = Regsvr32(ModulePath(), true);
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    ExpectModuleKeysGone();
}

TEST_F(RegistrationTest, RegisteringTwiceGivesTheSameEntriesAndOneUnregistrationRemovesThem)
{
    RegisterModule();
    // The second run meets the keys of the first and must still succeed. Registrations are not
    // counted, so one unregistration is enough.
    RegisterModule();
    ExpectEntries(AppIdEntries());
    ExpectEntries(ClassEntries(ModulePath()));

    ASSERT_EQ(Regsvr32(ModulePath(), true).exitCode, 0u);
    ExpectModuleKeysGone();
}

TEST_F(RegistrationTest, AnExistingClassKeyIsRemovedWholeAndWrittenAnew)
{
    // Leftovers of an older registration are planted. Writing new values over the old key would
    // correct the path but keep LocalServer32 and the value Stale, so those two show whether the
    // key was really deleted first.
    UniqueKey stale;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (ClassKey() + L"\\LocalServer32").c_str(), 0, nullptr, 0, KEY_WRITE,
                              nullptr, stale.Put(), nullptr),
              ERROR_SUCCESS);
    const wchar_t oldPath[] = L"C:\\old\\OVSceneGraph.dll";
    UniqueKey server;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (ClassKey() + L"\\InprocServer32").c_str(), 0, nullptr, 0, KEY_WRITE,
                              nullptr, server.Put(), nullptr),
              ERROR_SUCCESS);
    // A null value name writes the key's default value. sizeof works because oldPath is an array:
    // 23 characters and the terminating null make 48 bytes, and REG_SZ data should include that
    // null.
    RegSetValueExW(server.Get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(oldPath), sizeof oldPath);
    RegSetValueExW(server.Get(), L"Stale", 0, REG_SZ, reinterpret_cast<const BYTE*>(oldPath), sizeof oldPath);

    RegisterModule();
    ExpectEntries(ClassEntries(ModulePath()));
    EXPECT_FALSE(ClassesKeyExists(ClassKey() + L"\\LocalServer32"));
    EXPECT_FALSE(ReadClassesValue(ClassKey() + L"\\InprocServer32", L"Stale").has_value());
}

// A subkey some other program put below one of the module's own keys.
void AddForeignSubkey(const std::wstring& key)
{
    // One call creates both missing levels, Foreign and Deeper. With two levels, a delete that
    // does not descend the tree cannot succeed.
    UniqueKey foreign;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (key + L"\\Foreign\\Deeper").c_str(), 0, nullptr, 0, KEY_WRITE,
                              nullptr, foreign.Put(), nullptr),
              ERROR_SUCCESS)
        << Narrow(key);
    const wchar_t note[] = L"written by another program";
    ASSERT_EQ(RegSetValueExW(foreign.Get(), L"Note", 0, REG_SZ, reinterpret_cast<const BYTE*>(note), sizeof note),
              ERROR_SUCCESS);
}

// The class key and both ProgID keys belong to the module whole: a key left
// behind with a foreign subkey would be a class without its server.
TEST_F(RegistrationTest, UnregistrationRemovesTheClassAndProgIdKeysWithSubkeysTheScriptsDidNotWrite)
{
    struct Way {
        const char* what;
        HRESULT (*unregister)();
    };
    const Way ways[] = {
        {"regsvr32 /u",
         [] {
             const ProcessResult run = Regsvr32(ModulePath(), true);
             // The exit code is turned into an HRESULT so that both ways can be checked by the
             // same line in the loop.
             return run.finished && run.exitCode == 0 ? S_OK : E_FAIL;
         }},
        {"DllUnregisterServer", [] { return CallModuleEntry(L"OVSceneGraph.dll", "DllUnregisterServer"); }},
    };
    const std::wstring places[] = {ClassKey(), L"OVSceneGraph.SceneGraph.1", L"OVSceneGraph.SceneGraph"};
    for (const Way& way : ways) {
        for (const std::wstring& place : places) {
            SCOPED_TRACE(std::string(way.what) + ", foreign subkey below " + Narrow(place));
            // Two ways and three places make six rounds. Each registers anew, because the round
            // before removed the keys.
            RegisterModule();
            AddForeignSubkey(place);
            EXPECT_HR(way.unregister(), S_OK);
            ExpectModuleKeysGone();
            EXPECT_FALSE(ClassesKeyExists(place + L"\\Foreign"));
        }
    }
}

// The module path goes into a quoted script string.
TEST_F(RegistrationTest, AModulePathWithAQuoteIsRegisteredAsItIs)
{
    TemporaryFolder folder(L"Bob's modules");
    // The module imports from the two sibling libraries, so they are copied next to it for the
    // loader to find.
    for (const wchar_t* name : {L"OVSceneGraph.dll", L"TesselDownload.dll", L"TesselSystemObject.dll"})
        ASSERT_TRUE(CopyFileW((BinFolder() + name).c_str(), (folder.Path() + L"\\" + name).c_str(), FALSE));
    const std::wstring copy = folder.Path() + L"\\OVSceneGraph.dll";

    const ProcessResult run = Regsvr32(copy);
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(ReadClassesValue(ClassKey() + L"\\InprocServer32", L""), copy);
    // Unregistered through the copy here, because the folder object is destroyed before TearDown
    // runs.
    ASSERT_EQ(Regsvr32(copy, true).exitCode, 0u);
    ExpectModuleKeysGone();
}

TEST_F(RegistrationTest, TheExportsRestoreTheThreadLocaleAndNeedNoApartment)
{
    HMODULE module = LoadLibraryW(ModulePath().c_str());
    ASSERT_NE(module, nullptr);
    using Entry = HRESULT(STDAPICALLTYPE*)();
    // The cast goes through void* because compilers can warn about a direct cast between unlike
    // function types.
    auto registerServer = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")));
    auto unregisterServer =
        reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, "DllUnregisterServer")));
    ASSERT_TRUE(registerServer && unregisterServer);

    const LCID german = MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT);
    const LCID saved = GetThreadLocale();
    // A locale chosen by the test makes a change visible: it must still be set after each of the
    // two calls. The thread's own locale is put back at the end for later tests in this process.
    ASSERT_TRUE(SetThreadLocale(german));
    // This thread has not entered COM.
    EXPECT_HR(registerServer(), S_OK);
    EXPECT_EQ(GetThreadLocale(), german);
    ExpectEntries(AppIdEntries());
    ExpectEntries(ClassEntries(ModulePath()));
    EXPECT_HR(unregisterServer(), S_OK);
    EXPECT_EQ(GetThreadLocale(), german);
    ExpectModuleKeysGone();
    SetThreadLocale(saved);
    FreeLibrary(module);
}

TEST_F(RegistrationTest, ASecondProcessCreatesTheObjectByProgIdFromBothKindsOfApartment)
{
    RegisterClients();
    const ProcessResult client = RunProcess(Quoted(BinFolder() + L"scene_graph_client.exe"));
    ASSERT_TRUE(client.finished);
    EXPECT_EQ(client.exitCode, 0u) << client.output;
    // The client prints one line for each apartment. The text searched for stops before the tag
    // and shutdown results, which the exit code covers.
    EXPECT_NE(client.output.find("STA: class right, direct pointer"), std::string::npos) << client.output;
    EXPECT_NE(client.output.find("MTA: class right, direct pointer"), std::string::npos) << client.output;
}

TEST_F(RegistrationTest, AScriptCreatesTheObjectByProgIdAndCallsItThroughTheTypeLibrary)
{
    RegisterClients();
    RegisterTypeLibrary();

    TemporaryFolder folder(L"script");
    const std::wstring script = folder.Path() + L"\\client.vbs";
    // Releasing the graph before the last echo means that done appears only if the script got past
    // the release.
    const char text[] = "Set graph = CreateObject(\"OVSceneGraph.SceneGraph\")\r\n"
                        "WScript.Echo \"layers \" & graph.GetLayerCount()\r\n"
                        "graph.ClearViewState\r\n"
                        "graph.ResetViewState\r\n"
                        "WScript.Echo \"layers \" & graph.GetLayerCount()\r\n"
                        "Set graph = Nothing\r\n"
                        "WScript.Echo \"done\"\r\n";
    ASSERT_TRUE(WriteTextFile(script, text));
    const ProcessResult run = RunProcess(L"cscript.exe //nologo " + Quoted(script));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    // Both counts are 0 because nothing adds a layer. Matching the three lines as one piece also
    // rules out any other output between them.
    EXPECT_NE(run.output.find("layers 0\r\nlayers 0\r\ndone"), std::string::npos) << run.output;
}

}  // namespace
