// OVDemoHost: a Win32 program that embeds an OVSceneGraph globe view in its
// window. It creates SceneGraph through COM (OVSceneGraph.dll, the Orvex
// type library and OVDemoComponents.dll must be registered), adds the demo
// layers, flies the camera from the whole globe down to a city and back,
// prints every level-of-detail message, saves two snapshots and shuts down.

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>
#include "OVSceneGraph.h"
#include "com/apartment.h"
#include "com/bstr.h"
#include "com/com_ptr.h"
#include "com/uuidof.h"
#include "demo_components.h"
#include "flight.h"
#include "geo.h"
#include "options.h"
#include "places.h"
// The level the scene graph tells for a view range, to wait for it.
#include "render/level_of_detail.h"

namespace {

constexpr int kViewWidth = 800, kViewHeight = 600;
constexpr UINT kSnapshotWidth = 1024, kSnapshotHeight = 768;
// The region snapshot: the middle of the view, saved at the view's size.
constexpr long kRegionLeft = 200, kRegionTop = 150, kRegionWidth = 400, kRegionHeight = 300;
constexpr UINT kFrameMilliseconds = 16;

class Window {
public:
    Window() = default;
    ~Window()
    {
        if (m_handle)
            DestroyWindow(m_handle);
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    void Reset(HWND handle) { m_handle = handle; }
    HWND Get() const { return m_handle; }

private:
    HWND m_handle = nullptr;
};

class Clock {
public:
    Clock()
    {
        QueryPerformanceFrequency(&m_frequency);
        QueryPerformanceCounter(&m_start);
    }
    double Seconds() const
    {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return double(now.QuadPart - m_start.QuadPart) / double(m_frequency.QuadPart);
    }

private:
    LARGE_INTEGER m_frequency{}, m_start{};
};

// What the window procedure shares with the main loop; one window per process.
struct HostState {
    Clock clock;
    ComPtr<ISceneGraph> graph;
    ComPtr<ISceneGroup> group;
    ComPtr<IDemoCamera> camera;
    std::vector<int> levels;
    bool interactive = false;
    bool quit = false;
    bool dragging = false;
    POINT lastMouse{};
};
HostState* g_state = nullptr;

void Say(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vprintf(format, arguments);
    va_end(arguments);
    fflush(stdout);
}

std::string Narrow(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string result(size > 0 ? size - 1 : 0, '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &result[0], size, nullptr, nullptr);
    return result;
}

std::wstring FullPath(const std::wstring& path)
{
    wchar_t buffer[MAX_PATH * 2];
    const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH * 2, buffer, nullptr);
    return length > 0 && length < MAX_PATH * 2 ? std::wstring(buffer) : path;
}

bool FileExists(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Orbit and zoom by hand: a drag moves the ground under the mouse with it.
void MoveCamera(HWND window, double dx, double dy, double zoom)
{
    if (!g_state || !g_state->camera)
        return;
    RECT client{};
    GetClientRect(window, &client);
    DemoView view{};
    g_state->camera->GetView(&view);
    const double radiansPerPixel = view.range / std::max<LONG>(client.bottom, 1);
    view.longitude -= dx * radiansPerPixel / std::max(std::cos(view.latitude), 0.1);
    view.latitude += dy * radiansPerPixel;
    view.range *= zoom;
    g_state->camera->SetView(&view);
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    HostState* state = g_state;
    switch (message) {
    case WM_OVSG_LEVELCHANGED:
        if (state) {
            state->levels.push_back(static_cast<int>(wParam));
            Say("[%8.3f s] level %d\n", state->clock.Seconds(), static_cast<int>(wParam));
            // The title shows the level, for the user (and for tests that
            // wait for the scene to show).
            const std::wstring title = L"OVSceneGraph demo - level " + std::to_wstring(wParam);
            SetWindowTextW(window, title.c_str());
        }
        return 0;
    case WM_SIZE:
        if (state && state->graph && wParam != SIZE_MINIMIZED && LOWORD(lParam) > 0 && HIWORD(lParam) > 0)
            state->graph->ResizeView(LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        // A view that went idle draws nothing; uncovering it asks for frames.
        if (state && state->graph)
            state->graph->ResetFrameCount();
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
        if (state && state->interactive) {
            state->dragging = true;
            state->lastMouse = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            SetCapture(window);
        }
        return 0;
    case WM_LBUTTONUP:
        if (state)
            state->dragging = false;
        ReleaseCapture();
        return 0;
    case WM_MOUSEMOVE:
        if (state && state->dragging) {
            const POINT now{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            MoveCamera(window, now.x - state->lastMouse.x, now.y - state->lastMouse.y, 1.0);
            state->lastMouse = now;
        }
        return 0;
    case WM_MOUSEWHEEL:
        if (state && state->interactive)
            MoveCamera(window, 0, 0, std::pow(0.8, GET_WHEEL_DELTA_WPARAM(wParam) / double(WHEEL_DELTA)));
        return 0;
    case WM_RBUTTONDOWN:
        if (state && state->interactive && state->group) {
            double longitude = 0.0, latitude = 0.0;
            const long x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
            if (state->group->PickLocation(x, y, &longitude, &latitude) == S_OK)
                Say("[%8.3f s] picked %ld, %ld: latitude %.5f, longitude %.5f\n", state->clock.Seconds(), x, y,
                    latitude, longitude);
        }
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE && state)
            state->quit = true;
        return 0;
    case WM_CLOSE:
        // The window stays until the scene graph has shut down.
        if (state)
            state->quit = true;
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

HWND MakeWindow(HINSTANCE instance)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.lpszClassName = L"OVDemoHostWindow";
    if (!RegisterClassExW(&windowClass))
        return nullptr;
    RECT frame{0, 0, kViewWidth, kViewHeight};
    const DWORD style = WS_OVERLAPPEDWINDOW;
    AdjustWindowRect(&frame, style, FALSE);
    HWND window =
        CreateWindowExW(0, windowClass.lpszClassName, L"OVSceneGraph demo", style, CW_USEDEFAULT, CW_USEDEFAULT,
                        frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
    if (window) {
        ShowWindow(window, SW_SHOW);
        UpdateWindow(window);
    }
    return window;
}

ComPtr<ILayer> MakeLayer(const CLSID& clsid, const char* name)
{
    ComPtr<ILayer> layer;
    const HRESULT hr =
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ILayer, reinterpret_cast<void**>(layer.Put()));
    if (FAILED(hr))
        Say("cannot create the %s layer: 0x%08lx (is OVDemoComponents.dll registered?)\n", name, hr);
    return layer;
}

// Pumps the window's messages; false once the window asked to close.
bool PumpMessages(HostState& state)
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT)
            state.quit = true;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return !state.quit;
}

// Draws one frame of the current view, however many frames the view had.
void DrawFrame(HostState& state)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        state.graph->ResetFrameCount();
        if (state.graph->RenderScene() == S_OK)
            return;
        Sleep(10);
    }
}

// Whether the scene graph's last level message told the level of this view.
bool SceneHasTold(const HostState& state, const DemoView& view)
{
    return !state.levels.empty() && state.levels.back() == LevelFromViewRange(view.range);
}

// The levels should climb from the whole globe to the city and come back.
std::string LevelSummary(const std::vector<int>& levels)
{
    if (levels.empty())
        return "none";
    int deepest = levels.front();
    for (int level : levels)
        deepest = std::max(deepest, level);
    return std::to_string(levels.front()) + " -> " + std::to_string(deepest) + " -> " + std::to_string(levels.back()) +
           " (" + std::to_string(levels.size()) + " messages)";
}

// Whether a module loaded in this process would let itself be unloaded.
std::string UnloadState(const wchar_t* module, bool* released)
{
    HMODULE handle = GetModuleHandleW(module);
    if (!handle)
        return "not loaded";
    using CanUnload = HRESULT(STDAPICALLTYPE*)();
    auto canUnload = reinterpret_cast<CanUnload>(reinterpret_cast<void*>(GetProcAddress(handle, "DllCanUnloadNow")));
    auto liveObjects = reinterpret_cast<DemoLiveObjectCountFunction>(
        reinterpret_cast<void*>(GetProcAddress(handle, "DemoLiveObjectCount")));
    std::string text;
    if (liveObjects)
        text = std::to_string(liveObjects()) + " live objects, ";
    const bool free = canUnload && canUnload() == S_OK;
    if (!free)
        *released = false;
    return text + (free ? "can unload" : "still in use");
}

int RunDemo(const HostOptions& options)
{
    // First in, last out: every COM pointer below is released before the
    // apartment ends.
    Apartment apartment;
    if (FAILED(apartment.Result())) {
        Say("CoInitializeEx failed: 0x%08lx\n", apartment.Result());
        return 1;
    }
    HostState state;
    state.interactive = options.interactive;
    g_state = &state;

    const std::wstring folder = FullPath(options.outputFolder);
    const int made = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS && made != ERROR_FILE_EXISTS) {
        Say("cannot create the output folder %s (error %d)\n", Narrow(folder).c_str(), made);
        return 1;
    }

