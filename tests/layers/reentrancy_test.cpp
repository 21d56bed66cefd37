// Calls that come in on the object's own thread while one of its operations
// calls out to a layer. An apartment that pumps messages during an outgoing
// call runs them there, and the object's critical sections are recursive, so
// nothing holds them back. A table of callout x re-entrant call: each row
// makes the call from inside the callout, then makes the two calls one after
// the other on a fresh object, and both runs must end alike: the same list,
// the same groups, the same registrations with the layer manager, the same
// calls that tell layers something, the same results. A row names the order
// it matches; the few that can match neither order give their result.

#include "layer_test_support.h"
#include <algorithm>
#include <map>
#include <sstream>

namespace {

// The fakes of one run, made afresh for each.
struct Scene {
    // The list before the operation: A B C D, kinds 3 1 1 4, order keys
    // 2 1 2 1 (sorted: D B C A), B and C visible kind-1 layers a pick tries.
    ComPtr<HookedLayer> a = MakeFake<HookedLayer>("A");
    ComPtr<HookedLayer> b = MakeFake<HookedLayer>("B");
    ComPtr<HookedLayer> c = MakeFake<HookedLayer>("C");
    ComPtr<HookedLayer> d = MakeFake<HookedLayer>("D");
    ComPtr<HookedLayer> added = MakeFake<HookedLayer>("N");     // the re-entrant AddLayer's
    ComPtr<HookedLayer> inserted = MakeFake<HookedLayer>("M");  // the re-entrant InsertLayerAt's
    ComPtr<HookedLayer> newcomer = MakeFake<HookedLayer>("X");  // the interrupted operation's own
    ComPtr<FakeAttachment> attachment = MakeFake<FakeAttachment>("Attachment");
    ComPtr<FakeGroup> oldGroup = MakeFake<FakeGroup>("G1");    // in the map before, as "old"
    ComPtr<FakeGroup> addedGroup = MakeFake<FakeGroup>("G2");  // added as "added"

    ComPtr<FakeLayerManager> manager;  // the object's, once it is made

    std::string reentered;  // the re-entrant call's result, once it ran

