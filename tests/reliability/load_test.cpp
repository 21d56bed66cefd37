// Concurrent load on one object: its render thread running, a host thread
// drawing frames on a real Direct3D device as fast as it can, and eight
// client threads each making a seeded random mix of every list, group, view
// and property operation, creating and dropping layers, groups and view
// controllers as they go. A watchdog ends the run if any thread stops making
// progress. Afterwards the list and the map hold exactly what the successful
// calls put there, every reference is back, and the object shuts down and is
// released with the module unloadable.
//
// Each client owns its layers, groups and group names, so what it finds of
// them can be checked exactly while the others work; removing every layer or
// every group touches everyone's, so those calls run alone (a test-side
// shared lock) and reset all the models.

#include <gtest/gtest.h>
// The fixture first: it brings windows.h, which com/bstr.h expects.
#include "scene_graph_fixture.h"
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <memory>
#include <random>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>
#include "com/bstr.h"
#include "com/unique_resource.h"
#include "reliability_support.h"
#include "test_device.h"

namespace {

// Eight clients with five own layers each give 40 client layers. With at most two entries per
// layer the list never holds more than 8 * 5 * 2 = 80 entries, the limit that GetLayerCount is
// checked against.
constexpr int kClients = 8;
constexpr int kOperationsPerClient = 12500;  // 100,000 in all, times the scale
constexpr int kOwnLayers = 5;
constexpr int kMostEntriesPerLayer = 2;
constexpr int kOwnGroups = 2;
// One more name than there are groups, so a client with all its names in use has one group stored
// under at least two of them. The map holds at most 8 * 3 = 24 entries.
constexpr int kGroupNames = 3;
constexpr UINT kViewWidth = 256;
constexpr UINT kViewHeight = 192;
// One in this many operations empties the whole list, or the whole map.
constexpr unsigned kRemoveAllOdds = 4000;
// Client 0 pauses and resumes the object once in this many operations.
constexpr int kPauseEvery = 2500;

// One table, laid out by hand.
// clang-format off
#define OPERATIONS(X)                                                                                      \
    X(AddLayer, 6) X(InsertLayerAfterKind1, 3) X(InsertLayerAfterKind3, 3) X(InsertLayerAt, 3)            \
    X(RemoveLayer, 12) X(GetLayerCount, 3) X(GetLayer, 4) X(FindLayerByName, 3) X(SortLayers, 2)           \
    X(MoveLayerEarlier, 2) X(MoveLayerLater, 2) X(TestLayer, 2) X(RefreshLayer, 2) X(NotifyLayers, 2)     \
    X(PickLocation, 2) X(UpdateLayers, 1) X(DrawLayers, 1) X(RetireLayer, 1) X(AddGroup, 3)               \
    X(GetGroupCount, 2) X(GetGroup, 3) X(RemoveGroup, 2) X(RetireGroup, 1) X(ApplyViewSettings, 1)        \
    X(ResetViewState, 1) X(CreateViewController, 1) X(SetViewLocation, 1) X(SetViewFrame, 1)              \
    X(SetViewText, 1) X(SetViewState, 1) X(ClearViewState, 1) X(SetViewFlag, 1) X(ReservedViewCommand, 1) \
    X(SetViewStyle, 1) X(SetViewOptionA, 1) X(SetViewOptionB, 1) X(SetViewIndexedOption, 1)              \
    X(SetViewOptionC, 1) X(SetLayerManagerOption, 1) X(GetViewController, 1) X(SetViewController, 1)      \
    X(GetTag, 1) X(SetTag, 1) X(GetRenderWindow, 1) X(GetCamera, 1) X(AttachWindow, 1)                   \
    X(DetachWindow, 1) X(UpdateScene, 1) X(ResizeView, 1) X(RefreshAllLayers, 1) X(ResubmitAllLayers, 1)  \
    X(ResetFrameCount, 1) X(IsDeviceLost, 1) X(DeviceLoss, 1)                                             \
    X(RemoveAllLayers, 0) X(RemoveAllGroups, 0) X(PauseAndResume, 0) X(Snapshot, 0)
// clang-format on

enum Operation {
// The enum, the names and the weights all expand from the same table, so an Operation value
// indexes the other two arrays directly. kOperationKinds comes last and is therefore the number of
// operations, not an operation itself.
#define NAME(name, weight) name,
    OPERATIONS(NAME)
#undef NAME
        kOperationKinds
};
const char* const kOperationNames[] = {
#define NAME(name, weight) #name,
    OPERATIONS(NAME)
#undef NAME
};
// The weights add up to 96, so AddLayer with 6 is one weighted pick in sixteen. The four
// operations of weight 0 cannot come out of the weighted draw; RunClient chooses them by its own
// rules.
const unsigned kOperationWeights[] = {
#define WEIGHT(name, weight) weight,
    OPERATIONS(WEIGHT)
#undef WEIGHT
};

// The tags clients store: reading one back must give one of them whole.
const std::array<std::wstring, 6> kTags = {
    L"a", L"bb", L"tag", std::wstring(100, L't'), std::wstring(4000, L'u'), L"tag with spaces"};

// Set on the client and host threads, so that a call hook can tell the
// render thread's own passes from theirs.
thread_local bool t_calledByTheTest = false;

// Shared points to the clients and Client::progress to the watchdog, so the name is enough here;
// Operate, which needs the whole type, follows both.
struct Client;

// What all threads share.
struct Shared {
    // Plain pointers without references of their own. The test body owns the objects and resets
    // its pointers once the clients are joined and the host has stopped drawing.
    ISceneGraph* graph = nullptr;
    ISceneGroup* group = nullptr;
    FakeRenderWindow* renderWindow = nullptr;
    std::vector<Client>* clients = nullptr;
    SlimSharedMutex models;  // shared: one client's own work; exclusive: removing all
    // Set by the host thread before it signals ready and cleared after the object is released. The
    // clients run entirely between those two moments, so what they load stays valid for the whole
    // call.
    std::atomic<RecordingDevice*> device{nullptr};
    std::atomic<LONG> hostWindow{0};
    std::atomic<bool> stopHost{false};
    std::atomic<long> framesDrawn{0};
    std::atomic<long> framesSkipped{0};
    std::atomic<long> renderPasses{0};
    std::atomic<long> controllersReplaced{0};
    std::atomic<long> layersCreated{0};
    std::atomic<long> groupsCreated{0};
    std::atomic<long> deviceLosses{0};
    std::wstring folder;
};

// One client's objects and its model of what the object should hold. Its own thread changes these
// under the shared lock; another client's thread touches entries and groupOf only under the
// exclusive one. The test body fills everything before the threads start and reads it after they
// are joined, so neither needs a lock.
struct Client {
    int index = 0;
    std::mt19937 random;
    std::vector<ComPtr<FakeLayer>> layers;
    std::vector<int> entries;  // model: entries of each own layer in the list
    std::vector<ComPtr<FakeGroup>> groups;
    std::vector<int> groupOf;  // model: the own group stored under each own name, or -1
    std::vector<Bstr> groupNames;
    std::array<long, kOperationKinds> done{};
    std::vector<std::string> faults;
    long faultCount = 0;
    Watchdog::Progress* progress = nullptr;
    long createdLayers = 0;
    long createdGroups = 0;

