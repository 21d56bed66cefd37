// The diagnostic trace as a host's developer sees it: lines written with
// OutputDebugString, collected from a child process under a debugger loop.
// The switch is read once per process, so each setting runs the same calls
// in a child of its own: switched on by the environment variable or by the
// registry value, every kind of line is there with its prefix; switched off
// (neither set, or the variable set to 0), the module writes nothing.
//
// The registry case changes HKEY_CURRENT_USER of the prefix (restored after
// each child) and the children register the type library: runs alone.

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>
#include "child_process.h"
#include "com/unique_resource.h"
#include "debug_output.h"
#include "scene_graph_fixture.h"
#include "server_registration.h"
#include "test_device.h"

namespace {

constexpr const char* kChildVariable = "OVSG_TRACE_CHILD";
constexpr const char* kChildDone = "traced calls made";
constexpr const wchar_t* kTraceVariable = L"OVSCENEGRAPH_TRACE";
constexpr const wchar_t* kTraceKey = L"Software\\OVSceneGraph";
constexpr const wchar_t* kTraceValue = L"Trace";

// A layer that lives in the single-threaded apartment of a thread of its
// own, handed to this thread's apartment marshalled: what this thread holds
// is a proxy. The owner serves calls (the proxy's release) until it is told
// to end.
class RemoteLayer {
public:
    RemoteLayer()
    {
        m_thread = CreateThread(nullptr, 0, &RemoteLayer::Run, this, 0, nullptr);
        if (m_thread && m_ready.Wait() && m_stream)
            CoGetInterfaceAndReleaseStream(m_stream, IID_ILayer, reinterpret_cast<void**>(m_proxy.Put()));
    }
    ~RemoteLayer()
    {
        m_proxy.Reset();
        m_end.Set();
        if (m_thread) {
            EXPECT_EQ(WaitForSingleObject(m_thread, kHangGuardMs), WAIT_OBJECT_0)
                << "the owner's apartment did not end";
            CloseHandle(m_thread);
        }
    }
    ILayer* Proxy() const { return m_proxy.Get(); }

private:
    static DWORD WINAPI Run(void* self)
    {
        auto& remote = *static_cast<RemoteLayer*>(self);
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        {
            ComPtr<FakeLayer> layer = MakeFake<FakeLayer>("Remote");
            CoMarshalInterThreadInterfaceInStream(IID_ILayer, static_cast<ILayer*>(layer.Get()), &remote.m_stream);
            remote.m_ready.Set();
            // The calls COM brings into this apartment come as messages;
            // those already queued count too.
            HANDLE end = remote.m_end.Handle();
            for (;;) {
                MSG message;
                while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                    DispatchMessageW(&message);
                if (MsgWaitForMultipleObjectsEx(1, &end, 2 * kHangGuardMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE) !=
                    WAIT_OBJECT_0 + 1)
                    break;
            }
        }
        CoUninitialize();
        return 0;
    }

