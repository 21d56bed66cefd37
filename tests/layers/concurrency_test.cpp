// Client threads changing, sorting, searching and reading the layer list and
// the group map at once, with the render thread running: the list ends
// consistent, every reference is balanced and nothing deadlocks.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <random>
#include "layer_test_support.h"

namespace {

using ConcurrencyTest = LayerTest;

// Six clients make 3600 calls in all on a pool of only eight layers, so they keep meeting on the
// same ones.
constexpr int kThreads = 6;
constexpr int kOperationsPerThread = 600;

// One client's share of the work; counts what it saw go wrong.
void RunClient(ISceneGroup* target, const Layers& pool, const std::vector<ComPtr<FakeGroup>>& groups, unsigned seed,
               std::atomic<int>& faults)
{
    // Each client owns its generator, so no lock is needed and its sequence of choices repeats
    // from run to run; only the interleaving varies.
    std::mt19937 random(seed);
    auto pick = [&](size_t count) { return static_cast<size_t>(random() % count); };
    // The comparison is made on ILayer pointers, because the interface's address within a
    // FakeLayer need not be the object's own. The pool is only read while clients run, so sharing
    // it needs no lock.
    auto isPoolLayer = [&](ILayer* layer) {
        for (const auto& candidate : pool) {
            if (static_cast<ILayer*>(candidate.Get()) == layer)
                return true;
        }
        return false;
    };
    const wchar_t* const names[] = {L"a", L"b", L"c"};

    for (int i = 0; i < kOperationsPerThread; ++i) {
        FakeLayer* layer = pool[pick(pool.size())].Get();
        // Results of the changing calls are ignored, since whether one succeeds depends on what
        // the other clients have just done. Faults are counted only in the reads.
        switch (pick(14)) {
        case 0:
            target->AddLayer(layer);
            break;
        case 1:
            target->InsertLayerAfterKind1(layer);
            break;
        case 2:
            target->InsertLayerAfterKind3(layer);
            break;
        case 3:
            // Positions run from -2 to 5, so negative ones and ones past the end of a short list
            // are tried too.
            target->InsertLayerAt(static_cast<LONG>(pick(8)) - 2, layer);
            break;
        case 4:
        case 5:
            target->RemoveLayer(layer);
            break;
        case 6:
            target->SortLayers();
            break;
        case 7: {
            ComPtr<ILayer> found;
            // S_OK with no layer is accepted, because the named layer may not be listed at that
            // moment.
            if (target->FindLayerByName(Bstr::CopyOf(L"Layer#2").Get(), found.Put()) != S_OK ||
                (found && !isPoolLayer(found.Get())))
                ++faults;
            break;
        }
        case 8: {
            LONG count = 0;
            if (target->GetLayerCount(&count) != S_OK || count < 0)
                ++faults;
            // The loop deliberately goes one past the count, and other clients may shrink the list
            // meanwhile, so GetLayer may fail. What must hold is that S_OK and a returned layer
            // come together.
            for (LONG index = 0; index <= count; ++index) {
                ComPtr<ILayer> entry;
                HRESULT hr = target->GetLayer(index, entry.Put());
                if ((hr == S_OK) != static_cast<bool>(entry) || (entry && !isPoolLayer(entry.Get())))
                    ++faults;
            }
            break;
        }
        case 9:
            pick(2) ? target->MoveLayerEarlier(layer) : target->MoveLayerLater(layer);
            break;
        case 10:
            target->NotifyLayers(i);
            break;
        case 11: {
            double a = 0, b = 0;
            target->PickLocation(1, 1, &a, &b);
            break;
        }
        case 12: {
            Bstr name = Bstr::CopyOf(names[pick(3)]);
            if (pick(2))
                target->AddGroup(name.Get(), groups[pick(groups.size())].Get());
            else
                target->RemoveGroup(name.Get());
            break;
        }
        case 13: {
            ComPtr<ISceneGroup> found;
            HRESULT hr = target->GetGroup(Bstr::CopyOf(names[pick(3)]).Get(), found.Put());
            LONG count = -1;
            // Clients use three names, so the map can hold at most three entries. The count is not
            // compared with the lookup, as another client may change the map between the two
            // calls.
            if ((hr == S_OK) != static_cast<bool>(found) || target->GetGroupCount(&count) != S_OK || count < 0 ||
                count > 3)
                ++faults;
            break;
        }
        }
    }
}

TEST_F(ConcurrencyTest, ClientsAndTheRenderThreadLeaveAConsistentList)
{
    Open(true);
    Layers pool;
    const long kinds[] = {1, 3, 4, 6, 0, 1, 255, 3};
    for (long kind : kinds) {
        auto layer = MakeFake<FakeLayer>();
        layer->SetKind(kind);
        // The pool's size is the index of the layer being made, so orders run 0, 1, 2, 0, 1, 2, 0,
        // 1. Both layers of kind 3 get order 1, which gives the sort a tie.
        layer->SetOrder(static_cast<long>(pool.size() % 3));
        layer->SetBaseResolution(static_cast<double>(pool.size() + 1));
        layer->SetLevel(static_cast<long>(pool.size() % 4));
        pool.push_back(layer);
    }
    std::vector<ComPtr<FakeGroup>> groups{MakeFake<FakeGroup>(), MakeFake<FakeGroup>()};
    components.Camera()->SetViewRange(1.0);

    std::atomic<int> faults{0};
    std::vector<std::future<void>> clients;
    for (int t = 0; t < kThreads; ++t) {
        // The async policy forces real threads; a deferred task would not start during a timed
        // wait. The index t is copied because the loop changes it, while the locals captured by
        // reference outlive the waits below.
        clients.push_back(std::async(std::launch::async, [&, t] {
            RunClient(group.Get(), pool, groups, static_cast<unsigned>(t + 1), faults);
        }));
    }
    // A deadlock would leave the clients hanging; nothing else can be done
    // with the process then.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // All clients share one deadline, so the whole wait is bounded by two minutes, not two minutes
    // each.
    for (auto& client : clients) {
        if (client.wait_until(deadline) != std::future_status::ready) {
            std::fprintf(stderr, "client threads did not finish: deadlock\n");
            std::fflush(stderr);
            // Returning from the test would not help: the destructor of a future from std::async
            // waits for its thread, so the process would hang there.
            TerminateProcess(GetCurrentProcess(), 3);
        }
    }
    EXPECT_EQ(faults, 0) << "inconsistent reads";

    // Each layer's references beyond the pool's own are its entries in the list.
    LONG count = -1;
    ASSERT_HR(group->GetLayerCount(&count), S_OK);
    // Occurrences are counted, not flagged, so a layer listed twice is expected to hold three
    // references: two from the list and one from the pool.
    std::vector<long> occurrences(pool.size(), 0);
    for (LONG index = 0; index < count; ++index) {
        ComPtr<ILayer> entry;
        ASSERT_HR(group->GetLayer(index, entry.Put()), S_OK);
        for (size_t p = 0; p < pool.size(); ++p) {
            if (static_cast<ILayer*>(pool[p].Get()) == entry.Get())
                ++occurrences[p];
        }
    }
    long listed = 0;
    for (size_t p = 0; p < pool.size(); ++p) {
        EXPECT_EQ(pool[p]->References(), 1 + occurrences[p]) << pool[p]->Label();
        listed += occurrences[p];
    }
    // An entry matching no pool layer adds nothing to listed, so the sum would fall short of the
    // count.
    EXPECT_EQ(listed, count) << "every entry is one of the clients' layers";

    LONG groupCount = -1;
    group->GetGroupCount(&groupCount);
    // Only the total is compared, because one group may be stored under several names: under both
    // a and b it has three references and contributes two.
    long groupReferences = 0;
    for (auto& nested : groups)
        groupReferences += nested->References() - 1;
    EXPECT_EQ(groupReferences, groupCount) << "one reference per entry of the map";

    // Emptying the list and the map must leave just the reference held by the test's own vectors;
    // a higher number means a leak, a lower one a release too many.
    EXPECT_HR(group->RemoveAllLayers(), S_OK);
    EXPECT_HR(group->RemoveAllGroups(), S_OK);
    for (auto& layer : pool)
        EXPECT_EQ(layer->References(), 1) << layer->Label();
    for (auto& nested : groups)
        EXPECT_EQ(nested->References(), 1) << nested->Label();
}

}  // namespace