    Window window;
    window.Reset(MakeWindow(GetModuleHandleW(nullptr)));
    if (!window.Get()) {
        Say("cannot create the window\n");
        return 1;
    }

    HRESULT hr = CoCreateInstance(CLSID_SceneGraph, nullptr, CLSCTX_INPROC_SERVER, IID_ISceneGraph,
                                  reinterpret_cast<void**>(state.graph.Put()));
    if (FAILED(hr)) {
        Say("cannot create OVSceneGraph.SceneGraph: 0x%08lx (is OVSceneGraph.dll registered?)\n", hr);
        return 1;
    }
    state.graph.As(state.group);
    ComPtr<ICamera> camera;
    state.graph->GetCamera(camera.Put());
    if (!state.group || !camera || FAILED(camera.As(state.camera))) {
        Say("the scene graph has no demo camera: is OVDemoComponents.dll registered?\n");
        state.graph->Shutdown();
        return 1;
    }
    hr = state.graph->AttachWindow(HandleToLong(window.Get()));
    Say("SceneGraph created in a %d-bit host and attached to an %d x %d window (0x%08lx)\n",
        static_cast<int>(sizeof(void*) * 8), kViewWidth, kViewHeight, hr);

    ComPtr<ILayer> globe = MakeLayer(CLSID_DemoGlobeLayer, "globe");
    ComPtr<ILayer> graticule = MakeLayer(CLSID_DemoGraticuleLayer, "graticule");
    ComPtr<ILayer> places = MakeLayer(CLSID_DemoMarkerLayer, "place marker");
    for (ILayer* layer : {globe.Get(), graticule.Get(), places.Get()}) {
        if (layer)
            state.group->AddLayer(layer);
    }
    long layerCount = 0;
    state.group->GetLayerCount(&layerCount);
    Bstr title = Bstr::CopyOf(L"OVSceneGraph demo");
    state.group->SetViewText(title.Get());
    if (options.interactive)
        Say("%ld layers; interactive: drag to orbit, wheel to zoom, right click to pick, Esc to end\n", layerCount);
    else
        Say("%ld layers; flying for %.1f s\n", layerCount, options.durationSeconds);

