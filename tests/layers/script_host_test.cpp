// What a script host can and cannot do with the object, registered as a user
// registers it: scripts reach ISceneGroup through IDispatch and nothing of
// ISceneGraph, PickLocation's out values and the view controller are out of
// their reach, and without the scene component classes CreateObject fails.

#include <gtest/gtest.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "OVSceneGraph.h"
#include "com/com_ptr.h"
#include "demo_support.h"
#include "hresult.h"
#include "server_registration.h"
#include "journal.h"

namespace {

// Blank lines and the carriage returns of Windows line ends are dropped, so "a\r\n\r\nb" gives
// {"a", "b"}. An expected list therefore holds just the lines that carry text.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        // Has to come before the empty check: a blank line that ends in "\r\n" arrives here as
        // "\r" and counts as empty only once that character is gone.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

// The product and its type library registered for each test, the demo's
// component classes only where a test asks for them; all of it is
// unregistered again, so that no other test finds it.
class ScriptHostTest : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, but GoogleTest still calls TearDown.
    void SetUp() override
    {
        ASSERT_HR(CallModuleEntry(L"OVSceneGraph.dll", "DllRegisterServer"), S_OK);
        ComPtr<ITypeLib> library;
        // REGKIND_REGISTER writes the registry entries for the library as well as loading it;
        // UnRegisterTypeLib in TearDown is the counterpart.
        ASSERT_HR(LoadTypeLibEx(TypeLibraryPath().c_str(), REGKIND_REGISTER, library.Put()), S_OK);
        m_folder = NewTemporaryFolder(L"ovsg-script");
    }
    // Runs after a fatal failure in the test too, which is why the cleanup is here and not at the
    // end of each test. The checks are EXPECT, not ASSERT, so that one failed step doesn't skip
    // the steps after it.
    void TearDown() override
    {
        // What stays registered would be found by the tests after this one.
        if (m_components) {
            EXPECT_HR(CallModuleEntry(L"OVDemoComponents.dll", "DllUnregisterServer"), S_OK);
        }
        // The entry is found by library id, version 1.0, neutral locale and platform kind
        // together, so a new library version has to be changed here as well.
        UnRegisterTypeLib(LIBID_Orvex, 1, 0, LOCALE_NEUTRAL, kThisSysKind);
        EXPECT_HR(CallModuleEntry(L"OVSceneGraph.dll", "DllUnregisterServer"), S_OK);
        RemoveFolder(m_folder);
    }
    void RegisterComponents()
    {
        // Set before the registration is tried, so that TearDown also unregisters after one that
        // failed halfway.
        m_components = true;
        ASSERT_HR(CallModuleEntry(L"OVDemoComponents.dll", "DllRegisterServer"), S_OK);
    }

