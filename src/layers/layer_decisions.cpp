#include "layers/layer_decisions.h"

#include <algorithm>
#include <cmath>
#include <numeric>

size_t PositionAmongSeen(const std::vector<long>& seenNow, size_t runEnd, size_t count)
{
    for (size_t k = runEnd; k < seenNow.size(); ++k) {
        if (seenNow[k] >= 0)
            return static_cast<size_t>(seenNow[k]);
    }
    for (size_t k = std::min(runEnd, seenNow.size()); k-- > 0;) {
        if (seenNow[k] >= 0)
            return static_cast<size_t>(seenNow[k]) + 1;
    }
    return count;
}

double ResolutionMeasure(double baseResolution, long level)
{
    if (level <= 1)
        return baseResolution;
    // One scaling instead of a loop of halvings: the same value, bounded
    // whatever level a layer reports. The store rounds it to a double; on the
    // x87 the scaled value would otherwise stay in extended precision, and a
    // measure too small for a double would not compare equal to zero.
    volatile double measure = std::ldexp(baseResolution, -static_cast<int>(level - 1));
    return measure;
}

namespace {

std::vector<size_t> Identity(size_t count)
{
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), size_t{0});
    return order;
}

// Counts of marked places among count places: marks, counts before a place,
// and finds the place holding a given rank among the marked ones.
class PlaceCounts {
public:
    // Either none marked or all.
    PlaceCounts(size_t count, bool allMarked) : m_tree(count + 1, 0)
    {
        if (allMarked) {
            for (size_t node = 1; node <= count; ++node)
                m_tree[node] = node & (~node + 1);
        }
        m_top = 1;
        while (m_top * 2 <= count)
            m_top *= 2;
    }

    void Mark(size_t place)
    {
        for (size_t node = place + 1; node < m_tree.size(); node += node & (~node + 1))
            ++m_tree[node];
    }
    void Unmark(size_t place)
    {
        for (size_t node = place + 1; node < m_tree.size(); node += node & (~node + 1))
            --m_tree[node];
    }
    // How many marked places lie before place.
    size_t Before(size_t place) const
    {
        size_t sum = 0;
        for (size_t node = place; node > 0; node -= node & (~node + 1))
            sum += m_tree[node];
        return sum;
    }
    // The marked place with rank marked places before it (rank below the
    // number marked).
    size_t WithRank(size_t rank) const
    {
        size_t node = 0;
        for (size_t step = m_top; step > 0; step /= 2) {
            if (node + step < m_tree.size() && m_tree[node + step] <= rank) {
                node += step;
                rank -= m_tree[node];
            }
        }
        return node;
    }

private:
    std::vector<size_t> m_tree;
    size_t m_top;
};

// Within first..last (inclusive): the highest measure first, an entry moved
// forward shifting the ones it passes one place back. The rule for a run
// holding a NaN, whose comparisons order nothing consistently.
void OrderRunByPassing(std::vector<size_t>& order, const std::vector<double>& measures, size_t first, size_t last)
{
    for (size_t i = first; i <= last; ++i) {
        double best = measures[order[i]];
        for (size_t j = i + 1; j <= last; ++j) {
            double candidate = measures[order[j]];
            if (candidate > best) {
                std::rotate(order.begin() + static_cast<std::ptrdiff_t>(i),
                            order.begin() + static_cast<std::ptrdiff_t>(j),
                            order.begin() + static_cast<std::ptrdiff_t>(j) + 1);
                best = candidate;
            }
        }
    }
}

// The same for first..last: passing forward the first of the highest
// measures each time is a stable sort by descending measure whenever the
// measures are ordered (no NaN; +0 and -0 are equal to each other either way).
void OrderRun(std::vector<size_t>& order, const std::vector<double>& measures, size_t first, size_t last)
{
    const auto begin = order.begin() + static_cast<std::ptrdiff_t>(first);
    const auto end = order.begin() + static_cast<std::ptrdiff_t>(last) + 1;
    if (std::any_of(begin, end, [&](size_t index) { return std::isnan(measures[index]); })) {
        OrderRunByPassing(order, measures, first, last);
        return;
    }
    // The run's indexes are still in rising order here, so they break ties
    // as a stable sort would (std::stable_sort is not used: it asks for a
    // buffer and quietly does without one when memory is short, and every
    // allocation of a call is one whose failure the call answers).
    std::sort(begin, end,
              [&](size_t a, size_t b) { return measures[a] > measures[b] || (!(measures[b] > measures[a]) && a < b); });
}

}  // namespace

