// Search by name, sorting, moves with the marker interfaces, the broadcast
// and picking, through the DLL.

#include "layer_test_support.h"
#include <chrono>
#include <future>
#include <thread>

namespace {

using OrderingTest = LayerTest;

// A search that finds nothing still returns S_OK, so a caller has to test the pointer. Names are
// compared whole and by case: "alph" and "ALPHA" both miss "alpha", and of the two layers with
// that name the earlier one is returned.
TEST_F(OrderingTest, FindLayerByNameMatchesExactlyAndTakesTheFirst)
{
    Layers layers = Fill({0, 0, 0, 0});
    // A layer without a name comes first, so the searches have to get past it.
    layers[0]->SetName(std::nullopt);
    layers[1]->SetName(L"alpha");
    layers[2]->SetName(L"Beta");
    layers[3]->SetName(L"alpha");

    // Six characters: the four of "Beta", a NUL and an x. The explicit length is needed because
    // SysAllocString would stop at the NUL.
    Bstr embedded = Bstr::Attach(SysAllocStringLen(L"Beta\0x", 6));
    struct Case {
        // The rows own their strings as bare BSTRs, given up by Detach. The loop takes each one
        // back with Attach and so frees it.
        BSTR name;
        HRESULT expected;
        FakeLayer* expectedLayer;
    } cases[] = {
        {Text(L"alpha").Detach(), S_OK, layers[1].Get()},
        {Text(L"Beta").Detach(), S_OK, layers[2].Get()},
        {Text(L"ALPHA").Detach(), S_OK, nullptr},  // case-sensitive
        {Text(L"alph").Detach(), S_OK, nullptr},
        {Text(L"gamma").Detach(), S_OK, nullptr},
        {Text(L"").Detach(), S_FALSE, nullptr},
        {embedded.Detach(), S_OK, layers[2].Get()},  // compared up to its first NUL
    };
    for (const Case& c : cases) {
        Bstr name = Bstr::Attach(c.name);
        SCOPED_TRACE(Narrow(name.Get()));
        // Not null, so that a null result must have been written by the search.
        ILayer* found = reinterpret_cast<ILayer*>(0x1);
        EXPECT_HR(group->FindLayerByName(name.Get(), &found), c.expected);
        EXPECT_EQ(found, static_cast<ILayer*>(c.expectedLayer));
        // Takes over the reference handed out and drops it at the end of the round. Without it the
        // count of 3 checked below (test, list, caller) would be off when the same layer is found
        // again.
        ComPtr<ILayer> release = ComPtr<ILayer>::Attach(found);
        if (c.expectedLayer) {
            EXPECT_EQ(c.expectedLayer->References(), 3) << "handed out with a reference";
        }
    }

    // The pointer is cleared even when the name is missing and the call fails.
    ILayer* found = reinterpret_cast<ILayer*>(0x1);
    EXPECT_HR(group->FindLayerByName(nullptr, &found), E_POINTER);
    EXPECT_EQ(found, nullptr);
    EXPECT_HR(group->FindLayerByName(Text(L"alpha").Get(), nullptr), E_POINTER);

    TheJournal().Clear();
    ComPtr<ILayer> first;
    group->FindLayerByName(Text(L"alpha").Get(), first.Put());
    EXPECT_EQ(Calls(), "Layer#1.GetName Layer#2.GetName") << "the walk stops at the first match";
}

TEST_F(OrderingTest, SortOrdersByKeyThenMeasureAndRegistersAgain)
{
    // Keys [2, 1, 2, 1]. Within key 1, base 4 at level 1 (measure 4) goes
    // before base 8 at level 3 (measure 2). The exchange sort puts the
    // fourth layer before the second although both have key 1, and the
    // third before the first (key 2, equal measures), which stays so.
    Layers layers = Fill({1, 3, 1, 4});
    const long keys[] = {2, 1, 2, 1};
    for (size_t i = 0; i < layers.size(); ++i)
        layers[i]->SetOrder(keys[i]);
    layers[1]->SetBaseResolution(8);
    layers[1]->SetLevel(3);
    layers[3]->SetBaseResolution(4);
    layers[3]->SetLevel(1);

    EXPECT_HR(group->SortLayers(), S_OK);
    // Worked through by keys: place one swaps Layer#1 for #2 (2 against 1), then #2 for #4 (equal
    // keys, measure 4 before 2), giving 4 1 3 2. Place two keeps #1 against #3, which are equal,
    // and swaps it for #2, giving 4 2 3 1. The last pair is equal and stays.
    EXPECT_EQ(Order(), "Layer#4 Layer#2 Layer#3 Layer#1");
    // Registration follows the new order, each layer leaving the layer manager just before it goes
    // in again.
    EXPECT_EQ(Calls("LayerManager"), "LayerManager.UnregisterLayer(Layer#4) LayerManager.RegisterLayer(Layer#4) "
                                     "LayerManager.UnregisterLayer(Layer#2) LayerManager.RegisterLayer(Layer#2) "
                                     "LayerManager.UnregisterLayer(Layer#3) LayerManager.RegisterLayer(Layer#3) "
                                     "LayerManager.UnregisterLayer(Layer#1) LayerManager.RegisterLayer(Layer#1)");
    // The sort moves entries about; the references must come out as they were, one for the test
    // and one for the list.
    for (auto& layer : layers)
        EXPECT_EQ(layer->References(), 2) << layer->Label();

    // Sorting again changes nothing but still registers in order.
    TheJournal().Clear();
    EXPECT_HR(group->SortLayers(), S_OK);
    EXPECT_EQ(Order(), "Layer#4 Layer#2 Layer#3 Layer#1");
    EXPECT_EQ(TheJournal().Count("LayerManager.RegisterLayer(Layer#4)"), 1u);
}

// With fewer than two layers there is nothing to compare, so neither order keys nor a new
// registration are asked for.
TEST_F(OrderingTest, SortOfOneOrNoLayerCallsNothing)
{
    EXPECT_HR(group->SortLayers(), S_OK);
    Layers layers = Fill({1});
    EXPECT_HR(group->SortLayers(), S_OK);
    EXPECT_EQ(Calls(), "");
}

// Moving and telling are separate matters. The layer manager is told even when the list stays as
// it is, because the layer is at the end, is blocked by a marked neighbour or is not listed.
// Whether it is told depends on the kind: 1, 4 and 5 are reported here, 3 and 7 are not.
TEST_F(OrderingTest, MovesGoOnePlaceUnlessPinnedAndTellTheLayerManager)
{
    enum Marker { None, Leading, Trailing };
    struct Case {
        const char* what;
        bool earlier;
        int target;  // index into the three layers; -1 a layer not in the list
        long targetKind;
        // A marker counts only on the neighbour to be passed and only in its own direction:
        // leading stops a move to earlier, trailing a move to later. On the moved layer itself it
        // has no effect.
        int markedAt;  // which layer carries the marker, -1 none
        Marker marker;
        const char* expectedOrder;
        const char* expectedTold;
    } cases[] = {
        {"earlier", true, 1, 1, -1, None, "Layer#2 Layer#1 Layer#3", "LayerManager.MoveLayerEarlier(Layer#2)"},
        {"earlier from the last", true, 2, 4, -1, None, "Layer#1 Layer#3 Layer#2",
         "LayerManager.MoveLayerEarlier(Layer#3)"},
        {"earlier, first already", true, 0, 5, -1, None, "Layer#1 Layer#2 Layer#3",
         "LayerManager.MoveLayerEarlier(Layer#1)"},
        {"earlier past a leading layer", true, 1, 1, 0, Leading, "Layer#1 Layer#2 Layer#3",
         "LayerManager.MoveLayerEarlier(Layer#2)"},
        {"earlier past a trailing layer", true, 1, 1, 0, Trailing, "Layer#2 Layer#1 Layer#3",
         "LayerManager.MoveLayerEarlier(Layer#2)"},
        {"earlier, the moved layer leading", true, 1, 1, 1, Leading, "Layer#2 Layer#1 Layer#3",
         "LayerManager.MoveLayerEarlier(Layer#2)"},
        {"earlier, not in the list", true, -1, 1, -1, None, "Layer#1 Layer#2 Layer#3",
         "LayerManager.MoveLayerEarlier(Outside)"},
        {"earlier, kind 3 not told", true, 1, 3, -1, None, "Layer#2 Layer#1 Layer#3", ""},
        {"later", false, 1, 1, -1, None, "Layer#1 Layer#3 Layer#2", "LayerManager.MoveLayerLater(Layer#2)"},
        {"later, last already", false, 2, 1, -1, None, "Layer#1 Layer#2 Layer#3",
         "LayerManager.MoveLayerLater(Layer#3)"},
        {"later past a trailing layer", false, 1, 4, 2, Trailing, "Layer#1 Layer#2 Layer#3",
         "LayerManager.MoveLayerLater(Layer#2)"},
        {"later past a leading layer", false, 1, 4, 2, Leading, "Layer#1 Layer#3 Layer#2",
         "LayerManager.MoveLayerLater(Layer#2)"},
        {"later, not in the list, kind 7", false, -1, 7, -1, None, "Layer#1 Layer#2 Layer#3", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetFakeSequence();
        Layers layers = Fill({0, 0, 0});
        auto outside = MakeFake<FakeLayer>("Outside");
        FakeLayer* target = c.target < 0 ? outside.Get() : layers[static_cast<size_t>(c.target)].Get();
        // The layers start as kind 0, so only the target's kind can decide whether the layer
        // manager is told.
        target->SetKind(c.targetKind);
        if (c.markedAt >= 0) {
            layers[static_cast<size_t>(c.markedAt)]->SetLeading(c.marker == Leading);
            layers[static_cast<size_t>(c.markedAt)]->SetTrailing(c.marker == Trailing);
        }

        HRESULT hr = c.earlier ? group->MoveLayerEarlier(target) : group->MoveLayerLater(target);
        EXPECT_HR(hr, S_OK);
        EXPECT_EQ(Order(), c.expectedOrder);
        EXPECT_EQ(Calls("LayerManager"), c.expectedTold);
        for (auto& layer : layers)
            EXPECT_EQ(layer->References(), 2) << layer->Label() << ": the marker query was released";
        group->RemoveAllLayers();
    }
}

TEST_F(OrderingTest, MovesOnAOneLayerListDoNothing)
{
    Layers layers = Fill({1});
    // S_FALSE is for a list too short for any move. In the longer list above a move that changes
    // nothing still gives S_OK.
    EXPECT_HR(group->MoveLayerEarlier(layers[0].Get()), S_FALSE);
    EXPECT_HR(group->MoveLayerLater(layers[0].Get()), S_FALSE);
    EXPECT_EQ(Calls(), "") << "not even the kind is asked";
}

TEST_F(OrderingTest, AFailingMarkerQueryIsRaisedWithNothingChanged)
{
    for (bool earlier : {true, false}) {
        SCOPED_TRACE(earlier ? "earlier" : "later");
        Layers layers = Fill({1, 1, 1});
        // The marker query goes to the neighbour being passed. Layer#2 is the one moved, so that
        // is Layer#1 for earlier and Layer#3 for later.
        layers[earlier ? 0 : 2]->SetMarkerQueryResult(E_ACCESSDENIED);
        HRESULT hr = earlier ? group->MoveLayerEarlier(layers[1].Get()) : group->MoveLayerLater(layers[1].Get());
        EXPECT_HR(hr, E_ACCESSDENIED);
        EXPECT_EQ(Order(), "Layer#1 Layer#2 Layer#3");
        EXPECT_EQ(Calls("LayerManager"), "");
        EXPECT_TRUE(LocksAreFree());
        group->RemoveAllLayers();
        ResetFakeSequence();
    }
}

// Needs a second thread: the locks are recursive, so a call on the thread that holds them would
// not find them busy.
TEST_F(OrderingTest, NotifyLayersReachesEveryLayerUnlessTheUpdateLockIsBusy)
{
    Layers layers = Fill({1, 3});
    EXPECT_HR(group->NotifyLayers(7), S_OK);
    EXPECT_EQ(Calls(), "Layer#1.Notify(7) Layer#2.Notify(7)");

    // Another client holds both locks while it asks a layer its name.
    auto blocking = MakeFake<HookedLayer>("Blocking");
    std::promise<void> entered;
    std::promise<void> release;
    // Shared because the hook is kept in a std::function, which needs a copyable callable, and a
    // plain future can only be moved.
    std::shared_future<void> released = release.get_future().share();
    // set_value throws when called twice, so the hook may run only once: one search, and the
    // blocking layer is listed once.
    blocking->onGetName = [&entered, released] {
        entered.set_value();
        released.wait();
    };
    // At index 0 the blocking layer is the first one asked, so the search stops there with the
    // locks held.
    ASSERT_HR(group->InsertLayerAt(0, blocking.Get()), S_OK);
    ComPtr<ISceneGroup> target = group;
    std::thread finder([target] {
        ComPtr<ILayer> found;
        target->FindLayerByName(Bstr::CopyOf(L"none").Get(), found.Put());
    });
    // The wait is bounded, and its result is checked with EXPECT rather than ASSERT: leaving the
    // test here would destroy a thread not yet joined, which ends the process.
    bool holding = entered.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(holding);

    TheJournal().Clear();
    // Shared with the other thread, so that a call outlasting the check does not write to a
    // variable that is gone. E_FAIL makes sure the S_FALSE comes from the call.
    auto result = std::make_shared<HRESULT>(E_FAIL);
    EXPECT_TRUE(FinishesOnAnotherThread([target, result] { *result = target->NotifyLayers(9); }))
        << "NotifyLayers waited for the lock";
    EXPECT_HR(*result, S_FALSE);
    EXPECT_EQ(Calls(), "") << "nobody notified";

    // Has to come before the join, or the search would wait in the hook for good.
    release.set_value();
    finder.join();
    // The layer is still listed, and the hook refers to a promise local to this test.
    blocking->onGetName = nullptr;
}

TEST_F(OrderingTest, PickTriesVisibleKind1LayersWithinReachAndStopsAtAHit)
{
    struct LayerSetup {
        long kind;
        VARIANT_BOOL visible;
        double baseResolution;
        // When false the layer manager is given no answer for this layer, which has to count as a
        // miss.
        bool answers;
        PickAnswer answer;
    };
    // The answers carry different coordinates so that a and b show whose answer came through. The
    // 11 and 12 of a miss must never reach the caller.
    const PickAnswer miss{VARIANT_FALSE, VARIANT_FALSE, 11, 12};
    const PickAnswer hit{VARIANT_TRUE, VARIANT_FALSE, 21, 22};
    const PickAnswer settledHit{VARIANT_TRUE, VARIANT_TRUE, 31, 32};
    struct Case {
        const char* what;
        // A layer is in reach up to and including seven times its base resolution: with base 1, a
        // range of 7 still picks and 7.5 does not. A range of 0 picks nothing.
        double viewRange;
        std::vector<LayerSetup> layers;
        double expectedA;  // -1: a and b untouched
        double expectedB;
        const char* expectedPicks;
    } cases[] = {
        {"no layers", 1, {}, -1, -1, ""},
        {"invisible", 1, {{1, VARIANT_FALSE, 1, true, hit}}, -1, -1, ""},
        {"kind 3", 1, {{3, VARIANT_TRUE, 1, true, hit}}, -1, -1, ""},
        {"view range 0", 0, {{1, VARIANT_TRUE, 1, true, hit}}, -1, -1, ""},
        {"range beyond 7 x base", 7.5, {{1, VARIANT_TRUE, 1, true, hit}}, -1, -1, ""},
        {"range at 7 x base", 7, {{1, VARIANT_TRUE, 1, true, hit}}, 21, 22, "LayerManager.PickLayer(Layer#1,5,6)"},
        {"first hit stops",
         1,
         {{1, VARIANT_TRUE, 1, true, settledHit}, {1, VARIANT_TRUE, 1, true, hit}},
         31,
         32,
         "LayerManager.PickLayer(Layer#1,5,6)"},
        {"miss then hit",
         1,
         {{1, VARIANT_TRUE, 1, true, miss}, {3, VARIANT_TRUE, 1, true, miss}, {1, VARIANT_TRUE, 1, true, hit}},
         21,
         22,
         "LayerManager.PickLayer(Layer#1,5,6) LayerManager.PickLayer(Layer#3,5,6)"},
        {"misses only",
         1,
         {{1, VARIANT_TRUE, 1, true, miss}, {1, VARIANT_TRUE, 1, false, {}}},
         -1,
         -1,
         "LayerManager.PickLayer(Layer#1,5,6) LayerManager.PickLayer(Layer#2,5,6)"},
    };
    auto manager = components.LayerManager();
    auto camera = components.Camera();
    // The layer manager keeps answers by address: no case's layer may reuse
    // the address of an earlier one.
    std::vector<Layers> keptAlive;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetFakeSequence();
        std::vector<long> kinds;
        for (const LayerSetup& setup : c.layers)
            kinds.push_back(setup.kind);
        Layers layers = Fill(kinds);
        for (size_t i = 0; i < layers.size(); ++i) {
            layers[i]->SetVisible(c.layers[i].visible);
            layers[i]->SetBaseResolution(c.layers[i].baseResolution);
            if (c.layers[i].answers)
                manager->SetPickAnswer(layers[i].Get(), c.layers[i].answer);
        }
        camera->SetViewRange(c.viewRange);

        double a = -1;
        double b = -1;
        // S_OK whether or not anything was hit; the caller can tell only from a and b, which a
        // miss leaves alone.
        EXPECT_HR(group->PickLocation(5, 6, &a, &b), S_OK);
        EXPECT_EQ(a, c.expectedA);
        EXPECT_EQ(b, c.expectedB);
        EXPECT_EQ(Calls("LayerManager"), c.expectedPicks);
        group->RemoveAllLayers();
        TheJournal().Clear();
        keptAlive.push_back(layers);
    }

    double a = 0;
    // Either output may be the missing one. The list is empty by now, so the check does not depend
    // on there being a layer to try.
    EXPECT_HR(group->PickLocation(1, 2, &a, nullptr), E_POINTER);
    EXPECT_HR(group->PickLocation(1, 2, nullptr, &a), E_POINTER);
}

}  // namespace