    // Runs the script with cscript; its output lines.
    std::vector<std::string> RunScript(const wchar_t* fileName, const std::string& script)
    {
        // The extension of fileName chooses the engine: cscript runs .vbs as VBScript and .js as
        // JScript.
        const std::wstring path = m_folder + L"\\" + fileName;
        // The stream is a temporary, destroyed at the end of this statement; that flushes and
        // closes the file before cscript opens it.
        std::ofstream(path.c_str()) << script;
        std::string output;
        // The quotes keep a path with spaces in one argument, and //nologo suppresses the banner,
        // which would otherwise show up as extra output lines.
        const int exitCode = RunProgram(L"cscript.exe //nologo \"" + path + L"\"", m_folder, 120000, &output);
        // Not fatal, so the caller still compares the lines, and a failed run reports both its raw
        // output and the difference.
        EXPECT_EQ(exitCode, 0) << output;
        return Lines(output);
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so it spans both
    // and the test body.
    Apartment apartment;
    std::wstring m_folder;
    // Tells TearDown whether there are component classes to unregister. GoogleTest makes a new
    // fixture object for each test, so it starts out false every time.
    bool m_components = false;
};

TEST_F(ScriptHostTest, WithoutTheSceneComponentClassesCreationFails)
{
    ComPtr<ISceneGraph> graph;
    // The direct call shows the HRESULT itself; the script below sees just VBScript's own error
    // 429 for the same failed creation.
    EXPECT_HR(CoCreateInstance(CLSID_SceneGraph, nullptr, CLSCTX_INPROC_SERVER, IID_ISceneGraph,
                               reinterpret_cast<void**>(graph.Put())),
              E_OUTOFMEMORY);

    const std::vector<std::string> expected = {"CreateObject 429 ActiveX component can't create object"};
    // With On Error Resume Next the script runs on past the failed CreateObject, so it can print
    // Err and still end with the exit code 0 that RunScript expects.
    EXPECT_EQ(RunScript(L"create.vbs", "On Error Resume Next\n"
                                       "Dim graph\n"
                                       "Set graph = CreateObject(\"OVSceneGraph.SceneGraph\")\n"
                                       "WScript.Echo \"CreateObject \" & Err.Number & \" \" & Err.Description\n"),
              expected);
}

TEST_F(ScriptHostTest, ScriptsReachTheSceneGroupOnly)
{
    RegisterComponents();
    // Error 438 is the answer for a name IDispatch doesn't offer. The two 13s differ: after
    // PickLocation it is the error number of a type mismatch, after VarType it is the variable
    // type of an object that has no automation interface.
    const std::vector<std::string> expected = {
        "CreateObject 0",
        "GetLayerCount 0, error 0",
        "SetTag 438 Object doesn't support this property or method",
        "SaveSnapshot 438",
        "Shutdown 438",
        "PickLocation 13 Type mismatch, a -1 b -1",
        "GetViewController 0, VarType 13",
        "a call on the controller fails: True",
        "RemoveAllLayers 0",
    };
    // Err keeps its last error until it is cleared, and a call that succeeds doesn't reset it.
    // Without Err.Clear the GetViewController line would still show the 13 left by PickLocation.
    // The variables a and b start at -1 so that any value written back would be visible.
    EXPECT_EQ(
        RunScript(
            L"reach.vbs",
            "On Error Resume Next\n"
            "Dim graph, controller, a, b\n"
            "Set graph = CreateObject(\"OVSceneGraph.SceneGraph\")\n"
            "WScript.Echo \"CreateObject \" & Err.Number\n"
            "WScript.Echo \"GetLayerCount \" & graph.GetLayerCount() & \", error \" & Err.Number\n"
            "Err.Clear : graph.SetTag \"t\" : WScript.Echo \"SetTag \" & Err.Number & \" \" & Err.Description\n"
            "Err.Clear : graph.SaveSnapshot \"v.png\", 10, 10 : WScript.Echo \"SaveSnapshot \" & Err.Number\n"
            "Err.Clear : graph.Shutdown : WScript.Echo \"Shutdown \" & Err.Number\n"
            "a = -1 : b = -1\n"
            "Err.Clear : graph.PickLocation 1, 2, a, b\n"
            "WScript.Echo \"PickLocation \" & Err.Number & \" \" & Err.Description & \", a \" & a & \" b \" & b\n"
            "Err.Clear : Set controller = graph.GetViewController()\n"
            "WScript.Echo \"GetViewController \" & Err.Number & \", VarType \" & VarType(controller)\n"
            "Err.Clear : controller.Close : WScript.Echo \"a call on the controller fails: \" & (Err.Number <> 0)\n"
            "Err.Clear : graph.RemoveAllLayers : WScript.Echo \"RemoveAllLayers \" & Err.Number\n"),
        expected);

    // JScript passes no variable by reference: the out values never come back.
    const std::vector<std::string> expectedJs = {
        "PickLocation returns, a -1 b -1",
        "SaveSnapshot 800a01b6 Object doesn't support this property or method",
        "GetViewController fails",
    };
    // e.number is a signed 32-bit value, negative for a failure; ">>> 0" makes it unsigned, so it
    // prints as 800a01b6 and not as -7ff5fe4a. The low word 01b6 is 438, the number VBScript
    // reports for the same call. Each call has its own try block, so one failure doesn't keep the
    // next from running.
    EXPECT_EQ(
        RunScript(
            L"reach.js",
            "var graph = new ActiveXObject(\"OVSceneGraph.SceneGraph\");\n"
            "var a = -1, b = -1;\n"
            "try { graph.PickLocation(1, 2, a, b); WScript.Echo(\"PickLocation returns, a \" + a + \" b \" + b); }\n"
            "catch (e) { WScript.Echo(\"PickLocation \" + (e.number >>> 0).toString(16) + \" \" + e.message); }\n"
            "try { graph.SaveSnapshot(\"v.png\", 10, 10); WScript.Echo(\"SaveSnapshot returns\"); }\n"
            "catch (e) { WScript.Echo(\"SaveSnapshot \" + (e.number >>> 0).toString(16) + \" \" + e.message); }\n"
            "try { graph.GetViewController().Close(); WScript.Echo(\"GetViewController returns\"); }\n"
            "catch (e) { WScript.Echo(\"GetViewController fails\"); }\n"),
        expectedJs);
}

// A failing call tells a script why: Err.Description and Err.Source in
// VBScript, e.message in JScript, from the call's error object; the numbers
// are the HRESULTs the calls answer. Calls that do nothing by design (a bad
// index, no group) raise nothing.
TEST_F(ScriptHostTest, ScriptsReadTheDescriptionOfAFailingCall)
{
    RegisterComponents();
    // Without the layer manager's class the object is made without one.
    wchar_t layerManager[40];
    // A GUID in braces takes 38 characters and the terminating null makes 39, so 40 is enough.
    StringFromGUID2(CLSID_LayerManager, layerManager, 40);
    // Removes the class registered just above, and so has to follow RegisterComponents. The other
    // component classes stay registered, which lets the graph itself still be created.
    ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + layerManager).c_str()), ERROR_SUCCESS);

    // The common end of the messages expected from both script engines.
    const std::string noLayerManager = "(its class could not be created, or Shutdown has released it).";
    // 80004003 is E_POINTER. Each line has number, Err.Source and Err.Description, so the text up
    // to the first colon is the source. The failed AddLayer still keeps its layer: globe and grid
    // together give the count of 2, and index 99 lies well outside that.
    const std::vector<std::string> expected = {
        "AddLayer 80004003 OVSceneGraph.SceneGraph: AddLayer: the layer was added, but a layer of kind 3 is "
        "registered with the layer manager, and the object has none " +
            noLayerManager,
        "SortLayers 80004003 OVSceneGraph.SceneGraph: SortLayers: the layers were sorted, but the layer manager "
        "learns the order by registering them again, and the object has none " +
            noLayerManager,
        "GetLayerCount 2",
        "GetLayer(99) 0, Nothing True",
        "GetGroup(missing) 0, Nothing True",
    };
    EXPECT_EQ(
        RunScript(L"errors.vbs",
                  "On Error Resume Next\n"
                  "Dim graph, grid, globe, found\n"
                  "Set graph = CreateObject(\"OVSceneGraph.SceneGraph\")\n"
                  "Set grid = CreateObject(\"OVDemo.GraticuleLayer\")\n"
                  "Set globe = CreateObject(\"OVDemo.GlobeLayer\")\n"
                  "graph.AddLayer globe\n"
                  "Err.Clear : graph.AddLayer grid\n"
                  "WScript.Echo \"AddLayer \" & Hex(Err.Number) & \" \" & Err.Source & \": \" & Err.Description\n"
                  "Err.Clear : graph.SortLayers\n"
                  "WScript.Echo \"SortLayers \" & Hex(Err.Number) & \" \" & Err.Source & \": \" & Err.Description\n"
                  "Err.Clear : WScript.Echo \"GetLayerCount \" & graph.GetLayerCount()\n"
                  "Err.Clear : Set found = graph.GetLayer(99)\n"
                  "WScript.Echo \"GetLayer(99) \" & Err.Number & \", Nothing \" & (found Is Nothing)\n"
                  "Err.Clear : Set found = graph.GetGroup(\"missing\")\n"
                  "WScript.Echo \"GetGroup(missing) \" & Err.Number & \", Nothing \" & (found Is Nothing)\n"
                  "graph.RemoveAllLayers\n"),
        expected);

    // JScript's e.message holds the description alone, so the source that VBScript prints after
    // the number doesn't appear.
    const std::vector<std::string> expectedJs = {
        "AddLayer 80004003 AddLayer: the layer was added, but a layer of kind 3 is registered with the layer "
        "manager, and the object has none " +
            noLayerManager,
    };
    // The script prints "returns" if AddLayer raises nothing, so a missing error shows up as a
    // different line.
    EXPECT_EQ(
        RunScript(L"errors.js",
                  "var graph = new ActiveXObject(\"OVSceneGraph.SceneGraph\");\n"
                  "try { graph.AddLayer(new ActiveXObject(\"OVDemo.GraticuleLayer\")); WScript.Echo(\"returns\"); }\n"
                  "catch (e) { WScript.Echo(\"AddLayer \" + (e.number >>> 0).toString(16) + \" \" + e.message); }\n"
                  "graph.RemoveAllLayers();\n"),
        expectedJs);
}

