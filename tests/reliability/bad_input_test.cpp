// Bad input on every method of both interfaces that takes any: null pointers
// in every pointer position, negative, zero and huge indexes and sizes, null,
// empty, NUL-containing and very long texts, invalid window handles and file
// names. Each call gives its documented result, crashes nothing, and leaves
// every reference as it was.

#include <gtest/gtest.h>
// The fixture first: it brings windows.h, which com/bstr.h expects.
#include "scene_graph_fixture.h"
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>
#include "com/bstr.h"
#include "reliability_support.h"
#include "test_device.h"

namespace {

// What a row accepts.
struct Expected {
    // Exactly compares the result with value, AnyFailure accepts whatever FAILED() accepts, and
    // AnyResult accepts everything. S_FALSE is a success code, so AnyFailure rejects it, and
    // Exactly with S_OK rejects it too: a row has to say which of the two successes it wants.
    enum Kind { Exactly, AnyFailure, AnyResult } kind;
    HRESULT value;
    // AnyResult is tested first, so value counts for Exactly alone. With E_FAIL as the result,
    // kAFailure and kAnyResult accept it and Is(S_FALSE) does not.
    bool Accepts(HRESULT hr) const { return kind == AnyResult || (kind == AnyFailure ? FAILED(hr) : hr == value); }
    std::string Text() const
    {
        return kind == AnyResult ? "any result" : kind == AnyFailure ? "a failure" : HResultText(value);
    }
};
Expected Is(HRESULT hr) { return {Expected::Exactly, hr}; }
// The S_OK in this constant and the next is a filler that neither Accepts nor Text reads for these
// kinds.
const Expected kAFailure{Expected::AnyFailure, S_OK};
// No result is promised (a zero output size): only no crash and no leak.
const Expected kAnyResult{Expected::AnyResult, S_OK};

// A BSTR of exactly these characters, embedded NULs included.
Bstr Text(const wchar_t* characters, UINT length) { return Bstr::Attach(SysAllocStringLen(characters, length)); }
// Passes the string's own size, so a NUL already inside the wstring survives. A literal with a NUL
// must use the overload with a length instead, because turning a literal into a wstring stops at
// its first NUL.
Bstr Text(const std::wstring& text) { return Text(text.data(), static_cast<UINT>(text.size())); }

// A pointer no call may hand back: out values preset with it must be cleared.
template <class T>
T* Sentinel()
{
    // 0x5EB7 is 24247, below the first 64 KB of the address space, which Windows keeps unmapped.
    // Using it as an object would fault at once, so the helpers compare an out value with it
    // before they call Release.
    return reinterpret_cast<T*>(static_cast<uintptr_t>(0x5EB7));  // never a real object
}

// The view size sets the limits for the region rows: width 65 from left 0 is one column too many,
// and top 48 with height 1 lies just below the last row, 47. Left and width of INT_MAX would add
// up to -2 if the sum wrapped in 32 bits, and -2 would pass as smaller than 64.
constexpr LONG kViewWidth = 64;
constexpr LONG kViewHeight = 48;
// The answer once an attached window has been destroyed. It differs from E_INVALIDARG, with which
// AttachWindow refuses a handle that is no window to begin with, so the rows can tell a lost
// window from a refused one.
const HRESULT kWindowGone = HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
// Has to be the number of the message the object posts for the level. With another number,
// refusedWindow would find no message even when the object behaves as expected.
constexpr UINT kLevelMessage = WM_USER + 1000;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

// One object with its fakes, in a state that stays still while a test calls it: a real Direct3D
// device behind a fake render device, the render thread paused, two layers in the list, and one
// layer and two groups left outside. Each fake's reference count can then be worked out from what
// the list and the map hold.
class BadInputTest : public SceneGraphTest {
protected:
    // One call with one bad argument. method and input name the row in failure messages. check
    // runs right after call and before the references are counted, so a check may also undo what
    // the call placed; a row that leaves it out gets an empty function, which the loop skips.
    struct Row {
        const char* method;
        const char* input;
        std::function<HRESULT()> call;
        Expected expected;
        // Further checks of what the call left behind.
        std::function<void()> check = {};
    };

    void SetUp() override
    {
        SceneGraphTest::SetUp();
        // An ASSERT in the base SetUp returns from that function alone, so the failure has to be
        // asked for here before the rest builds on a fixture that is not ready.
        if (HasFatalFailure())
            return;
        // The object is made before the fakes are fetched: creating it is what makes its
        // components, and components hands out the newest ones.
        graph = Create();
        group = Query<ISceneGroup>(graph.Get());
        camera = components.Camera();
        controller = components.ViewController();
        renderWindow = components.RenderWindow();
        layerManager = components.LayerManager();
        camera->SetViewRange(1.0);

        // The fake render device is given a real Direct3D device, so snapshot rows can write
        // actual files. Both the device and its fake have to be in place before AttachWindow,
        // which passes them on.
        scene = std::make_unique<TestDevice>(kViewWidth, kViewHeight);
        ASSERT_TRUE(*scene) << "no Direct3D device";
        renderDevice = MakeFake<FakeRenderDevice>();
        renderDevice->SetD3DDevice(scene->Device());
        renderWindow->SetRenderDeviceToHandOut(renderDevice.Get());
        // The render window hands the device to the camera, the camera to the object.
        ASSERT_HR(graph->AttachWindow(HandleToLong(scene->Window())), S_OK);
        // The count is taken after attaching, and the wait is for a higher one, so a pass from
        // before the window was attached cannot satisfy it. Pausing straight away instead could
        // leave the object without the device that the frame and snapshot rows need.
        const size_t passes = TheJournal().Count("Camera.GetViewValueA");
        // A pass that asked for the view values got past the render device.
        ASSERT_TRUE(WaitUntil([&] { return TheJournal().Count("Camera.GetViewValueA") > passes; }));
        // No pass from now on: every result below is the call's own.
        EXPECT_HR(graph->Pause(), S_FALSE);

        // The string given to MakeFake is the label used in the journal and in the reference
        // count; SetName sets the name the layer itself reports. Both are "Present" here, so a
        // search by name can be checked through the label.
        present = MakeFake<FakeLayer>("Present");
        present->SetName(std::wstring(L"Present"));
        present->SetKind(1);
        second = MakeFake<FakeLayer>("Second");
        second->SetKind(3);
        // Stays out of the list, for the rows about a layer the object does not know. The
        // InsertLayerAt rows add it for a moment, and their check takes it out again.
        stranger = MakeFake<FakeLayer>("Stranger");
        ASSERT_HR(group->AddLayer(present.Get()), S_OK);
        ASSERT_HR(group->AddLayer(second.Get()), S_OK);
        // Neither group is added here, so the map starts empty and the first AddGroup row can
        // expect a count of 0.
        nested = MakeFake<FakeGroup>("Nested");
        otherNested = MakeFake<FakeGroup>("OtherNested");
    }