    Scene()
    {
        const long kinds[] = {3, 1, 1, 4};
        const long keys[] = {2, 1, 2, 1};
        HookedLayer* layers[] = {a.Get(), b.Get(), c.Get(), d.Get()};
        for (int i = 0; i < 4; ++i) {
            layers[i]->SetKind(kinds[i]);
            layers[i]->SetOrder(keys[i]);
        }
        b->SetBaseResolution(8);  // measure 2
        b->SetLevel(3);
        c->SetBaseResolution(1);  // measure 1, within a pick's reach
        d->SetBaseResolution(4);  // measure 4
        d->SetLevel(1);
        added->SetKind(1);
        inserted->SetKind(1);
    }
    ~Scene() { newcomer->SetAttachment(nullptr); }
    std::vector<FakeBase*> Fakes() const
    {
        return {a.Get(),        b.Get(),        c.Get(),        d.Get(),         added.Get(),
                inserted.Get(), newcomer.Get(), oldGroup.Get(), addedGroup.Get()};
    }
};

enum class Reentrant { AddLayer, RemoveLayer, InsertLayerAt, SortLayers, AddGroup, RemoveGroup, RemoveAllLayers };

const Reentrant kReentrantCalls[] = {Reentrant::AddLayer,       Reentrant::RemoveLayer, Reentrant::InsertLayerAt,
                                     Reentrant::SortLayers,     Reentrant::AddGroup,    Reentrant::RemoveGroup,
                                     Reentrant::RemoveAllLayers};

const char* NameOf(Reentrant call)
{
    switch (call) {
    case Reentrant::AddLayer:
        return "AddLayer(N)";
    case Reentrant::RemoveLayer:
        return "RemoveLayer(C)";
    case Reentrant::InsertLayerAt:
        return "InsertLayerAt(1, M)";
    case Reentrant::SortLayers:
        return "SortLayers";
    case Reentrant::AddGroup:
        return "AddGroup(added, G2)";
    case Reentrant::RemoveGroup:
        return "RemoveGroup(old)";
    case Reentrant::RemoveAllLayers:
        return "RemoveAllLayers";
    }
    return "?";
}

HRESULT Make(Reentrant call, ISceneGroup* group, Scene& scene)
{
    switch (call) {
    case Reentrant::AddLayer:
        return group->AddLayer(scene.added.Get());
    case Reentrant::RemoveLayer:
        return group->RemoveLayer(scene.c.Get());
    case Reentrant::InsertLayerAt:
        return group->InsertLayerAt(1, scene.inserted.Get());
    case Reentrant::SortLayers:
        return group->SortLayers();
    case Reentrant::AddGroup:
        return group->AddGroup(Bstr::CopyOf(L"added").Get(), scene.addedGroup.Get());
    case Reentrant::RemoveGroup:
        return group->RemoveGroup(Bstr::CopyOf(L"old").Get());
    case Reentrant::RemoveAllLayers:
        return group->RemoveAllLayers();
    }
    return E_UNEXPECTED;
}

// The hook runs the call once, however often the callout is made again.
std::function<void()> Once(std::function<void()> call)
{
    auto done = std::make_shared<bool>(false);
    return [call, done] {
        if (!*done) {
            *done = true;
            call();
        }
    };
}

// Passes over the first calls: the hook runs from the n-th on.
std::function<void()> FromCall(int n, std::function<void()> hook)
{
    auto count = std::make_shared<int>(0);
    return [n, hook, count] {
        if (++*count >= n)
            hook();
    };
}

enum class Matches { After, Before, Neither };

// An operation that calls out, and the callout the re-entrant call is made from.
struct Interrupted {
    const char* name;
    Matches usually;
    // Readies the newcomer and puts the hook on the callout.
    std::function<void(Scene&, std::function<void()>)> arm;
    // Makes the call; answers its result and what it handed out.
    std::function<std::string(ISceneGroup*, Scene&)> call;
};

// The outcome of a row's run, compared field by field.
struct Outcome {
    std::string result;      // of the interrupted operation
    std::string reentered;   // of the re-entrant call
    std::string order;       // the list
    std::string groups;      // the map
    std::string registered;  // with the layer manager, from its calls
    std::string told;        // layers told to let go, notified, updated; moves and picks told the manager
};

// A row that cannot match either order: what it gives instead.
struct Exception {
    const char* interrupted;
    Reentrant call;
    Matches matches;
    const char* order = "";                    // Neither only
    const char* registered = "";               // Neither only
    const char* told = "";                     // Neither only
    const char* result = "0x00000000 (S_OK)";  // Neither only
};

std::string Joined(std::vector<std::string> items)
{
    std::sort(items.begin(), items.end());
    std::string joined;
    for (const std::string& item : items)
        joined += (joined.empty() ? "" : " ") + item;
    return joined;
}

class ReentrancyTest : public LayerTest {
protected:
    // A fresh object with the list A B C D, registered with the layer
    // manager, and the group "old". The journal starts with the object.
    void Prepare(Scene& scene)
    {
        Open();
        components.Camera()->SetViewRange(1.0);
        scene.manager = components.LayerManager();
        auto& manager = scene.manager;
        manager->SetPickAnswer(scene.b.Get(), {VARIANT_FALSE, VARIANT_FALSE, 11, 12});
        manager->SetPickAnswer(scene.c.Get(), {VARIANT_TRUE, VARIANT_TRUE, 21, 22});
        for (ILayer* other : {static_cast<ILayer*>(scene.added.Get()), static_cast<ILayer*>(scene.inserted.Get()),
                              static_cast<ILayer*>(scene.newcomer.Get())})
            manager->SetPickAnswer(other, {});
        for (FakeLayer* layer : {scene.a.Get(), scene.b.Get(), scene.c.Get(), scene.d.Get()})
            ASSERT_HR(group->AddLayer(layer), S_OK);
        ASSERT_HR(group->AddGroup(Text(L"old").Get(), scene.oldGroup.Get()), S_OK);
    }