// What an object browser or a script editor shows: the rules are in the type
// library itself.
TEST(TypeLibraryHelpTest, TheRulesAClientMustKnowTravelWithTheTypeLibrary)
{
    // REGKIND_NONE loads the library without touching the registry, so this test needs neither the
    // fixture nor any cleanup.
    ComPtr<ITypeLib> library;
    ASSERT_HR(LoadTypeLibEx(TypeLibraryPath().c_str(), REGKIND_NONE, library.Put()), S_OK);
    struct Case {
        // An interface or a class id; GetTypeInfoOfGuid finds either kind.
        const GUID* type;
        const wchar_t* member;  // null: the type itself
        // A part of the help text, not the whole of it, so the wording around it can change
        // freely.
        const wchar_t* phrase;
    } cases[] = {
        {&IID_ISceneGraph, nullptr, L"Not reachable from a script host"},
        {&IID_ISceneGroup, nullptr, L"is carried out and kept"},
        {&IID_ILayer, nullptr, L"callable from any thread"},
        {&IID_ICamera, nullptr, L"no setter"},
        {&CLSID_SceneGraph, nullptr, L"E_OUTOFMEMORY"},
        {&CLSID_SceneGraph, nullptr, L"the error object then names the component"},
        {&IID_ISceneGraph, nullptr, L"leaves an error object"},
        {&IID_ISceneGroup, nullptr, L"EXCEPINFO through IDispatch"},
        {&IID_ISceneGraph, L"AttachWindow", L"wParam the level, 0 to 21"},
        {&IID_ISceneGraph, L"SaveSnapshot", L"a failure of the image writer is returned"},
        {&IID_ISceneGraph, L"SaveSnapshotRegion", L"E_INVALIDARG"},
        {&IID_ISceneGroup, L"AddLayer", L"RPC_E_WRONG_THREAD"},
        {&IID_ISceneGroup, L"InsertLayerAt", L"RPC_E_WRONG_THREAD"},
        {&IID_ISceneGroup, L"InsertLayerAfterKind1", L"RPC_E_WRONG_THREAD"},
        {&IID_ISceneGroup, L"InsertLayerAfterKind3", L"RPC_E_WRONG_THREAD"},
        {&IID_ISceneGroup, L"AddGroup", L"RPC_E_WRONG_THREAD"},
        {&IID_ISceneGroup, L"SortLayers", L"keep their index"},
        {&IID_ISceneGroup, L"PickLocation", L"out of a script's reach"},
        {&IID_ISceneGroup, L"GetViewController", L"scripts cannot use it"},
    };
    for (const Case& c : cases) {
        // All cases share the same source lines, so a failure needs the member's name to tell
        // which one it was.
        SCOPED_TRACE(Narrow(c.member ? c.member : L"(the type)"));
        ComPtr<ITypeInfo> info;
        ASSERT_HR(library->GetTypeInfoOfGuid(*c.type, info.Put()), S_OK);
        // Stays as it is when the case has no member; GetDocumentation then returns the text of
        // the type itself.
        MEMBERID member = MEMBERID_NIL;
        if (c.member) {
            LPOLESTR names[] = {const_cast<LPOLESTR>(c.member)};
            ASSERT_HR(info->GetIDsOfNames(names, 1, &member), S_OK);
        }
        BSTR text = nullptr;
        // Only the help string is asked for; the null arguments skip the name, the help context
        // and the help file.
        ASSERT_HR(info->GetDocumentation(member, nullptr, &text, nullptr, nullptr), S_OK);
        // The BSTR is null where no help text exists; the empty string then makes the search below
        // fail, as each phrase has text. The copy is taken first because the caller must free the
        // BSTR.
        const std::wstring help = text ? text : L"";
        SysFreeString(text);
        EXPECT_NE(help.find(c.phrase), std::wstring::npos) << Narrow(help.c_str());
    }
}

}  // namespace