    Event m_ready;
    Event m_end;
    IStream* m_stream = nullptr;
    ComPtr<ILayer> m_proxy;
    HANDLE m_thread = nullptr;
};

using TracedCallsTest = SceneGraphTest;

// Run by the TraceTest cases in a child process: calls that trace, each
// checked for the answer that makes it trace.
TEST_F(TracedCallsTest, DISABLED_CallsThatTrace)
{
    char marker[8] = {};
    ASSERT_NE(GetEnvironmentVariableA(kChildVariable, marker, sizeof marker), 0u) << "run by the TraceTest cases";
    // The proxy goes through the type library's marshaler.
    const RegisteredTypeLibrary library;
    ASSERT_HR(library.Result(), S_OK);

    // Creation without a camera class.
    RegisterOnly(kAllComponents & ~static_cast<ComponentSet>(Component::Camera));
    ComPtr<ISceneGraph> missing;
    EXPECT_HR(ClassFactory()->CreateInstance(nullptr, IID_ISceneGraph, reinterpret_cast<void**>(missing.Put())),
              E_OUTOFMEMORY);
    RegisterOnly(kAllComponents);

    // The devices of the frames below, made first so that they outlive the
    // object, which holds them until it goes.
    const TestDevice real(64, 64);
    ASSERT_TRUE(real);
    ComPtr<RecordingDevice> device = MakeFake<RecordingDevice>(real.Device());
    ComPtr<FakeRenderDevice> renderDevice = MakeFake<FakeRenderDevice>();
    renderDevice->SetD3DDevice(device.Get());

    // The render thread starts with the object, stops for the pause and
    // starts again; paused, frames are refused, three times for one reason.
    ComPtr<ISceneGraph> graph = Create();
    ComPtr<ISceneGroup> group = Query<ISceneGroup>(graph.Get());
    ComPtr<FakeCamera> camera = components.Camera();
    ComPtr<FakeRenderWindow> renderWindow = components.RenderWindow();
    ASSERT_TRUE(group && camera && renderWindow);
    camera->SetViewRange(1.0);
    EXPECT_HR_SUCCEEDED(graph->Pause());
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_HR(graph->RenderScene(), S_FALSE);
    // A view range of 1 radian is level 5, posted to no window yet.
    EXPECT_HR(group->UpdateLayers(), S_OK);
    EXPECT_HR_SUCCEEDED(graph->Resume());
    // The new render thread's first pass finds no render device (and says so).
    EXPECT_TRUE(WaitUntil([] { return TheJournal().Count("Camera.GetRenderDevice") > 0; }));

    {
        RemoteLayer remote;
        ASSERT_TRUE(remote.Proxy());
        EXPECT_HR(group->AddLayer(remote.Proxy()), RPC_E_WRONG_THREAD);
    }

    // Frames on a device that is lost, then needs a reset that is done,
    // then one the render window refuses twice, then ends a frame lost.
    {
        camera->SetRenderDevice(renderDevice.Get());
        // Taken by the render thread's pass or by this one.
        graph->UpdateScene();
        ASSERT_HR(graph->RenderScene(), S_OK);
        device->QueueCooperativeLevel(D3DERR_DEVICELOST);
        EXPECT_HR(graph->RenderScene(), S_FALSE);
        device->QueueCooperativeLevel(D3DERR_DEVICENOTRESET);
        EXPECT_HR(graph->RenderScene(), S_OK);
        renderWindow->SetResult("Resize", D3DERR_INVALIDCALL);
        for (int frame = 0; frame < 2; ++frame) {
            device->QueueCooperativeLevel(D3DERR_DEVICENOTRESET);
            EXPECT_HR(graph->RenderScene(), S_FALSE);
        }
        renderWindow->SetResult("Resize", S_OK);
        renderDevice->SetResult("EndFrame", D3DERR_DEVICELOST);
        EXPECT_HR(graph->RenderScene(), S_OK);
        renderDevice->SetResult("EndFrame", S_OK);
    }

    // A snapshot and a frame once the attached window is gone.
    HWND window = CreateWindowExW(0, L"static", L"host", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window);
    EXPECT_HR(graph->AttachWindow(HandleToLong(window)), S_OK);
    DestroyWindow(window);
    BSTR file = SysAllocString(L"trace.png");
    EXPECT_HR(graph->SaveSnapshot(file, 64, 64), HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE));
    SysFreeString(file);
    EXPECT_HR(graph->RenderScene(), HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE));

    renderWindow.Reset();
    camera.Reset();
    group.Reset();
    graph.Reset();
    renderDevice.Reset();
    device.Reset();
    std::printf("%s\n", kChildDone);
}

// How a child finds the switch.
enum class Switch { Environment, Registry, EnvironmentZero, Neither };

const char* SwitchName(Switch setting)
{
    switch (setting) {
    case Switch::Environment:
        return "OVSCENEGRAPH_TRACE=1";
    case Switch::Registry:
        return "HKCU\\Software\\OVSceneGraph Trace = 1";
    case Switch::EnvironmentZero:
        return "OVSCENEGRAPH_TRACE=0";
    case Switch::Neither:
        return "neither set";
    }
    return "?";
}

// The variable and the registry value as setting wants them while the scope
// lasts (the child inherits the environment), and as they were afterwards.
class SwitchScope {
public:
    explicit SwitchScope(Switch setting)
    {
        wchar_t value[64];
        const DWORD length = GetEnvironmentVariableW(kTraceVariable, value, 64);
        if (length > 0 && length < 64)
            m_variable = std::wstring(value);
        SetEnvironmentVariableW(kTraceVariable, setting == Switch::Environment       ? L"1"
                                                : setting == Switch::EnvironmentZero ? L"0"
                                                                                     : nullptr);

        m_keyExisted = RegOpenKeyExW(HKEY_CURRENT_USER, kTraceKey, 0, KEY_READ, UniqueKey().Put()) == ERROR_SUCCESS;
        UniqueKey key;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kTraceKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, key.Put(),
                            nullptr) != ERROR_SUCCESS) {
            ADD_FAILURE() << "HKCU\\Software\\OVSceneGraph cannot be opened";
            return;
        }
        DWORD old = 0, type = 0, size = sizeof old;
        if (RegQueryValueExW(key.Get(), kTraceValue, nullptr, &type, reinterpret_cast<BYTE*>(&old), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD)
            m_value = old;
        if (setting == Switch::Registry) {
            const DWORD on = 1;
            EXPECT_EQ(
                RegSetValueExW(key.Get(), kTraceValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on),
                ERROR_SUCCESS);
        } else {
            RegDeleteValueW(key.Get(), kTraceValue);
        }
    }
    ~SwitchScope()
    {
        SetEnvironmentVariableW(kTraceVariable, m_variable ? m_variable->c_str() : nullptr);
        {
            UniqueKey key;
            if (RegOpenKeyExW(HKEY_CURRENT_USER, kTraceKey, 0, KEY_WRITE, key.Put()) == ERROR_SUCCESS) {
                if (m_value)
                    RegSetValueExW(key.Get(), kTraceValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*m_value),
                                   sizeof(DWORD));
                else
                    RegDeleteValueW(key.Get(), kTraceValue);
            }
        }
        if (!m_keyExisted)
            RegDeleteKeyW(HKEY_CURRENT_USER, kTraceKey);
    }
    SwitchScope(const SwitchScope&) = delete;
    SwitchScope& operator=(const SwitchScope&) = delete;

