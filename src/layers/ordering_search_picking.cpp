// Layer ordering, search, broadcast and picking.
//
// Whatever walks or reorders the list for a client is a list change (the
// frame gate, then the update lock), so neither render pass runs meanwhile;
// the broadcast only tries the update lock and never waits.
//
// A call that comes in on the same thread while one of these calls out runs
// in full (the locks are recursive). The walks therefore pass over entries
// that left the list meanwhile and do not visit entries added meanwhile; the
// sort and the moves apply what they decided to the entries they asked, as
// those are after the callouts, and keep every change such a call made.
//
// What the layers answer to being told (Notify) and what the layer manager
// answers to RegisterLayer, UnregisterLayer, MoveLayerEarlier and
// MoveLayerLater is not checked: the list's order is the object's. Questions
// put to a layer or the camera (GetName, GetOrder, GetBaseResolution,
// GetLevel, GetVisible, GetViewRange) start from a value set beforehand, which
// is what counts when the call writes nothing; PickLayer's outputs likewise.

#include "layers/layer_collection.h"

#include <cwchar>
#include "components/failure_texts.h"
#include "layers/layer_decisions.h"
#include "layers/layer_kind.h"

using LayerKind::KindOf;
using namespace FailureTexts;

namespace {

long OrderOf(ILayer* layer)
{
    LONG order = 0;
    layer->GetOrder(&order);
    return order;
}

double MeasureOf(ILayer* layer)
{
    double baseResolution = 0.0;
    layer->GetBaseResolution(&baseResolution);
    LONG level = 0;
    layer->GetLevel(&level);
    return ResolutionMeasure(baseResolution, level);
}

// Whether neighbour carries the marker interface. Only E_NOINTERFACE means
// it does not; any other failure is the caller's to raise.
bool CarriesMarker(ILayer* neighbour, REFIID marker)
{
    ComPtr<IUnknown> answer;
    HRESULT hr = neighbour->QueryInterface(marker, reinterpret_cast<void**>(answer.Put()));
    if (hr == E_NOINTERFACE)
        return false;
    ThrowIfFailed(hr, L"asking the neighbouring layer for its marker interface (QueryInterface)");
    return true;
}

// The sort's order of the entries listed now: the keys, then the measures
// within runs of equal keys. One that leaves the list before its turn is not
// asked and not placed.
EntryVector SortedEntries(const LayerList& list)
{
    EntryVector listed = list.Entries();
    EntryVector entries;
    entries.reserve(listed.size());
    std::vector<long> keys;
    keys.reserve(listed.size());
    for (Entry& entry : listed) {
        if (!entry->IsListed())
            continue;
        keys.push_back(OrderOf(entry->Layer()));
        entries.push_back(std::move(entry));
    }
    // Each step answers a permutation, so every entry moves on once.
    EntryVector byKey;
    byKey.reserve(entries.size());
    std::vector<long> keysByKey;
    keysByKey.reserve(entries.size());
    for (size_t index : OrderByKeys(keys)) {
        byKey.push_back(std::move(entries[index]));
        keysByKey.push_back(keys[index]);
    }
    std::vector<double> measures(byKey.size(), 0.0);
    for (size_t i = 0; i < byKey.size(); ++i) {
        if (InRunOfEqualKeys(keysByKey, i) && byKey[i]->IsListed())
            measures[i] = MeasureOf(byKey[i]->Layer());
    }
    EntryVector sorted;
    sorted.reserve(byKey.size());
    for (size_t index : OrderRunsByMeasure(keysByKey, measures))
        sorted.push_back(std::move(byKey[index]));
    return sorted;
}

// Every listed entry unregistered and registered again, in the list's order,
// as one registration round of list.
void RegisterAgainInOrder(LayerList& list, ILayerManager* layerManager)
{
    const uint64_t round = list.BeginRegistrationRound();
    for (const Entry& entry : list.Entries()) {
        if (!entry->IsListed())
            continue;
        layerManager->UnregisterLayer(entry->Layer());
        // A sort that came in during the call registered every entry
        // again, in the order of the list as it left it.
        if (list.RegistrationRound() != round)
            break;
        // Removed during the call: its remover unregistered it.
        if (entry->IsListed())
            layerManager->RegisterLayer(entry->Layer());
        if (list.RegistrationRound() != round)
            break;
    }
}

}  // namespace

HRESULT LayerCollection::FindByName(const MethodSite& call, BSTR name, ILayer** layer)
{
    if (!layer)
        call.Fail(E_POINTER, kNullOut, L"layer");
    *layer = nullptr;
    if (!name)
        call.Fail(E_POINTER, kNullText, L"name");
    if (name[0] == L'\0')
        return call.Refuse(L"the name is empty.");
    ComPtr<ILayer> found;
    {
        const ListChange walk(*this);
        for (const Entry& entry : walk.List().Entries()) {
            if (!entry->IsListed())
                continue;
            Bstr entryName;
            entry->Layer()->GetName(entryName.Put());
            if (entry->IsListed() && std::wcscmp(name, entryName.CStr()) == 0) {
                found = ComPtr<ILayer>(entry->Layer());
                break;
            }
        }
    }
    *layer = found.Detach();
    return S_OK;
}

