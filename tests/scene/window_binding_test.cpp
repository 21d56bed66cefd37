// Binding to the host window, the two component getters, the tag, pausing and
// resuming, and the device-lost answer.

#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include "process_threads.h"
#include "calls.h"
#include "com/bstr.h"
#include "malloc_spy.h"
#include "scene_graph_fixture.h"
#include "test_device.h"

namespace {

using WindowBindingTest = SceneGraphTest;

// HRESULT_FROM_WIN32 wraps the Win32 code 1400 as 0x80070578, a failure code, so FAILED holds for
// it.
const HRESULT kWindowGone = HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);

// text with every "{w}" replaced by the handle.
std::string WithHandle(std::string text, LONG handle)
{
    const std::string value = std::to_string(handle);
    // The search goes on behind the inserted digits, so replaced text is not scanned again. With
    // handle 1234, "A({w}) B({w})" becomes "A(1234) B(1234)"; a text without "{w}" comes back
    // unchanged.
    for (size_t at = text.find("{w}"); at != std::string::npos; at = text.find("{w}", at + value.size()))
        text.replace(at, 3, value);
    return text;
}

// Clears the one bit of the missing component and leaves the others set.
constexpr ComponentSet AllBut(Component missing) { return kAllComponents & ~static_cast<ComponentSet>(missing); }

// The calls that binding and unbinding make.
std::string BindingCalls()
{
    // The camera's setters are named in full because the render thread calls the camera's getters
    // on its own, at moments no test controls. A bare "Camera." would let those entries in.
    return Calls({"ViewController.", "RenderWindow.", "Camera.SetWindow", "Camera.SetRenderDevice"});
}

// The window the object holds, as a controller it creates is told it.
std::string HeldWindow(ISceneGraph* object, FakeComponents& components)
{
    // The object is not asked for its handle directly. All components are registered again,
    // because a case may have left out the view controller, then the current controller is dropped
    // and a new one created, which is told the held window. This replaces the controller and
    // clears the journal, so a case calls it after its other checks.
    components.Register(kAllComponents);
    ComPtr<ISceneGroup> group;
    object->QueryInterface(IID_ISceneGroup, reinterpret_cast<void**>(group.Put()));
    group->SetViewController(nullptr);
    TheJournal().Clear();
    group->CreateViewController();
    return Calls({"ViewController.AttachWindow"});
}

// Each pass asks the camera for the render device while it has none.
size_t Passes() { return TheJournal().Count("Camera.GetRenderDevice"); }

// Each row registers a set of components, attaches a window to a new object and compares the
// journal with the expected order. A missing view controller or device does not stop the binding,
// but without a render window nobody is called and the handle is not kept.
TEST_F(WindowBindingTest, AttachWindowWiresTheComponentsInOrder)
{
    struct Case {
        const char* name;
        ComponentSet registered;
        bool noRenderDevice;
        HRESULT result;
        const char* calls;
        // What HeldWindow should answer afterwards; "(0)" means the object holds no window.
        const char* heldWindow;
    } cases[] = {
        {"all components", kAllComponents, false, S_OK,
         "ViewController.AttachWindow({w}) RenderWindow.SetWindow({w}) Camera.SetWindow({w}) "
         "RenderWindow.GetRenderDevice Camera.SetRenderDevice(RenderDevice)",
         "ViewController.AttachWindow({w})"},
        {"no view controller", AllBut(Component::ViewController), false, S_OK,
         "RenderWindow.SetWindow({w}) Camera.SetWindow({w}) RenderWindow.GetRenderDevice "
         "Camera.SetRenderDevice(RenderDevice)",
         "ViewController.AttachWindow({w})"},
        {"no render device", kAllComponents, true, S_OK,
         "ViewController.AttachWindow({w}) RenderWindow.SetWindow({w}) Camera.SetWindow({w}) "
         "RenderWindow.GetRenderDevice Camera.SetRenderDevice(null)",
         "ViewController.AttachWindow({w})"},
        {"no render window", AllBut(Component::RenderWindow), false, S_FALSE, "", "ViewController.AttachWindow(0)"},
    };
    const HiddenWindow host(8, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegisterOnly(c.registered);
        ComPtr<ISceneGraph> object = Create();
        if (c.noRenderDevice)
            components.RenderWindow()->HandOutNoDevice();
        // Cleared after Create, so that calls made while the object is built do not count as
        // binding calls.
        TheJournal().Clear();

        EXPECT_HR(object->AttachWindow(host.Handle()), c.result);
        EXPECT_EQ(BindingCalls(), WithHandle(c.calls, host.Handle()));
        // In the row without a render window there is no fake to compare with, so this check is
        // skipped.
        if (ComPtr<FakeRenderWindow> window = components.RenderWindow()) {
            EXPECT_EQ(components.Camera()->RenderDevice(), window->Device()) << "the camera holds the window's device";
        }
        EXPECT_EQ(HeldWindow(object.Get(), components), WithHandle(c.heldWindow, host.Handle()));
    }
}

