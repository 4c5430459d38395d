/*
 * Checks OrderTree, which keeps row numbers in order under 64-bit prefixes, by making the same
 * changes to it and to a simpler model (a std::set, a plain vector or a second tree built from
 * explicit entries) and comparing contents, ranks, bounds and iteration. A RowOrder compares two
 * rows and a KeyProbe compares a searched value with a row, both reading a table indexed by row
 * number. A row's table value must therefore be set before the row is inserted. It must stay put
 * while the row is in the tree, unless RefreshPrefixes follows at once and the relative order is
 * unchanged.
 */
#include "platform/dataset/OrderTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

// Rows ordered by a key table; ties broken by row number. Prefixes are coarse (key / 4)
// so that many comparisons have to fall back to the rows.
struct TableOrder : RowOrder {
    std::vector<int> key;
    // Returns 0 only when a and b are the same row, so this is a total order. The std::set
    // reference relies on that: two rows with equal keys still count as different elements.
    int CompareRows(std::uint32_t a, std::uint32_t b) const override {
        if (key[a] != key[b]) return key[a] < key[b] ? -1 : 1;
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    // Must not decrease as the key grows, or prefixes would contradict CompareRows. Keys 4 to 7
    // all give 1, so only the rows can tell them apart.
    std::uint64_t Prefix(std::uint32_t r) const { return static_cast<std::uint64_t>(key[r] / 4); }
};

struct KeyIs : KeyProbe {
    const TableOrder& order;
    int value;
    // The range holds the single prefix that rows with this key carry. Division truncates toward
    // zero, so -1 gives prefix 0 rather than a huge unsigned number, and CompareRow then places it
    // before the rows.
    KeyIs(const TableOrder& o, int v) : order(o), value(v) { lo = hi = static_cast<std::uint64_t>(v / 4); }
    // The sign is that of the searched value against the row: negative when the value sorts before
    // it. Swapping the two would turn the bounds around.
    int CompareRow(std::uint32_t row) const override {
        return value < order.key[row] ? -1 : (value > order.key[row] ? 1 : 0);
    }
};

std::vector<std::uint32_t> Contents(const OrderTree& t) {
    std::vector<std::uint32_t> out;
    t.ForEach([&](TreeEntry e) { out.push_back(e.row); });
    return out;
}

TEST(DatasetOrderTree, RandomInsertsAndErasesMatchASortedSet) {
    TableOrder order;
    const int kRows = 12000;
    std::mt19937 rng(12345);
    // With 12000 rows over 500 keys, about 24 rows share a key and about 96 share a prefix, so
    // ties are frequent at both levels.
    for (int i = 0; i < kRows; ++i) order.key.push_back(static_cast<int>(rng() % 500));
    OrderTree tree(&order);
    auto less = [&](std::uint32_t a, std::uint32_t b) { return order.CompareRows(a, b) < 0; };
    std::set<std::uint32_t, decltype(less)> ref(less);
    for (int step = 0; step < 60000; ++step) {
        const auto row = static_cast<std::uint32_t>(rng() % kRows);
        // The set decides between erase and insert, so a row is in the tree at most once and each
        // Erase here must succeed.
        if (ref.count(row)) {
            ASSERT_TRUE(tree.Erase({order.Prefix(row), row}));
            ref.erase(row);
        } else {
            tree.Insert({order.Prefix(row), row});
            ref.insert(row);
        }
        // A full comparison is costly, so it runs at steps 0, 4999, 9998 and so on up to 59988,
        // which is 13 times.
        if (step % 4999 == 0) {
            ASSERT_EQ(Contents(tree), std::vector<std::uint32_t>(ref.begin(), ref.end()));
            // The counts kept above the leaves, which entries handed between leaves move.
            std::uint32_t k = 0;
            // Contents walks the entries in sequence, while At finds one by position, so a wrong
            // count would show here even with the order intact.
            for (std::uint32_t row : ref) ASSERT_EQ(tree.At(k++).row, row);
        }
    }
    ASSERT_EQ(tree.Size(), ref.size());
    std::uint32_t k = 0;
    for (std::uint32_t row : ref) {
        std::uint32_t rank = 0;
        ASSERT_TRUE(tree.Find({order.Prefix(row), row}, rank));
        ASSERT_EQ(rank, k);
        ASSERT_EQ(tree.At(k).row, row);
        ++k;
    }
    // 0 and 3 share prefix 0 and 4 starts prefix 1. 499 is the largest possible key, while 600 and
    // -1 lie outside: both bounds must then be the tree's size or 0.
    for (int v : {0, 3, 4, 250, 499, 600, -1}) {
        const KeyIs probe(order, v);
        // A lower bound is the number of rows with a smaller key, and an upper bound also counts
        // the equal ones, so plain counting gives both without using the tree.
        const auto lo = std::count_if(ref.begin(), ref.end(), [&](std::uint32_t r) { return order.key[r] < v; });
        const auto hi = std::count_if(ref.begin(), ref.end(), [&](std::uint32_t r) { return order.key[r] <= v; });
        EXPECT_EQ(tree.LowerBound(probe), static_cast<std::uint32_t>(lo)) << v;
        EXPECT_EQ(tree.UpperBound(probe), static_cast<std::uint32_t>(hi)) << v;
    }
}

TEST(DatasetOrderTree, SequentialAppendsStepBothWaysAndEmptyOut) {
    TableOrder order;
    for (int i = 0; i < 5000; ++i) order.key.push_back(i);
    OrderTree tree(&order);
    for (std::uint32_t r = 0; r < 5000; ++r) tree.Insert({order.Prefix(r), r});
    OrderTree::Iter it = tree.IterAt(0);
    for (std::uint32_t r = 0; r < 5000; ++r, OrderTree::Next(it)) ASSERT_EQ(OrderTree::Get(it).row, r);
    EXPECT_FALSE(it.Valid());
    it = tree.IterAt(4999);
    // The counter is signed because the loop ends by going below zero, which an unsigned one could
    // not do.
    for (int r = 4999; r >= 0; --r, OrderTree::Prev(it))
        ASSERT_EQ(OrderTree::Get(it).row, static_cast<std::uint32_t>(r));
    EXPECT_FALSE(it.Valid());
    // Even rows go first, thinning the tree evenly over its whole length, and the odd ones then
    // empty it.
    for (std::uint32_t r = 0; r < 5000; r += 2) ASSERT_TRUE(tree.Erase({order.Prefix(r), r}));
    for (std::uint32_t r = 1; r < 5000; r += 2) ASSERT_TRUE(tree.Erase({order.Prefix(r), r}));
    EXPECT_EQ(tree.Size(), 0u);
    EXPECT_FALSE(tree.Erase({0, 0}));
    EXPECT_FALSE(tree.IterAt(0).Valid());
}

TEST(DatasetOrderTree, BuildFromSortedEntries) {
    TableOrder order;
    std::vector<TreeEntry> entries;
    for (std::uint32_t i = 0; i < 1000; ++i) {
        // Three rows share a key and twelve a prefix. Row 500 has key 166 and prefix 41, as do
        // rows 492 to 503, so finding its rank below needs row comparisons.
        order.key.push_back(static_cast<int>(i / 3));
        entries.push_back({order.Prefix(i), i});
    }
    OrderTree tree(&order);
    tree.Build(entries);
    EXPECT_EQ(tree.Size(), 1000u);
    std::uint32_t rank = 0;
    ASSERT_TRUE(tree.Find({order.Prefix(500), 500}, rank));
    EXPECT_EQ(rank, 500u);
    EXPECT_EQ(tree.At(999).row, 999u);
}

TEST(DatasetOrderTree, ABuildThatFailsHalfWayLeavesAnEmptyTree) {
    TableOrder order;
    for (int i = 0; i < 300; ++i) order.key.push_back(i);
    OrderTree tree(&order);
    // The tree starts with two entries, so the size of 0 expected after the failure shows that the
    // earlier contents are gone too, not just the half-built ones.
    tree.Build(std::vector<TreeEntry>{{order.Prefix(0), 0}, {order.Prefix(1), 1}});
    // The third leaf refuses its entries, as a loader refuses a damaged order.
    EXPECT_THROW(tree.Build(300,
                            [&](std::uint32_t first, std::uint32_t n, std::uint64_t* pre, std::uint32_t* rows) {
                                // The callback fills n rows and prefixes starting at position
                                // first. Calls below 128 succeed, so the exception arrives when
                                // part of the new tree already exists.
                                if (first >= 128) throw std::runtime_error("damaged");
                                for (std::uint32_t k = 0; k < n; ++k) {
                                    rows[k] = first + k;
                                    pre[k] = order.Prefix(first + k);
                                }
                            }),
                 std::runtime_error);
    EXPECT_EQ(tree.Size(), 0u);
    EXPECT_FALSE(tree.IterAt(0).Valid());
    // The failed build must leave a tree that still takes entries, not merely one that reports
    // itself empty.
    tree.Insert({order.Prefix(7), 7});
    EXPECT_EQ(tree.At(0).row, 7u);
}

// Rows ordered by sequence numbers, as the insertion order is.
struct SeqTable : RowOrder {
    std::vector<std::uint64_t> seq;
    // There is no tie-break by row here, so two rows in a tree at the same time must have
    // different sequence numbers.
    int CompareRows(std::uint32_t a, std::uint32_t b) const override {
        return seq[a] < seq[b] ? -1 : (seq[a] > seq[b] ? 1 : 0);
    }
};

struct SeqIs : KeyProbe {
    const SeqTable& order;
    std::uint64_t value;
    // The prefix is the whole sequence number, not a coarse part of it as in TableOrder, so the
    // range is exactly the value.
    SeqIs(const SeqTable& o, std::uint64_t v) : order(o), value(v) { lo = hi = v; }
    int CompareRow(std::uint32_t row) const override {
        return value < order.seq[row] ? -1 : (value > order.seq[row] ? 1 : 0);
    }
};

// Every question a cursor asks, answered alike by both trees.
void ExpectSameAnswers(const OrderTree& a, const OrderTree& b, const SeqTable& order) {
    ASSERT_EQ(a.Size(), b.Size());
    ASSERT_EQ(Contents(a), Contents(b));
    std::uint32_t k = 0;
    // The loop goes on while either iterator is valid, so a walk that ends early in one tree fails
    // the check inside instead of passing unnoticed.
    for (OrderTree::Iter x = a.IterAt(0), y = b.IterAt(0); x.Valid() || y.Valid();
         OrderTree::Next(x), OrderTree::Next(y), ++k) {
        ASSERT_TRUE(x.Valid() && y.Valid()) << k;
        ASSERT_EQ(OrderTree::Get(x).row, OrderTree::Get(y).row);
        ASSERT_EQ(OrderTree::Get(x).prefix, OrderTree::Get(y).prefix);
        ASSERT_EQ(a.At(k).row, OrderTree::Get(x).row);
        std::uint32_t ra = 0, rb = 0;
        ASSERT_TRUE(a.Find(OrderTree::Get(x), ra));
        ASSERT_TRUE(b.Find(OrderTree::Get(y), rb));
        EXPECT_EQ(ra, k);
        EXPECT_EQ(rb, k);
        // The row exists but the prefix is one too high, so Find has to match the prefix as well
        // as the row number.
        EXPECT_FALSE(a.Find({OrderTree::Get(x).prefix + 1, OrderTree::Get(x).row}, ra));
    }
    // Size is unsigned, so for an empty tree the position of the last entry would wrap around.
    if (a.Size() > 0) {
        OrderTree::Iter x = a.IterAt(a.Size() - 1), y = b.IterAt(b.Size() - 1);
        for (; x.Valid(); OrderTree::Prev(x), OrderTree::Prev(y))
            ASSERT_EQ(OrderTree::Get(x).row, OrderTree::Get(y).row);
        EXPECT_FALSE(y.Valid());
    }
    // Steps of 511 put about two probes in each gap of 1024, at shifting offsets: 511 and 1022
    // before the first entry, then 1533 and 2044 before the second. With 300 rows the last number
    // is 307200 and the limit 309248, so some probes also fall after the end.
    for (std::uint64_t v = 0; v < order.seq.size() * 1024 + 2048; v += 511) {
        const SeqIs probe(order, v);
        EXPECT_EQ(a.LowerBound(probe), b.LowerBound(probe)) << v;
        EXPECT_EQ(a.UpperBound(probe), b.UpperBound(probe)) << v;
    }
}

TEST(DatasetOrderTree, APatternTreeAnswersAsOneWithNodesAndTakesNodesWhenItMust) {
    constexpr std::uint64_t kStep = 1024;
    SeqTable order;
    for (std::uint64_t k = 0; k < 300; ++k) order.seq.push_back((k + 1) * kStep);
    OrderTree pattern(&order), nodes(&order);
    // No entries are passed: the count and the step alone stand for rows 0 to 199 numbered 1024,
    // 2048 and so on, the same content that the other tree gets explicitly below.
    pattern.BuildPattern(200, kStep);
    std::vector<TreeEntry> first;
    for (std::uint32_t k = 0; k < 200; ++k) first.push_back({order.seq[k], k});
    nodes.Build(first);
    ExpectSameAnswers(pattern, nodes, order);
    // Appends in the pattern, then changes out of it: an insert in the middle and erases.
    for (std::uint32_t k = 200; k < 300; ++k) {
        pattern.Insert({order.seq[k], k});
        nodes.Insert({order.seq[k], k});
    }
    ExpectSameAnswers(pattern, nodes, order);
    // Row 5 has number 6144, so asking for 6145 must fail and leave the pattern as it is.
    EXPECT_FALSE(pattern.Erase({order.seq[5] + 1, 5}));
    // Row 300 gets 153607, between row 149 at 153600 and row 150 at 154624, so it breaks both the
    // even step and the match between row and position.
    order.seq.push_back(150 * kStep + 7);
    for (OrderTree* t : {&pattern, &nodes}) {
        const std::uint64_t before = t->Version();
        t->Insert({order.seq[300], 300});
        EXPECT_NE(t->Version(), before);
    }
    ExpectSameAnswers(pattern, nodes, order);
    // These are the first entry, the last one of the pattern and the one right after the inserted
    // row 300.
    for (std::uint32_t row : {0u, 299u, 150u}) {
        EXPECT_TRUE(pattern.Erase({order.seq[row], row}));
        EXPECT_TRUE(nodes.Erase({order.seq[row], row}));
    }
    ExpectSameAnswers(pattern, nodes, order);
    // An erase takes nodes too, and an empty pattern grows by appends.
    OrderTree other(&order);
    other.BuildPattern(3, kStep);
    EXPECT_TRUE(other.Erase({order.seq[1], 1}));
    EXPECT_EQ(Contents(other), (std::vector<std::uint32_t>{0, 2}));
    // Building again replaces what the tree held, here with a pattern of no rows.
    other.BuildPattern(0, kStep);
    EXPECT_FALSE(other.IterAt(0).Valid());
    other.Insert({order.seq[0], 0});
    other.Insert({order.seq[1], 1});
    EXPECT_EQ(Contents(other), (std::vector<std::uint32_t>{0, 1}));
}

// Changes to a large insertion order that stands for its pattern: the first one lands
// before, inside or after the part it gives nodes, and the rest around that part, each
// case against the same changes to a tree built with nodes and to a plain list.
TEST(DatasetOrderTree, ChangesAroundThePartThatTookNodesMatchAPlainOrder) {
    constexpr std::uint64_t kStep = 1024;
    constexpr std::uint32_t kRows = 3 * 4096 + 100;  // three whole runs and part of a fourth
    // What a change does, to a row that is a position in the order before the change.
    enum Kind { Insert, Erase, Move, Append, CheckedInsert, EraseAbsent };
    struct Change {
        Kind kind;
        // Positions shift with each change, so a later change in a case counts from the order left
        // by the earlier ones. Append ignores this field.
        std::uint32_t at;
    };
    struct Case {
        const char* what;
        std::vector<Change> changes;
    };
    // Runs begin at positions 0, 4096, 8192 and 12288, and the cases aim beside them. In the
    // border case, the insert at 4096 shifts the next border to 8193, where the second insert
    // goes. Erasing 4095 then moves the first new row down to 4095, so erasing 4096 takes its
    // other old neighbour.
    const std::vector<Case> cases = {
        {"an erase in the second run, then changes on both sides of it",
         {{Erase, 5000}, {Insert, 4500}, {Erase, 100}, {Insert, 11990}, {Erase, kRows - 3}, {Append, 0}}},
        {"an insert before the very first entry", {{Insert, 0}, {Insert, 0}, {Erase, 8000}, {Append, 0}}},
        {"an erase of the very last entry, then appends", {{Erase, kRows - 1}, {Append, 0}, {Append, 0}}},
        {"an insert at the border of two runs", {{Insert, 4096}, {Insert, 8193}, {Erase, 4095}, {Erase, 4096}}},
        {"a move from one run into another not built yet", {{Move, 9000}, {Move, 30}, {Move, kRows - 2}}},
        {"an insert refused for a neighbour in a run not built",
         {{CheckedInsert, 4096}, {CheckedInsert, 12288}, {Erase, 12288}, {CheckedInsert, 4096}}},
        {"an erase of an entry that is not there", {{EraseAbsent, 6000}, {Erase, 6000}, {EraseAbsent, 6000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeqTable order;
        for (std::uint64_t k = 0; k < kRows; ++k) order.seq.push_back((k + 1) * kStep);
        OrderTree lazy(&order), nodes(&order);
        lazy.BuildPattern(kRows, kStep);
        std::vector<TreeEntry> all;
        for (std::uint32_t k = 0; k < kRows; ++k) all.push_back({order.seq[k], k});
        nodes.Build(all);
        std::vector<std::uint32_t> plain(kRows);
        for (std::uint32_t k = 0; k < kRows; ++k) plain[k] = k;
        // A new row between the one at position at and the one before it.
        auto newRowBefore = [&](std::uint32_t at) {
            const std::uint64_t before = at > 0 ? order.seq[plain[at - 1]] : 0;
            // Halfway between the neighbours, with 0 standing in before the first entry: two
            // inserts at the front get 512 and then 256. The neighbours must be at least 2 apart,
            // or the new number would equal the lower one.
            order.seq.push_back((before + order.seq[plain[at]]) / 2);
            return static_cast<std::uint32_t>(order.seq.size() - 1);
        };
        for (const Change& ch : c.changes) {
            // Read before the change, since the erases below need the row that stood at this
            // position.
            const std::uint32_t row = ch.at < plain.size() ? plain[ch.at] : 0;
            switch (ch.kind) {
                case Insert: {
                    const std::uint32_t fresh = newRowBefore(ch.at);
                    for (OrderTree* t : {&lazy, &nodes}) t->Insert({order.seq[fresh], fresh});
                    plain.insert(plain.begin() + ch.at, fresh);
                    break;
                }
                case Erase:
                    for (OrderTree* t : {&lazy, &nodes}) ASSERT_TRUE(t->Erase({order.seq[row], row}));
                    plain.erase(plain.begin() + ch.at);
                    break;
                case Move: {
                    // Out of its place and back in before the tenth row from the start.
                    for (OrderTree* t : {&lazy, &nodes}) ASSERT_TRUE(t->Erase({order.seq[row], row}));
                    plain.erase(plain.begin() + ch.at);
                    // The number changes only while the row is out of both trees, since they
                    // compare rows through this table. Repeated moves halve the same gap: 10752
                    // first, then 10496, then 10368.
                    order.seq[row] = (order.seq[plain[9]] + order.seq[plain[10]]) / 2;
                    for (OrderTree* t : {&lazy, &nodes}) t->Insert({order.seq[row], row});
                    plain.insert(plain.begin() + 10, row);
                    break;
                }
                case Append: {
                    // After the very last entry is erased, the new row gets the erased row's
                    // sequence number under a different row number, so the entry fits the step but
                    // not the pattern's row numbering.
                    order.seq.push_back(order.seq[plain.back()] + kStep);
                    const auto fresh = static_cast<std::uint32_t>(order.seq.size() - 1);
                    for (OrderTree* t : {&lazy, &nodes}) t->Insert({order.seq[fresh], fresh});
                    plain.push_back(fresh);
                    break;
                }
                case CheckedInsert: {
                    // Refused by the entry before its place, which is the last of a run.
                    struct RefuseRow : OrderTree::NeighbourCheck {
                        std::uint32_t row;
                        bool Clashes(TreeEntry n) const override { return n.row == row; }
                    } refuse;
                    refuse.row = plain[ch.at - 1];
                    // The refused row keeps its place in the sequence table but never enters
                    // plain, so the expected order stays the same.
                    const std::uint32_t fresh = newRowBefore(ch.at);
                    for (OrderTree* t : {&lazy, &nodes})
                        EXPECT_FALSE(t->InsertChecked({order.seq[fresh], fresh}, &refuse));
                    break;
                }
                case EraseAbsent:
                    // The number is one too high for an existing row, so neither tree may remove
                    // anything.
                    for (OrderTree* t : {&lazy, &nodes}) EXPECT_FALSE(t->Erase({order.seq[row] + 1, row}));
                    break;
            }
        }
        // Comparing with the plain list first catches a mistake that both trees might share.
        EXPECT_EQ(Contents(lazy), plain);
        ExpectSameAnswers(lazy, nodes, order);
    }
}

// A tree emptied down to one run that never took nodes answers as one with nodes, also after
// appends to that run and a renumbering (which gives every run its nodes).
TEST(DatasetOrderTree, ARunLeftAloneAnswersAndGrowsAndTakesNodesWhenRenumbered) {
    constexpr std::uint64_t kStep = 1024;
    constexpr std::uint32_t kRows = 3 * 4096;
    SeqTable order;
    for (std::uint64_t k = 0; k < kRows; ++k) order.seq.push_back((k + 1) * kStep);
    OrderTree lazy(&order);
    lazy.BuildPattern(kRows, kStep);
    // Erasing the whole first and third runs leaves only rows 4096 to 8191, none of which was
    // changed itself.
    for (std::uint32_t row = 0; row < 4096; ++row) ASSERT_TRUE(lazy.Erase({order.seq[row], row}));
    for (std::uint32_t row = 8192; row < kRows; ++row) ASSERT_TRUE(lazy.Erase({order.seq[row], row}));
    // These rows were erased just above and come back with their old numbers, continuing the step
    // after row 8191. That makes 4106 entries in all.
    for (std::uint32_t row = 8192; row < 8202; ++row) lazy.Insert({order.seq[row], row});
    std::vector<TreeEntry> left;
    for (std::uint32_t row = 4096; row < 8202; ++row) left.push_back({order.seq[row], row});
    OrderTree nodes(&order);
    nodes.Build(left);
    ExpectSameAnswers(lazy, nodes, order);
    // Doubling keeps the relative order, so only the stored prefixes go stale. They must be
    // refreshed before the trees are asked anything, as the table already holds the new numbers.
    for (std::uint32_t row = 4096; row < 8202; ++row) order.seq[row] *= 2;
    for (OrderTree* t : {&lazy, &nodes}) t->RefreshPrefixes([&](std::uint32_t row) { return order.seq[row]; });
    ExpectSameAnswers(lazy, nodes, order);
    // The entry is named by its doubled number, 5001 * 2048, so the erase succeeds only if the
    // refresh reached the stored prefix.
    EXPECT_TRUE(lazy.Erase({order.seq[5000], 5000}));
    EXPECT_TRUE(nodes.Erase({order.seq[5000], 5000}));
    ExpectSameAnswers(lazy, nodes, order);
}

}  // namespace
