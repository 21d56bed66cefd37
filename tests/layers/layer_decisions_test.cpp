// The layer collection's decisions, as tables: insertion after a run, the two
// sort phases, the resolution measure, the pick limit and the idle-skip flag.

#include <gtest/gtest.h>
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include "layers/layer_decisions.h"

namespace {

using Kinds = std::vector<long>;
using Order = std::vector<size_t>;

// kLeft marks an entry that left the list while the walk called out: it is
// passed over and neither ends nor breaks a run.
constexpr long kLeft = LONG_MIN;

TEST(PositionAfterRun, LandsAfterTheFirstUnbrokenRunOrAppends)
{
    struct Case {
        Kinds kinds;
        long runKind;
        size_t expected;
    } cases[] = {
        {{3, 1, 1, 4, 1}, 1, 3},
        {{3, 4}, 1, 2},     // no run: append
        {{3, 1, 1}, 1, 3},  // the run reaches the end: append
        {{}, 1, 0},
        {{1}, 1, 1},
        {{1, 3}, 1, 1},
        {{1, 1, 3, 1, 1, 1}, 1, 2},  // later runs do not count
        {{2, 2, 1, 2, 1}, 1, 3},
        {{1, 3, 3, 4}, 3, 3},
        {{3, 1, 3}, 3, 1},
        {{1, 1}, 3, 2},
        {{1, kLeft, 1, 3}, 1, 3},  // a gap left by a removal does not break the run
        {{kLeft, 1, kLeft, 4}, 1, 3},
        {{1, kLeft}, 1, 2},  // nothing listed after the run: append
        {{kLeft, kLeft}, 1, 2},
    };
    for (const Case& c : cases) {
        // Each kind is a call to a layer: asked in order, and none after the
        // entry that ends the run.
        std::vector<size_t> asked;
        const size_t position = PositionAfterRun(c.kinds.size(), c.runKind, [&](size_t index) {
            asked.push_back(index);
            return c.kinds[index] == kLeft ? std::nullopt : std::optional<long>(c.kinds[index]);
        });
        std::vector<size_t> expectedAsked(std::min(c.expected + 1, c.kinds.size()));
        std::iota(expectedAsked.begin(), expectedAsked.end(), size_t{0});
        EXPECT_EQ(position, c.expected) << "kinds " << ::testing::PrintToString(c.kinds) << " run of " << c.runKind;
        EXPECT_EQ(asked, expectedAsked) << "kinds " << ::testing::PrintToString(c.kinds) << " run of " << c.runKind;
    }
}

// seenNow: the present index of each entry the walk saw, -1 once it left.
TEST(PositionAmongSeen, KeepsThePlaceAmongTheEntriesTheWalkSaw)
{
    struct Case {
        std::vector<long> seenNow;
        size_t runEnd;
        size_t count;
        size_t expected;
        const char* what;
    } cases[] = {
        {{0, 1, 2, 3}, 3, 4, 3, "nothing changed: the walk's own place"},
        {{0, 1, 2, 3}, 4, 4, 4, "nothing changed, after the last"},
        {{}, 0, 0, 0, "an empty list"},
        {{0, 1, 2, 3}, 3, 5, 3, "one added at the end"},
        {{0, 2, 3, 4}, 3, 5, 4, "one inserted before the run's end moves it"},
        {{0, 1, 2, 4}, 3, 5, 4, "one inserted between the run and its end: after it, before the end"},
        {{0, 1, -1, 2}, 3, 3, 2, "a run entry removed"},
        {{0, 1, 2, -1, 3}, 3, 4, 3, "the end removed: before the next one seen"},
        {{0, 1, 2, -1}, 3, 3, 3, "the end removed, none after it: after the last before it"},
        {{3, 1, 2, 0}, 3, 4, 0, "reordered: before the end wherever it went"},
        {{-1, -1, -1, -1}, 4, 2, 2, "all removed, two added: at the end"},
        {{0, 1, 2}, 3, 4, 3, "the run reached the end, one added after: right after the last seen"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PositionAmongSeen(c.seenNow, c.runEnd, c.count), c.expected) << c.what;
}

TEST(ResolutionMeasure, HalvesTheBaseOncePerLevelAboveOne)
{
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double base;
        long level;
        double expected;
    } cases[] = {
        {8, 3, 2},
        {4, 1, 4},
        {4, 0, 4},
        {4, -5, 4},
        {4, 2, 2},
        {1, 11, 1.0 / 1024},
        {-8, 2, -4},
        {0, 40, 0},
        {1, 2000, 0},      // underflows to zero
        {3, LONG_MAX, 0},  // bounded whatever the level
        {infinity, LONG_MAX, infinity},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolutionMeasure(c.base, c.level), c.expected) << c.base << " at level " << c.level;
    EXPECT_TRUE(std::isnan(ResolutionMeasure(std::nan(""), 3)));
}

TEST(SortPhases, KeysByExchangeThenMeasuresWithinRuns)
{
    // Phase 1 alone: ascending keys; the exchange sort is not stable.
    struct KeyCase {
        Kinds keys;
        Order expected;
    } keyCases[] = {
        {{2, 1, 2, 1}, {1, 3, 2, 0}},  // the two keys 2 come out swapped
        {{}, {}},
        {{5}, {0}},
        {{1, 2, 3}, {0, 1, 2}},
        {{3, 2, 1}, {2, 1, 0}},
        {{1, 1, 1}, {0, 1, 2}},
        {{-1, LONG_MIN, LONG_MAX, 0}, {1, 0, 3, 2}},
    };
    for (const KeyCase& c : keyCases)
        EXPECT_EQ(OrderByKeys(c.keys), c.expected) << ::testing::PrintToString(c.keys);

    // Phase 2 alone: within equal keys the highest measure first; equal
    // measures keep their order; different keys never mix.
    struct RunCase {
        Kinds keys;
        std::vector<double> measures;
        Order expected;
    } runCases[] = {
        {{1, 1, 2, 2}, {2, 4, 0, 0}, {1, 0, 2, 3}},
        {{1, 1, 1}, {1, 2, 3}, {2, 1, 0}},
        {{1, 1, 1}, {1, 3, 2}, {1, 2, 0}},
        {{1, 1, 1}, {5, 5, 5}, {0, 1, 2}},
        {{1, 1, 1}, {1, 2, 1}, {1, 0, 2}},
        {{1, 2, 3}, {1, 2, 3}, {0, 1, 2}},  // runs of one are left alone
        {{7}, {1}, {0}},
        {{}, {}, {}},
    };
    for (const RunCase& c : runCases) {
        EXPECT_EQ(OrderRunsByMeasure(c.keys, c.measures), c.expected)
            << ::testing::PrintToString(c.keys) << " " << ::testing::PrintToString(c.measures);
    }

    struct NeighbourCase {
        Kinds keys;
        size_t index;
        bool expected;
    } neighbourCases[] = {
        {{1, 1, 2}, 0, true}, {{1, 1, 2}, 1, true},  {{1, 1, 2}, 2, false},
        {{1}, 0, false},      {{1, 2, 1}, 2, false}, {{1, 2}, 5, false},
    };
    for (const NeighbourCase& c : neighbourCases)
        EXPECT_EQ(InRunOfEqualKeys(c.keys, c.index), c.expected)
            << ::testing::PrintToString(c.keys) << " at " << c.index;
}

// The two sort phases written out as the plain loops they stand for: the
// exchange sort by key and, within runs of equal keys, passing the highest
// measure forward. OrderByKeys and OrderRunsByMeasure must give exactly
// these permutations, the exchange sort's instability and NaN included.
Order ExchangeSortByKeys(const Kinds& keys)
{
    Order order(keys.size());
    std::iota(order.begin(), order.end(), size_t{0});
    for (size_t i = 0; i < order.size(); ++i) {
        long key = keys[order[i]];
        for (size_t j = i + 1; j < order.size(); ++j) {
            long other = keys[order[j]];
            if (key > other) {
                std::swap(order[i], order[j]);
                key = other;
            }
        }
    }
    return order;
}

Order PassHighestMeasuresForward(const Kinds& keys, const std::vector<double>& measures)
{
    Order order(keys.size());
    std::iota(order.begin(), order.end(), size_t{0});
    size_t first = 0;
    for (size_t last = 0; last < keys.size(); ++last) {
        if (last + 1 < keys.size() && keys[last] == keys[last + 1])
            continue;
        for (size_t i = first; i <= last; ++i) {
            double best = measures[order[i]];
            for (size_t j = i + 1; j <= last; ++j) {
                if (measures[order[j]] > best) {
                    best = measures[order[j]];
                    std::rotate(order.begin() + static_cast<std::ptrdiff_t>(i),
                                order.begin() + static_cast<std::ptrdiff_t>(j),
                                order.begin() + static_cast<std::ptrdiff_t>(j) + 1);
                }
            }
        }
        first = last + 1;
    }
    return order;
}

// Counts the cases where the two disagree and shows the first few.
class Disagreements {
public:
    template <class Value>
    void Compare(const Order& got, const Order& expected, const std::vector<Value>& input, const char* what)
    {
        ++m_cases;
        if (got == expected)
            return;
        if (++m_count <= 3) {
            ADD_FAILURE() << what << " differs for " << ::testing::PrintToString(input).substr(0, 400) << "\n got "
                          << ::testing::PrintToString(got).substr(0, 400) << "\n expected "
                          << ::testing::PrintToString(expected).substr(0, 400);
        }
    }
    void Report() const { EXPECT_EQ(m_count, 0) << "disagreements in " << m_cases << " cases"; }

private:
    long m_count = 0;
    long m_cases = 0;
};

TEST(LayerOrder, KeysAsTheExchangeSortOrdersThemForEveryShortList)
{
    // Every list of 1 to 8 keys over 4 values.
    Disagreements disagreements;
    for (size_t length = 1; length <= 8; ++length) {
        size_t lists = 1;
        for (size_t i = 0; i < length; ++i)
            lists *= 4;
        Kinds keys(length);
        for (size_t list = 0; list < lists; ++list) {
            size_t digits = list;
            for (long& key : keys) {
                key = static_cast<long>(digits % 4);
                digits /= 4;
            }
            disagreements.Compare(OrderByKeys(keys), ExchangeSortByKeys(keys), keys, "OrderByKeys");
        }
    }
    disagreements.Report();
}

// Measures drawn from values whose comparisons are the hard cases: equal
// values, both zeros, both infinities, and in some lists NaN.
double DrawMeasure(std::mt19937& random, bool withNaN)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const double values[] = {0.0, -0.0, infinity, -infinity, 1.0, 2.0, 0.5, -3.0, 1e-300, 4.0};
    if (withNaN && random() % 16 == 0)
        return std::nan("");
    return values[random() % (sizeof values / sizeof values[0])];
}

