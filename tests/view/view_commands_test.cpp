// The view commands: what the controller is told, what the client is
// answered, and how the controller is created, handed out and replaced.

#include <gtest/gtest.h>
#include <functional>
#include <thread>
#include <vector>
#include "scene/calls.h"
#include "com/bstr.h"
#include "scene_graph_fixture.h"
#include "test_device.h"

namespace {

using ViewCommandsTest = SceneGraphTest;

// What a failing controller answers every call with.
constexpr HRESULT kControllerFailure = static_cast<HRESULT>(0x80040A01);

// The methods that answer kControllerFailure in the failing round. A command that comes to use
// another method needs it added here, or that round no longer covers it.
const char* const kControllerMethods[] = {"SetState",   "SetLocation",  "SetOptionA", "SetIndexedOption",
                                          "SetOptionC", "SetOptionB",   "SetStyle",   "SetFlag",
                                          "SetText",    "AttachWindow", "SetFrame"};

// Both interfaces belong to one COM object, so the group pointer keeps the scene alive too. A test
// that wants the final release has to reset both.
ComPtr<ISceneGroup> GroupOf(ISceneGraph* object)
{
    ComPtr<ISceneGroup> group;
    object->QueryInterface(IID_ISceneGroup, reinterpret_cast<void**>(group.Put()));
    return group;
}

// Keeps the controller's entries and a single layer manager call, so that whatever else a command
// puts in the journal does not disturb the comparison.
std::string CommandCalls() { return Calls({"ViewController.", "LayerManager.SetOption"}); }

// Runs one table of commands in three rounds: with a working controller, with one whose methods
// fail, and with none. The expected calls are the same in the first two rounds, so a failing
// method must not keep ApplyViewSettings from making the rest of its six calls.
TEST_F(ViewCommandsTest, EachCommandForwardsToTheController)
{
    const Bstr abc = Bstr::CopyOf(L"abc");
    const Bstr hello = Bstr::CopyOf(L"hello");
    struct Case {
        const char* name;
        std::function<HRESULT(ISceneGroup*)> command;
        const char* calls;
        // S_OK marks a command that swallows the controller's failure, as ApplyViewSettings and
        // ResetViewState do; the others that reach the controller hand its code back unchanged.
        HRESULT whenControllerFails;
        // S_FALSE says that there was no controller to tell. ReservedViewCommand and
        // SetLayerManagerOption answer S_OK because they do not need one.
        HRESULT withoutController;
    } cases[] = {
        {"ApplyViewSettings", [&](ISceneGroup* g) { return g->ApplyViewSettings(1.5, 2, 3, 4, 5, 6, abc.Get(), 7); },
         "ViewController.SetLocation(1.5,2,-999999) ViewController.SetFrame(3,4,5,6) ViewController.SetStyle(7) "
         "ViewController.SetState(-1) ViewController.SetFlag(1) ViewController.SetText(BSTR:abc)",
         S_OK, S_FALSE},
        {"ResetViewState", [](ISceneGroup* g) { return g->ResetViewState(); }, "ViewController.SetState(0)", S_OK,
         S_FALSE},
        {"SetViewLocation", [](ISceneGroup* g) { return g->SetViewLocation(-3.25, 1e6); },
         "ViewController.SetLocation(-3.25,1e+06,-999999)", kControllerFailure, S_FALSE},
        {"SetViewFrame", [](ISceneGroup* g) { return g->SetViewFrame(-1, 0, 640, 480); },
         "ViewController.SetFrame(-1,0,640,480)", kControllerFailure, S_FALSE},
        {"SetViewText", [&](ISceneGroup* g) { return g->SetViewText(hello.Get()); },
         "ViewController.SetText(BSTR:hello)", kControllerFailure, S_FALSE},
        {"SetViewText null", [](ISceneGroup* g) { return g->SetViewText(nullptr); },
         "ViewController.SetText(BSTR:null)", kControllerFailure, S_FALSE},
        {"SetViewState", [](ISceneGroup* g) { return g->SetViewState(5); }, "ViewController.SetState(5)",
         kControllerFailure, S_FALSE},
        {"ClearViewState", [](ISceneGroup* g) { return g->ClearViewState(); }, "ViewController.SetState(0)",
         kControllerFailure, S_FALSE},
        {"SetViewFlag", [](ISceneGroup* g) { return g->SetViewFlag(0); }, "ViewController.SetFlag(0)",
         kControllerFailure, S_FALSE},
        {"ReservedViewCommand", [](ISceneGroup* g) { return g->ReservedViewCommand(1, 2, 3, 4); }, "", S_OK, S_OK},
        {"SetViewStyle", [](ISceneGroup* g) { return g->SetViewStyle(9); }, "ViewController.SetStyle(9)",
         kControllerFailure, S_FALSE},
        {"SetViewOptionA", [](ISceneGroup* g) { return g->SetViewOptionA(10); }, "ViewController.SetOptionA(10)",
         kControllerFailure, S_FALSE},
        {"SetViewOptionB", [](ISceneGroup* g) { return g->SetViewOptionB(11); }, "ViewController.SetOptionB(11)",
         kControllerFailure, S_FALSE},
        {"SetViewIndexedOption", [](ISceneGroup* g) { return g->SetViewIndexedOption(12, 13); },
         "ViewController.SetIndexedOption(12,13)", kControllerFailure, S_FALSE},
        {"SetViewOptionC", [](ISceneGroup* g) { return g->SetViewOptionC(14); }, "ViewController.SetOptionC(14)",
         kControllerFailure, S_FALSE},
        {"SetLayerManagerOption", [](ISceneGroup* g) { return g->SetLayerManagerOption(15); },
         "LayerManager.SetOption(15)", S_OK, S_OK},
    };

    enum class Controller { Succeeding, Failing, None };
    for (Controller controller : {Controller::Succeeding, Controller::Failing, Controller::None}) {
        // Registration comes before Create because the object gets its first controller while it
        // is being created. Masking out one bit leaves the other components available.
        RegisterOnly(controller == Controller::None
                         ? kAllComponents & ~static_cast<ComponentSet>(Component::ViewController)
                         : kAllComponents);
        ComPtr<ISceneGraph> object = Create();
        ComPtr<ISceneGroup> group = GroupOf(object.Get());
        if (controller == Controller::Failing) {
            // Results are set on the fake that this round's object created, so this has to follow
            // Create.
            for (const char* method : kControllerMethods)
                components.ViewController()->SetResult(method, kControllerFailure);
            // The layer manager's answer is never passed on either.
            components.LayerManager()->SetResult("SetOption", kControllerFailure);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (controller == Controller::None      ? ", no controller"
                                                : controller == Controller::Failing ? ", failing controller"
                                                                                    : ""));
            // Drops the entries of creation and of the case before, so the comparison sees this
            // command alone.
            TheJournal().Clear();
            const HRESULT result = c.command(group.Get());
            if (controller == Controller::None) {
                EXPECT_HR(result, c.withoutController);
                // Without a controller nothing may be journalled, except by the one command that
                // goes to the layer manager instead.
                EXPECT_EQ(CommandCalls(), std::string(c.name) == "SetLayerManagerOption" ? c.calls : "");
            } else {
                EXPECT_HR(result, controller == Controller::Failing ? c.whenControllerFails : S_OK);
                EXPECT_EQ(CommandCalls(), c.calls);
            }
        }
    }
}