    void TearDown() override
    {
        // Members of a fixture live until its destructor, which runs after TearDown. Each
        // reference is therefore dropped by hand before the base class tears down. The object goes
        // first, then the fakes it used, and the Direct3D device last, after the fake that was
        // given it.
        graph.Reset();
        group.Reset();
        camera.Reset();
        controller.Reset();
        renderWindow.Reset();
        layerManager.Reset();
        renderDevice.Reset();
        present.Reset();
        second.Reset();
        stranger.Reset();
        nested.Reset();
        otherNested.Reset();
        scene.reset();
        SceneGraphTest::TearDown();
    }

    LONG LayerCount()
    {
        // Starts at -1, so a call that writes nothing is not mistaken for an empty list; the loop
        // over the entries then runs zero times.
        LONG count = -1;
        group->GetLayerCount(&count);
        return count;
    }

    // Each fake the test handed in holds one reference of the test's own and
    // one per entry of the list or the map, nothing more.
    void ExpectReferencesBalanced(const std::vector<std::wstring>& groupNames)
    {
        // Each count starts at 1 for the fixture's ComPtr, and add raises it for each entry found.
        // After nested has been added under the empty name and under the million characters, the
        // expected count is 1 + 2 = 3. A helper that captured a ComPtr instead of a raw pointer
        // would add a reference not counted here and fail the check.
        std::vector<std::pair<FakeBase*, long>> expected{
            {present.Get(), 1}, {second.Get(), 1}, {stranger.Get(), 1}, {nested.Get(), 1}, {otherNested.Get(), 1}};
        // Matches by label, not by address: an interface pointer and the FakeBase pointer of the
        // same object may differ. The five labels must therefore stay distinct. A null pointer
        // matches none of them, so looking up a name that is not in the map adds nothing.
        auto add = [&](const void* pointer) {
            for (auto& entry : expected) {
                if (ObjectArg(pointer) == entry.first->Label())
                    ++entry.second;
            }
        };
        // A layer entered twice is met twice and counts twice. The ComPtr inside the loop lets go
        // of its reference at the end of each turn, before the counts are compared below.
        for (LONG i = 0, count = LayerCount(); i < count; ++i) {
            ComPtr<ILayer> layer;
            group->GetLayer(i, layer.Put());
            add(layer.Get());
        }
        for (const std::wstring& name : groupNames) {
            ComPtr<ISceneGroup> found;
            group->GetGroup(Text(name).Get(), found.Put());
            add(found.Get());
        }
        for (const auto& entry : expected) {
            EXPECT_EQ(entry.first->References(), entry.second) << entry.first->Label();
            // Grows by five per call of this function, one for each fake in the table above, and
            // ends up in the printed figures.
            ++referencesChecked;
        }
    }

