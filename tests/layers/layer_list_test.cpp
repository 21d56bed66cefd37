// Reordering the layer list after calls that came in meanwhile: the entries
// of the order given that are still listed go into the places they hold, in
// that order, and every other entry keeps its index. Checked on tables and
// against the same rule written out as a rank per entry and a sort.

#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>
#include "fake_layer.h"
#include "layers/layer_list.h"

namespace {

// The rule as plain steps over a copy of the list: the rank of each entry in
// order (its first one), the places of the ranked entries, and those entries
// sorted by rank into those places.
EntryVector ReorderedByRank(EntryVector list, const EntryVector& order)
{
    std::map<const LayerEntry*, size_t> rank;
    for (size_t i = 0; i < order.size(); ++i)
        rank.emplace(order[i].get(), i);
    std::vector<size_t> places;
    EntryVector placed;
    for (size_t i = 0; i < list.size(); ++i) {
        if (rank.count(list[i].get())) {
            places.push_back(i);
            placed.push_back(list[i]);
        }
    }
    std::sort(placed.begin(), placed.end(),
              [&](const Entry& a, const Entry& b) { return rank[a.get()] < rank[b.get()]; });
    for (size_t k = 0; k < places.size(); ++k)
        list[places[k]] = placed[k];
    return list;
}

// Names the entries of a list by letter, in the order they were made.
class Lettered {
public:
    explicit Lettered(LayerList& list) : m_list(list) {}
    Entry Append()
    {
        Entry entry = m_list.Append(m_layer.Get());
        m_names[entry.get()] = static_cast<char>('a' + m_names.size());
        return entry;
    }
    Entry Insert(size_t index)
    {
        Entry entry = m_list.Insert(index, m_layer.Get());
        m_names[entry.get()] = static_cast<char>('a' + m_names.size());
        return entry;
    }
    std::string Names(const EntryVector& entries) const
    {
        std::string names;
        for (const Entry& entry : entries)
            names += m_names.at(entry.get());
        return names;
    }
    std::string Names() const { return Names(m_list.Entries()); }

private:
    LayerList& m_list;
    ComPtr<FakeLayer> m_layer = MakeFake<FakeLayer>();
    std::map<const LayerEntry*, char> m_names;
};

TEST(LayerListReorder, KeepsWhatCallsMeanwhileChanged)
{
    // The list starts as "abcd"; the order given is of those four (by index);
    // meanwhile entries are inserted (at an index, named from 'e' on) and
    // erased (by letter).
    struct Case {
        std::vector<size_t> order;
        std::vector<size_t> insertAt;
        std::string erase;
        std::string expected;
        const char* what;
    } cases[] = {
        {{3, 2, 1, 0}, {}, "", "dcba", "nothing changed meanwhile"},
        {{3, 2, 1, 0}, {1}, "c", "deba", "one added, one taken out"},
        {{1, 0}, {}, "", "bacd", "entries not in the order keep their index"},
        {{3, 2, 1, 0}, {0, 5}, "", "edcbaf", "added at both ends"},
        {{3, 2, 1, 0}, {}, "abcd", "", "all taken out"},
        {{3, 2, 1, 0}, {2}, "ad", "ceb", "two taken out: the added one keeps its index between the others"},
        {{0, 3, 0, 1}, {}, "", "adcb", "an entry given twice counts where it is first given"},
        {{}, {}, "", "abcd", "an empty order"},
    };
    for (const Case& c : cases) {
        LayerList list;
        Lettered names(list);
        EntryVector made;
        for (int i = 0; i < 4; ++i)
            made.push_back(names.Append());
        EntryVector order;
        for (size_t index : c.order)
            order.push_back(made[index]);
        for (size_t index : c.insertAt)
            names.Insert(index);
        for (char letter : c.erase)
            list.Erase(made[static_cast<size_t>(letter - 'a')]);
        const EntryVector before = list.Entries();
        const uint64_t version = list.Version();

        list.Reorder(order);
        EXPECT_EQ(names.Names(), c.expected) << c.what;
        EXPECT_EQ(names.Names(), names.Names(ReorderedByRank(before, order))) << c.what;
        EXPECT_NE(list.Version(), version) << c.what;
    }
}

TEST(LayerListReorder, AsRankedEntriesAfterSeededChanges)
{
    std::mt19937 random(4);
    ComPtr<FakeLayer> layer = MakeFake<FakeLayer>();
    long disagreements = 0;
    for (int round = 0; round < 300; ++round) {
        LayerList list;
        const size_t length = random() % 200;
        for (size_t i = 0; i < length; ++i)
            list.Append(layer.Get());
        // An order of the entries as they were, then changes meanwhile.
        EntryVector order = list.Entries();
        std::shuffle(order.begin(), order.end(), random);
        const size_t changes = random() % 20;
        for (size_t i = 0; i < changes; ++i) {
            const EntryVector now = list.Entries();
            if (!now.empty() && random() % 2 == 0)
                list.Erase(now[random() % now.size()]);
            else
                list.Insert(random() % (now.size() + 1), layer.Get());
        }
        if (!order.empty() && random() % 4 == 0)
            order.push_back(order[random() % order.size()]);
        const EntryVector expected = ReorderedByRank(list.Entries(), order);
        list.Reorder(order);
        if (list.Entries() != expected)
            ++disagreements;
    }
    EXPECT_EQ(disagreements, 0) << "of 300 rounds";
}

}  // namespace