    // What the list and the map hold, the layer manager's registrations as
    // its calls leave them (as a counting manager keeps them), and the check
    // that every fake carries exactly the references the object's entries
    // account for.
    Outcome Observe(std::string result, const Scene& scene)
    {
        Outcome outcome;
        outcome.result = std::move(result);
        outcome.reentered = scene.reentered;
        outcome.order = Order();

        for (const wchar_t* name : {L"old", L"added"}) {
            ComPtr<ISceneGroup> found;
            if (group->GetGroup(Text(name).Get(), found.Put()) == S_OK)
                outcome.groups += Narrow(name) + ":" + ObjectArg(found.Get()) + " ";
        }

        std::map<std::string, int> registrations;
        std::vector<std::string> told;
        for (const std::string& entry : TheJournal().Entries()) {
            const size_t open = entry.find('(');
            const std::string argument =
                open == std::string::npos ? "" : entry.substr(open + 1, entry.size() - open - 2);
            if (entry.rfind("LayerManager.RegisterLayer(", 0) == 0)
                ++registrations[argument];
            else if (entry.rfind("LayerManager.UnregisterLayer(", 0) == 0 && registrations[argument] > 0)
                --registrations[argument];
            else if (entry.find(".OnDeviceLost") != std::string::npos || entry.find(".Notify(") != std::string::npos ||
                     entry.find(".Update(") != std::string::npos || entry.rfind("LayerManager.MoveLayer", 0) == 0 ||
                     entry.rfind("LayerManager.PickLayer(", 0) == 0)
                told.push_back(entry);
        }
        std::vector<std::string> registered;
        for (const auto& [label, count] : registrations)
            registered.insert(registered.end(), static_cast<size_t>(count), label);
        outcome.registered = Joined(registered);
        outcome.told = Joined(told);

        // Registered at most as often as listed: the lost layer of the
        // defect stayed registered.
        std::map<std::string, int> listed;
        std::istringstream labels(outcome.order);
        for (std::string label; labels >> label;)
            ++listed[label];
        for (const auto& [label, count] : registrations)
            EXPECT_LE(count, listed[label]) << label << " is registered but not listed";

        // One reference for the test, one per entry of the list or the map.
        for (FakeBase* fake : scene.Fakes()) {
            long entries = listed[fake->Label()];
            if (fake == scene.oldGroup.Get() || fake == scene.addedGroup.Get())
                entries = outcome.groups.find(":" + fake->Label() + " ") != std::string::npos ? 1 : 0;
            EXPECT_EQ(fake->References(), 1 + entries) << fake->Label();
        }
        return outcome;
    }

    Outcome Interrupting(const Interrupted& operation, Reentrant call)
    {
        Scene scene;
        Prepare(scene);
        ISceneGroup* const target = group.Get();
        Scene* const shared = &scene;
        operation.arm(scene,
                      Once([call, target, shared] { shared->reentered = HResultText(Make(call, target, *shared)); }));
        std::string result = operation.call(target, scene);
        EXPECT_FALSE(scene.reentered.empty()) << "the callout was not made";
        Outcome outcome = Observe(std::move(result), scene);
        Close();
        return outcome;
    }

    Outcome OneAfterTheOther(const Interrupted& operation, Reentrant call, bool reentrantFirst)
    {
        Scene scene;
        Prepare(scene);
        operation.arm(scene, [] {});
        std::string result;
        if (reentrantFirst)
            scene.reentered = HResultText(Make(call, group.Get(), scene));
        result = operation.call(group.Get(), scene);
        if (!reentrantFirst)
            scene.reentered = HResultText(Make(call, group.Get(), scene));
        Outcome outcome = Observe(std::move(result), scene);
        Close();
        return outcome;
    }

