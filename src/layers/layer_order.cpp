#include "layers/layer_order.h"

#include <algorithm>
#include <cmath>
#include <numeric>

bool RunEnd::EndsBefore(long kind)
{
    if (kind == m_runKind) {
        m_seen = true;
        return false;
    }
    return m_seen;
}

size_t PositionAfterRun(const std::vector<long>& kinds, long runKind)
{
    RunEnd run(runKind);
    for (size_t position = 0; position < kinds.size(); ++position) {
        if (run.EndsBefore(kinds[position]))
            return position;
    }
    return kinds.size();
}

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

// Within first..last (inclusive): the highest measure first, an entry moved
// forward shifting the ones it passes one place back.
void OrderRun(std::vector<size_t>& order, const std::vector<double>& measures, size_t first, size_t last)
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

}  // namespace

std::vector<size_t> OrderByKeys(const std::vector<long>& keys)
{
    std::vector<size_t> order = Identity(keys.size());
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
    return (index > 0 && keys[index - 1] == keys[index]) ||
           (index + 1 < keys.size() && keys[index + 1] == keys[index]);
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