    // Gives 0 to count - 1; count must not be 0, as the remainder would then be undefined. Each
    // client draws from its own generator, so its sequence depends on the seed. An added or
    // removed draw shifts every later choice that client makes.
    unsigned Pick(unsigned count) { return static_cast<unsigned>(random() % count); }

    // Notes a fault instead of failing at once; the test body reports them all after the join. The
    // text is kept for the first 20 per client, while faultCount goes on, so a fault that repeats
    // thousands of times costs no memory and is still counted.
    void Fault(Operation operation, const std::string& what)
    {
        ++faultCount;
        if (faults.size() < 20)
            faults.push_back(std::string("client ") + std::to_string(index) + ", " + kOperationNames[operation] + ": " +
                             what);
    }
    // More than one allowed answer means that the other threads can change the outcome; where the
    // client's own model settles it, callers pass a single value.
    void Expect(Operation operation, HRESULT hr, std::initializer_list<HRESULT> allowed)
    {
        for (HRESULT ok : allowed) {
            if (hr == ok)
                return;
        }
        Fault(operation, "answered " + HResultText(hr));
    }

    // Makes a layer whose label and name are unique, such as C3.L0, because createdLayers rises
    // with each one. FindLayerByName relies on that: a layer made to replace another can't be
    // found under the old name.
    ComPtr<FakeLayer> NewLayer(int slot)
    {
        const std::string label = "C" + std::to_string(index) + ".L" + std::to_string(createdLayers++);
        auto layer = MakeFake<FakeLayer>(label);
        static const long kKinds[] = {1, 3, 4, 5, 6, 7, 255, 0, 1, 3};
        // createdLayers has already been raised by the label. The first five layers of a client
        // therefore use indexes 1, 3, 5, 7 and 9, which are kinds 3, 5, 7, 0 and 3; replacements
        // move on through the table.
        const long kind = kKinds[(slot + createdLayers) % 10];
        layer->SetKind(kind);
        layer->SetName(std::wstring(label.begin(), label.end()));
        // Four order values among up to 80 entries make equal keys common, so the final check of
        // the sort also exercises the second criterion, made from resolution and level.
        layer->SetOrder(static_cast<long>(Pick(4)));
        layer->SetBaseResolution(1.0 + Pick(8));
        layer->SetLevel(static_cast<long>(Pick(4)));
        layer->SetVisible(Pick(4) ? VARIANT_TRUE : VARIANT_FALSE);
        layer->SetLeading(Pick(6) == 0);
        layer->SetTrailing(Pick(6) == 0);
        if (kind == 6)
            layer->SetAttachment(MakeFake<FakeAttachment>().Get());
        return layer;
    }
    ComPtr<FakeGroup> NewGroup()
    {
        auto group = MakeFake<FakeGroup>("C" + std::to_string(index) + ".G" + std::to_string(createdGroups++));
        // The count is drawn once, in the initialiser, so a group gets none, one or two layers.
        // Drawing it in the condition would change both the size and the random sequence.
        for (unsigned i = 0, count = Pick(3); i < count; ++i)
            group->AppendLayer(MakeFake<FakeLayer>().Get());
        return group;
    }
};

class LoadTest : public SceneGraphTest {
protected:
    void RunClient(Client& client, Shared& shared, int operations);
    void Operate(Client& client, Shared& shared, Operation operation);
    void RunHost(Shared& shared, Watchdog::Progress& progress, HANDLE ready, HANDLE stopped, HANDLE released);
};

// Whether layer is one a client handed in (labelled "C<client>.L<n>").
bool IsClientLayer(ILayer* layer)
{
    // Looks at the label alone. Comparing with the clients' own vectors would be a data race,
    // since another client may be replacing a layer under the same shared lock.
    const std::string label = ObjectArg(layer);
    return label.size() > 3 && label[0] == 'C' && label.find(".L") != std::string::npos;
}

// Runs one operation and brings the model into line with its result. The lock is held across both,
// so a call that empties the list or map can't fall between another client's call and the update
// of its model. Clients holding the shared lock still run beside each other, which is the load
// being tested.
void LoadTest::Operate(Client& c, Shared& s, Operation operation)
{
    ISceneGraph* graph = s.graph;
    ISceneGroup* group = s.group;
    // Decided before the operation may be exchanged below. That exchange turns an add into
    // RemoveLayer, and both belong under the shared lock, so the choice still holds.
    const bool removesAll = operation == RemoveAllLayers || operation == RemoveAllGroups;
    std::shared_lock<SlimSharedMutex> own(s.models, std::defer_lock);
    std::unique_lock<SlimSharedMutex> everyone(s.models, std::defer_lock);
    if (removesAll)
        everyone.lock();
    else
        own.lock();

    // Drawn for every operation, even those that use no layer. The pointer taken from the slot is
    // borrowed; RetireLayer ends its life by assigning a new layer, so nothing may use it after
    // that.
    const int slot = static_cast<int>(c.Pick(kOwnLayers));
    FakeLayer* const layer = c.layers[slot].Get();
    auto placed = [&](HRESULT hr) {
        c.Expect(operation, hr, {S_OK});
        if (hr == S_OK)
            ++c.entries[slot];
    };
    // The bound on the list: a layer with its most entries is removed instead.
    if ((operation == AddLayer || operation == InsertLayerAfterKind1 || operation == InsertLayerAfterKind3 ||
         operation == InsertLayerAt) &&
        c.entries[slot] >= kMostEntriesPerLayer)
        operation = RemoveLayer;
    // Counts what is really carried out: an add that met the bound is booked as RemoveLayer,
    // although the watchdog was given the name first chosen. The index must be below
    // kOperationKinds, the size of the array.
    ++c.done[operation];

    switch (operation) {
    case AddLayer:
        placed(group->AddLayer(layer));
        break;
    case InsertLayerAfterKind1:
        placed(group->InsertLayerAfterKind1(layer));
        break;
    case InsertLayerAfterKind3:
        placed(group->InsertLayerAfterKind3(layer));
        break;
    case InsertLayerAt: {
        // Negative and far too large indexes are expected to succeed as well. The model counts
        // entries and not positions, so it holds wherever the layer ends up.
        static const LONG kIndexes[] = {-1, 0, 1, 2, 5, 40, INT_MAX, INT_MIN};
        placed(group->InsertLayerAt(kIndexes[c.Pick(8)], layer));
        break;
    }
    case RemoveLayer: {
        const HRESULT hr = group->RemoveLayer(layer);
        c.Expect(operation, hr, {S_OK});
        // Removing a layer that has no entry is expected to answer S_OK too, so the count is
        // lowered only while it is above zero. One call stands for one entry: a layer listed twice
        // needs two.
        if (hr == S_OK && c.entries[slot] > 0)
            --c.entries[slot];
        break;
    }
    case GetLayerCount: {
        // Starts at -1 so that a call which succeeds without writing the count is reported as a
        // fault.
        LONG count = -1;
        c.Expect(operation, group->GetLayerCount(&count), {S_OK});
        if (count < 0 || count > kClients * kOwnLayers * kMostEntriesPerLayer)
            c.Fault(operation, "count " + std::to_string(count));
        break;
    }
    case GetLayer: {
        LONG count = 0;
        group->GetLayerCount(&count);
        // Reaches past both ends on purpose: with 10 entries the index runs from -1 to 11, of
        // which 0 to 9 are inside. The list can change between the two calls, so either answer is
        // allowed, but S_OK must come with a layer and S_FALSE without one.
        const LONG index = static_cast<LONG>(c.Pick(static_cast<unsigned>(count) + 3)) - 1;
        ComPtr<ILayer> entry;
        const HRESULT hr = group->GetLayer(index, entry.Put());
        c.Expect(operation, hr, {S_OK, S_FALSE});
        if ((hr == S_OK) != static_cast<bool>(entry) || (entry && !IsClientLayer(entry.Get())))
            c.Fault(operation, "entry " + ObjectArg(entry.Get()) + " at " + std::to_string(index));
        break;
    }
    case FindLayerByName: {
        ComPtr<ILayer> found;
        Bstr name;
        layer->GetName(name.Put());
        // S_OK is expected whether or not there is a match; the pointer tells the two apart. It
        // must be this very layer when the model has an entry for it, and something else or null
        // when it has none.
        c.Expect(operation, group->FindLayerByName(name.Get(), found.Put()), {S_OK});
        // Only this client adds or removes its own layers.
        if ((found.Get() == static_cast<ILayer*>(layer)) != (c.entries[slot] > 0))
            c.Fault(operation, "found " + ObjectArg(found.Get()) + " with " + std::to_string(c.entries[slot]) +
                                   " entries of " + layer->Label());
        break;
    }
    case SortLayers:
        c.Expect(operation, group->SortLayers(), {S_OK});
        break;
    // Fewer than two entries: S_FALSE, which another client may cause.
    case MoveLayerEarlier:
        c.Expect(operation, group->MoveLayerEarlier(layer), {S_OK, S_FALSE});
        break;
    case MoveLayerLater:
        c.Expect(operation, group->MoveLayerLater(layer), {S_OK, S_FALSE});
        break;
    case TestLayer: {
        VARIANT_BOOL answer = VARIANT_TRUE;
        c.Expect(operation, group->TestLayer(1 + static_cast<LONG>(c.Pick(9)), 2, 3, 4, &answer), {S_OK});
        break;
    }
    case RefreshLayer:
        c.Expect(operation, group->RefreshLayer(layer), {S_OK});
        break;
    // The update pass may hold the layer lock: S_FALSE then.
    case NotifyLayers:
        c.Expect(operation, group->NotifyLayers(static_cast<LONG>(c.Pick(100))), {S_OK, S_FALSE});
        break;
    case PickLocation: {
        double a = 0, b = 0;
        c.Expect(operation, group->PickLocation(static_cast<LONG>(c.Pick(256)), static_cast<LONG>(c.Pick(192)), &a, &b),
                 {S_OK});
        break;
    }
    case UpdateLayers:
        c.Expect(operation, group->UpdateLayers(), {S_OK});
        break;
    case DrawLayers:
        c.Expect(operation, group->DrawLayers(), {S_OK});
        break;
    case RetireLayer: {
        // Every entry has to go before the slot gets its new layer. One left behind would belong
        // to no slot and turn up as foreign in the final check. The model is lowered whatever the
        // call answers, so the loop ends after at most two turns.
        while (c.entries[slot] > 0) {
            c.Expect(operation, group->RemoveLayer(layer), {S_OK});
            --c.entries[slot];
        }
        // Dropped here; the last reference goes once no pass holds it.
        c.layers[slot] = c.NewLayer(slot);
        break;
    }
    case RemoveAllLayers: {
        const HRESULT hr = group->RemoveAllLayers();
        c.Expect(operation, hr, {S_OK});
        // Writing to the other clients' models is allowed here because the exclusive lock keeps
        // them all out of Operate. The same goes for RemoveAllGroups.
        for (Client& anyone : *s.clients)
            anyone.entries.assign(kOwnLayers, 0);
        break;
    }
    case AddGroup: {
        const int name = static_cast<int>(c.Pick(kGroupNames));
        const int owned = static_cast<int>(c.Pick(kOwnGroups));
        const HRESULT hr = group->AddGroup(c.groupNames[name].Get(), c.groups[owned].Get());
        // The first group under a name stays; a second one is refused.
        c.Expect(operation, hr, {c.groupOf[name] < 0 ? S_OK : S_FALSE});
        if (hr == S_OK && c.groupOf[name] < 0)
            c.groupOf[name] = owned;
        break;
    }
    case GetGroupCount: {
        LONG count = -1;
        c.Expect(operation, group->GetGroupCount(&count), {S_OK});
        if (count < 0 || count > kClients * kGroupNames)
            c.Fault(operation, "count " + std::to_string(count));
        break;
    }
    case GetGroup: {
        const int name = static_cast<int>(c.Pick(kGroupNames));
        ComPtr<ISceneGroup> found;
        const HRESULT hr = group->GetGroup(c.groupNames[name].Get(), found.Put());
        // Other clients use other names, and removing all groups waits for the exclusive lock, so
        // the expected group is known exactly: both the answer and the pointer must match.
        const int expected = c.groupOf[name];
        c.Expect(operation, hr, {expected < 0 ? S_FALSE : S_OK});
        if (found.Get() != (expected < 0 ? nullptr : static_cast<ISceneGroup*>(c.groups[expected].Get())))
            c.Fault(operation, "found " + ObjectArg(found.Get()));
        break;
    }
    case RemoveGroup: {
        const int name = static_cast<int>(c.Pick(kGroupNames));
        const HRESULT hr = group->RemoveGroup(c.groupNames[name].Get());
        c.Expect(operation, hr, {S_OK});
        if (hr == S_OK)
            c.groupOf[name] = -1;
        break;
    }
    case RetireGroup: {
        const int owned = static_cast<int>(c.Pick(kOwnGroups));
        // A group can be stored under several names, so all of them are searched. A name that was
        // skipped would go on holding the old group while the model took the index to mean the new
        // one.
        for (int name = 0; name < kGroupNames; ++name) {
            if (c.groupOf[name] == owned) {
                c.Expect(operation, group->RemoveGroup(c.groupNames[name].Get()), {S_OK});
                c.groupOf[name] = -1;
            }
        }
        c.groups[owned] = c.NewGroup();
        break;
    }
    case RemoveAllGroups:
        c.Expect(operation, group->RemoveAllGroups(), {S_OK});
        for (Client& anyone : *s.clients)
            anyone.groupOf.assign(kGroupNames, -1);
        break;

    // The controller may have been replaced by null meanwhile: S_FALSE then.
    case ApplyViewSettings: {
        const Bstr text = Bstr::CopyOf(kTags[c.Pick(kTags.size())].c_str());
        c.Expect(operation, group->ApplyViewSettings(1.5, -2.5, 1, 2, 3, 4, text.Get(), 5), {S_OK, S_FALSE});
        break;
    }
    case ResetViewState:
        c.Expect(operation, group->ResetViewState(), {S_OK, S_FALSE});
        break;
    case CreateViewController: {
        const HRESULT hr = group->CreateViewController();
        c.Expect(operation, hr, {S_OK});
        break;
    }
    case SetViewLocation:
        c.Expect(operation, group->SetViewLocation(c.Pick(90), c.Pick(180)), {S_OK, S_FALSE});
        break;
    case SetViewFrame:
        c.Expect(operation, group->SetViewFrame(0, 0, 640, 480), {S_OK, S_FALSE});
        break;
    case SetViewText: {
        const Bstr text = Bstr::CopyOf(kTags[c.Pick(kTags.size())].c_str());
        // One time in five the text is null, which is expected to be accepted like any other.
        c.Expect(operation, group->SetViewText(c.Pick(5) ? text.Get() : nullptr), {S_OK, S_FALSE});
        break;
    }
    case SetViewState:
        c.Expect(operation, group->SetViewState(static_cast<LONG>(c.Pick(4))), {S_OK, S_FALSE});
        break;
    case ClearViewState:
        c.Expect(operation, group->ClearViewState(), {S_OK, S_FALSE});
        break;
    case SetViewFlag:
        c.Expect(operation, group->SetViewFlag(1), {S_OK, S_FALSE});
        break;
    case ReservedViewCommand:
        c.Expect(operation, group->ReservedViewCommand(1, 2, 3, 4), {S_OK});
        break;
    case SetViewStyle:
        c.Expect(operation, group->SetViewStyle(2), {S_OK, S_FALSE});
        break;
    case SetViewOptionA:
        c.Expect(operation, group->SetViewOptionA(3), {S_OK, S_FALSE});
        break;
    case SetViewOptionB:
        c.Expect(operation, group->SetViewOptionB(4), {S_OK, S_FALSE});
        break;
    case SetViewIndexedOption:
        c.Expect(operation, group->SetViewIndexedOption(1, 5), {S_OK, S_FALSE});
        break;
    case SetViewOptionC:
        c.Expect(operation, group->SetViewOptionC(6), {S_OK, S_FALSE});
        break;
    case SetLayerManagerOption:
        c.Expect(operation, group->SetLayerManagerOption(7), {S_OK});
        break;
    case GetViewController: {
        ComPtr<IViewController> controller;
        const HRESULT hr = group->GetViewController(controller.Put());
        c.Expect(operation, hr, {S_OK, S_FALSE});
        if ((hr == S_OK) != static_cast<bool>(controller))
            c.Fault(operation, "answered " + HResultText(hr) + " with " + ObjectArg(controller.Get()));
        break;
    }
    case SetViewController: {
        ComPtr<FakeViewController> replacement;
        // One time in four the replacement stays null and the object is left without a controller.
        // That is why the view operations allow S_FALSE.
        if (c.Pick(4))
            replacement = MakeFake<FakeViewController>("C" + std::to_string(c.index) + ".Controller");
        c.Expect(operation, group->SetViewController(replacement.Get()), {S_OK});
        ++s.controllersReplaced;
        break;
    }

    case GetTag: {
        Bstr tag;
        c.Expect(operation, graph->GetTag(tag.Put()), {S_OK});
        if (tag.Get()) {
            // Takes the length stored with the BSTR instead of looking for a terminator, so a
            // length from one tag with characters from another is noticed too. A null tag passes,
            // as no client may have stored one yet.
            const std::wstring text(tag.Get(), SysStringLen(tag.Get()));
            bool known = false;
            for (const std::wstring& candidate : kTags)
                known = known || text == candidate;
            if (!known)
                c.Fault(operation, "a torn tag of " + std::to_string(text.size()) + " characters");
        }
        break;
    }
    case SetTag: {
        const Bstr tag = Bstr::CopyOf(kTags[c.Pick(kTags.size())].c_str());
        c.Expect(operation, graph->SetTag(tag.Get()), {S_OK});
        break;
    }
    case GetRenderWindow: {
        ComPtr<IRenderWindow> window;
        c.Expect(operation, graph->GetRenderWindow(window.Put()), {S_OK});
        if (!window)
            c.Fault(operation, "no render window");
        break;
    }
    case GetCamera: {
        ComPtr<ICamera> camera;
        c.Expect(operation, graph->GetCamera(camera.Put()), {S_OK});
        if (!camera)
            c.Fault(operation, "no camera");
        break;
    }
    case AttachWindow:
        c.Expect(operation, graph->AttachWindow(s.hostWindow), {S_OK});
        break;
    case DetachWindow:
        c.Expect(operation, graph->DetachWindow(), {S_OK});
        break;
    // Paused, or the layer lock busy: S_FALSE.
    case UpdateScene:
        c.Expect(operation, graph->UpdateScene(), {S_OK, S_FALSE});
        break;
    case ResizeView:
        c.Expect(operation, graph->ResizeView(32 + static_cast<LONG>(c.Pick(480)), 32 + static_cast<LONG>(c.Pick(480))),
                 {S_OK});
        break;
    case RefreshAllLayers:
        c.Expect(operation, graph->RefreshAllLayers(), {S_OK});
        break;
    case ResubmitAllLayers:
        c.Expect(operation, graph->ResubmitAllLayers(), {S_OK});
        break;
    case ResetFrameCount:
        c.Expect(operation, graph->ResetFrameCount(), {S_OK});
        break;
    case IsDeviceLost: {
        // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so an answer that was not written
        // shows up as a fault.
        VARIANT_BOOL lost = 7;
        c.Expect(operation, graph->IsDeviceLost(&lost), {S_OK});
        if (lost != VARIANT_TRUE && lost != VARIANT_FALSE)
            c.Fault(operation, "answered " + std::to_string(lost));
        break;
    }
    case DeviceLoss:
        if (RecordingDevice* device = s.device) {
            // Queued in the order Direct3D 9 reports a loss: first lost, then ready to be reset.
            // Two clients may queue their pairs at the same time, so the values can interleave.
            device->QueueCooperativeLevel(D3DERR_DEVICELOST);
            device->QueueCooperativeLevel(D3DERR_DEVICENOTRESET);
            ++s.deviceLosses;
        }
        break;
    case PauseAndResume:
        // Client 0 alone pauses and resumes, so no other client can resume the object before
        // UpdateScene is called and S_FALSE is the one right answer. Meanwhile the others may get
        // S_FALSE from their own UpdateScene, which they allow.
        c.Expect(operation, graph->Pause(), {S_FALSE});
        c.Expect(operation, graph->UpdateScene(), {S_FALSE});
        c.Expect(operation, graph->Resume(), {S_FALSE});
        break;
    case Snapshot: {
        // The client's number is part of the file name, so snapshots taken at the same time don't
        // write to one file. Odd clients save a region, even ones the whole view.
        const std::wstring path = s.folder + L"\\client" + std::to_wstring(c.index) + L".bmp";
        const Bstr name = Bstr::CopyOf(path.c_str());
        const HRESULT hr = c.index % 2 ? graph->SaveSnapshotRegion(name.Get(), 8, 8, 64, 48, 100, 100)
                                       : graph->SaveSnapshot(name.Get(), 128, 96);
        c.Expect(operation, hr, {S_OK});
        if (!FileExists(path))
            c.Fault(operation, "no file");
        DeleteFileW(path.c_str());
        break;
    }
    case kOperationKinds:
        break;
    }
}

void LoadTest::RunClient(Client& client, Shared& shared, int operations)
{
    // The flag is thread-local, so each thread has to set it itself. Without it, camera calls made
    // from this thread would be counted as passes of the render thread and could hide that it had
    // stopped.
    t_calledByTheTest = true;
    // Declared before the fake class so that it is destroyed after it: COM is still initialised on
    // this thread when controllerClass goes.
    Apartment apartment(COINIT_APARTMENTTHREADED);
    // The view controller class, for CreateViewController from this apartment.
    FakeComponents controllerClass(Component::ViewController);
    unsigned totalWeight = 0;
    for (unsigned weight : kOperationWeights)
        totalWeight += weight;

    for (int i = 0; i < operations; ++i) {
        Operation operation = kOperationKinds;
        // The snapshot is tested for first and wins when two rules meet. With 12,500 operations
        // client 0 pauses at 1250, 3750, 8750 and 11250; at 6250, the middle of the run, it takes
        // its snapshot instead.
        if (i == operations / 2)
            operation = Snapshot;
        else if (client.index == 0 && i % kPauseEvery == kPauseEvery / 2)
            operation = PauseAndResume;
        else if (client.Pick(kRemoveAllOdds) == 0)
            operation = client.Pick(2) ? RemoveAllLayers : RemoveAllGroups;
        else {
            // Walks the table and takes each weight off the pick until what is left falls inside
            // one. A pick of 7 passes AddLayer (6), leaves 1 and ends at InsertLayerAfterKind1
            // (3). The pick is below the total, so some operation is found every time.
            unsigned pick = client.Pick(totalWeight);
            for (int kind = 0; kind < kOperationKinds; ++kind) {
                if (pick < kOperationWeights[kind]) {
                    operation = static_cast<Operation>(kind);
                    break;
                }
                pick -= kOperationWeights[kind];
            }
        }
        // Named before the call, so that if the call hangs the last step recorded is the one that
        // hangs.
        client.progress->Step(kOperationNames[operation]);
        Operate(client, shared, operation);
    }
    client.progress->Finish();
}

// Creates the device, draws the first frame, then draws until stopHost is set. It signals ready
// before the loop and stopped after its last frame, then keeps the device and window alive until
// released is set. All three events are needed in this order, as the test counts references
// between the last two.
void LoadTest::RunHost(Shared& s, Watchdog::Progress& progress, HANDLE ready, HANDLE stopped, HANDLE released)
{
    t_calledByTheTest = true;
    Apartment apartment(COINIT_APARTMENTTHREADED);
    {
        TestDevice window(kViewWidth, kViewHeight);
        if (!window) {
            ADD_FAILURE() << "no Direct3D device";
            // With no device both events are still set, so the test isn't left waiting; it stops
            // at its check for a null device.
            progress.Finish();
            SetEvent(ready);
            SetEvent(stopped);
            return;
        }
        auto device = MakeFake<RecordingDevice>(window.Device());
        auto renderDevice = MakeFake<FakeRenderDevice>();
        renderDevice->SetD3DDevice(device.Get());
        s.device = device.Get();
        s.hostWindow = HandleToLong(window.Window());
        s.renderWindow->SetRenderDeviceToHandOut(renderDevice.Get());
        EXPECT_HR(s.graph->AttachWindow(s.hostWindow), S_OK);
        // The first frame: the render thread has handed the device on.
        const DWORD start = GetTickCount();
        // Gives up after 20 seconds and signals ready all the same, well within the 60 seconds the
        // test waits. The unsigned subtraction stays right even if the tick count wraps around.
        while (s.graph->RenderScene() != S_OK && GetTickCount() - start < 20000)
            Sleep(1);
        SetEvent(ready);

        while (!s.stopHost) {
            progress.Tick();
            if (s.graph->RenderScene() == S_OK)
                ++s.framesDrawn;
            else
                ++s.framesSkipped;
            // This thread owns a window and is a single-threaded apartment, so it has to dispatch
            // messages; otherwise threads sending to the window would block.
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
        }
        progress.Finish();
        SetEvent(stopped);
        // The object holds the device until it is shut down; the window and
        // the device go only after that.
        WaitForSingleObject(released, INFINITE);
        s.device = nullptr;
    }
}

// Times a writer ran beside a reader or another writer, over rounds of a
// new lock that eight threads start using at the same moment.
template <class SharedMutex>
long OverlapsOnNewLocks(int rounds)
{
    long overlaps = 0;
    for (int round = 0; round < rounds; ++round) {
        // A new lock for each round, so every round tests the first use again; a lock kept over
        // the rounds would be new just once.
        SharedMutex lock;
        // Atomic in their own right, so the counts stay meaningful even if the lock lets threads
        // overlap.
        std::atomic<int> readers{0}, writers{0};
        std::atomic<long> overlapped{0};
        // A manual-reset event, so one SetEvent releases all eight threads together; an automatic
        // one would let a single thread through.
        const UniqueHandle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&, i] {
                WaitForSingleObject(go.Get(), INFINITE);
                for (int n = 0; n < 20; ++n) {
                    // Each thread writes in 4 of its 20 turns, shifted by its number. In the first
                    // turn threads 0 and 5 write and the other six read, so both kinds of locking
                    // meet on the unused lock.
                    if ((n + i) % 5 == 0) {
                        std::unique_lock<SharedMutex> writing(lock);
                        // writers++ gives the value before the increase, so anything but 0 means
                        // another writer is inside. A reader and a writer that overlap may both
                        // count it, so the sum is a sign and not an exact number; zero is the
                        // result that matters.
                        if (writers++ != 0 || readers != 0)
                            ++overlapped;
                        --writers;
                    } else {
                        std::shared_lock<SharedMutex> reading(lock);
                        ++readers;
                        if (writers != 0)
                            ++overlapped;
                        --readers;
                    }
                }
            });
        }
        SetEvent(go.Get());
        for (std::thread& thread : threads)
            thread.join();
        overlaps += overlapped;
    }
    return overlaps;
}