    const Place& home = HomePlace();
    const std::wstring city = folder + L"\\city.jpg";
    bool cityTaken = false;
    bool pointedOut = false;
    long frames = 0;
    double lastFrame = -1.0;
    auto showPlainView = [&] {
        state.group->ClearViewState();
        state.group->SetViewFlag(0);
        state.group->SetViewStyle(0);
        state.group->SetViewText(title.Get());
        pointedOut = false;
    };
    if (!options.interactive) {
        const DemoView start = FlightView(0.0, options.durationSeconds);
        state.camera->SetView(&start);
    }
    // The render thread runs at below-normal priority and may lag behind the
    // camera on a busy machine; its pass also gives way to a frame being
    // drawn, so a host that draws all the time can keep it from the layers.
    // The flight waits for it where the pictures and the log must show a
    // view: it starts once the scene graph has told the first level (the
    // whole globe on the screen) and holds down at the city, drawing nothing,
    // until it has told the city's level. The bound is for a scene graph that
    // tells nothing.
    constexpr double kLongestWaitForScene = 30.0;
    const double bottomTime = FlightBottomTime(options.durationSeconds);
    const DemoView bottomView = FlightView(bottomTime, options.durationSeconds);
    // Flight time runs from flightStart, which moves on while the flight holds.
    double flightStart = -1.0, tookOff = -1.0;
    double heldAtBottomSince = -1.0;
    bool leftBottom = false;
    while (PumpMessages(state)) {
        const double now = state.clock.Seconds();
        if (flightStart < 0.0 && (!state.levels.empty() || now > kLongestWaitForScene))
            flightStart = tookOff = now;
        double t = flightStart < 0.0 ? 0.0 : now - flightStart;
        bool holding = false;
        if (!options.interactive) {
            if (t > bottomTime && !leftBottom) {
                if (heldAtBottomSince < 0.0)
                    heldAtBottomSince = now;
                leftBottom = SceneHasTold(state, bottomView) || now - heldAtBottomSince >= kLongestWaitForScene;
                holding = !leftBottom;
                if (holding) {
                    flightStart = now - bottomTime;
                    t = bottomTime;
                }
            }
            if (t >= options.durationSeconds)
                break;
            // Down at the city, once the scene graph has caught up: a
            // picture of it, of a frame drawn for it.
            if (!cityTaken && leftBottom) {
                cityTaken = true;
                DrawFrame(state);
                Bstr cityName = Bstr::CopyOf(city.c_str());
                DeleteFileW(city.c_str());
                state.graph->SaveSnapshot(cityName.Get(), kSnapshotWidth, kSnapshotHeight);
                Say("[%8.3f s] city snapshot: %s %s\n", now, Narrow(city).c_str(),
                    FileExists(city) ? "written" : "NOT WRITTEN");
            }
            const DemoView view = FlightView(t, options.durationSeconds);
            state.camera->SetView(&view);
            // Down at the city, point it out; on the way up, the plain view again.
            const double depth = FlightDepth(t, options.durationSeconds);
            if (!pointedOut && depth > 0.999) {
                Bstr name = Bstr::CopyOf(L"OVSceneGraph demo - Paris");
                state.group->ApplyViewSettings(home.longitudeDegrees, home.latitudeDegrees, 0, 0, 0, 0, name.Get(), 1);
                pointedOut = true;
            } else if (pointedOut && depth < 0.9) {
                showPlainView();
            }
        }
        if (!holding && now - lastFrame >= kFrameMilliseconds / 1000.0) {
            if (state.graph->RenderScene() == S_OK)
                ++frames;
            lastFrame = now;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 4, QS_ALLINPUT);
    }
    const double seconds = state.clock.Seconds() - std::max(tookOff, 0.0);
    Say("%ld frames in %.1f s; levels %s\n", frames, seconds, LevelSummary(state.levels).c_str());

