#pragma once
// The decisions of the layer collection as plain functions over values: where
// an insertion after a run of one kind lands, how the sort orders layers by
// their keys and resolution measures, whether a pick reaches a layer, and
// what a pick leaves in the idle-skip flag. The methods ask the layers and
// the layer manager; these only decide.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The index an insertion after the first unbroken run of runKind lands at
// among count entries; count (an append) when there is no such run or it
// reaches the end. kindAt(index) answers the kind of each entry in order,
// asked only until the run has ended, or std::nullopt for an entry that no
// longer counts (one that left the list), which neither ends nor breaks a run.
template <class KindAt>
size_t PositionAfterRun(size_t count, long runKind, KindAt&& kindAt)
{
    bool inRun = false;
    for (size_t position = 0; position < count; ++position) {
        const std::optional<long> kind = kindAt(position);
        if (!kind)
            continue;
        if (*kind == runKind)
            inRun = true;
        else if (inRun)
            return position;
    }
    return count;
}

// Where an insertion decided by a walk lands in the list as it is once the
// walk's callouts are over. seenNow holds, for each entry the walk saw, its
// present index (-1 once it left the list); the walk chose the place before
// the entry at runEnd of those (runEnd == seenNow.size(): after the last of
// them). The layer goes right before the first of them from runEnd on that is
// still listed, else right after the last one before runEnd that is, else at
// the end of the list (count: its present length). Entries added meanwhile
// count for nothing; with no change it is runEnd itself.
size_t PositionAmongSeen(const std::vector<long>& seenNow, size_t runEnd, size_t count);

// Base resolution halved (level - 1) times; a level of 1 or less leaves it.
double ResolutionMeasure(double baseResolution, long level);

// The sort's first phase: the exchange sort by ascending key (not stable).
// Answers the permutation: element i is the index, in the given order, of
// the entry that goes to position i. Exactly the exchange sort's result,
// found in O(n log n) without its walk.
std::vector<size_t> OrderByKeys(const std::vector<long>& keys);

// The sort's second phase, on entries already ordered by key: within each
// run of equal keys, higher measures first, equal measures kept in their
// order (+0 and -0 are equal). A run holding a NaN is ordered by passing
// each higher measure forward, as a NaN compares with nothing; that takes
// time quadratic in the run's length. Answers the permutation as
// OrderByKeys does.
std::vector<size_t> OrderRunsByMeasure(const std::vector<long>& keys, const std::vector<double>& measures);

// Whether the entry at index shares its key with a neighbour: only such
// entries need a measure, a run of one is never reordered.
bool InRunOfEqualKeys(const std::vector<long>& keys, size_t index);

// Whether a pick tries a layer of base resolution g under a view range r:
// only a positive range no wider than 2 x 3.5 x g.
bool PickReachesLayer(double viewRange, double baseResolution);

// The idle-skip flag through one pick. The flag is 0 while the layer manager
// picks, back to 1 whenever a call reports the pick settled, and 1 after a
// walk that hit nothing while no call ever reported settled.
class PickIdleSkip {
public:
    static constexpr uint8_t kWhilePicking = 0;
    static constexpr uint8_t kIdle = 1;

    // After a call; true when the flag becomes kIdle.
    bool SettlesAfterCall(bool settled);
    // After the walk; true when the flag becomes kIdle.
    bool IdleAfterWalk(bool hitFound) const { return !hitFound && m_noneSettled; }

private:
    bool m_noneSettled = true;
};