    ComPtr<ISceneGraph> graph;
    ComPtr<ISceneGroup> group;
    ComPtr<FakeCamera> camera;
    ComPtr<FakeViewController> controller;
    ComPtr<FakeRenderWindow> renderWindow;
    ComPtr<FakeLayerManager> layerManager;
    std::unique_ptr<TestDevice> scene;
    ComPtr<FakeRenderDevice> renderDevice;
    ComPtr<FakeLayer> present;
    ComPtr<FakeLayer> second;
    ComPtr<FakeLayer> stranger;
    ComPtr<FakeGroup> nested;
    ComPtr<FakeGroup> otherNested;
    long referencesChecked = 0;
};

TEST_F(BadInputTest, EveryMethodAnswersBadInputAsDocumentedAndLeaksNothing)
{
    TempFolder folder;
    // A BSTR of length 0 that is not null. Null and empty are separate inputs here: SetTag and
    // SetViewText have to keep them apart, while AddGroup treats them as the same key.
    const Bstr empty = Text(L"", 0);
    // Five characters with the NUL third. The rows expect only "ab", length 2, to arrive, so the
    // text is read up to its first NUL and not by its BSTR length.
    const Bstr withNul = Text(L"ab\0cd", 5);
    const Bstr huge = Text(std::wstring(1000000, L'x'));
    const Bstr presentWithNul = Text(L"Present\0junk", 12);
    const Bstr presentInCapitals = Text(L"PRESENT");
    const Bstr missingGroup = Text(L"missing");
    // Read up to the NUL this is the key "g", which is why its row looks the group up again under
    // plainG.
    const Bstr groupWithNul = Text(L"g\0hidden", 8);
    const Bstr plainG = Text(L"g");
    const std::wstring pngName = folder.PathOf(L"view.png");
    const Bstr png = Text(pngName);
    const Bstr inMissingFolder = Text(folder.PathOf(L"no such folder\\view.png"));
    const Bstr folderItself = Text(folder.Path());
    // The characters < > | and ? are not allowed in a Windows file name, so creating the file has
    // to fail although the folder exists.
    const Bstr forbiddenCharacters = Text(folder.PathOf(L"a<b>|c?.png"));
    // With the folder in front, the name is longer than 40000 characters, beyond the roughly 32767
    // that Windows accepts even for extended paths.
    const Bstr tooLong = Text(folder.PathOf(std::wstring(40000, L'n') + L".png"));
    // The NUL is added as a wstring of one character, since appending a literal that begins with a
    // NUL would append nothing. The part before it ends in cut.png, and that is the file the row
    // expects to find.
    const Bstr nulInName = Text(folder.PathOf(L"cut.png") + std::wstring(1, L'\0') + L".bmp");
    const Bstr zeroSize = Text(folder.PathOf(L"zero.bmp"));
    const Bstr largest = Text(folder.PathOf(L"largest.bmp"));
    const HWND window = scene->Window();
    const LONG windowHandle = HandleToLong(window);
    // Starts at the value SetUp gave the camera, so the first pass switches to 0.01 and that is a
    // real change.
    double rangeOfPass = 1.0;

    // An update pass run on its own, with a new view range so that the level
    // message goes out to whatever window is bound now.
    auto passPostingTheLevel = [&] {
        // Alternates between 1.0 and 0.01, so two passes in a row never use the same range. With
        // an unchanged range no level message might go out, and refusedWindow, which waits for
        // one, would fail.
        rangeOfPass = rangeOfPass > 0.5 ? 0.01 : 1.0;
        camera->SetViewRange(rangeOfPass);
        EXPECT_HR(group->UpdateLayers(), S_OK);
    };
    // Builds a check, as the helpers below build checks or calls: the arguments are fixed while
    // the table is filled, and the returned function runs with its row. A null text expects a null
    // BSTR back, and an empty one expects a BSTR that exists and has length 0. The preset shows
    // whether GetTag wrote the value at all.
    auto tagIs = [&](const wchar_t* text, UINT length) {
        return [this, text, length] {
            BSTR stored = Sentinel<OLECHAR>();
            ASSERT_HR(graph->GetTag(&stored), S_OK);
            Bstr owned = Bstr::Attach(stored);
            if (!text) {
                EXPECT_EQ(owned.Get(), nullptr);
                return;
            }
            ASSERT_NE(owned.Get(), nullptr);
            EXPECT_EQ(SysStringLen(owned.Get()), length);
            EXPECT_EQ(std::wstring(owned.CStr()), std::wstring(text).substr(0, length));
        };
    };
    // Checks what the view controller received. Null and empty texts both have length 0, so the
    // address is compared as well: SetViewText(nullptr) must arrive as a null BSTR, and an empty
    // text must not.
    auto textGiven = [&](UINT length, bool null) {
        return [this, length, null] {
            const FakeViewController::ReceivedText text = controller->LastText();
            EXPECT_EQ(text.type, VT_BSTR);
            EXPECT_EQ(text.address == nullptr, null);
            EXPECT_EQ(text.length, length);
        };
    };
    // GetLayer with an out value that must be written: the entry or null.
    auto getLayer = [&](LONG index) {
        // Ties the out value to the result: S_OK comes with a layer, and another answer comes with
        // null. SetUp put two layers in the list, so index 1 is the last good one and index 2,
        // equal to the count, already answers S_FALSE.
        return [this, index] {
            ILayer* out = Sentinel<ILayer>();
            const HRESULT hr = group->GetLayer(index, &out);
            EXPECT_NE(out, Sentinel<ILayer>());
            EXPECT_EQ(out != nullptr, hr == S_OK) << HResultText(hr);
            // Guards the Release against the preset, which is no object; the expectation above has
            // already reported that case without stopping the row.
            if (out && out != Sentinel<ILayer>())
                out->Release();
            return hr;
        };
    };
    // After an append the list has three entries, and the new one must be at index 2. The count is
    // read when the check runs, not when the table is built. Removing the layer again restores the
    // two entries that the next row and the reference count rely on.
    auto lastLayerIs = [&](FakeLayer* expected) {
        return [this, expected] {
            ComPtr<ILayer> last;
            ASSERT_HR(group->GetLayer(LayerCount() - 1, last.Put()), S_OK);
            EXPECT_EQ(ObjectArg(last.Get()), expected->Label());
            EXPECT_HR(group->RemoveLayer(expected), S_OK);
        };
    };
    // The journal entry includes the arguments, so this also shows that the size reached the
    // render window unchanged, negative values included.
    auto resized = [&](const char* entry) { return [entry] { EXPECT_EQ(TheJournal().Count(entry), 1u) << entry; }; };
    auto refusedResize = [&](LONG width, LONG height) {
        return [this, width, height] {
            // The fake is told to refuse for this one call and is set back before the result is
            // returned. Otherwise a later Resize would be refused as well, and its row would fail
            // for a reason that is not its own.
            renderWindow->SetResult("Resize", D3DERR_INVALIDCALL);
            const HRESULT hr = graph->ResizeView(width, height);
            renderWindow->SetResult("Resize", S_OK);
            return hr;
        };
    };
    // Takes the path by value, as fileWritten does: the argument is often a temporary from PathOf,
    // gone long before the row runs. Several rows share view.png, so a file left by one of them
    // would also fail the rows after it.
    auto noFile = [&](const std::wstring& path) { return [path] { EXPECT_FALSE(FileExists(path)); }; };
    auto fileWritten = [&](const std::wstring& path) {
        return [path] {
            // Deletes the file after looking, so it cannot stand in for the result of a later run
            // of the same name.
            EXPECT_TRUE(FileExists(path));
            DeleteFileW(path.c_str());
        };
    };
    auto groupCountIs = [&](LONG expected) {
        return [this, expected] {
            // The preset of -1 can match no expected count, so a call that answers S_OK without
            // writing is noticed.
            LONG count = -1;
            EXPECT_HR(group->GetGroupCount(&count), S_OK);
            EXPECT_EQ(count, expected);
        };
    };
    // GetGroup with an out value that must be written: the group or null.
    auto getGroup = [&](Bstr name, FakeGroup* expected) {
        // Compares labels, with "null" for a missing group, so the preset has to be replaced both
        // when the name is found and when it is not. The name is held by value because one row
        // passes a temporary Bstr.
        return [this, name, expected] {
            ISceneGroup* out = Sentinel<ISceneGroup>();
            const HRESULT hr = group->GetGroup(name.Get(), &out);
            EXPECT_EQ(ObjectArg(out), expected ? expected->Label() : std::string("null"));
            if (out && out != Sentinel<ISceneGroup>())
                out->Release();
            return hr;
        };
    };
    // Runs a getGroup lookup after the row's own call. After the refused AddGroup with the empty
    // name it must still find nested and not otherNested, which shows that a key already taken
    // keeps its first group.
    auto groupUnder = [&](const Bstr& name, FakeGroup* expected) {
        return [getGroup, name, expected] { EXPECT_HR(getGroup(name, expected)(), S_OK); };
    };
    auto noCallsTo = [&](const char* prefix) {
        return [prefix] { EXPECT_EQ(TheJournal().Joined(prefix), "") << prefix; };
    };
    // A refused handle reaches no component, and the level still goes to
    // the window attached before.
    auto refusedWindow = [&] {
        // Looked at before the pass below, which calls the camera itself and would add entries of
        // its own. The loop empties the journal before each call, so what is found here comes from
        // the refused AttachWindow.
        for (const char* prefix : {"ViewController.", "RenderWindow.", "Camera.SetWindow", "Camera.SetRenderDevice"})
            EXPECT_EQ(TheJournal().Joined(prefix), "") << prefix;
        MSG message;
        // Removes level messages left by earlier rows. Without this, an old one would satisfy the
        // check below even if the new pass had posted nothing to this window.
        while (PeekMessageW(&message, window, kLevelMessage, kLevelMessage, PM_REMOVE)) {}
        passPostingTheLevel();
        EXPECT_TRUE(PeekMessageW(&message, window, kLevelMessage, kLevelMessage, PM_REMOVE)) << "the level message";
    };

    // The rows run in this order and depend on it. A window is attached and then destroyed, the
    // next five rows call the object in that state, the last of them being DetachWindow, and then
    // the real window is attached again for the resize and snapshot rows. A row moved across these
    // borders would meet a different window and give another answer.
    const std::vector<Row> sceneGraphRows = {
        {"GetTag", "null out", [&] { return graph->GetTag(nullptr); }, Is(E_FAIL)},
        {"SetTag", "null text", [&] { return graph->SetTag(nullptr); }, Is(S_OK), tagIs(nullptr, 0)},
        {"SetTag", "empty text", [&] { return graph->SetTag(empty.Get()); }, Is(S_OK), tagIs(L"", 0)},
        {"SetTag", "text with a NUL", [&] { return graph->SetTag(withNul.Get()); }, Is(S_OK), tagIs(L"ab", 2)},
        {"SetTag", "a million characters", [&] { return graph->SetTag(huge.Get()); }, Is(S_OK),
         [&] {
             // Compares the length alone, which is enough to show that the text was not cut short.
             BSTR stored = nullptr;
             graph->GetTag(&stored);
             Bstr owned = Bstr::Attach(stored);
             EXPECT_EQ(SysStringLen(owned.Get()), 1000000u);
         }},
        {"GetRenderWindow", "null out", [&] { return graph->GetRenderWindow(nullptr); }, Is(E_FAIL)},
        {"GetCamera", "null out", [&] { return graph->GetCamera(nullptr); }, Is(E_FAIL)},
        {"AttachWindow", "handle 0", [&] { return graph->AttachWindow(0); }, Is(S_OK), passPostingTheLevel},
        {"AttachWindow", "the real window", [&] { return graph->AttachWindow(windowHandle); }, Is(S_OK),
         passPostingTheLevel},
        {"AttachWindow", "handle -1", [&] { return graph->AttachWindow(-1); }, Is(E_INVALIDARG), refusedWindow},
        {"AttachWindow", "handle of no window", [&] { return graph->AttachWindow(0x7FFFFFF0); }, Is(E_INVALIDARG),
         refusedWindow},
        {"AttachWindow", "the same handle of no window again", [&] { return graph->AttachWindow(0x7FFFFFF0); },
         Is(E_INVALIDARG), refusedWindow},
        {"AttachWindow", "handle INT_MIN", [&] { return graph->AttachWindow(INT_MIN); }, Is(E_INVALIDARG),
         refusedWindow},
        {"AttachWindow", "a destroyed window",
         [&] {
             // Gives a handle that did belong to a window a moment ago, in contrast to the made-up
             // numbers in the rows above. Window handles carry 32 significant bits, so
             // HandleToLong loses nothing.
             HWND gone = CreateWindowExW(0, L"static", L"", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr,
                                         GetModuleHandleW(nullptr), nullptr);
             DestroyWindow(gone);
             return graph->AttachWindow(HandleToLong(gone));
         },
         Is(E_INVALIDARG), refusedWindow},
        // The host destroys the attached window without DetachWindow first.
        {"AttachWindow", "a window destroyed after it was attached",
         [&] {
             HWND host = CreateWindowExW(0, L"static", L"", WS_POPUP, 0, 0, kViewWidth, kViewHeight, nullptr, nullptr,
                                         GetModuleHandleW(nullptr), nullptr);
             // The expected S_OK is the answer to attaching, so it is kept before the window is
             // destroyed. The destruction prepares the rows that follow.
             const HRESULT hr = graph->AttachWindow(HandleToLong(host));
             DestroyWindow(host);
             return hr;
         },
         Is(S_OK)},
        {"RenderScene", "the attached window destroyed",
         [&] {
             // One frame with the render thread running; it is paused again
             // before the next row.
             graph->Resume();
             // Makes sure a frame is wanted, so that the answer comes from the missing window and
             // not from a frame that was not due.
             graph->ResetFrameCount();
             const HRESULT hr = graph->RenderScene();
             // Without this the render thread would go on writing to the journal, and later rows
             // that count entries or expect none would see its calls.
             graph->Pause();
             return hr;
         },
         Is(kWindowGone), noCallsTo("RenderDevice.")},
        {"SaveSnapshot", "the attached window destroyed", [&] { return graph->SaveSnapshot(png.Get(), 16, 16); },
         Is(kWindowGone), noFile(pngName)},
        {"SaveSnapshotRegion", "the attached window destroyed",
         [&] { return graph->SaveSnapshotRegion(png.Get(), 0, 0, 8, 8, 16, 16); }, Is(kWindowGone), noFile(pngName)},
        {"ResizeView", "the attached window destroyed", [&] { return graph->ResizeView(kViewWidth, kViewHeight); },
         Is(kWindowGone), noCallsTo("RenderWindow.")},
        {"DetachWindow", "the attached window destroyed", [&] { return graph->DetachWindow(); }, Is(S_OK)},
        {"AttachWindow", "the real window after a destroyed one", [&] { return graph->AttachWindow(windowHandle); },
         Is(S_OK), passPostingTheLevel},
        {"ResizeView", "0 x 0", [&] { return graph->ResizeView(0, 0); }, Is(S_OK), resized("RenderWindow.Resize(0,0)")},
        {"ResizeView", "-1 x -1", [&] { return graph->ResizeView(-1, -1); }, Is(S_OK),
         resized("RenderWindow.Resize(-1,-1)")},
        {"ResizeView", "INT_MAX x INT_MAX", [&] { return graph->ResizeView(INT_MAX, INT_MAX); }, Is(S_OK),
         resized("RenderWindow.Resize(2147483647,2147483647)")},
        {"ResizeView", "INT_MIN x INT_MIN", [&] { return graph->ResizeView(INT_MIN, INT_MIN); }, Is(S_OK),
         resized("RenderWindow.Resize(-2147483648,-2147483648)")},
        {"ResizeView", "the view's own size", [&] { return graph->ResizeView(kViewWidth, kViewHeight); }, Is(S_OK)},
        // Sizes the render window refuses: its answer comes back.
        {"ResizeView", "20000 x 20000, refused", refusedResize(20000, 20000), Is(D3DERR_INVALIDCALL),
         resized("RenderWindow.Resize(20000,20000)")},
        {"ResizeView", "100000 x INT_MAX, refused", refusedResize(100000, INT_MAX), Is(D3DERR_INVALIDCALL),
         resized("RenderWindow.Resize(100000,2147483647)")},
        {"SaveSnapshot", "null name", [&] { return graph->SaveSnapshot(nullptr, 16, 16); }, kAFailure},
        {"SaveSnapshot", "empty name", [&] { return graph->SaveSnapshot(empty.Get(), 16, 16); }, kAFailure},
        {"SaveSnapshot", "a folder that does not exist",
         [&] { return graph->SaveSnapshot(inMissingFolder.Get(), 16, 16); }, kAFailure},
        {"SaveSnapshot", "the name of a folder", [&] { return graph->SaveSnapshot(folderItself.Get(), 16, 16); },
         kAFailure},
        {"SaveSnapshot", "characters no file name may hold",
         [&] { return graph->SaveSnapshot(forbiddenCharacters.Get(), 16, 16); }, kAFailure},
        {"SaveSnapshot", "a name of 40000 characters", [&] { return graph->SaveSnapshot(tooLong.Get(), 16, 16); },
         kAFailure},
        {"SaveSnapshot", "a NUL inside the name", [&] { return graph->SaveSnapshot(nulInName.Get(), 16, 16); },
         Is(S_OK), fileWritten(folder.PathOf(L"cut.png"))},
        {"SaveSnapshot", "size 0 x 0", [&] { return graph->SaveSnapshot(zeroSize.Get(), 0, 0); }, kAnyResult,
         [&] { DeleteFileW(folder.PathOf(L"zero.bmp").c_str()); }},
        {"SaveSnapshot", "size 0xFFFFFFFF x 0xFFFFFFFF (limited to 2048)",
         [&] { return graph->SaveSnapshot(largest.Get(), 0xFFFFFFFF, 0xFFFFFFFF); }, Is(S_OK),
         fileWritten(folder.PathOf(L"largest.bmp"))},
        {"SaveSnapshotRegion", "left -1", [&] { return graph->SaveSnapshotRegion(png.Get(), -1, 0, 8, 8, 16, 16); },
         Is(S_FALSE), noFile(pngName)},
        {"SaveSnapshotRegion", "top INT_MIN",
         [&] { return graph->SaveSnapshotRegion(png.Get(), 0, INT_MIN, 8, 8, 16, 16); }, Is(S_FALSE), noFile(pngName)},
        {"SaveSnapshotRegion", "width 0", [&] { return graph->SaveSnapshotRegion(png.Get(), 0, 0, 0, 8, 16, 16); },
         Is(S_FALSE), noFile(pngName)},
        {"SaveSnapshotRegion", "height -1", [&] { return graph->SaveSnapshotRegion(png.Get(), 0, 0, 8, -1, 16, 16); },
         Is(S_FALSE), noFile(pngName)},
        {"SaveSnapshotRegion", "width INT_MIN",
         [&] { return graph->SaveSnapshotRegion(png.Get(), 0, 0, INT_MIN, 8, 16, 16); }, Is(S_FALSE), noFile(pngName)},
        {"SaveSnapshotRegion", "left and width INT_MAX (the sum past the view)",
         [&] { return graph->SaveSnapshotRegion(png.Get(), INT_MAX, 0, INT_MAX, 8, 16, 16); }, Is(E_INVALIDARG),
         noFile(pngName)},
        {"SaveSnapshotRegion", "one column past the view",
         [&] { return graph->SaveSnapshotRegion(png.Get(), 0, 0, kViewWidth + 1, 8, 16, 16); }, Is(E_INVALIDARG),
         noFile(pngName)},
        {"SaveSnapshotRegion", "a row below the view",
         [&] { return graph->SaveSnapshotRegion(png.Get(), 0, kViewHeight, 8, 1, 16, 16); }, Is(E_INVALIDARG),
         noFile(pngName)},
        {"SaveSnapshotRegion", "null name", [&] { return graph->SaveSnapshotRegion(nullptr, 0, 0, 8, 8, 16, 16); },
         kAFailure},
        {"SaveSnapshotRegion", "output 0 x 0",
         [&] { return graph->SaveSnapshotRegion(zeroSize.Get(), 0, 0, 8, 8, 0, 0); }, kAnyResult,
         [&] { DeleteFileW(folder.PathOf(L"zero.bmp").c_str()); }},
        {"IsDeviceLost", "null out", [&] { return graph->IsDeviceLost(nullptr); }, Is(S_FALSE)},
    };

    // Also in a fixed order, since the AddGroup and RemoveGroup rows share one map. Its size goes
    // 0 after the null group, 1 with the null name, still 1 after the refused empty name, 2 with
    // "g", 3 with the million characters, then 2, 2 and 1 through the removals. "g" stays in the
    // map until the end of the test.
    const std::vector<Row> sceneGroupRows = {
        {"GetLayerCount", "null out", [&] { return group->GetLayerCount(nullptr); }, Is(E_POINTER)},
        {"AddLayer", "null layer", [&] { return group->AddLayer(nullptr); }, Is(S_FALSE)},
        {"InsertLayerAfterKind1", "null layer", [&] { return group->InsertLayerAfterKind1(nullptr); }, Is(S_FALSE)},
        {"InsertLayerAfterKind3", "null layer", [&] { return group->InsertLayerAfterKind3(nullptr); }, Is(S_FALSE)},
        {"RemoveLayer", "null layer", [&] { return group->RemoveLayer(nullptr); }, Is(S_FALSE)},
        {"RemoveLayer", "a layer not in the list", [&] { return group->RemoveLayer(stranger.Get()); }, Is(S_OK),
         noCallsTo("Stranger.")},
        {"GetLayer", "null out", [&] { return group->GetLayer(0, nullptr); }, Is(E_POINTER)},
        {"GetLayer", "index -1", getLayer(-1), Is(S_FALSE)},
        {"GetLayer", "index INT_MIN", getLayer(INT_MIN), Is(S_FALSE)},
        {"GetLayer", "index INT_MAX", getLayer(INT_MAX), Is(S_FALSE)},
        {"GetLayer", "index equal to the count", getLayer(2), Is(S_FALSE)},
        {"GetLayer", "the last index", getLayer(1), Is(S_OK)},
        {"InsertLayerAt", "null layer at 0", [&] { return group->InsertLayerAt(0, nullptr); }, Is(S_FALSE)},
        {"InsertLayerAt", "null layer at INT_MIN", [&] { return group->InsertLayerAt(INT_MIN, nullptr); }, Is(S_FALSE)},
        {"InsertLayerAt", "index INT_MIN (appends)", [&] { return group->InsertLayerAt(INT_MIN, stranger.Get()); },
         Is(S_OK), lastLayerIs(stranger.Get())},
        {"InsertLayerAt", "index INT_MAX (appends)", [&] { return group->InsertLayerAt(INT_MAX, stranger.Get()); },
         Is(S_OK), lastLayerIs(stranger.Get())},
        {"InsertLayerAt", "index -1 (appends)", [&] { return group->InsertLayerAt(-1, stranger.Get()); }, Is(S_OK),
         lastLayerIs(stranger.Get())},
        {"FindLayerByName", "null out", [&] { return group->FindLayerByName(presentInCapitals.Get(), nullptr); },
         Is(E_POINTER)},
        {"FindLayerByName", "null name",
         [&] {
             // The out value must be cleared even though the call fails, so a caller who ignores
             // the result does not go on with a stale pointer.
             ILayer* out = Sentinel<ILayer>();
             const HRESULT hr = group->FindLayerByName(nullptr, &out);
             EXPECT_EQ(out, nullptr);
             return hr;
         },
         Is(E_POINTER)},
        {"FindLayerByName", "empty name",
         [&] {
             // An empty name answers S_FALSE, unlike a name that simply matches no layer, which
             // answers S_OK with a null result in the last FindLayerByName row.
             ILayer* out = Sentinel<ILayer>();
             const HRESULT hr = group->FindLayerByName(empty.Get(), &out);
             EXPECT_EQ(out, nullptr);
             return hr;
         },
         Is(S_FALSE)},
        {"FindLayerByName", "a NUL after the name",
         [&] {
             // The twelve characters are read as "Present", up to the NUL, and therefore find the
             // layer.
             ComPtr<ILayer> found;
             const HRESULT hr = group->FindLayerByName(presentWithNul.Get(), found.Put());
             EXPECT_EQ(ObjectArg(found.Get()), "Present");
             return hr;
         },
         Is(S_OK)},
        {"FindLayerByName", "a million characters",
         [&] {
             ComPtr<ILayer> found;
             // Success does not mean that a layer was found: the result is S_OK and the pointer is
             // null, so a caller has to test the pointer.
             const HRESULT hr = group->FindLayerByName(huge.Get(), found.Put());
             EXPECT_FALSE(found);
             return hr;
         },
         Is(S_OK)},
        {"TestLayer", "a 0 and null out", [&] { return group->TestLayer(0, 1, 2, 3, nullptr); }, Is(S_FALSE)},
        // The layer manager's answer is the result: the fake refuses a null out.
        {"TestLayer", "null out", [&] { return group->TestLayer(INT_MIN, 0, 0, 0, nullptr); }, Is(E_POINTER)},
        {"TestLayer", "extreme values",
         [&] {
             // Preset to the opposite of the expected answer, so the check also shows that a value
             // was written.
             VARIANT_BOOL answer = VARIANT_TRUE;
             const HRESULT hr = group->TestLayer(INT_MAX, INT_MIN, -1, 0, &answer);
             EXPECT_EQ(answer, VARIANT_FALSE);
             return hr;
         },
         Is(S_OK)},
        {"RefreshLayer", "null layer", [&] { return group->RefreshLayer(nullptr); }, Is(S_FALSE)},
        {"MoveLayerEarlier", "null layer", [&] { return group->MoveLayerEarlier(nullptr); }, Is(S_FALSE)},
        {"MoveLayerLater", "null layer", [&] { return group->MoveLayerLater(nullptr); }, Is(S_FALSE)},
        {"MoveLayerEarlier", "a layer not in the list", [&] { return group->MoveLayerEarlier(stranger.Get()); },
         Is(S_OK)},
        {"AddGroup", "null group", [&] { return group->AddGroup(plainG.Get(), nullptr); }, Is(S_FALSE),
         groupCountIs(0)},
        {"AddGroup", "null name", [&] { return group->AddGroup(nullptr, nested.Get()); }, Is(S_OK), groupCountIs(1)},
        {"AddGroup", "empty name, the same key as null",
         [&] { return group->AddGroup(empty.Get(), otherNested.Get()); }, Is(S_FALSE), groupUnder(empty, nested.Get())},
        {"AddGroup", "a NUL inside the name", [&] { return group->AddGroup(groupWithNul.Get(), otherNested.Get()); },
         Is(S_OK), groupUnder(plainG, otherNested.Get())},
        {"AddGroup", "a million characters", [&] { return group->AddGroup(huge.Get(), nested.Get()); }, Is(S_OK),
         groupCountIs(3)},
        {"GetGroupCount", "null out", [&] { return group->GetGroupCount(nullptr); }, Is(E_POINTER)},
        {"GetGroup", "null out", [&] { return group->GetGroup(plainG.Get(), nullptr); }, Is(E_POINTER)},
        {"GetGroup", "null name (the empty key)", getGroup(Bstr(), nested.Get()), Is(S_OK)},
        {"GetGroup", "a name not in the map", getGroup(missingGroup, nullptr), Is(S_FALSE)},
        {"RemoveGroup", "null name", [&] { return group->RemoveGroup(nullptr); }, Is(S_OK), groupCountIs(2)},
        {"RemoveGroup", "a name not in the map", [&] { return group->RemoveGroup(missingGroup.Get()); }, Is(S_OK),
         groupCountIs(2)},
        {"RemoveGroup", "a million characters", [&] { return group->RemoveGroup(huge.Get()); }, Is(S_OK),
         groupCountIs(1)},
        {"NotifyLayers", "INT_MIN", [&] { return group->NotifyLayers(INT_MIN); }, Is(S_OK),
         [] { EXPECT_EQ(TheJournal().Count("Present.Notify(-2147483648)"), 1u); }},
        {"PickLocation", "null a",
         [&] {
             // One pointer stays valid here and in the next row, so each of the two is shown to be
             // checked for itself; a further row passes both as null.
             double b = 0;
             return group->PickLocation(0, 0, nullptr, &b);
         },
         Is(E_POINTER)},
        {"PickLocation", "null b",
         [&] {
             double a = 0;
             return group->PickLocation(0, 0, &a, nullptr);
         },
         Is(E_POINTER)},
        {"PickLocation", "null a and b", [&] { return group->PickLocation(0, 0, nullptr, nullptr); }, Is(E_POINTER)},
        {"PickLocation", "INT_MIN, INT_MAX",
         [&] {
             // The coordinates lie far outside the view and are still answered with S_OK. What a
             // and b then hold is not promised, so it is not compared.
             double a = 0, b = 0;
             return group->PickLocation(INT_MIN, INT_MAX, &a, &b);
         },
         Is(S_OK)},
        {"ApplyViewSettings", "NaN, infinity, extreme values and a null text",
         [&] { return group->ApplyViewSettings(kNaN, -kInfinity, INT_MIN, INT_MAX, -1, 0, nullptr, INT_MIN); },
         Is(S_OK), textGiven(0, true)},
        {"ApplyViewSettings", "a text with a NUL",
         [&] { return group->ApplyViewSettings(0, 0, 0, 0, 0, 0, withNul.Get(), 0); }, Is(S_OK), textGiven(2, false)},
        {"SetViewLocation", "NaN and infinity", [&] { return group->SetViewLocation(kNaN, kInfinity); }, Is(S_OK)},
        {"SetViewFrame", "extreme values", [&] { return group->SetViewFrame(INT_MIN, -1, 0, INT_MAX); }, Is(S_OK)},
        {"SetViewText", "null text", [&] { return group->SetViewText(nullptr); }, Is(S_OK), textGiven(0, true)},
        {"SetViewText", "empty text", [&] { return group->SetViewText(empty.Get()); }, Is(S_OK), textGiven(0, false)},
        {"SetViewText", "a text with a NUL", [&] { return group->SetViewText(withNul.Get()); }, Is(S_OK),
         textGiven(2, false)},
        {"SetViewText", "a million characters", [&] { return group->SetViewText(huge.Get()); }, Is(S_OK),
         textGiven(1000000, false)},
        {"SetViewState", "INT_MIN", [&] { return group->SetViewState(INT_MIN); }, Is(S_OK)},
        {"SetViewFlag", "INT_MAX", [&] { return group->SetViewFlag(INT_MAX); }, Is(S_OK)},
        {"ReservedViewCommand", "extreme values", [&] { return group->ReservedViewCommand(INT_MIN, INT_MAX, -1, 0); },
         Is(S_OK)},
        {"SetViewStyle", "-1", [&] { return group->SetViewStyle(-1); }, Is(S_OK)},
        {"SetViewOptionA", "INT_MIN", [&] { return group->SetViewOptionA(INT_MIN); }, Is(S_OK)},
        {"SetViewOptionB", "INT_MAX", [&] { return group->SetViewOptionB(INT_MAX); }, Is(S_OK)},
        {"SetViewIndexedOption", "index -1, value INT_MAX", [&] { return group->SetViewIndexedOption(-1, INT_MAX); },
         Is(S_OK)},
        {"SetViewOptionC", "INT_MIN", [&] { return group->SetViewOptionC(INT_MIN); }, Is(S_OK)},
        {"SetLayerManagerOption", "INT_MIN", [&] { return group->SetLayerManagerOption(INT_MIN); }, Is(S_OK)},
        {"GetViewController", "null out", [&] { return group->GetViewController(nullptr); }, Is(E_POINTER)},
        {"SetViewController", "null controller", [&] { return group->SetViewController(nullptr); }, Is(S_OK),
         [&] {
             // While a controller was set, the row before got E_POINTER for a null out value.
             // Without one, the missing controller is answered first: S_FALSE, null pointer or
             // not, and nothing is written. The next row puts the controller back.
             IViewController* out = Sentinel<IViewController>();
             EXPECT_HR(group->GetViewController(&out), S_FALSE);
             EXPECT_EQ(out, Sentinel<IViewController>()) << "left untouched without a controller";
             EXPECT_HR(group->GetViewController(nullptr), S_FALSE);
             EXPECT_HR(group->SetViewText(nullptr), S_FALSE);
         }},
        {"SetViewController", "the old controller back", [&] { return group->SetViewController(controller.Get()); },
         Is(S_OK)},
    };

    const std::vector<Row> unknownRows = {
        {"ISceneGraph::QueryInterface", "null out", [&] { return graph->QueryInterface(IID_ISceneGroup, nullptr); },
         Is(E_POINTER)},
        {"ISceneGroup::QueryInterface", "null out", [&] { return group->QueryInterface(IID_ISceneGraph, nullptr); },
         Is(E_POINTER)},
        {"ISceneGroup::QueryInterface", "an interface it does not have",
         [&] {
             void* out = Sentinel<void>();
             // COM requires QueryInterface to set the out pointer to null when it answers
             // E_NOINTERFACE; the preset shows that it is really written.
             const HRESULT hr = group->QueryInterface(IID_IClassFactory, &out);
             EXPECT_EQ(out, nullptr);
             return hr;
         },
         Is(E_NOINTERFACE)},
        {"ISceneGraph::GetTypeInfoCount", "null out", [&] { return graph->GetTypeInfoCount(nullptr); }, Is(E_POINTER)},
        {"ISceneGroup::GetTypeInfoCount", "null out", [&] { return group->GetTypeInfoCount(nullptr); }, Is(E_POINTER)},
        {"ISceneGraph::GetTypeInfo", "index 1",
         [&] {
             // A dispatch interface has a single type information, at index 0, so 1 is the first
             // bad index. The row after next passes a bad index together with a null out value and
             // expects the index to be answered first.
             ComPtr<ITypeInfo> info;
             return graph->GetTypeInfo(1, LOCALE_USER_DEFAULT, info.Put());
         },
         Is(DISP_E_BADINDEX)},
        {"ISceneGroup::GetTypeInfo", "index 0xFFFFFFFF and null out",
         [&] { return group->GetTypeInfo(0xFFFFFFFF, LOCALE_USER_DEFAULT, nullptr); }, Is(DISP_E_BADINDEX)},
        {"ISceneGroup::GetTypeInfo", "null out", [&] { return group->GetTypeInfo(0, LOCALE_USER_DEFAULT, nullptr); },
         Is(E_POINTER)},
    };

    // Points at the rows instead of holding them, so the list in the loop below copies no
    // functions. The three vectors have to outlive that loop.
    struct Table {
        const char* interfaceName;
        const std::vector<Row>* rows;
    };
    // The keys the AddGroup rows put into the map, with "" standing for the null name too. A row
    // that adds a group under a further name needs that name here, or the group's extra reference
    // is reported as a leak.
    const std::vector<std::wstring> groupNames = {L"", L"g", std::wstring(1000000, L'x')};
    long tried = 0;
    Figures figures("bad input");
    for (const Table& table : {Table{"ISceneGraph", &sceneGraphRows}, Table{"ISceneGroup", &sceneGroupRows},
                               Table{"IUnknown and IDispatch", &unknownRows}}) {
        for (const Row& row : *table.rows) {
            SCOPED_TRACE(std::string(row.method) + " with " + row.input);
            // Leaves the checks with the entries of this one call, since the render thread is
            // paused and the previous row's checks have run.
            TheJournal().Clear();
            const HRESULT hr = row.call();
            // Expectations rather than assertions, so one wrong answer does not end the run. Later
            // rows build on earlier ones, though, so the first failure reported is the one to look
            // at first.
            EXPECT_TRUE(row.expected.Accepts(hr))
                << "answered " << HResultText(hr) << ", documented " << row.expected.Text();
            if (row.check)
                row.check();
            // Counted after each row and not just at the end, so a reference too many or too few
            // is reported under the row that caused it.
            ExpectReferencesBalanced(groupNames);
            ++tried;
        }
        figures.Set(std::string(table.interfaceName) + " bad inputs", static_cast<long long>(table.rows->size()));
    }

    // Neither lock is left held by any of the calls above.
    auto fromOtherThread = std::make_shared<HRESULT>(E_FAIL);
    // A recursive lock that this thread still held would let this thread in again, so the call is
    // made from another one. Removing a layer that is not in the list answers S_OK and changes
    // nothing. The result lives in a shared_ptr, and the object and the layer are captured by
    // reference-counted copies, so a thread that never comes back still has something valid to
    // use.
    EXPECT_TRUE(FinishesOnAnotherThread([target = group, outsider = stranger, fromOtherThread] {
        *fromOtherThread = target->RemoveLayer(outsider.Get());
    }));
    EXPECT_HR(*fromOtherThread, S_OK);

    // The groups are removed by hand because Shutdown does not let go of them: in the test below,
    // nested still has its second reference after it.
    EXPECT_HR(group->RemoveAllGroups(), S_OK);
    EXPECT_HR(graph->Shutdown(), S_OK);
    // No names are passed, since the map is empty by now, so both groups must be back to the
    // fixture's single reference. Layers still in the list are counted as before.
    ExpectReferencesBalanced({});
    // group and graph are two interfaces of one object, which goes away only when both are
    // released. The module can answer S_OK to the unload question only after that.
    group.Reset();
    graph.Reset();
    EXPECT_EQ(nested->References(), 1);
    EXPECT_EQ(otherNested->References(), 1);
    EXPECT_HR(CanUnloadNow(), S_OK);

    figures.Set("bad inputs tried", tried);
    figures.Set("references checked", referencesChecked);
    figures.Print();
}

// A host may still call the object between its Shutdown and its release (a
// timer that draws, a late command). Every method then answers without
// touching what the teardown released, and the final release gives every
// reference back.
TEST_F(BadInputTest, EveryMethodOnAShutDownObjectIsHarmless)
{
    EXPECT_HR(graph->Shutdown(), S_OK);
    // Drops what Shutdown itself wrote, so the three empty-journal checks near the end speak of
    // the later calls alone.
    TheJournal().Clear();
    const Bstr name = Text(L"Present");
    TempFolder folder;
    const Bstr file = Text(folder.PathOf(L"late.bmp"));
    long tried = 0;
    // Counts the call and hands its result straight back, so the expected answer can stand on the
    // same line as the method.
    auto call = [&](const char* method, HRESULT hr) {
        SCOPED_TRACE(method);
        ++tried;
        return hr;
    };
    // Where the teardown left nothing to work with, the documented answer
    // for a missing component.
    EXPECT_HR(call("UpdateScene", graph->UpdateScene()), S_FALSE);
    EXPECT_HR(call("RenderScene", graph->RenderScene()), S_FALSE);
    // The number is not taken from any window, yet the answer is S_FALSE and not the E_INVALIDARG
    // that a bad handle gets from a live object: the shut-down state is answered first.
    EXPECT_HR(call("AttachWindow", graph->AttachWindow(1)), S_FALSE);
    EXPECT_HR(call("DetachWindow", graph->DetachWindow()), S_FALSE);
    EXPECT_HR(call("ResizeView", graph->ResizeView(10, 10)), E_POINTER);
    EXPECT_HR(call("SaveSnapshot", graph->SaveSnapshot(file.Get(), 8, 8)), S_FALSE);
    EXPECT_HR(call("SaveSnapshotRegion", graph->SaveSnapshotRegion(file.Get(), 0, 0, 4, 4, 8, 8)), S_FALSE);
    // On a live object a null out value reaches the layer manager, whose E_POINTER comes back.
    // Here there is no layer manager to ask, so the answer is S_FALSE and the pointer does not
    // matter.
    EXPECT_HR(call("TestLayer", group->TestLayer(1, 2, 3, 4, nullptr)), S_FALSE);
    EXPECT_HR(call("PickLocation",
                   [&] {
                       // Called on the spot, because the two doubles need a place to live inside
                       // an argument of the macro.
                       double a = 0, b = 0;
                       return group->PickLocation(0, 0, &a, &b);
                   }()),
              S_FALSE);
    EXPECT_HR(call("AddLayer of a kind the layer manager handles", group->AddLayer(present.Get())), E_POINTER);
    EXPECT_HR(call("InsertLayerAt", group->InsertLayerAt(0, second.Get())), E_POINTER);
    EXPECT_HR(call("UpdateLayers", group->UpdateLayers()), E_POINTER);
    {
        // This local hides the fixture's member of the same name, which still holds the old fake.
        // The call succeeds and hands out null, so a caller has to test the pointer and not just
        // the result; GetRenderWindow below does the same.
        ComPtr<ICamera> camera;
        EXPECT_HR(call("GetCamera", graph->GetCamera(camera.Put())), S_OK);
        EXPECT_FALSE(camera);
        ComPtr<IRenderWindow> window;
        EXPECT_HR(call("GetRenderWindow", graph->GetRenderWindow(window.Put())), S_OK);
        EXPECT_FALSE(window);
    }
    // The rest works on what the object still holds.
    EXPECT_HR(call("RefreshAllLayers", graph->RefreshAllLayers()), S_OK);
    EXPECT_HR(call("ResubmitAllLayers", graph->ResubmitAllLayers()), E_POINTER) << "entries and no layer manager";
    EXPECT_HR(call("DrawLayers", group->DrawLayers()), S_OK);
    // Comparing layers needs the layer manager, so sorting fails while there are two entries to
    // compare. RemoveLayer and RemoveAllLayers therefore have to come later in this list.
    EXPECT_HR(call("SortLayers", group->SortLayers()), E_POINTER) << "two entries and no layer manager";
    EXPECT_HR(call("MoveLayerEarlier", group->MoveLayerEarlier(second.Get())), S_OK);
    EXPECT_HR(call("NotifyLayers", group->NotifyLayers(1)), S_OK);
    {
        // The block ends the life of found, and with it the reference it took on the layer. Held
        // any longer, it would make the count of present at the end 2 instead of 1.
        ComPtr<ILayer> found;
        EXPECT_HR(call("FindLayerByName", group->FindLayerByName(name.Get(), found.Put())), S_OK);
        EXPECT_TRUE(found);
    }
    EXPECT_HR(call("RefreshLayer", group->RefreshLayer(present.Get())), S_OK);
    EXPECT_HR(call("RemoveLayer", group->RemoveLayer(present.Get())), S_OK);
    // The map still takes groups after Shutdown. This adds the second reference on nested that is
    // checked below.
    EXPECT_HR(call("AddGroup", group->AddGroup(name.Get(), nested.Get())), S_OK);
    EXPECT_HR(call("SetViewText", group->SetViewText(name.Get())), S_OK) << "the controller stays until destruction";
    EXPECT_HR(call("CreateViewController", group->CreateViewController()), S_OK);
    EXPECT_HR(call("SetLayerManagerOption", group->SetLayerManagerOption(1)), S_OK);
    EXPECT_HR(call("Pause", graph->Pause()), S_FALSE);
    EXPECT_HR(call("Resume", graph->Resume()), S_FALSE);
    EXPECT_HR(call("RemoveAllLayers", group->RemoveAllLayers()), S_OK);
    // A second Shutdown answers S_OK and does nothing to the group just added, as the count of 2
    // below shows.
    EXPECT_HR(call("Shutdown", graph->Shutdown()), S_OK);
    EXPECT_EQ(TheJournal().Joined("Camera."), "") << "the camera is gone";
    EXPECT_EQ(TheJournal().Joined("LayerManager."), "") << "the layer manager is gone";
    EXPECT_EQ(TheJournal().Joined("RenderWindow."), "") << "the render window is gone";

    // What the calls placed is gone with RemoveAllLayers; the group goes
    // with the final release.
    EXPECT_EQ(present->References(), 1);
    EXPECT_EQ(second->References(), 1);
    // One reference is the fixture's and one belongs to the map entry. It drops to 1 below, once
    // both interfaces of the object are released.
    EXPECT_EQ(nested->References(), 2);
    // Both pointers have to go, since either one alone keeps the object and its map alive.
    group.Reset();
    graph.Reset();
    EXPECT_EQ(nested->References(), 1);
    EXPECT_EQ(second->References(), 1);
    EXPECT_HR(CanUnloadNow(), S_OK);

    Figures figures("calls after shutdown");
    figures.Set("calls tried", tried);
    // Written by hand: three counts before the release and two after it. It has to be changed
    // along with those checks.
    figures.Set("references checked", 5);
    figures.Print();
}

}  // namespace