    // A slow frame or snapshot can end the flight before its last view was
    // set: the flight always ends with the plain view of the whole globe.
    if (!options.interactive) {
        const DemoView end = FlightView(options.durationSeconds, options.durationSeconds);
        state.camera->SetView(&end);
        if (pointedOut)
            showPlainView();
    }
    // Hold the final view, drawing nothing, until the scene graph has told
    // its level, then draw it, so that the log ends with it and the snapshots
    // see it. The window stays while it does, even when it asked to close.
    DemoView finalView{};
    state.camera->GetView(&finalView);
    const double settleStart = state.clock.Seconds();
    while (!state.levels.empty() && !SceneHasTold(state, finalView) &&
           state.clock.Seconds() - settleStart < kLongestWaitForScene) {
        PumpMessages(state);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, kFrameMilliseconds, QS_ALLINPUT);
    }
    DrawFrame(state);
    const std::wstring snapshot = folder + L"\\globe.png";
    const std::wstring region = folder + L"\\region.png";
    DeleteFileW(snapshot.c_str());
    DeleteFileW(region.c_str());
    Bstr snapshotName = Bstr::CopyOf(snapshot.c_str());
    Bstr regionName = Bstr::CopyOf(region.c_str());
    hr = state.graph->SaveSnapshot(snapshotName.Get(), kSnapshotWidth, kSnapshotHeight);
    Say("snapshot: %s (%u x %u) %s\n", Narrow(snapshot).c_str(), kSnapshotWidth, kSnapshotHeight,
        FileExists(snapshot) ? "written" : "NOT WRITTEN");
    const HRESULT regionResult = state.graph->SaveSnapshotRegion(regionName.Get(), kRegionLeft, kRegionTop,
                                                                 kRegionWidth, kRegionHeight, kViewWidth, kViewHeight);
    Say("region snapshot: %s (%ld x %ld at %ld, %ld, saved at %d x %d) %s\n", Narrow(region).c_str(), kRegionWidth,
        kRegionHeight, kRegionLeft, kRegionTop, kViewWidth, kViewHeight,
        FileExists(region) ? "written" : "NOT WRITTEN");

    state.graph->Shutdown();
    globe = nullptr;
    graticule = nullptr;
    places = nullptr;
    camera = nullptr;
    state.camera = nullptr;
    state.group = nullptr;
    state.graph = nullptr;

    bool released = true;
    const std::string product = UnloadState(L"OVSceneGraph.dll", &released);
    const std::string components = UnloadState(L"OVDemoComponents.dll", &released);
    Say("released: OVSceneGraph.dll %s; OVDemoComponents.dll %s\n", product.c_str(), components.c_str());
    g_state = nullptr;

    const bool snapshotsWritten = FileExists(snapshot) && FileExists(region);
    if (FAILED(hr) || FAILED(regionResult) || !snapshotsWritten)
        return 2;
    return released ? 0 : 3;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::wstring> arguments(argv + 1, argv + argc);
    HostOptions options;
    std::wstring error;
    if (!ParseHostOptions(arguments, &options, &error)) {
        fwprintf(stderr, L"OVDemoHost: %ls\n%ls", error.c_str(), kHostUsage);
        return 64;
    }
    if (options.help) {
        fwprintf(stdout, L"%ls", kHostUsage);
        return 0;
    }
    return RunDemo(options);
}