TEST(LayerOrder, BothPhasesAsTheirPlainLoopsOnSeededLists)
{
    std::mt19937 random(29);
    Disagreements keyDisagreements, measureDisagreements, sortDisagreements;
    for (int list = 0; list < 120; ++list) {
        const size_t length = 1 + random() % 3000;
        const size_t distinct = 1 + random() % 1000;
        Kinds keys(length);
        for (long& key : keys) {
            const unsigned draw = random() % 64;
            if (draw == 0)
                key = LONG_MIN;
            else if (draw == 1)
                key = LONG_MAX;
            else
                key = static_cast<long>(random() % distinct) - static_cast<long>(distinct / 2);
        }
        const Order byKey = OrderByKeys(keys);
        keyDisagreements.Compare(byKey, ExchangeSortByKeys(keys), keys, "OrderByKeys");

        // The second phase on the reference's key order, as the sort asks it:
        // a measure only for entries in a run of equal keys.
        const Order expectedByKey = ExchangeSortByKeys(keys);
        Kinds sortedKeys;
        for (size_t index : expectedByKey)
            sortedKeys.push_back(keys[index]);
        const bool withNaN = list % 3 == 0;
        std::vector<double> measures(length, 0.0);
        for (size_t i = 0; i < length; ++i) {
            if (InRunOfEqualKeys(sortedKeys, i))
                measures[i] = DrawMeasure(random, withNaN);
        }
        measureDisagreements.Compare(OrderRunsByMeasure(sortedKeys, measures),
                                     PassHighestMeasuresForward(sortedKeys, measures), measures, "OrderRunsByMeasure");

        // Both phases composed, as the sort applies them.
        Order sorted, expectedSorted;
        for (size_t index : OrderRunsByMeasure(sortedKeys, measures))
            sorted.push_back(byKey[index]);
        for (size_t index : PassHighestMeasuresForward(sortedKeys, measures))
            expectedSorted.push_back(expectedByKey[index]);
        sortDisagreements.Compare(sorted, expectedSorted, keys, "the whole sort");
    }
    keyDisagreements.Report();
    measureDisagreements.Report();
    sortDisagreements.Report();
}

