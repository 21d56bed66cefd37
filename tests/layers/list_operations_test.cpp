// The layer list through the DLL: adding by kind, inserting after a run or at
// an index, looking up, testing, refreshing and removing layers, a missing
// layer manager, and the teardown of a list that still holds layers.

#include "layer_test_support.h"

namespace {

using LayerListTest = LayerTest;

// The first GetKind answer decides whether AddLayer calls Update, and the second decides what
// follows the listing. The rows with two answers show this: {255, 1} gets the Update of kind 255
// and then the registration of kind 1, while {1, 6} ends at the attachment and registers nothing.
TEST_F(LayerListTest, AddLayerCallsDependOnTheKindAskedEachTime)
{
    struct Case {
        // A list of one answers both questions alike. {255} is therefore updated and then, being
        // 255 again, neither registered nor asked for an attachment.
        std::vector<long> kinds;  // GetKind answers in turn
        bool attachment;
        const char* expected;
    } cases[] = {
        {{255}, false, "L.GetKind L.Update(Camera) L.GetKind"},
        {{1}, false, "L.GetKind L.GetKind LayerManager.RegisterLayer(L)"},
        {{3}, false, "L.GetKind L.GetKind LayerManager.RegisterLayer(L)"},
        {{4}, false, "L.GetKind L.GetKind LayerManager.RegisterLayer(L)"},
        {{5}, false, "L.GetKind L.GetKind LayerManager.RegisterLayer(L)"},
        {{7}, false, "L.GetKind L.GetKind LayerManager.RegisterLayer(L)"},
        {{6}, true, "L.GetKind L.GetKind L.GetAttachment A.SetLayerManager(LayerManager)"},
        {{6}, false, "L.GetKind L.GetKind L.GetAttachment"},
        {{0}, false, "L.GetKind L.GetKind"},
        {{2}, false, "L.GetKind L.GetKind"},
        {{-1}, false, "L.GetKind L.GetKind"},
        {{255, 1}, false, "L.GetKind L.Update(Camera) L.GetKind LayerManager.RegisterLayer(L)"},
        {{1, 6}, true, "L.GetKind L.GetKind L.GetAttachment A.SetLayerManager(LayerManager)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Fresh fakes in each round, so the reference counts below start from the one this test
        // holds.
        auto layer = MakeFake<FakeLayer>("L");
        auto attachment = MakeFake<FakeAttachment>("A");
        layer->SetKindSequence(c.kinds);
        if (c.attachment)
            layer->SetAttachment(attachment.Get());
        TheJournal().Clear();

        EXPECT_HR(group->AddLayer(layer.Get()), S_OK);
        EXPECT_EQ(Calls(), c.expected);
        EXPECT_EQ(Order(), "L");
        // Two means one for this test's pointer and one for the list entry; a third would be a
        // leak in AddLayer.
        EXPECT_EQ(layer->References(), 2) << "the list holds one reference";
        // The fake layer keeps its own reference to the attachment. It has to go first, so that a
        // count of 1 proves AddLayer gave back the one it received from GetAttachment.
        layer->SetAttachment(nullptr);
        EXPECT_EQ(attachment->References(), 1) << "the attachment was released";
        // The group outlives the round. Without this the next case would find two entries in the
        // order.
        group->RemoveAllLayers();
        EXPECT_EQ(layer->References(), 1);
    }
}

// The hook asks for the layer count from inside Update. A count of 1 means only the existing layer
// is listed at that moment; 2 would mean the new one was appended too early.
TEST_F(LayerListTest, AddLayerUpdatesKind255BeforeItIsListed)
{
    Layers existing = Fill({0});
    auto layer = MakeFake<HookedLayer>("New");
    layer->SetKind(255);
    // Starts at a value no count can have, so a hook that never ran is not taken for a right
    // answer.
    LONG countDuringUpdate = -1;
    ISceneGroup* target = group.Get();
    layer->onUpdate = [&] { target->GetLayerCount(&countDuringUpdate); };

    EXPECT_HR(group->AddLayer(layer.Get()), S_OK);
    EXPECT_EQ(countDuringUpdate, 1);
    EXPECT_EQ(Order(), "Layer#1 New") << "appended";
}

// The walk looks for the first unbroken run of the wanted kind and inserts before the entry that
// ends it. With kinds 3 1 1 4 1 the run is Layer#2 and Layer#3, Layer#4 ends it, and the new layer
// goes between #3 and #4. If the run reaches the end of the list, or there is none, the layer is
// appended.
TEST_F(LayerListTest, InsertAfterRunLandsAfterTheFirstRunOrAppends)
{
    struct Case {
        bool afterKind3;
        std::vector<long> kinds;
        const char* expectedOrder;
        // Also pins where the walk stops. In the first row Layer#5 is not asked, because Layer#4
        // has already ended the run, and no layer is asked twice.
        const char* kindsAsked;
    } cases[] = {
        {false,
         {3, 1, 1, 4, 1},
         "Layer#1 Layer#2 Layer#3 New Layer#4 Layer#5",
         "Layer#1.GetKind Layer#2.GetKind Layer#3.GetKind Layer#4.GetKind"},
        {false, {3, 4}, "Layer#1 Layer#2 New", "Layer#1.GetKind Layer#2.GetKind"},
        {false, {3, 1, 1}, "Layer#1 Layer#2 Layer#3 New", "Layer#1.GetKind Layer#2.GetKind Layer#3.GetKind"},
        {false, {}, "New", ""},
        {false, {1, 3, 1}, "Layer#1 New Layer#2 Layer#3", "Layer#1.GetKind Layer#2.GetKind"},
        {true,
         {1, 3, 3, 4},
         "Layer#1 Layer#2 Layer#3 New Layer#4",
         "Layer#1.GetKind Layer#2.GetKind Layer#3.GetKind Layer#4.GetKind"},
        {true, {3, 1, 3}, "Layer#1 New Layer#2 Layer#3", "Layer#1.GetKind Layer#2.GetKind"},
        {true, {1, 1}, "Layer#1 Layer#2 New", "Layer#1.GetKind Layer#2.GetKind"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.kinds) + (c.afterKind3 ? " after kind 3" : " after kind 1"));
        // Restarts the numbering of the fakes, so the layers Fill makes are Layer#1 onwards in
        // each round, as the table expects.
        ResetFakeSequence();
        Layers layers = Fill(c.kinds);
        auto layer = MakeFake<FakeLayer>("New");
        TheJournal().Clear();

        HRESULT hr =
            c.afterKind3 ? group->InsertLayerAfterKind3(layer.Get()) : group->InsertLayerAfterKind1(layer.Get());
        EXPECT_HR(hr, S_OK);
        EXPECT_EQ(Calls(), c.kindsAsked) << "only kinds are asked; no camera, no layer manager";
        EXPECT_EQ(Order(), c.expectedOrder);
        group->RemoveAllLayers();
    }
}

// An index from 0 to count - 1 puts the layer before the entry now at that place. Anything else
// appends instead of failing: with three layers that goes for 3, which equals the count, as well
// as for negative and very large values.
TEST_F(LayerListTest, InsertLayerAtPlacesOrAppendsAndRegisters)
{
    struct Case {
        LONG index;
        const char* expectedOrder;
    } cases[] = {
        {-1, "Layer#1 Layer#2 Layer#3 New"},   {3, "Layer#1 Layer#2 Layer#3 New"},
        {1000, "Layer#1 Layer#2 Layer#3 New"}, {LONG_MIN, "Layer#1 Layer#2 Layer#3 New"},
        {0, "New Layer#1 Layer#2 Layer#3"},    {2, "Layer#1 Layer#2 New Layer#3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        ResetFakeSequence();
        Layers layers = Fill({1, 3, 255});
        auto layer = MakeFake<FakeLayer>("New");
        // Kind 255 is the telling choice: AddLayer would update such a layer and not register it,
        // whereas here it is registered without its kind being asked.
        layer->SetKind(255);
        TheJournal().Clear();

        EXPECT_HR(group->InsertLayerAt(c.index, layer.Get()), S_OK);
        EXPECT_EQ(Calls(), "LayerManager.RegisterLayer(New)") << "whatever the kind; no Update";
        EXPECT_EQ(Order(), c.expectedOrder);
        group->RemoveAllLayers();
    }
}

TEST_F(LayerListTest, RemoveLayerTakesTheFirstOccurrenceOnly)
{
    Layers layers = Fill({1, 1});
    // The same pointer goes in a second time. The list does not reject duplicates; each entry
    // holds a reference of its own.
    ASSERT_HR(group->AddLayer(layers[0].Get()), S_OK);
    TheJournal().Clear();
    EXPECT_EQ(Order(), "Layer#1 Layer#2 Layer#1") << "a layer added twice is counted twice";
    EXPECT_EQ(layers[0]->References(), 3);

    EXPECT_HR(group->RemoveLayer(layers[0].Get()), S_OK);
    // The layer manager lets go of the layer before the layer hears OnDeviceLost.
    EXPECT_EQ(Calls(), "LayerManager.UnregisterLayer(Layer#1) Layer#1.OnDeviceLost");
    EXPECT_EQ(Order(), "Layer#2 Layer#1");
    // One entry is left, so the count falls from 3 to 2: the test's reference and that of the
    // remaining entry.
    EXPECT_EQ(layers[0]->References(), 2);

    auto stranger = MakeFake<FakeLayer>("Stranger");
    TheJournal().Clear();
    // Removing a layer that is not listed counts as success; S_FALSE is the answer to a null
    // layer.
    EXPECT_HR(group->RemoveLayer(stranger.Get()), S_OK);
    EXPECT_EQ(Calls(), "") << "a layer not in the list is not told anything";
    EXPECT_EQ(Order(), "Layer#2 Layer#1");
}

// Null is answered with S_FALSE, not with an error, before any layer or the layer manager is
// called. The one listed layer is there to show that the list stays as it was.
TEST_F(LayerListTest, NullLayersChangeNothing)
{
    Layers layers = Fill({1});
    struct Case {
        const char* operation;
        std::function<HRESULT()> call;
    } cases[] = {
        {"AddLayer", [&] { return group->AddLayer(nullptr); }},
        {"InsertLayerAfterKind1", [&] { return group->InsertLayerAfterKind1(nullptr); }},
        {"InsertLayerAfterKind3", [&] { return group->InsertLayerAfterKind3(nullptr); }},
        {"InsertLayerAt", [&] { return group->InsertLayerAt(0, nullptr); }},
        {"RemoveLayer", [&] { return group->RemoveLayer(nullptr); }},
        {"RefreshLayer", [&] { return group->RefreshLayer(nullptr); }},
        {"MoveLayerEarlier", [&] { return group->MoveLayerEarlier(nullptr); }},
        {"MoveLayerLater", [&] { return group->MoveLayerLater(nullptr); }},
    };
    for (const Case& c : cases) {
        EXPECT_HR(c.call(), S_FALSE) << c.operation;
        EXPECT_EQ(Calls(), "") << c.operation;
        EXPECT_EQ(Order(), "Layer#1") << c.operation;
    }
}

TEST_F(LayerListTest, GetLayerAndCountCheckPointersAndBounds)
{
    Layers layers = Fill({1, 3});
    EXPECT_HR(group->GetLayerCount(nullptr), E_POINTER);
    LONG count = -1;
    EXPECT_HR(group->GetLayerCount(&count), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_HR(group->GetLayer(0, nullptr), E_POINTER);

    // Never dereferenced. It only has to differ from null, so that the checks below can tell that
    // GetLayer overwrote the caller's pointer.
    ILayer* const garbage = reinterpret_cast<ILayer*>(0x1);
    // With two layers, 2 is the first index past the end. An index out of range gives S_FALSE and
    // a null layer, unlike the E_POINTER for a missing out parameter.
    for (LONG index : {-1L, 2L, 1000L, LONG_MIN}) {
        ILayer* out = garbage;
        EXPECT_HR(group->GetLayer(index, &out), S_FALSE) << index;
        EXPECT_EQ(out, nullptr) << index;
    }

    ILayer* out = garbage;
    EXPECT_HR(group->GetLayer(1, &out), S_OK);
    EXPECT_EQ(out, static_cast<ILayer*>(layers[1].Get()));
    EXPECT_EQ(layers[1]->References(), 3) << "handed out with a reference for the caller";
    // The temporary takes over the reference GetLayer handed out and releases it at the end of the
    // statement.
    ComPtr<ILayer>::Attach(out);
    EXPECT_EQ(Calls(), "") << "reads call no layer";
}

TEST_F(LayerListTest, TestLayerForwardsAfterItsChecks)
{
    auto manager = components.LayerManager();
    manager->SetTestLayerAnswer(VARIANT_TRUE);

    // Neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so any write to the result would show.
    VARIANT_BOOL result = 0x1234;
    EXPECT_HR(group->TestLayer(0, 2, 3, 4, &result), S_FALSE);
    EXPECT_EQ(result, 0x1234) << "untouched when a is zero";
    EXPECT_EQ(Calls(), "");

    EXPECT_HR(group->TestLayer(1, 2, 3, 4, &result), S_OK);
    EXPECT_EQ(result, VARIANT_TRUE);
    EXPECT_EQ(Calls(), "LayerManager.TestLayer(1,2,3,4)");

    manager->SetResult("TestLayer", E_ACCESSDENIED);
    // Only a zero first argument holds the call back. A negative one goes through, as do zeros in
    // the other three places, and a failure of the layer manager comes back unchanged.
    EXPECT_HR(group->TestLayer(-7, 0, 0, 0, &result), E_ACCESSDENIED) << "the layer manager's result";
    // Two earlier TestLayer calls are still in the journal and would spoil the comparison below.
    TheJournal().Clear();
    EXPECT_HR(group->TestLayer(5, 6, 7, 8, nullptr), E_POINTER) << "the fake's answer to a null result";
    EXPECT_EQ(Calls(), "LayerManager.TestLayer(5,6,7,8)") << "a null result is passed on";
}

TEST_F(LayerListTest, RefreshLayerTellsTheLayerManagerOnly)
{
    Layers layers = Fill({1});
    auto outside = MakeFake<FakeLayer>("Outside");
    EXPECT_HR(group->RefreshLayer(layers[0].Get()), S_OK);
    EXPECT_HR(group->RefreshLayer(outside.Get()), S_OK) << "the list is not consulted";
    EXPECT_EQ(Calls(), "LayerManager.RefreshLayer(Layer#1) LayerManager.RefreshLayer(Outside)");
    EXPECT_EQ(Order(), "Layer#1");
}

// Without a layer manager the operations that raise do so after their change
// of the list, and leave no lock held.
TEST_F(LayerListTest, MissingLayerManager)
{
    // The object is opened again after the change of registrations, since the fixture's first one
    // already has a layer manager.
    RegisterOnly(kNoLayerManager);
    Open();
    ASSERT_FALSE(components.LayerManager());

    struct Case {
        const char* operation;
        std::vector<long> kinds;  // of the layers in the list before; the last entry is operated on
        std::function<HRESULT(ISceneGroup*, FakeLayer*)> call;
        HRESULT expected;
        const char* expectedOrder;
    } cases[] = {
        {"AddLayer kind 1",
         {0},
         [](ISceneGroup* g, FakeLayer*) {
             // This pointer ends with the lambda. The layer lives on through the list's reference,
             // which is what lets Order() still name it after the E_POINTER.
             auto added = MakeFake<FakeLayer>("New");
             added->SetKind(1);
             return g->AddLayer(added.Get());
         },
         E_POINTER,
         "Layer#1 New"},
        {"AddLayer kind 6",
         {0},
         [](ISceneGroup* g, FakeLayer*) {
             auto added = MakeFake<FakeLayer>("New");
             auto attachment = MakeFake<FakeAttachment>("A");
             added->SetKind(6);
             added->SetAttachment(attachment.Get());
             HRESULT hr = g->AddLayer(added.Get());
             // Kind 6 needs no registration. The missing manager is simply handed to the
             // attachment as null, hence S_OK where kind 1 raises.
             EXPECT_EQ(Calls("A."), "A.SetLayerManager(null)");
             // The layer stays in the list after the lambda returns, so its hold on the attachment
             // is undone here.
             added->SetAttachment(nullptr);
             return hr;
         },
         S_OK,
         "Layer#1 New"},
        {"InsertLayerAt",
         {0},
         [](ISceneGroup* g, FakeLayer*) {
             auto added = MakeFake<FakeLayer>("New");
             return g->InsertLayerAt(0, added.Get());
         },
         E_POINTER,
         "New Layer#1"},
        {"RemoveLayer",
         {0, 1},
         [](ISceneGroup* g, FakeLayer* last) {
             HRESULT hr = g->RemoveLayer(last);
             // Only the unregistration falls away; the layer is still told.
             EXPECT_EQ(Calls(), "Layer#2.OnDeviceLost");
             return hr;
         },
         S_OK,
         "Layer#1"},
        {"RemoveAllLayers",
         {0, 1},
         [](ISceneGroup* g, FakeLayer*) {
             HRESULT hr = g->RemoveAllLayers();
             EXPECT_EQ(Calls(), "Layer#1.OnDeviceLost Layer#2.OnDeviceLost");
             return hr;
         },
         S_OK,
         ""},
        {"TestLayer",
         {},
         [](ISceneGroup* g, FakeLayer*) {
             // Starts as true so that the false checked below must have been written by the call.
             // The first argument is 1 because with 0 the result would stay untouched.
             VARIANT_BOOL result = VARIANT_TRUE;
             HRESULT hr = g->TestLayer(1, 2, 3, 4, &result);
             EXPECT_EQ(result, VARIANT_FALSE);
             return hr;
         },
         S_FALSE,
         ""},
        {"RefreshLayer", {0}, [](ISceneGroup* g, FakeLayer* last) { return g->RefreshLayer(last); }, S_OK, "Layer#1"},
        {"SortLayers",
         {2, 1},
         [](ISceneGroup* g, FakeLayer*) { return g->SortLayers(); },
         E_POINTER,
         "Layer#2 Layer#1"},
        {"SortLayers of one", {2}, [](ISceneGroup* g, FakeLayer*) { return g->SortLayers(); }, S_OK, "Layer#1"},
        {"MoveLayerEarlier kind 1",
         {0, 1},
         [](ISceneGroup* g, FakeLayer* last) { return g->MoveLayerEarlier(last); },
         E_POINTER,
         "Layer#2 Layer#1"},
        {"MoveLayerLater kind 3",
         {3, 0},
         [](ISceneGroup* g, FakeLayer*) {
             // This row moves the first layer, not the last one passed in, so it fetches it from
             // the list. Kind 3 is not reported to the layer manager, so the move succeeds, while
             // the kind 1 row above raises after its exchange.
             ComPtr<ILayer> first;
             g->GetLayer(0, first.Put());
             return g->MoveLayerLater(first.Get());
         },
         S_OK,
         "Layer#2 Layer#1"},
        {"PickLocation",
         {1},
         [](ISceneGroup* g, FakeLayer*) {
             double a = 0, b = 0;
             return g->PickLocation(1, 2, &a, &b);
         },
         S_FALSE,
         "Layer#1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        ResetFakeSequence();
        Layers layers = Fill(c.kinds);
        // Gives descending keys, taking the index from the element's address: two layers get 2 and
        // 1. The sort therefore has to swap them, and the swap is visible even though the
        // registration after it raises.
        for (auto& layer : layers)
            layer->SetOrder(static_cast<long>(layers.size()) - static_cast<long>(&layer - &layers[0]));
        // The TestLayer row has no layers, and back() on an empty vector is undefined.
        EXPECT_HR(c.call(group.Get(), layers.empty() ? nullptr : layers.back().Get()), c.expected);
        EXPECT_EQ(Order(), c.expectedOrder);
        // A raise that skipped the unlocking would leave the object locked for other threads.
        EXPECT_TRUE(LocksAreFree());
        group->RemoveAllLayers();
        TheJournal().Clear();
    }
}

TEST_F(LayerListTest, TeardownUnregistersTellsAndReleasesEveryLayer)
{
    // Shutdown and the last release must let go of the layers in the same way, so both go through
    // the same checks.
    for (bool shutdown : {true, false}) {
        SCOPED_TRACE(shutdown ? "Shutdown" : "final release");
        // The previous round destroyed its object, so each round needs a new one.
        Open();
        ResetFakeSequence();
        Layers layers = Fill({1, 3});
        auto nested = MakeFake<FakeGroup>("Nested");
        ASSERT_HR(group->AddGroup(Text(L"n").Get(), nested.Get()), S_OK);
        TheJournal().Clear();

        if (shutdown) {
            EXPECT_HR(object->Shutdown(), S_OK);
        } else {
            // Both pointers refer to the same object; it is destroyed only once the second is
            // gone.
            group.Reset();
            object.Reset();
        }
        // The filter lets through the entries of the layer manager and of the layers alike. The
        // order is part of the check: a layer is unregistered and told before the next one's turn
        // comes.
        EXPECT_EQ(Calls("Layer"), "LayerManager.UnregisterLayer(Layer#1) Layer#1.OnDeviceLost "
                                  "LayerManager.UnregisterLayer(Layer#2) Layer#2.OnDeviceLost");
        for (auto& layer : layers)
            EXPECT_EQ(layer->References(), 1) << layer->Label() << " released by the object";
        if (shutdown) {
            // One reference is the test's, the other belongs to the group's entry in the object,
            // which Shutdown leaves alone.
            EXPECT_EQ(nested->References(), 2) << "nested groups stay until destruction";
            group.Reset();
            object.Reset();
        }
        EXPECT_EQ(nested->References(), 1);
    }
}

}  // namespace