// The order is that of the exchange sort: for i from 0, each later entry with
// a smaller key than the one at i is exchanged with it. So step i leaves the
// first of the smallest keys at i, and each key that was the smallest so far
// in the walk moves on to the place of the next smaller key after it.
//
// Seen from one key value v (entries at places q0 < q1 < ... in the given
// order), the places holding smaller keys lose only their first place at
// each step, so they stay the places that held smaller keys at the start,
// less the first ones. When the first entry of v lies before the first such
// place, it moves there; it never moves otherwise, and no other entry of v
// ever moves before v is the smallest key left. Written out, the entries of v
// pass through a queue: walking the places holding v or a smaller key from
// q0 on, an entry of v joins the back, and each place of a smaller key sends
// the front entry to the back. Once no smaller key is left, the entries of v
// follow each other in the queue's order.
//
// The queue is kept as a ring with a front: joining inserts just before the
// front, a run of r smaller places only moves the front r places on. Where
// each entry ends up in the ring follows from the insertion indexes, read
// backwards (the last one inserted holds its index; each earlier one takes
// the slot of its index among those the later ones left free).
std::vector<size_t> OrderByKeys(const std::vector<long>& keys)
{
    const size_t count = keys.size();
    std::vector<size_t> byKey = Identity(count);
    // Stable by key: ties broken by index (see OrderRun).
    std::sort(byKey.begin(), byKey.end(),
              [&](size_t a, size_t b) { return keys[a] < keys[b] || (keys[a] == keys[b] && a < b); });

    std::vector<size_t> order(count);
    PlaceCounts smaller(count, false);
    std::vector<size_t> insertedAt;
    std::vector<size_t> slotOf;
    for (size_t first = 0; first < count;) {
        size_t end = first + 1;
        while (end < count && keys[byKey[end]] == keys[byKey[first]])
            ++end;
        const size_t members = end - first;

        // The ring: member k joins at index front of a ring of k members,
        // then the smaller places up to the next member move the front on.
        insertedAt.assign(members, 0);
        size_t front = 0;
        size_t smallerBefore = smaller.Before(byKey[first]);
        for (size_t k = 0; k < members; ++k) {
            const size_t size = k + 1;
            const size_t next = k + 1 < members ? byKey[first + k + 1] : count;
            const size_t smallerBeforeNext = smaller.Before(next);
            size_t passes = smallerBeforeNext - smallerBefore;
            smallerBefore = smallerBeforeNext;
            if (passes >= size)
                passes %= size;
            insertedAt[k] = front;
            front += 1 + passes;
            while (front >= size)
                front -= size;
        }
        // Slots of the finished ring, from the last insertion back.
        slotOf.assign(members, 0);
        PlaceCounts freeSlots(members, true);
        for (size_t k = members; k-- > 0;) {
            slotOf[k] = freeSlots.WithRank(insertedAt[k]);
            freeSlots.Unmark(slotOf[k]);
        }
        for (size_t k = 0; k < members; ++k) {
            const size_t fromFront = slotOf[k] >= front ? slotOf[k] - front : slotOf[k] + members - front;
            order[first + fromFront] = byKey[first + k];
        }

        for (size_t k = first; k < end; ++k)
            smaller.Mark(byKey[k]);
        first = end;
    }
    return order;
}

std::vector<size_t> OrderRunsByMeasure(const std::vector<long>& keys, const std::vector<double>& measures)
{
    std::vector<size_t> order = Identity(keys.size());
    size_t runStart = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i + 1 == keys.size()) {
            OrderRun(order, measures, runStart, i);
        } else if (keys[i] != keys[i + 1]) {
            OrderRun(order, measures, runStart, i);
            runStart = i + 1;
        }
    }
    return order;
}

bool InRunOfEqualKeys(const std::vector<long>& keys, size_t index)
{
    if (index >= keys.size())
        return false;
    return (index > 0 && keys[index - 1] == keys[index]) || (index + 1 < keys.size() && keys[index + 1] == keys[index]);
}

bool PickReachesLayer(double viewRange, double baseResolution)
{
    if (!(viewRange > 0.0))
        return false;
    return !(2.0 * 3.5 * baseResolution < viewRange);
}

bool PickIdleSkip::SettlesAfterCall(bool settled)
{
    if (settled)
        m_noneSettled = false;
    return settled;
}