TEST_F(ViewCommandsTest, TextsReachTheControllerAsAFreshCopy)
{
    ComPtr<ISceneGraph> object = Create();
    ComPtr<ISceneGroup> group = GroupOf(object.Get());
    // Five characters with a NUL as the third. A copy made by the BSTR's stored length would
    // arrive with length 5, one that stops at the NUL with length 2, so the test can tell the two
    // apart.
    const Bstr text = Bstr::Attach(SysAllocStringLen(L"ab\0cd", 5));

    struct Case {
        const char* name;
        std::function<HRESULT()> command;
    } cases[] = {
        {"SetViewText", [&] { return group->SetViewText(text.Get()); }},
        {"ApplyViewSettings", [&] { return group->ApplyViewSettings(0, 0, 0, 0, 0, 0, text.Get(), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_HR(c.command(), S_OK);
        // The address is compared and never read through, so it does not matter whether the copy
        // still exists by now.
        const FakeViewController::ReceivedText received = components.ViewController()->LastText();
        EXPECT_EQ(received.type, VT_BSTR);
        ASSERT_NE(received.address, nullptr);
        EXPECT_NE(received.address, static_cast<const void*>(text.Get())) << "not the client's own string";
        EXPECT_EQ(received.length, 2u) << "copied up to the first NUL";
    }
}

TEST_F(ViewCommandsTest, CreateViewControllerKeepsTheOneHeld)
{
    const HiddenWindow host(8, 8);
    ComPtr<ISceneGraph> object = Create();
    ComPtr<ISceneGroup> group = GroupOf(object.Get());
    // With a window attached, a controller created in vain would give itself away by an
    // AttachWindow entry.
    ASSERT_HR(object->AttachWindow(host.Handle()), S_OK);
    // Taken before the call under test, so that the identity check below compares against the
    // first controller and not against a newer one.
    ComPtr<FakeViewController> original = components.ViewController();
    TheJournal().Clear();

    EXPECT_HR(group->CreateViewController(), S_OK);
    EXPECT_EQ(Calls({"ViewController."}), "") << "no second AttachWindow";
    ComPtr<IViewController> held;
    ASSERT_HR(group->GetViewController(held.Put()), S_OK);
    EXPECT_EQ(held.Get(), static_cast<IViewController*>(original.Get()));
}

TEST_F(ViewCommandsTest, AfterSetNullANewControllerIsCreatedAndAttached)
{
    const HiddenWindow host(8, 8);
    ComPtr<ISceneGraph> object = Create();
    ComPtr<ISceneGroup> group = GroupOf(object.Get());
    ASSERT_HR(object->AttachWindow(host.Handle()), S_OK);
    ComPtr<FakeViewController> original = components.ViewController();

    EXPECT_HR(group->SetViewController(nullptr), S_OK);
    // The one reference left is the test's own, in original.
    EXPECT_EQ(original->References(), 1) << "the object let its controller go";
    // A made-up address that is never followed. It shows that an answer of S_FALSE leaves the
    // caller's place as it was, without even setting it to null.
    IViewController* untouched = reinterpret_cast<IViewController*>(1);
    EXPECT_HR(group->GetViewController(&untouched), S_FALSE);
    EXPECT_EQ(untouched, reinterpret_cast<IViewController*>(1));
    // A command does not bring a controller back by itself; that takes CreateViewController.
    EXPECT_HR(group->SetViewState(1), S_FALSE);

    TheJournal().Clear();
    EXPECT_HR(group->CreateViewController(), S_OK);
    // The object remembers the window from its own AttachWindow and passes it on, so the client
    // need not attach it again.
    EXPECT_EQ(Calls({"ViewController."}), "ViewController.AttachWindow(" + std::to_string(host.Handle()) + ")");
    ComPtr<IViewController> held;
    ASSERT_HR(group->GetViewController(held.Put()), S_OK);
    EXPECT_EQ(held.Get(), static_cast<IViewController*>(components.ViewController().Get()));
    // The test still holds the original, so the new controller cannot have been given the same
    // address and the comparison means something.
    EXPECT_NE(held.Get(), static_cast<IViewController*>(original.Get()));
}

TEST_F(ViewCommandsTest, CreateViewControllerFailureLeavesNone)
{
    struct Case {
        const char* name;
        std::function<void(FakeComponents&)> breakController;
    } cases[] = {
        {"class not registered",
         [](FakeComponents& c) { c.Register(kAllComponents & ~static_cast<ComponentSet>(Component::ViewController)); }},
        {"does not run", [](FakeComponents& c) { c.FailRun(Component::ViewController); }},
        {"no controller interface", [](FakeComponents& c) { c.FailQuery(Component::ViewController); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case takes the controller class away, so every round registers all components
        // again before it creates its object.
        components.Register(kAllComponents);
        ComPtr<ISceneGraph> object = Create();
        ComPtr<ISceneGroup> group = GroupOf(object.Get());
        // Create has already made a controller, and CreateViewController keeps the one held.
        // Without letting it go first, the call below would answer S_OK and never meet the
        // failure.
        ASSERT_HR(group->SetViewController(nullptr), S_OK);
        // Broken after Create, so that the failure strikes CreateViewController and not the making
        // of the object.
        c.breakController(components);
        TheJournal().Clear();

        EXPECT_HR(group->CreateViewController(), S_FALSE);
        EXPECT_EQ(Calls({"ViewController."}), "");
        ComPtr<IViewController> held;
        EXPECT_HR(group->GetViewController(held.Put()), S_FALSE);
    }
}

TEST_F(ViewCommandsTest, SetViewControllerReplacesWithoutAttaching)
{
    const HiddenWindow host(8, 8);
    ComPtr<ISceneGraph> object = Create();
    ComPtr<ISceneGroup> group = GroupOf(object.Get());
    ASSERT_HR(object->AttachWindow(host.Handle()), S_OK);
    ComPtr<FakeViewController> original = components.ViewController();
    // The label sets the journal entries of this fake apart from those of the controller made by
    // the object.
    ComPtr<FakeViewController> replacement = MakeFake<FakeViewController>("Replacement");
    TheJournal().Clear();

    EXPECT_HR(group->SetViewController(replacement.Get()), S_OK);
    EXPECT_EQ(Calls({"Replacement.", "ViewController."}), "") << "neither attached nor told anything";
    EXPECT_EQ(original->References(), 1);
    // One reference is the test's, the other the object's.
    EXPECT_EQ(replacement->References(), 2);

    EXPECT_HR(group->SetViewController(replacement.Get()), S_OK) << "the same controller again";
    // Still two: setting the controller already held neither adds a reference nor loses the one
    // the object relies on.
    EXPECT_EQ(replacement->References(), 2);

    EXPECT_HR(group->SetViewState(4), S_OK);
    EXPECT_HR(group->CreateViewController(), S_OK);
    // The one entry comes from SetViewState. CreateViewController found a controller held and so
    // attached nothing, although this one never saw the window.
    EXPECT_EQ(Calls({"Replacement.", "ViewController."}), "Replacement.SetState(4)");

    EXPECT_HR(group->GetViewController(nullptr), E_POINTER);
    ComPtr<IViewController> held;
    ASSERT_HR(group->GetViewController(held.Put()), S_OK);
    EXPECT_EQ(held.Get(), static_cast<IViewController*>(replacement.Get()));

    // Shutdown resets the state of the controller now held, and the final
    // release closes it.
    held.Reset();
    TheJournal().Clear();
    ASSERT_HR(object->Shutdown(), S_OK);
    group.Reset();
    object.Reset();
    // The test still holds a reference to the replacement, so Close is a call the object makes on
    // its way out and not a sign of the fake being destroyed.
    EXPECT_EQ(Calls({"Replacement.", "ViewController."}), "Replacement.SetState(0) Replacement.Close");
}

// Frames drawn on this thread while another thread keeps replacing the
// controller: once SetViewController has returned, no frame calls the
// controller it replaced.
TEST_F(ViewCommandsTest, ReplacedControllerIsNotUsedByLaterFrames)
{
    TestDevice device(64, 64);
    ASSERT_TRUE(device);
    ComPtr<FakeRenderDevice> renderDevice = MakeFake<FakeRenderDevice>();
    renderDevice->SetD3DDevice(device.Device());

    ComPtr<ISceneGraph> object = Create();
    ComPtr<ISceneGroup> group = GroupOf(object.Get());
    // Set before the window is attached, so that the device is ready when rendering starts to ask
    // for it.
    components.RenderWindow()->SetRenderDeviceToHandOut(renderDevice.Get());
    ASSERT_HR(object->AttachWindow(HandleToLong(device.Window())), S_OK);
    // The render thread takes the device from the camera on its next pass.
    ASSERT_TRUE(WaitUntil([&] {
        object->ResetFrameCount();
        // Replacing may start only once frames really reach the controller's overlay; until then a
        // new controller would wait in vain to be drawn with.
        return object->RenderScene() == S_OK && TheJournal().Count("ViewController.DrawOverlay(Camera)") > 0;
    }));

    constexpr int kReplacements = 60;
    // Journal length when each replacement had returned.
    std::vector<size_t> replacedAt(kReplacements);
    // Written by the replacing thread and polled by the drawing loop, hence atomic.
    std::atomic<bool> done{false};
    // A bare pointer is enough because group outlives the thread, which is joined further down.
    ISceneGroup* shared = group.Get();
    std::atomic<int> unused{0};
    // No ASSERT may stand between here and the join: it would leave the test early, and destroying
    // a thread that has not been joined ends the process.
    std::thread replacing([&] {
        for (int i = 0; i < kReplacements; ++i) {
            const std::string label = "Controller" + std::to_string(i);
            // This reference ends with the round. From then on it is the object's own that keeps
            // the controller alive until the next one replaces it.
            ComPtr<FakeViewController> next = MakeFake<FakeViewController>(label);
            shared->SetViewController(next.Get());
            // Read after SetViewController has returned, so the journal's length is the first
            // index a late call could get. If it is 120, an entry of the previous controller at
            // 119 is in time and one at 120 is late. The slots are written by this thread and read
            // after the join, so they need no lock.
            replacedAt[i] = TheJournal().Size();
            // Each controller is replaced once a frame has drawn with it, so
            // that replacements and frames interleave however the threads
            // are scheduled.
            const std::string overlay = label + ".DrawOverlay(Camera)";
            // A wait that runs out is counted and the loop goes on, so done is still set and the
            // drawing loop ends.
            if (!WaitUntil([&] { return TheJournal().Count(overlay) > 0; }))
                ++unused;
        }
        done = true;
    });
    // A host draws its frames from a message loop, with room between them.
    while (!done) {
        object->ResetFrameCount();
        object->RenderScene();
        Sleep(0);
    }
    replacing.join();

    // An entry of controller i is late when it comes after controller i + 1
    // had replaced it.
    const std::vector<std::string> entries = TheJournal().Entries();
    // Has to match the start of the labels given to the replacing controllers.
    const std::string family = "Controller";
    size_t overlays = 0;
    for (size_t at = 0; at < entries.size(); ++at) {
        const std::string& entry = entries[at];
        // Searching backwards from position 0 tests the start of the entry alone, so entries of
        // the first controller, which begin with ViewController, are skipped.
        if (entry.rfind(family, 0) != 0)
            continue;
        // Counts an entry of a replacing controller whatever the method.
        ++overlays;
        // The number ends at the dot: "Controller12.DrawOverlay(Camera)" gives 12.
        const int index = std::stoi(entry.substr(family.size()));
        // The last controller, 59, is never replaced within the loop, so it has no limit to check;
        // 58 is checked against replacedAt[59].
        if (index + 1 < kReplacements) {
            EXPECT_LT(at, replacedAt[index + 1]) << entry << " after its controller was replaced";
        }
    }
    EXPECT_EQ(unused, 0) << "a frame drew with every replacing controller";
    // One entry per controller at the least, so the loop above cannot pass by having had nothing
    // to check.
    EXPECT_GE(overlays, size_t(kReplacements));
    ASSERT_HR(object->Shutdown(), S_OK);
}

}  // namespace