// DetachWindow passes on whatever the render window answers, and S_FALSE when there is none. The
// controller and the camera are not called, and the object goes on holding the handle.
TEST_F(WindowBindingTest, DetachWindowUnbindsOnlyTheRenderWindowAndReturnsItsResult)
{
    struct Case {
        const char* name;
        ComponentSet registered;
        HRESULT setWindowResult;
        HRESULT result;
        const char* calls;
    } cases[] = {
        {"success", kAllComponents, S_OK, S_OK, "RenderWindow.SetWindow(0)"},
        {"failure", kAllComponents, E_FAIL, E_FAIL, "RenderWindow.SetWindow(0)"},
        {"invalid handle", kAllComponents, HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE),
         HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE), "RenderWindow.SetWindow(0)"},
        {"no render window", AllBut(Component::RenderWindow), S_OK, S_FALSE, ""},
    };
    const HiddenWindow host(8, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegisterOnly(c.registered);
        ComPtr<ISceneGraph> object = Create();
        ASSERT_HR(object->AttachWindow(host.Handle()), c.registered == kAllComponents ? S_OK : S_FALSE);
        // Set only after AttachWindow has succeeded, so that the failure meets the unbinding call
        // and not the binding one.
        if (ComPtr<FakeRenderWindow> window = components.RenderWindow())
            window->SetResult("SetWindow", c.setWindowResult);
        TheJournal().Clear();

        EXPECT_HR(object->DetachWindow(), c.result);
        EXPECT_EQ(BindingCalls(), c.calls);
        // Without a render window AttachWindow kept no handle, so there is nothing to find again
        // in that row.
        if (c.registered == kAllComponents) {
            EXPECT_EQ(HeldWindow(object.Get(), components),
                      WithHandle("ViewController.AttachWindow({w})", host.Handle()))
                << "the window handle is kept";
        }
    }
}