TEST(LayerOrder, MeasuresWithSignedZerosInfinitiesAndNaN)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    struct Case {
        Kinds keys;
        std::vector<double> measures;
        Order expected;
    } cases[] = {
        {{1, 1, 1}, {-0.0, 0.0, -0.0}, {0, 1, 2}},  // equal: kept in order
        {{1, 1, 1, 1}, {-infinity, infinity, 0.0, infinity}, {1, 3, 2, 0}},
        // A NaN passes nothing, and nothing passes it while it leads; an
        // entry after it still passes a smaller measure before it.
        {{1, 1, 1}, {nan, 1.0, 2.0}, {0, 2, 1}},
        {{1, 1, 1}, {1.0, nan, 2.0}, {2, 0, 1}},
        {{1, 1, 1, 1}, {2.0, nan, 1.0, 3.0}, {3, 0, 1, 2}},
        {{1, 1, 2, 2}, {nan, nan, 1.0, 2.0}, {0, 1, 3, 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OrderRunsByMeasure(c.keys, c.measures), c.expected) << ::testing::PrintToString(c.measures);
        EXPECT_EQ(PassHighestMeasuresForward(c.keys, c.measures), c.expected) << ::testing::PrintToString(c.measures);
    }
}

TEST(PickReachesLayer, OnlyAPositiveRangeWithinSevenBaseResolutions)
{
    struct Case {
        double range;
        double base;
        bool expected;
    } cases[] = {
        {7, 1, true},  // at the limit
        {7.0000001, 1, false},
        {1, 1, true},
        {0, 1, false},
        {-1, 1, false},
        {1, 0, false},
        {std::nan(""), 1, false},
        {1, std::nan(""), true},  // the limit test fails, so nothing skips it
    };
    for (const Case& c : cases)
        EXPECT_EQ(PickReachesLayer(c.range, c.base), c.expected) << "range " << c.range << " base " << c.base;
}

