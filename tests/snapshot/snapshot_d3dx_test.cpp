// OVSceneGraph.dll binds d3dx9_28.dll, which stock Windows does not have, on
// the first snapshot of a process. Each case is a process of this program of
// its own, so that each has its first snapshot: without the library (Wine
// told to refuse it, as Windows without the DirectX End-User Runtime would;
// run so by CTest), with a library that lacks a function, and with two
// threads taking the process's first snapshots at once (child processes of
// the tests below). This program imports no D3DX of its own.

#include <gtest/gtest.h>
#include <atomic>
#include <cctype>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "child_process.h"
#include "com/bstr.h"
#include "import_patch.h"
#include "module/pe_image.h"
#include "snapshot_fakes.h"
#include "snapshot_fixture.h"
#include "support/hidden_device.h"

namespace {

const HRESULT kModNotFound = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
const HRESULT kProcNotFound = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Text(const std::wstring& text) { return Narrow(text.c_str()); }

// Runs the disabled test named by test of this program in a child process.
ProcessResult RunChild(const std::string& test)
{
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    const std::wstring command = L"\"" + std::wstring(program) + L"\" --gtest_also_run_disabled_tests --gtest_filter=" +
                                 std::wstring(test.begin(), test.end());
    return RunProcess(command, BinFolder(), kHangGuardMs);
}

void ExpectChildPassed(const ProcessResult& child)
{
    EXPECT_TRUE(child.finished) << child.output;
    EXPECT_EQ(child.exitCode, 0u) << child.output;
    // A filter that matched nothing also ends with 0.
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

TEST(SnapshotD3DXTest, ThisProgramImportsNoD3DX)
{
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    const PeImage image(program);
    ASSERT_TRUE(image.Valid());
    const std::vector<PeImage::Import> imports = image.Imports();
    ASSERT_FALSE(imports.empty());
    for (const PeImage::Import& import : imports)
        EXPECT_NE(Lower(import.library).rfind("d3dx9", 0), 0u) << import.library << " " << import.function;
}

TEST(SnapshotD3DXTest, LibraryWithoutAFunctionIsNamedWithTheFunction)
{
    const ProcessResult child = RunChild("SnapshotTest.DISABLED_D3DXWithoutSaveSurfaceToFile");
    ExpectChildPassed(child);
}

TEST(SnapshotD3DXTest, TwoThreadsTakingTheFirstSnapshotsBindOnceAndBothSucceed)
{
    const ProcessResult child = RunChild("SnapshotTest.DISABLED_FirstSnapshotsFromTwoThreads");
    ExpectChildPassed(child);
}

// ---- Run in the child processes

// regsvr32 of the bitness of this program, in its folder.
ProcessResult Regsvr32(bool unregister)
{
    return RunProcess(L"regsvr32.exe /s " + std::wstring(unregister ? L"/u " : L"") + L"\"" + BinFolder() +
                          L"OVSceneGraph.dll\"",
                      BinFolder(), kHangGuardMs);
}

// Run by the CTest test SnapshotD3DXTest.ModuleWorksWithoutTheLibrary in an
// environment that tells Wine to refuse d3dx9_28.dll (WINEDLLOVERRIDES
// "d3dx9_28="): Wine takes its own variables from the Unix environment a
// process starts in, so a parent under Wine cannot set them for a child.
TEST_F(SnapshotTest, DISABLED_WithoutD3DX)
{
    // The environment took: this process has no d3dx9_28.dll to load.
    HMODULE library = LoadLibraryW(L"d3dx9_28.dll");
    if (library)
        FreeLibrary(library);
    ASSERT_FALSE(library) << "d3dx9_28.dll loads: run by SnapshotD3DXTest.ModuleWorksWithoutTheLibrary";
    wchar_t overrides[256] = L"";
    GetEnvironmentVariableW(L"WINEDLLOVERRIDES", overrides, 256);
    std::printf("[ note ] WINEDLLOVERRIDES=%s\n", Narrow(overrides).c_str());

    // Loaded (SetUp made an object through the class object) and registered.
    const ProcessResult registered = Regsvr32(false);
    EXPECT_EQ(registered.exitCode, 0u) << "regsvr32: " << registered.output;
    {
        ComPtr<ISceneGraph> created;
        EXPECT_HR(CoCreateInstance(CLSID_SceneGraph, nullptr, CLSCTX_INPROC_SERVER, IID_ISceneGraph,
                                   reinterpret_cast<void**>(created.Put())),
                  S_OK);
    }
    const ProcessResult unregistered = Regsvr32(true);
    EXPECT_EQ(unregistered.exitCode, 0u) << "regsvr32 /u: " << unregistered.output;

    const std::wstring path = PathOf(L"view.png");
    // Before the object has a device: as always, nothing is done.
    EXPECT_HR(Save(path, 64, 48), S_FALSE);

    // Attached and drawing.
    renderDevice = MakeFake<FakeRenderDevice>();
    renderDevice->SetD3DDevice(sceneFront.Get());
    components.RenderWindow()->SetRenderDeviceToHandOut(renderDevice.Get());
    const HiddenWindow host(kViewWidth, kViewHeight);
    ASSERT_HR(object->AttachWindow(host.Handle()), S_OK);
    EXPECT_TRUE(WaitUntil([&] {
        object->ResetFrameCount();
        return object->RenderScene() == S_OK && TheJournal().Count("RenderDevice.EndFrame") > 0;
    })) << "no frame was drawn";

    // Arguments refused before are refused as before.
    EXPECT_HR(SaveRegion(path, -1, 0, 10, 10, 64, 48), S_FALSE);
    EXPECT_HR(SaveRegion(path, kViewWidth - 9, 0, 10, 10, 64, 48), E_INVALIDARG);

    TraceCapture trace;
    ASSERT_TRUE(trace);
    const struct {
        const wchar_t* method;
        std::function<HRESULT()> call;
    } calls[] = {
        {L"SaveSnapshot", [&] { return Save(path, 64, 48); }},
        {L"SaveSnapshotRegion", [&] { return SaveRegion(path, 10, 10, 40, 30, 64, 48); }},
        {L"SaveSnapshot", [&] { return Save(path, 64, 48); }},
    };
    const std::wstring says = L"d3dx9_28.dll could not be loaded (0x8007007E (ERROR_MOD_NOT_FOUND)); snapshots "
                              L"need it: it comes with the DirectX End-User Runtime.";
    for (const auto& c : calls) {
        SCOPED_TRACE(Text(c.method));
        SetErrorInfo(0, nullptr);
        EXPECT_HR(c.call(), kModNotFound);
        const ErrorObject error = TakeErrorObject();
        ASSERT_TRUE(error.present);
        EXPECT_EQ(error.source, L"OVSceneGraph.SceneGraph");
        EXPECT_TRUE(IsEqualGUID(error.iid, IID_ISceneGraph));
        EXPECT_EQ(error.description, std::wstring(c.method) + L": " + says);
        EXPECT_FALSE(FileExists(path));
        std::printf("[ note ] %s\n", Text(error.description).c_str());
    }
    // The binding's own line (the module's, of no object), once; each
    // call's failure line.
    wchar_t module[64];
    _snwprintf(module, 64, L"[object 0x%p]", static_cast<void*>(nullptr));
    module[63] = L'\0';
    size_t bindings = 0;
    for (const std::wstring& line : trace.Lines()) {
        std::printf("[ trace ] %s\n", Text(line).c_str());
        bindings += line.find(module) != std::wstring::npos && line.find(says) != std::wstring::npos;
    }
    EXPECT_NE(trace.LineWith(L"SaveSnapshot answers 0x8007007E (ERROR_MOD_NOT_FOUND): SaveSnapshot: " + says), L"");
    EXPECT_EQ(bindings, 1u) << "not bound once";
    EXPECT_FALSE(GetModuleHandleW(L"d3dx9_28.dll"));
    EXPECT_HR(object->AttachWindow(0), S_OK);
}

TEST_F(SnapshotTest, DISABLED_D3DXWithoutSaveSurfaceToFile)
{
    HideD3DXFunction("D3DXSaveSurfaceToFileW");
    DeliverSceneDevice();
    const std::wstring path = PathOf(L"view.png");
    for (int call = 0; call < 2; ++call) {
        SetErrorInfo(0, nullptr);
        EXPECT_HR(Save(path, 64, 48), kProcNotFound);
        const ErrorObject error = TakeErrorObject();
        EXPECT_EQ(error.description,
                  L"SaveSnapshot: d3dx9_28.dll has no D3DXSaveSurfaceToFileW (0x8007007F (ERROR_PROC_NOT_FOUND)); "
                  L"snapshots need the d3dx9_28.dll of the DirectX End-User Runtime.");
        EXPECT_FALSE(FileExists(path));
    }
}

// The DLL's loads of d3dx9_28.dll (its import of LoadLibraryW): counted, and
// held until the other snapshot has read the view, so that it reaches the
// binding while the first thread is still making it.
std::atomic<int> g_d3dxLoads{0};

HMODULE WINAPI HeldLoadLibrary(LPCWSTR name)
{
    if (name && lstrcmpiW(name, L"d3dx9_28.dll") == 0) {
        ++g_d3dxLoads;
        const DWORD start = GetTickCount();
        while (TheJournal().Count("Device.GetRenderTargetData") < 2 && GetTickCount() - start < 10000)
            Sleep(1);
        // From the view's read-back to the binding is a copy and an unlock.
        Sleep(200);
    }
    return LoadLibraryW(name);
}

TEST_F(SnapshotTest, DISABLED_FirstSnapshotsFromTwoThreads)
{
    DeliverSceneDevice();
    const ImportPatch held(GetModuleHandleW(L"OVSceneGraph.dll"), "kernel32.dll", "LoadLibraryW",
                           reinterpret_cast<void*>(&HeldLoadLibrary));
    ASSERT_TRUE(held) << "LoadLibraryW of OVSceneGraph.dll cannot be patched";
    TheJournal().Clear();
    const std::wstring paths[2] = {PathOf(L"first-a.png"), PathOf(L"first-b.bmp")};
    HRESULT results[2];
    ASSERT_TRUE(SaveOnTwoThreads(paths, 1, results));
    EXPECT_EQ(g_d3dxLoads.load(), 1) << "d3dx9_28.dll was loaded by more than one snapshot";
    EXPECT_TRUE(D3DXBoundThroughRoutes());
    for (int i = 0; i < 2; ++i) {
        EXPECT_HR(results[i], S_OK);
        ExpectView(DecodeImage(paths[i]));
    }
}

}  // namespace