// 0 unbinds, as it always has; a value that is no window reaches nobody.
TEST_F(WindowBindingTest, AttachWindowRefusesAValueThatIsNoWindow)
{
    const HiddenWindow host(8, 8);
    // Made and destroyed at once, to get a handle value that did name a window but no longer does.
    HWND gone =
        CreateWindowExW(0, L"static", L"", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    DestroyWindow(gone);
    struct Case {
        const char* name;
        LONG handle;
        HRESULT result;
        const char* calls;
        // Here "{w}" stands for the host window attached beforehand, not for the value under test:
        // a refused value has to leave the host as the held window, while 0 replaces it.
        const char* heldWindow;
    } cases[] = {
        {"0", 0, S_OK,
         "ViewController.AttachWindow(0) RenderWindow.SetWindow(0) Camera.SetWindow(0) RenderWindow.GetRenderDevice "
         "Camera.SetRenderDevice(RenderDevice)",
         "ViewController.AttachWindow(0)"},
        {"-1", -1, E_INVALIDARG, "", "ViewController.AttachWindow({w})"},
        {"a value no window has", 0x7FFFFFF0, E_INVALIDARG, "", "ViewController.AttachWindow({w})"},
        {"a destroyed window", HandleToLong(gone), E_INVALIDARG, "", "ViewController.AttachWindow({w})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<ISceneGraph> object = Create();
        // Every row starts with a window attached. Otherwise a refusal that dropped the held
        // window would look the same as one that kept it.
        ASSERT_HR(object->AttachWindow(host.Handle()), S_OK);
        TheJournal().Clear();

        EXPECT_HR(object->AttachWindow(c.handle), c.result);
        EXPECT_EQ(BindingCalls(), c.calls);
        EXPECT_EQ(HeldWindow(object.Get(), components), WithHandle(c.heldWindow, host.Handle()));
    }
}

// A render window that cannot bind to the window fails AttachWindow with its
// own answer; the controller goes back to the window it had, the camera is
// not told, and level messages keep going to the old window.
TEST_F(WindowBindingTest, AttachWindowAnswersTheRenderWindowsRefusal)
{
    const HiddenWindow first(8, 8);
    const HiddenWindow second(8, 8);
    struct Case {
        const char* name;
        bool attachedBefore;
        HRESULT setWindowResult;
        HRESULT result;
        const char* calls;  // {w}: the second window
        // The window the object should hold after the call: the first one when it was attached
        // before and the second is refused, 0 when there was none, and the second one when S_FALSE
        // counts as success.
        LONG heldWindow;
    } cases[] = {
        {"a window attached before", true, E_FAIL, E_FAIL,
         "ViewController.AttachWindow({w}) RenderWindow.SetWindow({w}) ViewController.AttachWindow(", first.Handle()},
        {"the first window", false, kWindowGone, kWindowGone,
         "ViewController.AttachWindow({w}) RenderWindow.SetWindow({w}) ViewController.AttachWindow(", 0},
        {"S_FALSE is no refusal", true, S_FALSE, S_OK,
         "ViewController.AttachWindow({w}) RenderWindow.SetWindow({w}) Camera.SetWindow({w}) "
         "RenderWindow.GetRenderDevice Camera.SetRenderDevice(RenderDevice)",
         second.Handle()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<ISceneGraph> object = Create();
        if (c.attachedBefore) {
            ASSERT_HR(object->AttachWindow(first.Handle()), S_OK);
        }
        // Comes after the first window is attached, so only the second AttachWindow meets the
        // prepared answer.
        components.RenderWindow()->SetResult("SetWindow", c.setWindowResult);
        TheJournal().Clear();

        EXPECT_HR(object->AttachWindow(second.Handle()), c.result);
        std::string calls = WithHandle(c.calls, second.Handle());
        // The expected calls of a refused row end in an open "ViewController.AttachWindow(",
        // because the controller is then given back a handle known only at run time. If the first
        // window were 500, "500)" would complete it. S_FALSE is not a failure code, so that row's
        // text is already whole.
        if (FAILED(c.result))
            calls += std::to_string(c.heldWindow) + ")";
        EXPECT_EQ(BindingCalls(), calls);
        EXPECT_EQ(HeldWindow(object.Get(), components), WithHandle("ViewController.AttachWindow({w})", c.heldWindow));
    }
}

// The host destroys its window without DetachWindow first. Nothing tells the
// object: the calls that present into the window or read what it shows find
// it gone and answer so, without a frame begun or the device reset; after
// DetachWindow a new window works as the first did.
TEST_F(WindowBindingTest, AWindowDestroyedWhileAttachedFailsTheCallsThatNeedIt)
{
    TestDevice device(64, 48);
    ASSERT_TRUE(device);
    ComPtr<FakeRenderDevice> renderDevice = MakeFake<FakeRenderDevice>();
    renderDevice->SetD3DDevice(device.Device());
    ComPtr<ISceneGraph> object = Create();
    // Has to be set before AttachWindow, which asks the render window for its device and passes it
    // to the camera.
    components.RenderWindow()->SetRenderDeviceToHandOut(renderDevice.Get());
    auto host = std::make_unique<HiddenWindow>(64, 48);
    // The host sits in a unique_ptr so that the test can destroy the window in the middle, while
    // the object is still attached to it.
    ASSERT_HR(object->AttachWindow(host->Handle()), S_OK);
    // The render thread takes the device from the camera on its next pass.
    ASSERT_TRUE(WaitUntil([&] {
        object->ResetFrameCount();
        // An EndFrame in the journal shows that a frame really reached the render device. The
        // failures further down can then be put down to the lost window and not to a device that
        // was not there yet.
        return object->RenderScene() == S_OK && TheJournal().Count("RenderDevice.EndFrame") > 0;
    }));
    wchar_t folder[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, folder);
    const std::wstring picture = std::wstring(folder) + L"ovsg_gone_window.bmp";
    // A picture left by an earlier run would spoil the check below that no file was written.
    DeleteFileW(picture.c_str());
    const Bstr name = Bstr::CopyOf(picture.c_str());

    host.reset();
    TheJournal().Clear();
    object->ResetFrameCount();
    EXPECT_HR(object->RenderScene(), kWindowGone);
    EXPECT_HR(object->SaveSnapshot(name.Get(), 16, 16), kWindowGone);
    EXPECT_HR(object->SaveSnapshotRegion(name.Get(), 0, 0, 8, 8, 16, 16), kWindowGone);
    // The window is gone here too, yet the answer is S_FALSE: the rectangle is checked before the
    // window.
    EXPECT_HR(object->SaveSnapshotRegion(name.Get(), -1, 0, 8, 8, 16, 16), S_FALSE) << "a bad rectangle first";
    EXPECT_HR(object->ResizeView(32, 24), kWindowGone);
    EXPECT_EQ(GetFileAttributesW(picture.c_str()), INVALID_FILE_ATTRIBUTES);
    // PrepareFrame is named in full because the render thread's passes make other layer manager
    // calls meanwhile.
    EXPECT_EQ(Calls({"RenderDevice.", "RenderWindow.", "LayerManager.PrepareFrame", "ViewController."}), "");

    EXPECT_HR(object->DetachWindow(), S_OK);
    const HiddenWindow next(64, 48);
    EXPECT_HR(object->AttachWindow(next.Handle()), S_OK);
    object->ResetFrameCount();
    // Leaves out the calls of the new AttachWindow, so that the journal holds just the one frame
    // that follows.
    TheJournal().Clear();
    EXPECT_HR(object->RenderScene(), S_OK);
    EXPECT_EQ(Calls({"RenderDevice."}), "RenderDevice.BeginFrame RenderDevice.EndFrame");
    EXPECT_HR(object->ResizeView(32, 24), S_OK);
    EXPECT_HR(object->SaveSnapshot(name.Get(), 16, 16), S_OK);
    EXPECT_NE(GetFileAttributesW(picture.c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileW(picture.c_str());
}

TEST_F(WindowBindingTest, GettersHandOutTheComponentsWithAReference)
{
    ComPtr<ISceneGraph> object = Create();
    // A null out pointer is answered with E_FAIL by both getters.
    EXPECT_HR(object->GetRenderWindow(nullptr), E_FAIL);
    EXPECT_HR(object->GetCamera(nullptr), E_FAIL);

    ComPtr<IRenderWindow> window;
    ComPtr<ICamera> camera;
    ASSERT_HR(object->GetRenderWindow(window.Put()), S_OK);
    ASSERT_HR(object->GetCamera(camera.Put()), S_OK);
    EXPECT_EQ(ObjectArg(window.Get()), "RenderWindow");
    EXPECT_EQ(ObjectArg(camera.Get()), "Camera");
    // With the render thread stopped, only this test and the object count.
    object->Pause();
    ComPtr<FakeCamera> fake = components.Camera();
    // This count already includes the references held by camera and fake, so the next GetCamera
    // has to raise it by exactly one.
    const long before = fake->References();
    ComPtr<ICamera> second;
    ASSERT_HR(object->GetCamera(second.Put()), S_OK);
    EXPECT_EQ(fake->References(), before + 1) << "the caller's reference";
    second.Reset();
    fake.Reset();

    // After Shutdown the getters still answer S_OK but hand out null, so a caller has to check the
    // pointer and not just the result.
    ASSERT_HR(object->Shutdown(), S_OK);
    ASSERT_HR(object->GetCamera(camera.Put()), S_OK);
    EXPECT_FALSE(camera) << "no camera after the teardown";
    ASSERT_HR(object->GetRenderWindow(window.Put()), S_OK);
    EXPECT_FALSE(window);
}

TEST_F(WindowBindingTest, GetRenderWindowWithoutOneIsNullAndOk)
{
    RegisterOnly(AllBut(Component::RenderWindow));
    ComPtr<ISceneGraph> object = Create();
    // Starts as a value that is not null, so a null afterwards must have been written by the call.
    // A plain pointer is used because a smart pointer would try to release the made-up address.
    IRenderWindow* window = reinterpret_cast<IRenderWindow*>(1);
    EXPECT_HR(object->GetRenderWindow(&window), S_OK);
    EXPECT_EQ(window, nullptr);
}

// All rows use the same object, so each SetTag also replaces the text of the row before. The null
// row follows the empty one and shows that they differ: an empty text reads back as a string of
// length 0, a null one as no string.
TEST_F(WindowBindingTest, TagKeepsACopyUpToTheFirstNul)
{
    ComPtr<ISceneGraph> object = Create();
    EXPECT_HR(object->GetTag(nullptr), E_FAIL);
    Bstr read;
    ASSERT_HR(object->GetTag(read.Put()), S_OK);
    EXPECT_EQ(read.Get(), nullptr) << "no text before the first SetTag";

    struct Case {
        const char* name;
        // The embedded NUL row needs SysAllocStringLen, which takes a length: its string has five
        // characters, of which the two before the NUL are to be kept.
        Bstr text;
        const wchar_t* stored;  // null: no text
    } cases[] = {
        {"plain", Bstr::CopyOf(L"globe one"), L"globe one"},
        {"embedded NUL", Bstr::Attach(SysAllocStringLen(L"ab\0cd", 5)), L"ab"},
        {"empty", Bstr::CopyOf(L""), L""},
        {"null", Bstr(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_HR(object->SetTag(c.text.Get()), S_OK);
        ASSERT_HR(object->GetTag(read.Put()), S_OK);
        if (!c.stored) {
            EXPECT_EQ(read.Get(), nullptr);
            continue;
        }
        ASSERT_NE(read.Get(), nullptr);
        EXPECT_NE(read.Get(), c.text.Get()) << "a copy, not the client's text";
        // SysStringLen reads the stored length and does not look for a NUL. A copy of all five
        // characters of "ab\0cd" would give 5 here and not 2, while the string comparison below
        // stops at the NUL and would pass.
        EXPECT_EQ(SysStringLen(read.Get()), wcslen(c.stored));
        EXPECT_STREQ(read.Get(), c.stored);

        Bstr second;
        // The first copy is still held, so the allocator cannot give its address to the second
        // one, and different pointers do mean different copies.
        ASSERT_HR(object->GetTag(second.Put()), S_OK);
        EXPECT_NE(second.Get(), read.Get()) << "each read is a new copy";
    }
}

TEST_F(WindowBindingTest, TagReadsNeverSeeAHalfWrittenText)
{
    // A read that copies a text while a write frees it copies what Wine
    // leaves behind, often the whole old text; filled, it reads as neither.
    FillFreedTaskMemory fill;
    ASSERT_TRUE(fill.Active()) << "no spy on the task allocator";
    ComPtr<ISceneGraph> object = Create();
    const Bstr shortText = Bstr::CopyOf(L"short");
    // The two texts differ much in length, 5 and 4000 characters, and share no character, so a
    // mixture of them equals neither.
    const Bstr longText = Bstr::CopyOf(std::wstring(4000, L'x').c_str());
    // A plain pointer is enough for the writer, as it is joined before object goes out of scope.
    ISceneGraph* shared = object.Get();

    // Each text is replaced only once another read has begun, so that
    // replacements meet reads that found a text, not only reads of the
    // moment between two writes, when there is none.
    std::atomic<bool> done{false};
    std::atomic<long> readsBegun{0};
    std::thread writer([&] {
        // Even steps store the long text and odd ones the short text, so each write changes the
        // content.
        for (int i = 0; i < 3000; ++i) {
            shared->SetTag(i % 2 ? shortText.Get() : longText.Get());
            const long seen = readsBegun;
            // Ends once the reader has counted another read. The last wait ends as well, because
            // done is still false then and the reader keeps looping.
            while (readsBegun == seen)
                SwitchToThread();
        }
        done = true;
    });
    int torn = 0;
    while (!done) {
        // Counted before GetTag, so the writer is let go while this read is starting and not after
        // it is over.
        ++readsBegun;
        Bstr read;
        // A null text with S_OK is accepted, since a read may fall between the freeing of the old
        // text and the storing of the new one. Any other failure or any third text counts as torn.
        if (shared->GetTag(read.Put()) != S_OK)
            ++torn;
        else if (read.Get() && wcscmp(read.Get(), shortText.Get()) != 0 && wcscmp(read.Get(), longText.Get()) != 0)
            ++torn;
    }
    writer.join();
    EXPECT_EQ(torn, 0);
}

TEST_F(WindowBindingTest, TagCopyThatCannotBeMade)
{
    ComPtr<ISceneGraph> object = Create();
    ASSERT_HR(object->SetTag(Bstr::CopyOf(L"globe one").Get()), S_OK);

    // A read: the out pointer is cleared and the stored text stays.
    BSTR read = const_cast<BSTR>(L"not written");
    {
        // The block limits the forced failure to this one call, and Happened confirms that
        // E_OUTOFMEMORY came from the allocation it made fail.
        FailNextTaskAllocation fail;
        ASSERT_TRUE(fail.Active()) << "no spy on the task allocator";
        EXPECT_HR(object->GetTag(&read), E_OUTOFMEMORY);
        EXPECT_TRUE(fail.Happened());
    }
    EXPECT_EQ(read, nullptr);
    Bstr kept;
    ASSERT_HR(object->GetTag(kept.Put()), S_OK);
    EXPECT_STREQ(kept.CStr(), L"globe one");

    // A write: the old text is already gone, so no text is left.
    {
        FailNextTaskAllocation fail;
        // kept is the test's own copy, so it remains valid as input while the object frees its
        // stored text.
        EXPECT_HR(object->SetTag(kept.Get()), E_OUTOFMEMORY);
        EXPECT_TRUE(fail.Happened());
    }
    Bstr after;
    ASSERT_HR(object->GetTag(after.Put()), S_OK);
    EXPECT_EQ(after.Get(), nullptr);
}

TEST_F(WindowBindingTest, PauseTwiceThenResumeLeavesOneRenderThread)
{
    // Taken before the object exists, as the baseline: a running render thread makes the count one
    // higher, a stopped one brings it back.
    const size_t threadsBefore = CountProcessThreads();
    ComPtr<ISceneGraph> object = Create();
    ASSERT_TRUE(WaitUntil([] { return Passes() >= 1; }));
    ASSERT_EQ(CountProcessThreads(), threadsBefore + 1);
    TheJournal().Clear();

    // S_FALSE is the normal answer of Pause and Resume here, so the thread count and the journal
    // show the effect, not the result.
    EXPECT_HR(object->Pause(), S_FALSE);
    EXPECT_EQ(CountProcessThreads(), threadsBefore) << "Pause waits for the render thread to end";
    EXPECT_HR(object->Pause(), S_FALSE);
    EXPECT_HR(object->Resume(), S_FALSE);
    EXPECT_EQ(CountProcessThreads(), threadsBefore + 1);
    // The second Pause repeats its three calls although the thread has already ended, whereas
    // Resume calls just the layer manager. The layer manager's entries are named in full, so
    // nothing but pausing and resuming shows up.
    EXPECT_EQ(Calls({"LayerManager.Pause", "LayerManager.Resume", "LoaderService."}),
              "LayerManager.Pause LoaderService.Stop LoaderService.Start "
              "LayerManager.Pause LoaderService.Stop LoaderService.Start LayerManager.Resume");

    // Emptied so that the count below can rise only through passes of the resumed thread.
    TheJournal().Clear();
    EXPECT_TRUE(WaitUntil([] { return Passes() >= 1; })) << "the resumed thread makes passes again";
}

TEST_F(WindowBindingTest, ResumeWithoutPauseStartsNoSecondThread)
{
    const size_t threadsBefore = CountProcessThreads();
    ComPtr<ISceneGraph> object = Create();
    ASSERT_TRUE(WaitUntil([] { return Passes() >= 1; }));
    TheJournal().Clear();

    EXPECT_HR(object->Resume(), S_FALSE);
    EXPECT_HR(object->Resume(), S_FALSE);
    EXPECT_EQ(CountProcessThreads(), threadsBefore + 1);
    // The whole "LayerManager." prefix can be used: no window is attached, so the camera has no
    // render device and the passes give up before they reach the layer manager.
    EXPECT_EQ(Calls({"LayerManager.", "LoaderService."}), "LayerManager.Resume LayerManager.Resume");
}

// A missing layer manager is skipped: Pause still ends the render thread and restarts the loader
// service, and Resume still starts a thread.
TEST_F(WindowBindingTest, PauseAndResumeWithoutLayerManager)
{
    RegisterOnly(AllBut(Component::LayerManager));
    const size_t threadsBefore = CountProcessThreads();
    ComPtr<ISceneGraph> object = Create();
    TheJournal().Clear();

    EXPECT_HR(object->Pause(), S_FALSE);
    EXPECT_EQ(CountProcessThreads(), threadsBefore);
    EXPECT_HR(object->Resume(), S_FALSE);
    EXPECT_EQ(CountProcessThreads(), threadsBefore + 1);
    EXPECT_EQ(Calls({"LoaderService."}), "LoaderService.Stop LoaderService.Start");
}

TEST_F(WindowBindingTest, ResumeAfterShutdownStartsNoThread)
{
    const size_t threadsBefore = CountProcessThreads();
    ComPtr<ISceneGraph> object = Create();
    ASSERT_HR(object->Shutdown(), S_OK);
    EXPECT_HR(object->Resume(), S_FALSE);
    // A Pause after Shutdown must not prepare the ground for a start either, so Resume is tried
    // once before it and once after it.
    EXPECT_HR(object->Pause(), S_FALSE);
    EXPECT_HR(object->Resume(), S_FALSE);
    EXPECT_EQ(CountProcessThreads(), threadsBefore);
}

// Two threads make the same calls in opposite order, so that a start and a stop often meet. A
// start that overwrote the record of a running thread would leave one that nobody stops, and the
// thread counts would show it.
TEST_F(WindowBindingTest, PauseAndResumeFromManyThreadsKeepOneRenderThread)
{
    const size_t threadsBefore = CountProcessThreads();
    ComPtr<ISceneGraph> object = Create();
    ISceneGraph* shared = object.Get();
    {
        std::thread pausing([shared] {
            for (int i = 0; i < 40; ++i) {
                shared->Pause();
                shared->Resume();
            }
        });
        std::thread resuming([shared] {
            for (int i = 0; i < 40; ++i) {
                shared->Resume();
                shared->Pause();
            }
        });
        pausing.join();
        resuming.join();
    }
    // One loop ends in Resume and the other in Pause, so the state after the joins depends on
    // timing. This call settles it: a render thread runs from here on.
    EXPECT_HR(object->Resume(), S_FALSE);
    EXPECT_EQ(CountProcessThreads(), threadsBefore + 1);
    EXPECT_HR(object->Shutdown(), S_OK);
    EXPECT_EQ(CountProcessThreads(), threadsBefore) << "no render thread was lost track of";
}

TEST_F(WindowBindingTest, IsDeviceLostAnswersFalseAfterConstruction)
{
    ComPtr<ISceneGraph> object = Create();
    EXPECT_HR(object->IsDeviceLost(nullptr), S_FALSE);
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so the check below passes only if the
    // call wrote its answer.
    VARIANT_BOOL lost = 7;
    EXPECT_HR(object->IsDeviceLost(&lost), S_OK);
    EXPECT_EQ(lost, VARIANT_FALSE);
}

}  // namespace