private:
    std::optional<std::wstring> m_variable;
    std::optional<DWORD> m_value;
    bool m_keyExisted = false;
};

// The child's run with each setting, made once.
const DebuggedRun& RunWith(Switch setting)
{
    static std::map<Switch, DebuggedRun> runs;
    const auto found = runs.find(setting);
    if (found != runs.end())
        return found->second;
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    const std::wstring command = L"\"" + std::wstring(program) +
                                 L"\" --gtest_also_run_disabled_tests "
                                 L"--gtest_filter=TracedCallsTest.DISABLED_CallsThatTrace";
    const SwitchScope scope(setting);
    SetEnvironmentVariableA(kChildVariable, "1");
    DebuggedRun run = RunCollectingDebugOutput(command, BinFolder(), 4 * kHangGuardMs);
    SetEnvironmentVariableA(kChildVariable, nullptr);
    return runs.emplace(setting, std::move(run)).first->second;
}

// The lines of the module: "OVSceneGraph " first.
std::vector<std::string> ModuleLines(const DebuggedRun& run)
{
    std::vector<std::string> lines;
    for (const std::string& line : run.debugLines) {
        if (line.rfind("OVSceneGraph", 0) == 0 || line.find("OVSceneGraph [") != std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += "  " + line + "\n";
    return text;
}

void ExpectChildRan(const DebuggedRun& run)
{
    EXPECT_EQ(run.failure, "");
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_NE(run.output.find(kChildDone), std::string::npos) << run.output;
}

std::string CameraClass()
{
    wchar_t text[40];
    StringFromGUID2(CLSID_Camera, text, 40);
    return std::string(text, text + wcslen(text));
}

// The thread numbers that a capture group of pattern reads in the lines.
std::vector<std::string> Captured(const std::vector<std::string>& lines, const std::regex& pattern)
{
    std::vector<std::string> captured;
    std::smatch match;
    for (const std::string& line : lines) {
        if (std::regex_search(line, match, pattern))
            captured.push_back(match[1]);
    }
    return captured;
}

// "[object 0x...]" of a line of the module.
std::string ObjectOf(const std::string& line)
{
    const size_t start = line.find("[object ");
    const size_t end = line.find(']', start);
    return start == std::string::npos || end == std::string::npos ? std::string() : line.substr(start, end - start + 1);
}

// The lines about the object the child made and used (the one whose
// construction completed); the object whose creation failed has its own.
std::vector<std::string> LinesOfTheObject(const std::vector<std::string>& lines)
{
    std::string object;
    for (const std::string& line : lines) {
        const std::string ending = "] constructed";
        if (line.size() >= ending.size() && line.compare(line.size() - ending.size(), ending.size(), ending) == 0)
            object = ObjectOf(line);
    }
    std::vector<std::string> of;
    for (const std::string& line : lines) {
        if (!object.empty() && ObjectOf(line) == object)
            of.push_back(line);
    }
    return of;
}

TEST(TraceTest, EitherSwitchWritesEveryKindOfLineWithItsPrefix)
{
    const struct {
        const char* what;
        std::vector<std::string> fragments;  // all in one line
        size_t lines;                        // how many such lines about the object; 0: one or more
    } expected[] = {
        {"a refused proxy layer", {"AddLayer ", "0x8001010E (RPC_E_WRONG_THREAD)"}, 0},
        {"a failed snapshot", {"SaveSnapshot ", "0x80070578 (ERROR_INVALID_WINDOW_HANDLE)"}, 0},
        {"a frame on a destroyed window",
         {"RenderScene answers 0x80070578 (ERROR_INVALID_WINDOW_HANDLE): RenderScene: the window attached to the "
          "object (0x"},
         1},
        // At construction and at Resume; at Pause and at the release.
        {"the render thread started", {"render thread ", " started: a pass at most every 80 ms"}, 2},
        {"the render thread stopped", {"render thread ", " stopped"}, 2},
        {"a level message", {"level of detail 5 posted to window 0x00000000"}, 1},
        {"a lost device found",
         {"RenderScene did nothing: the Direct3D device is lost (TestCooperativeLevel answers 0x88760868 "
          "(D3DERR_DEVICELOST))"},
         1},
        // Each reset the render window refuses is told once in a row.
        {"a device that needs a reset",
         {"the Direct3D device needs a reset (TestCooperativeLevel answers 0x88760869 (D3DERR_DEVICENOTRESET)): "
          "resetting it at 800 x 600"},
         2},
        {"a device reset", {"Direct3D device reset: the render window took 800 x 600"}, 1},
        {"a device reset refused",
         {"Direct3D device reset refused: the render window's Resize(800, 600) answered 0x8876086C "
          "(D3DERR_INVALIDCALL); the view keeps 800 x 600"},
         1},
        {"a frame refused after it",
         {"RenderScene did nothing: the Direct3D device needs a reset, and the render "
          "window refused it: Resize(800, 600) answered 0x8876086C (D3DERR_INVALIDCALL)"},
         1},
        {"a device lost at the end of a frame",
         {"Direct3D device lost: the render device's EndFrame answered 0x88760868 (D3DERR_DEVICELOST)"},
         1},
        {"a refusal made three times, told once", {"RenderScene did nothing: the object is paused"}, 1},
        // Told once, by whichever render thread made the first pass.
        {"the render thread's pass without a render device",
         {"UpdateScene did nothing: the camera has no render device yet"},
         1},
    };
    const std::regex prefix(R"(^OVSceneGraph \[object 0x[0-9A-F]{8,16}\] \[thread [0-9]+\] \S)");
    const std::string missingCamera =
        "component missing: camera (class " + CameraClass() + "): 0x80040154 (REGDB_E_CLASSNOTREG)";
    for (Switch setting : {Switch::Environment, Switch::Registry}) {
        SCOPED_TRACE(SwitchName(setting));
        const DebuggedRun& run = RunWith(setting);
        ExpectChildRan(run);
        const std::vector<std::string> lines = ModuleLines(run);
        for (const std::string& line : lines)
            EXPECT_TRUE(std::regex_search(line, prefix)) << line;
        size_t missing = 0;
        for (const std::string& line : lines)
            missing += line.find(missingCamera) != std::string::npos ? 1 : 0;
        EXPECT_EQ(missing, 1u) << "a missing component at creation; the module wrote:\n" << Joined(lines);

        const std::vector<std::string> object = LinesOfTheObject(lines);
        ASSERT_FALSE(object.empty()) << "no object was constructed; the module wrote:\n" << Joined(lines);
        for (const auto& kind : expected) {
            size_t found = 0;
            for (const std::string& line : object) {
                bool all = true;
                for (const std::string& fragment : kind.fragments)
                    all = all && line.find(fragment) != std::string::npos;
                found += all ? 1 : 0;
            }
            if (kind.lines == 0)
                EXPECT_GE(found, 1u) << kind.what << "; the module wrote:\n" << Joined(lines);
            else
                EXPECT_EQ(found, kind.lines) << kind.what << "; the module wrote:\n" << Joined(lines);
        }
        // The pass's line is written on a render thread a start named.
        const std::vector<std::string> started = Captured(object, std::regex(R"(render thread ([0-9]+) started)"));
        for (const std::string& thread : Captured(object, std::regex(R"(\[thread ([0-9]+)\] UpdateScene did nothing)")))
            EXPECT_NE(std::find(started.begin(), started.end(), thread), started.end())
                << "thread " << thread << " is no render thread of the object";
        if (setting == Switch::Environment)
            std::printf("the module wrote:\n%s", Joined(lines).c_str());
    }
}

TEST(TraceTest, SwitchedOffTheModuleWritesNothing)
{
    for (Switch setting : {Switch::Neither, Switch::EnvironmentZero}) {
        SCOPED_TRACE(SwitchName(setting));
        const DebuggedRun& run = RunWith(setting);
        ExpectChildRan(run);
        EXPECT_EQ(ModuleLines(run).size(), 0u) << Joined(ModuleLines(run));
    }
}

}  // namespace