// The flag through a pick whose tried layers answer calls in turn, each
// giving the hit answer and the settled value as it stands after the call.
struct PickCall {
    bool hit;
    bool settled;
};
uint8_t FlagAfterPick(const std::vector<PickCall>& calls)
{
    uint8_t flag = 1;
    PickIdleSkip policy;
    bool hitFound = false;
    for (const PickCall& call : calls) {
        flag = PickIdleSkip::kWhilePicking;
        if (policy.SettlesAfterCall(call.settled))
            flag = PickIdleSkip::kIdle;
        if (call.hit) {
            hitFound = true;
            break;
        }
    }
    if (policy.IdleAfterWalk(hitFound))
        flag = PickIdleSkip::kIdle;
    return flag;
}

TEST(PickIdleSkip, FollowsTheLastSettledAnswer)
{
    struct Case {
        std::vector<PickCall> calls;
        uint8_t expected;
        const char* why;
    } cases[] = {
        {{}, 1, "no layer tried"},
        {{{false, false}, {false, false}}, 1, "nothing hit, nothing settled"},
        {{{true, false}}, 0, "a hit not settled keeps redrawing"},
        {{{true, true}}, 1, "a settled hit"},
        {{{false, true}, {true, false}}, 0, "the last call was not settled"},
        {{{false, true}, {false, false}}, 0, "settled earlier, not at the end"},
        {{{false, false}, {false, true}}, 1, "settled at the end"},
        {{{false, true}, {true, true}}, 1, "settled throughout"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FlagAfterPick(c.calls), c.expected) << c.why;
}

}  // namespace
