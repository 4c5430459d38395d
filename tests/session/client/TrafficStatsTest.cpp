// The traffic statistics: which list a kind counts in, first-seen order, rows past 2^31 bytes,
// clearing, and adders on several threads against a reader.

#include "session/client/Tuser_cl_stat_all.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using Kind = Tuser_cl_stat_all::Kind;

// Feeds byte counts by kind and name into Tuser_cl_stat_all and compares the rows that Rows()
// gives for each list. A name gets its row at the first add and later adds sum into it, though
// some kinds go to a separate wire pair of that row. The cases run from plain sums through 64-bit
// totals and Clear() to concurrent use, each on an object of its own, so no counts pass between
// tests.
TEST(TrafficStats, KindsCountInTheirListsAndRowsKeepFirstSeenOrder) {
    Tuser_cl_stat_all stats;
    struct Add {
        const char* kind;
        const char* name;
        std::int64_t total, data;
    };
    // "in", "on", "tn" and "tx" raise count, total and data; "it" and "ot" fill only wireTotal and
    // wireData. So "tabl : get2" ends with count 2 and total 110 + 110 = 220 beside a wire total
    // of 120, and G.deals has 500 + 50 = 550. The kinds "xn" and "" leave no row.
    for (const Add& a : std::vector<Add>{{"it", "tabl : get2", 120, 100},
                                         {"in", "tabl : get2", 110, 90},
                                         {"on", "tcp  : 1   ", 19, 4},
                                         {"ot", "tcp  : 1   ", 24, 8},
                                         {"tn", "G.deals", 500, 480},
                                         {"tx", "G.deals", 50, 40},
                                         {"in", "syst : txt1", 30, 10},
                                         {"xn", "ignored", 1, 1},
                                         {"", "ignored", 1, 1},
                                         {"in", "tabl : get2", 110, 90}})
        stats.add_stat(a.kind, a.name, a.total, a.data);
    struct Row {
        Kind kind;
        std::size_t index;
        const char* name;
        std::int64_t count, total, data, wireTotal, wireData;
    };
    for (const Row& r : std::vector<Row>{{Kind::Input, 0, "tabl : get2", 2, 220, 180, 120, 100},
                                         {Kind::Input, 1, "syst : txt1", 1, 30, 10, 0, 0},
                                         {Kind::Output, 0, "tcp  : 1   ", 1, 19, 4, 24, 8},
                                         {Kind::Tables, 0, "G.deals", 2, 550, 520, 0, 0}}) {
        const std::vector<Tuser_cl_stat> rows = stats.Rows(r.kind);
        // Ends the test before rows[r.index] could read past the end of a list that is too short.
        ASSERT_LT(r.index, rows.size()) << r.name;
        const Tuser_cl_stat& row = rows[r.index];
        EXPECT_EQ(row.name, r.name);
        EXPECT_EQ(row.count, r.count) << r.name;
        EXPECT_EQ(row.total, r.total) << r.name;
        EXPECT_EQ(row.data, r.data) << r.name;
        EXPECT_EQ(row.wireTotal, r.wireTotal) << r.name;
        EXPECT_EQ(row.wireData, r.wireData) << r.name;
    }
    EXPECT_EQ(stats.Rows(Kind::Input).size(), 2u);
    EXPECT_EQ(stats.Rows(Kind::Output).size(), 1u);
    EXPECT_EQ(stats.Rows(Kind::Tables).size(), 1u);
}

TEST(TrafficStats, ARowPassesTwoGigabytesWithoutWrapping) {
    Tuser_cl_stat_all stats;
    // Each addend fits 32 bits, but the second add brings the total to 4,000,000,000, past the
    // signed limit of 2,147,483,647.
    const std::int32_t big = 2'000'000'000;
    for (int i = 0; i < 3; ++i) stats.add_stat("in", "big", big, big - 15);
    const Tuser_cl_stat row = stats.Rows(Kind::Input).at(0);
    EXPECT_EQ(row.total, 6'000'000'000LL);
    EXPECT_EQ(row.data, 6'000'000'000LL - 45);
}

TEST(TrafficStats, ClearEmptiesEveryListAndTheHookTakesTheLinksOrder) {
    Tuser_cl_stat_all stats;
    const auto hook = stats.Hook();
    // The hook takes data before total, the reverse of add_stat(): 4 is the data and 19 the total.
    hook("on", "tcp  : 3   ", 4, 19);
    const Tuser_cl_stat row = stats.Rows(Kind::Output).at(0);
    EXPECT_EQ(row.total, 19);
    EXPECT_EQ(row.data, 4);
    stats.add_stat("tn", "t", 1, 1);
    stats.add_stat("it", "x", 1, 1);
    // By now each of the three lists holds a row, so the emptiness checks prove that all of them
    // were cleared.
    stats.Clear();
    for (const Kind kind : {Kind::Input, Kind::Output, Kind::Tables}) EXPECT_TRUE(stats.Rows(kind).empty());
    stats.add_stat("in", "after", 5, 1);
    EXPECT_EQ(stats.Rows(Kind::Input).at(0).name, "after");
}

TEST(TrafficStats, ThreeAddersAgainstAReaderLoseNothing) {
    Tuser_cl_stat_all stats;
    constexpr int kAdds = 20000;
    std::vector<std::thread> adders;
    // Each adder has its own kind and so its own list, while the row names repeat across the
    // lists. kind is captured by value because the loop variable moves on while the thread runs.
    for (const char* kind : {"in", "on", "tn"})
        adders.emplace_back([&stats, kind] {
            for (int i = 0; i < kAdds; ++i) stats.add_stat(kind, "row" + std::to_string(i % 7), 10, 4);
        });
    std::thread reader([&stats] {
        for (int i = 0; i < 2000; ++i)
            for (const Kind kind : {Kind::Input, Kind::Output, Kind::Tables}) {
                // While the adders run, a list may still have no row or just one, and then the
                // inner loop does nothing. A later row with the first one's name would mean that
                // one name was given two rows.
                const std::vector<Tuser_cl_stat> rows = stats.Rows(kind);
                for (std::size_t r = 1; r < rows.size(); ++r) ASSERT_NE(rows[r].name, rows[0].name);
            }
    });
    // The joins come before the totals are read and before stats, which the threads hold by
    // reference, goes out of scope.
    for (std::thread& t : adders) t.join();
    reader.join();
    for (const Kind kind : {Kind::Input, Kind::Output, Kind::Tables}) {
        std::int64_t count = 0;
        for (const Tuser_cl_stat& row : stats.Rows(kind)) count += row.count;
        // 20000 adds over seven names give row0 2858 and the others 2857 each; a lost update would
        // leave the sum short.
        EXPECT_EQ(count, kAdds);
        EXPECT_EQ(stats.Rows(kind).size(), 7u);
    }
}

}  // namespace