    // The object goes before the fakes of the run, hooks and all.
    void Close()
    {
        group.Reset();
        object.Reset();
    }
};

// Puts the hook on a method that records through FakeBase::Call.
void OnCall(FakeBase* fake, const char* method, std::function<void()> hook)
{
    fake->SetCallHook(method, std::move(hook));
}

std::string Picked(ISceneGroup* group)
{
    double a = -1, b = -1;
    HRESULT hr = group->PickLocation(5, 6, &a, &b);
    std::ostringstream text;
    text << HResultText(hr) << " a=" << a << " b=" << b;
    return text.str();
}

const Interrupted kInterrupted[] = {
    {"SortLayers, in GetOrder of B", Matches::After,
     [](Scene& s, std::function<void()> hook) { OnCall(s.b.Get(), "GetOrder", hook); },
     [](ISceneGroup* g, Scene&) { return HResultText(g->SortLayers()); }},
    {"SortLayers, in GetBaseResolution of B", Matches::After,
     [](Scene& s, std::function<void()> hook) { OnCall(s.b.Get(), "GetBaseResolution", hook); },
     [](ISceneGroup* g, Scene&) { return HResultText(g->SortLayers()); }},
    {"SortLayers, in GetLevel of D", Matches::After,
     [](Scene& s, std::function<void()> hook) { OnCall(s.d.Get(), "GetLevel", hook); },
     [](ISceneGroup* g, Scene&) { return HResultText(g->SortLayers()); }},
    {"InsertLayerAfterKind1(X), in GetKind of B", Matches::After,
     [](Scene& s, std::function<void()> hook) { OnCall(s.b.Get(), "GetKind", hook); },
     [](ISceneGroup* g, Scene& s) { return HResultText(g->InsertLayerAfterKind1(s.newcomer.Get())); }},
    {"InsertLayerAfterKind3(X), in GetKind of A", Matches::After,
     [](Scene& s, std::function<void()> hook) { OnCall(s.a.Get(), "GetKind", hook); },
     [](ISceneGroup* g, Scene& s) { return HResultText(g->InsertLayerAfterKind3(s.newcomer.Get())); }},
    {"MoveLayerEarlier(C), in the ILeadingLayer query of B", Matches::After,
     [](Scene& s, std::function<void()> hook) { s.b->onMarkerQuery = hook; },
     [](ISceneGroup* g, Scene& s) { return HResultText(g->MoveLayerEarlier(s.c.Get())); }},
    {"MoveLayerLater(B), in the ITrailingLayer query of C", Matches::After,
     [](Scene& s, std::function<void()> hook) { s.c->onMarkerQuery = hook; },
     [](ISceneGroup* g, Scene& s) { return HResultText(g->MoveLayerLater(s.b.Get())); }},
    {"MoveLayerEarlier(B), in the ILeadingLayer query of A", Matches::After,
     [](Scene& s, std::function<void()> hook) { s.a->onMarkerQuery = hook; },
     [](ISceneGroup* g, Scene& s) { return HResultText(g->MoveLayerEarlier(s.b.Get())); }},
    {"MoveLayerEarlier(C), in GetKind of C", Matches::After,
     [](Scene& s, std::function<void()> hook) { OnCall(s.c.Get(), "GetKind", hook); },
     [](ISceneGroup* g, Scene& s) { return HResultText(g->MoveLayerEarlier(s.c.Get())); }},
    {"FindLayerByName(C), in GetName of B", Matches::After,
     [](Scene& s, std::function<void()> hook) { s.b->onGetName = hook; },
     [](ISceneGroup* g, Scene&) {
         ComPtr<ILayer> found;
         HRESULT hr = g->FindLayerByName(Bstr::CopyOf(L"C").Get(), found.Put());
         return HResultText(hr) + " " + ObjectArg(found.Get());
     }},
    {"FindLayerByName(C), in GetName of C", Matches::After,
     [](Scene& s, std::function<void()> hook) { s.c->onGetName = hook; },
     [](ISceneGroup* g, Scene&) {
         ComPtr<ILayer> found;
         HRESULT hr = g->FindLayerByName(Bstr::CopyOf(L"C").Get(), found.Put());
         return HResultText(hr) + " " + ObjectArg(found.Get());
     }},
    {"NotifyLayers, in Notify of A", Matches::After,
     [](Scene& s, std::function<void()> hook) { OnCall(s.a.Get(), "Notify", hook); },
     [](ISceneGroup* g, Scene&) { return HResultText(g->NotifyLayers(7)); }},
    {"PickLocation, in GetVisible of B", Matches::After,
     [](Scene& s, std::function<void()> hook) { OnCall(s.b.Get(), "GetVisible", hook); },
     [](ISceneGroup* g, Scene&) { return Picked(g); }},
    {"PickLocation, in GetKind of B", Matches::After,
     [](Scene& s, std::function<void()> hook) { OnCall(s.b.Get(), "GetKind", hook); },
     [](ISceneGroup* g, Scene&) { return Picked(g); }},
    {"PickLocation, in GetBaseResolution of B", Matches::After,
     [](Scene& s, std::function<void()> hook) { OnCall(s.b.Get(), "GetBaseResolution", hook); },
     [](ISceneGroup* g, Scene&) { return Picked(g); }},
    {"RemoveLayer(B), in OnDeviceLost of B", Matches::After,
     [](Scene& s, std::function<void()> hook) { OnCall(s.b.Get(), "OnDeviceLost", hook); },
     [](ISceneGroup* g, Scene& s) { return HResultText(g->RemoveLayer(s.b.Get())); }},
    {"RemoveAllLayers, in OnDeviceLost of A", Matches::After,
     [](Scene& s, std::function<void()> hook) { OnCall(s.a.Get(), "OnDeviceLost", hook); },
     [](ISceneGroup* g, Scene&) { return HResultText(g->RemoveAllLayers()); }},
    // The layer manager is called with the locks held as well.
    {"SortLayers, in the layer manager's first UnregisterLayer", Matches::After,
     [](Scene& s, std::function<void()> hook) { OnCall(s.manager.Get(), "UnregisterLayer", hook); },
     [](ISceneGroup* g, Scene&) { return HResultText(g->SortLayers()); }},
    {"SortLayers, in the layer manager's first RegisterLayer", Matches::After,
     [](Scene& s, std::function<void()> hook) { OnCall(s.manager.Get(), "RegisterLayer", hook); },
     [](ISceneGroup* g, Scene&) { return HResultText(g->SortLayers()); }},
    {"RemoveLayer(B), in the layer manager's UnregisterLayer", Matches::After,
     [](Scene& s, std::function<void()> hook) { OnCall(s.manager.Get(), "UnregisterLayer", hook); },
     [](ISceneGroup* g, Scene& s) { return HResultText(g->RemoveLayer(s.b.Get())); }},
    {"RemoveAllLayers, in the layer manager's first UnregisterLayer", Matches::After,
     [](Scene& s, std::function<void()> hook) { OnCall(s.manager.Get(), "UnregisterLayer", hook); },
     [](ISceneGroup* g, Scene&) { return HResultText(g->RemoveAllLayers()); }},
    {"PickLocation, in the layer manager's PickLayer of B", Matches::After,
     [](Scene& s, std::function<void()> hook) { OnCall(s.manager.Get(), "PickLayer", hook); },
     [](ISceneGroup* g, Scene&) { return Picked(g); }},
    // AddLayer asks the kind and updates a kind-255 layer before the layer
    // is listed, and lists it before it asks for the attachment.
    {"InsertLayerAt(1, X), in the layer manager's RegisterLayer", Matches::After,
     [](Scene& s, std::function<void()> hook) { OnCall(s.manager.Get(), "RegisterLayer", hook); },
     [](ISceneGroup* g, Scene& s) { return HResultText(g->InsertLayerAt(1, s.newcomer.Get())); }},
    {"AddLayer(X kind 1), in GetKind of X", Matches::Before,
     [](Scene& s, std::function<void()> hook) {
         s.newcomer->SetKind(1);
         OnCall(s.newcomer.Get(), "GetKind", hook);
     },
     [](ISceneGroup* g, Scene& s) { return HResultText(g->AddLayer(s.newcomer.Get())); }},
    {"AddLayer(X kind 1), in the second GetKind of X", Matches::Before,
     [](Scene& s, std::function<void()> hook) {
         s.newcomer->SetKind(1);
         OnCall(s.newcomer.Get(), "GetKind", FromCall(2, hook));
     },
     [](ISceneGroup* g, Scene& s) { return HResultText(g->AddLayer(s.newcomer.Get())); }},
    {"AddLayer(X kind 255), in Update of X", Matches::Before,
     [](Scene& s, std::function<void()> hook) {
         s.newcomer->SetKind(255);
         s.newcomer->onUpdate = hook;
     },
     [](ISceneGroup* g, Scene& s) { return HResultText(g->AddLayer(s.newcomer.Get())); }},
    {"AddLayer(X kind 6), in GetAttachment of X", Matches::After,
     [](Scene& s, std::function<void()> hook) {
         s.newcomer->SetKind(6);
         s.newcomer->SetAttachment(s.attachment.Get());
         OnCall(s.newcomer.Get(), "GetAttachment", hook);
     },
     [](ISceneGroup* g, Scene& s) { return HResultText(g->AddLayer(s.newcomer.Get())); }},
};

// Where a row differs from its operation's usual order. An insertion after a
// run that a sort interrupts goes right before the entry that ended the run
// in its walk, wherever the sort put that entry; a move whose pair a call
// separated is not made; a broadcast or a pick interrupted by RemoveAllLayers
// has called the layers before that call and no others.
const Exception kExceptions[] = {
    {"InsertLayerAfterKind1(X), in GetKind of B", Reentrant::SortLayers, Matches::Neither, "X D B C A", "A B C D", ""},
    {"InsertLayerAfterKind1(X), in GetKind of B", Reentrant::RemoveAllLayers, Matches::Before},
    {"InsertLayerAfterKind3(X), in GetKind of A", Reentrant::SortLayers, Matches::Neither, "D X B C A", "A B C D", ""},
    {"InsertLayerAfterKind3(X), in GetKind of A", Reentrant::RemoveAllLayers, Matches::Before},
    {"MoveLayerEarlier(C), in the ILeadingLayer query of B", Reentrant::SortLayers, Matches::Before},
    {"MoveLayerLater(B), in the ITrailingLayer query of C", Reentrant::SortLayers, Matches::Before},
    // M lands between the two: they are no longer neighbours and stay as they are.
    {"MoveLayerEarlier(B), in the ILeadingLayer query of A", Reentrant::InsertLayerAt, Matches::Neither, "A M B C D",
     "A B C D M", "LayerManager.MoveLayerEarlier(B)"},
    {"FindLayerByName(C), in GetName of B", Reentrant::RemoveLayer, Matches::Before},
    {"FindLayerByName(C), in GetName of B", Reentrant::RemoveAllLayers, Matches::Before},
    {"FindLayerByName(C), in GetName of C", Reentrant::RemoveLayer, Matches::Before},
    {"FindLayerByName(C), in GetName of C", Reentrant::RemoveAllLayers, Matches::Before},
    {"NotifyLayers, in Notify of A", Reentrant::RemoveLayer, Matches::Before},
    {"NotifyLayers, in Notify of A", Reentrant::RemoveAllLayers, Matches::Neither, "", "",
     "A.Notify(7) A.OnDeviceLost B.OnDeviceLost C.OnDeviceLost D.OnDeviceLost"},
    {"PickLocation, in GetVisible of B", Reentrant::RemoveLayer, Matches::Before},
    {"PickLocation, in GetVisible of B", Reentrant::RemoveAllLayers, Matches::Before},
    {"PickLocation, in GetKind of B", Reentrant::RemoveLayer, Matches::Before},
    {"PickLocation, in GetKind of B", Reentrant::RemoveAllLayers, Matches::Before},
    {"PickLocation, in GetBaseResolution of B", Reentrant::RemoveLayer, Matches::Before},
    {"PickLocation, in GetBaseResolution of B", Reentrant::RemoveAllLayers, Matches::Before},
    {"PickLocation, in the layer manager's PickLayer of B", Reentrant::RemoveLayer, Matches::Before},
    {"PickLocation, in the layer manager's PickLayer of B", Reentrant::RemoveAllLayers, Matches::Neither, "", "",
     "A.OnDeviceLost B.OnDeviceLost C.OnDeviceLost D.OnDeviceLost LayerManager.PickLayer(B,5,6)",
     "0x00000000 (S_OK) a=-1 b=-1"},
};

TEST_F(ReentrancyTest, ACallMadeDuringACalloutIsKeptAndTheOperationEndsAsIfOneRanAfterTheOther)
{
    for (const Interrupted& operation : kInterrupted) {
        for (Reentrant call : kReentrantCalls) {
            const Exception* exception = nullptr;
            for (const Exception& candidate : kExceptions) {
                if (std::string(candidate.interrupted) == operation.name && candidate.call == call)
                    exception = &candidate;
            }
            const Matches matches = exception ? exception->matches : operation.usually;
            SCOPED_TRACE(std::string(operation.name) + " x " + NameOf(call) +
                         (matches == Matches::After    ? ", as if after it"
                          : matches == Matches::Before ? ", as if before it"
                                                       : ""));

            const Outcome seen = Interrupting(operation, call);
            EXPECT_EQ(seen.reentered, HResultText(S_OK)) << "the re-entrant call is carried out";
            if (matches == Matches::Neither) {
                EXPECT_EQ(seen.order, exception->order);
                EXPECT_EQ(seen.registered, exception->registered);
                EXPECT_EQ(seen.told, exception->told);
                EXPECT_EQ(seen.result, exception->result);
                continue;
            }
            const Outcome serial = OneAfterTheOther(operation, call, matches == Matches::Before);
            EXPECT_EQ(seen.order, serial.order);
            EXPECT_EQ(seen.groups, serial.groups);
            EXPECT_EQ(seen.registered, serial.registered);
            EXPECT_EQ(seen.told, serial.told);
            EXPECT_EQ(seen.result, serial.result);
            EXPECT_EQ(seen.reentered, serial.reentered);
        }
    }
}

}  // namespace