// The clients' models rest on this lock: a writer never runs beside anyone,
// not even while the lock is first used by many threads at once.
TEST(ModelLockTest, AWriterRunsAloneFromTheFirstUseOfTheLock)
{
    // 400 rounds of 8 threads with 20 turns make 64,000 lockings, 12,800 of them for writing.
    EXPECT_EQ(OverlapsOnNewLocks<SlimSharedMutex>(400), 0);
}

TEST_F(LoadTest, EightClientsAHostAndTheRenderThreadLoseNothingAndLeakNothing)
{
    const int operationsPerClient = kOperationsPerClient * ReliabilityScale();
    const unsigned seed = ReliabilitySeed();
    Watchdog watchdog;
    Figures figures("load");
    // Millions of calls: the journal would fill the memory of a 32-bit process.
    TheJournal().SetRecording(false);
    // A destructor turns recording on again, so it also happens when an ASSERT leaves the test
    // early.
    struct RecordingAgain {
        ~RecordingAgain() { TheJournal().SetRecording(true); }
    } recordingAgain;
    TempFolder folder;
    // Taken before the object and the clients' fakes are made, so that the count of live fakes at
    // the end covers them.
    const unsigned long serial = NextFakeSerial();

    ComPtr<ISceneGraph> graph = Create();
    ComPtr<ISceneGroup> group = Query<ISceneGroup>(graph.Get());
    ComPtr<FakeCamera> camera = components.Camera();
    camera->SetViewRange(1.0);
    ComPtr<FakeRenderWindow> renderWindow = components.RenderWindow();
    // Given its full size at once and not resized while threads run, because they hold references
    // to its elements.
    std::vector<Client> clients(kClients);
    Shared shared;
    shared.graph = graph.Get();
    shared.group = group.Get();
    shared.renderWindow = renderWindow.Get();
    shared.clients = &clients;
    shared.folder = folder.Path();

    // Manual-reset events stay set, so it does no harm that objectReleased may be set by the test
    // and again by Joined. They are declared before the thread and so closed after Joined has
    // joined it.
    struct Event {
        HANDLE handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ~Event() { CloseHandle(handle); }
    } hostReady, hostStopped, objectReleased;
    Watchdog::Progress& hostProgress = watchdog.Watch("the host thread");
    std::thread host(
        [&] { RunHost(shared, hostProgress, hostReady.handle, hostStopped.handle, objectReleased.handle); });
    // Should the test stop early, the host is let go before it is joined.
    struct Joined {
        std::thread& thread;
        Shared& shared;
        HANDLE released;
        ~Joined()
        {
            shared.stopHost = true;
            SetEvent(released);
            if (thread.joinable())
                thread.join();
        }
    } hostJoined{host, shared, objectReleased.handle};
    ASSERT_EQ(WaitForSingleObject(hostReady.handle, 60000), WAIT_OBJECT_0);
    ASSERT_NE(shared.device.load(), nullptr);

    // Every pass of the render thread asks the camera for its first view value.
    Watchdog::Progress& renderThread = watchdog.Watch("the render thread");
    // The hook runs on whichever thread calls the camera, including clients in UpdateScene and the
    // host while drawing, so it sorts the calls by the thread-local flag. It refers to locals of
    // this test and is removed once the object is paused.
    camera->SetCallHook("GetViewValueA", [&] {
        if (!t_calledByTheTest) {
            ++shared.renderPasses;
            renderThread.Tick();
        }
    });

    for (int i = 0; i < kClients; ++i) {
        Client& client = clients[i];
        client.index = i;
        // Gives each client its own sequence: seed 7 leads to 7000 up to 7007. One run's seeds
        // can't meet those of the next seed, as there are fewer than 1000 clients.
        client.random.seed(seed * 1000u + static_cast<unsigned>(i));
        client.entries.assign(kOwnLayers, 0);
        for (int slot = 0; slot < kOwnLayers; ++slot)
            client.layers.push_back(client.NewLayer(slot));
        for (int g = 0; g < kOwnGroups; ++g)
            client.groups.push_back(client.NewGroup());
        client.groupOf.assign(kGroupNames, -1);
        // Names like c3-0 differ between clients, which is what lets each of them predict the
        // answers for its own names.
        for (int n = 0; n < kGroupNames; ++n)
            client.groupNames.push_back(Bstr::CopyOf((L"c" + std::to_wstring(i) + L"-" + std::to_wstring(n)).c_str()));
        client.progress = &watchdog.Watch("client " + std::to_string(i));
    }
    {
        std::vector<std::thread> threads;
        for (Client& client : clients)
            threads.emplace_back([&, operationsPerClient] { RunClient(client, shared, operationsPerClient); });
        for (std::thread& thread : threads)
            thread.join();
    }
    // Set only after the clients are joined, so they work beside a drawing host to their last
    // operation. The host then stops drawing but keeps its device, which the object may still
    // hold.
    shared.stopHost = true;
    ASSERT_EQ(WaitForSingleObject(hostStopped.handle, 60000), WAIT_OBJECT_0);

    // Nothing runs on the object from here on but the test, so every count
    // is exact.
    ASSERT_HR(graph->Pause(), S_FALSE);
    renderThread.Finish();
    camera->SetCallHook("GetViewValueA", nullptr);

    long faults = 0;
    std::string faultList;
    for (const Client& client : clients) {
        faults += client.faultCount;
        for (const std::string& fault : client.faults)
            faultList += "\n  " + fault;
    }
    EXPECT_EQ(faults, 0) << "unexpected results:" << faultList;

    // The list holds exactly the entries the successful calls left.
    long referencesChecked = 0;
    LONG count = -1;
    ASSERT_HR(group->GetLayerCount(&count), S_OK);
    std::vector<std::vector<int>> listed(kClients, std::vector<int>(kOwnLayers, 0));
    long foreign = 0;
    for (LONG index = 0; index < count; ++index) {
        ComPtr<ILayer> entry;
        ASSERT_HR(group->GetLayer(index, entry.Put()), S_OK);
        bool known = false;
        for (int i = 0; i < kClients; ++i) {
            for (int slot = 0; slot < kOwnLayers; ++slot) {
                // Compares as ILayer pointers, the type the list hands out. Entries of a retired
                // layer match no slot and are counted as foreign.
                if (entry.Get() == static_cast<ILayer*>(clients[i].layers[slot].Get())) {
                    ++listed[i][slot];
                    known = true;
                }
            }
        }
        foreign += !known;
    }
    EXPECT_EQ(foreign, 0) << "entries that no successful call left in the list";
    long entriesExpected = 0;
    for (int i = 0; i < kClients; ++i) {
        for (int slot = 0; slot < kOwnLayers; ++slot) {
            FakeLayer* layer = clients[i].layers[slot].Get();
            EXPECT_EQ(listed[i][slot], clients[i].entries[slot]) << layer->Label();
            // One reference is the client's own and one belongs to each entry, so a layer listed
            // twice must have 3. More would mean that a pass or a call kept one, fewer that one
            // was released too often.
            EXPECT_EQ(layer->References(), 1 + clients[i].entries[slot]) << layer->Label();
            entriesExpected += clients[i].entries[slot];
            referencesChecked += 2;
        }
    }
    EXPECT_EQ(count, entriesExpected);

    // The map likewise, with one reference per entry on each group.
    LONG groupCount = -1;
    ASSERT_HR(group->GetGroupCount(&groupCount), S_OK);
    long groupsExpected = 0;
    for (Client& client : clients) {
        // Counts the names that hold each group: stored under two names, a group must have 3
        // references. The pointer found by the lookup is gone at the end of each turn, before the
        // references are counted.
        std::vector<long> namesHolding(kOwnGroups, 0);
        for (int name = 0; name < kGroupNames; ++name) {
            ComPtr<ISceneGroup> found;
            const HRESULT hr = group->GetGroup(client.groupNames[name].Get(), found.Put());
            const int expected = client.groupOf[name];
            EXPECT_HR(hr, expected < 0 ? S_FALSE : S_OK);
            EXPECT_EQ(found.Get(), expected < 0 ? nullptr : static_cast<ISceneGroup*>(client.groups[expected].Get()));
            if (expected >= 0) {
                ++namesHolding[expected];
                ++groupsExpected;
            }
        }
        for (int g = 0; g < kOwnGroups; ++g) {
            EXPECT_EQ(client.groups[g]->References(), 1 + namesHolding[g]) << client.groups[g]->Label();
            ++referencesChecked;
        }
    }
    EXPECT_EQ(groupCount, groupsExpected);

    // Sorting still sorts: keys rising, and within a key the measure falling.
    ASSERT_HR(group->SortLayers(), S_OK);
    // Starting values that any first entry satisfies, so the loop needs no special case for it.
    long previousKey = LONG_MIN;
    double previousMeasure = INFINITY;
    for (LONG index = 0; index < count; ++index) {
        ComPtr<ILayer> entry;
        ASSERT_HR(group->GetLayer(index, entry.Put()), S_OK);
        LONG key = 0, level = 0;
        double resolution = 0;
        entry->GetOrder(&key);
        entry->GetBaseResolution(&resolution);
        entry->GetLevel(&level);
        // Each level above 1 halves the resolution: 8 at level 3 gives 8 / 4 = 2, while levels 0
        // and 1 leave it as it is.
        const double measure = level > 1 ? resolution / std::pow(2.0, level - 1) : resolution;
        EXPECT_GE(key, previousKey) << "at " << index;
        // The measure is compared only within one key; at a higher key it may start high again.
        if (key == previousKey) {
            EXPECT_LE(measure, previousMeasure) << "at " << index;
        }
        previousMeasure = measure;
        previousKey = key;
    }

    EXPECT_HR(graph->Shutdown(), S_OK);
    // The layers must be back to the client's own reference after the shutdown alone, while the
    // object still exists. The groups are checked later, after the final release.
    for (Client& client : clients) {
        for (auto& layer : client.layers) {
            EXPECT_EQ(layer->References(), 1) << layer->Label() << " after the shutdown";
            ++referencesChecked;
        }
    }
    // Both pointers refer to the object, so both have to go before the groups' references are
    // counted and before the module can be expected to unload.
    group.Reset();
    graph.Reset();
    camera.Reset();
    renderWindow.Reset();
    for (Client& client : clients) {
        for (auto& nested : client.groups) {
            EXPECT_EQ(nested->References(), 1) << nested->Label() << " after the final release";
            ++referencesChecked;
        }
    }
    // The object is gone, so the host may now drop its device and window. It is joined here
    // because the fakes it made must have been released before the live ones are counted.
    SetEvent(objectReleased.handle);
    host.join();

    std::array<long, kOperationKinds> done{};
    long total = 0;
    for (Client& client : clients) {
        for (int kind = 0; kind < kOperationKinds; ++kind) {
            done[kind] += client.done[kind];
            total += client.done[kind];
        }
        shared.layersCreated += client.createdLayers;
        shared.groupsCreated += client.createdGroups;
    }
    // Drops the clients' references to their layers and groups, the last ones the test holds. The
    // totals are taken from the clients before this, and the live fakes counted after it.
    clients.clear();
    EXPECT_EQ(LiveFakeCountSince(serial), 0) << "fakes left alive";
    EXPECT_HR(CanUnloadNow(), S_OK);

    figures.Set("seed", seed);
    figures.Set("clients", kClients);
    figures.Set("operations", total);
    for (int kind = 0; kind < kOperationKinds; ++kind)
        figures.Set(kOperationNames[kind], done[kind]);
    figures.Set("frames drawn", shared.framesDrawn);
    figures.Set("frames skipped", shared.framesSkipped);
    figures.Set("render-thread passes", shared.renderPasses);
    figures.Set("device losses injected", shared.deviceLosses);
    figures.Set("controllers replaced", shared.controllersReplaced);
    figures.Set("layers created", shared.layersCreated);
    figures.Set("groups created", shared.groupsCreated);
    figures.Set("final entries", entriesExpected);
    figures.Set("final groups", groupsExpected);
    // A complete run gives the same number each time: 80 for the list, 16 for the map, 40 layers
    // after the shutdown and 16 groups after the release, 152 in all.
    figures.Set("references checked", referencesChecked);
    figures.Print();
}

}  // namespace