HRESULT LayerCollection::Sort(const MethodSite& call)
{
    const ListChange change(*this);
    LayerList& list = change.List();
    if (list.Count() < 2)
        return S_OK;
    // Into the places the sorted entries hold now: an entry added by a
    // call that came in meanwhile keeps its index.
    list.Reorder(SortedEntries(list));

    // The layer manager learns the new order by registering every
    // layer again in it; without one the list stays reordered.
    const ComPtr<ILayerManager> layerManager = m_components.LayerManager();
    if (!layerManager)
        call.Fail(E_POINTER, L"the layers were sorted, but the layer manager learns the order by registering them "
                             L"again, and the object has none (its class could not be created, or Shutdown has "
                             L"released it).");
    RegisterAgainInOrder(list, layerManager.Get());
    return S_OK;
}

// One place earlier or later, unless the neighbour passed is pinned by its
// marker interface. The layer manager hears of the attempt for the kinds it
// follows, whether or not the layer moved.
HRESULT LayerCollection::MoveOnePlace(const MethodSite& call, ILayer* layer, bool earlier)
{
    if (!layer)
        return call.Refuse(kNoLayer);
    const ListChange change(*this);
    LayerList& list = change.List();
    const EntryVector entries = list.Entries();
    if (entries.size() < 2)
        return call.Refuse(L"the list holds fewer than two layers.");

    const Entry moved = list.FirstEntryOf(layer);
    if (moved) {
        const std::vector<long> at = list.IndexesOf({moved});
        const size_t position = static_cast<size_t>(at[0]);
        const bool hasNeighbour = earlier ? position > 0 : position + 1 < entries.size();
        if (hasNeighbour) {
            const Entry neighbour = entries[earlier ? position - 1 : position + 1];
            // Exchanged only while the two are still neighbours in that
            // order once the query is answered; a call that came in during
            // it and put another entry between them, or took either out,
            // leaves the list as that call left it.
            if (!CarriesMarker(neighbour->Layer(), earlier ? IID_ILeadingLayer : IID_ITrailingLayer)) {
                if (earlier)
                    list.ExchangeIfAdjacent(neighbour, moved);
                else
                    list.ExchangeIfAdjacent(moved, neighbour);
            }
        }
    }

    if (LayerKind::IsMoveReported(KindOf(layer))) {
        const ComPtr<ILayerManager> layerManager = m_components.LayerManager();
        if (!layerManager)
            call.Fail(E_POINTER,
                      L"a layer of kind %ld reports its moves to the layer manager, and the object has none "
                      L"(its class could not be created, or Shutdown has released it).",
                      KindOf(layer));
        if (earlier)
            layerManager->MoveLayerEarlier(layer);
        else
            layerManager->MoveLayerLater(layer);
    }
    return S_OK;
}

HRESULT LayerCollection::Notify(const MethodSite& call, LONG value)
{
    const TryUpdate update(*this);
    if (!update)
        return call.Refuse(L"the update lock is busy (an update pass or a change of the list is running).");
    for (const Entry& entry : m_list.Entries()) {
        if (entry->IsListed())
            entry->Layer()->Notify(value);
    }
    return S_OK;
}

HRESULT LayerCollection::Pick(const MethodSite& call, LONG x, LONG y, double* a, double* b)
{
    if (!a || !b)
        call.Fail(E_POINTER, kNullOut, !a ? L"a" : L"b");
    const ComPtr<ILayerManager> layerManager = m_components.LayerManager();
    if (!layerManager)
        return call.Refuse(kNoLayerManager);
    const ComPtr<ICamera> camera = m_components.Camera();

    // These carry over from one layer to the next, as the layer manager
    // and the layers leave them.
    VARIANT_BOOL visible = VARIANT_TRUE;
    double pickedA = 0.0;
    double pickedB = 0.0;
    VARIANT_BOOL settled = VARIANT_FALSE;
    bool hitFound = false;
    PickIdleSkip idleSkip;
    {
        const ListChange walk(*this);
        for (const Entry& entry : walk.List().Entries()) {
            if (!entry->IsListed())
                continue;
            ILayer* const layer = entry->Layer();
            layer->GetVisible(&visible);
            if (visible == VARIANT_FALSE)
                continue;
            if (KindOf(layer) != LayerKind::kPickedSurface1)
                continue;
            if (!camera)
                call.Fail(E_POINTER, L"a visible layer of kind 1 is picked against the camera's view range, "
                                     L"and the object has no camera (Shutdown has released it).");
            double viewRange = 0.0;
            camera->GetViewRange(&viewRange);
            double baseResolution = 0.0;
            layer->GetBaseResolution(&baseResolution);
            if (!PickReachesLayer(viewRange, baseResolution))
                continue;
            // Taken out by a call that came in during the questions above.
            if (!entry->IsListed())
                continue;

            VARIANT_BOOL hit = VARIANT_FALSE;
            m_scheduling.SetIdleSkip(PickIdleSkip::kWhilePicking);
            layerManager->PickLayer(layer, x, y, &pickedA, &pickedB, &hit, &settled);
            if (idleSkip.SettlesAfterCall(settled != VARIANT_FALSE))
                m_scheduling.SetIdleSkip(PickIdleSkip::kIdle);
            if (hit != VARIANT_FALSE) {
                *a = pickedA;
                *b = pickedB;
                hitFound = true;
                break;
            }
        }
    }
    if (idleSkip.IdleAfterWalk(hitFound))
        m_scheduling.SetIdleSkip(PickIdleSkip::kIdle);
    return S_OK;
}
