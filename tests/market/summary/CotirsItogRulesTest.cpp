// Where the summary ladder puts its best bid and best offer, where the window moves to, and which
// side an order from a column takes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "market/summary/CotirsItogRules.h"

namespace {

// A ladder written top (highest price) to bottom: 'b' a buy level, 's' a sale level, 'x' both,
// '.' a level without quantities (a limit row).
std::vector<TItogLevel> Ladder(const std::string& rows) {
    std::vector<TItogLevel> levels;
    for (char c : rows) levels.push_back({c == 'b' || c == 'x' ? 10.0 : 0.0, c == 's' || c == 'x' ? 5.0 : 0.0});
    return levels;
}

struct BestCase {
    const char* ladder;
    int bid;
    int offer;
    int target;
};

class ItogBest : public ::testing::TestWithParam<BestCase> {};

TEST_P(ItogBest, FindsTheRunsAndTheMiddle) {
    const BestCase& c = GetParam();
    const TItogBestRows best = ItogBestRows(Ladder(c.ladder));
    EXPECT_EQ(best.bid, c.bid);
    EXPECT_EQ(best.offer, c.offer);
    EXPECT_EQ(ItogTargetRow(best), c.target);
}

INSTANTIATE_TEST_SUITE_P(Ladders, ItogBest,
                         ::testing::Values(
                             // Two bids, a limit row, then five bids: the best bid is the first of the five.
                             BestCase{"sssbb.bbbbb", 7, 3, 5},
                             // The ladder ends in a shorter run: its start.
                             BestCase{"ssbb.b", 6, 2, 4},
                             // The ladder ends just after a run was broken: the first bid of the ladder.
                             BestCase{"ssbb.", 3, 2, 2},
                             // Five in a row end the walk: a later break changes nothing.
                             BestCase{"bbbbb.b", 1, -1, 1},
                             // The offer walks up from the bottom: a stray sale low down, a limit row, five sales.
                             BestCase{"sssssbb.s", 6, 5, 5},
                             // Only limit rows: no best rows, no target.
                             BestCase{"....", -1, -1, -1},
                             // An empty ladder.
                             BestCase{"", -1, -1, -1},
                             // A level with both quantities is bid and offer at once.
                             BestCase{"x", 1, 1, 1}));

struct MoveCase {
    int target;
    int current;
    bool moves;
};

class ItogMove : public ::testing::TestWithParam<MoveCase> {};

TEST_P(ItogMove, OnlyFurtherThanSixRows) {
    EXPECT_EQ(ItogMovesToTarget(GetParam().target, GetParam().current), GetParam().moves);
}

INSTANTIATE_TEST_SUITE_P(Distances, ItogMove,
                         ::testing::Values(MoveCase{8, 2, false}, MoveCase{9, 2, true}, MoveCase{2, 8, false},
                                           MoveCase{1, 8, true}, MoveCase{-1, 20, false}, MoveCase{5, 5, false}));

struct SideCase {
    const char* column;
    char newSide;
    char counterSide;
    char ownSide;
};

class ItogSides : public ::testing::TestWithParam<SideCase> {};

TEST_P(ItogSides, TheSelectedColumnDecides) {
    const SideCase& c = GetParam();
    EXPECT_EQ(ItogNewZavSide(c.column), c.newSide);
    EXPECT_EQ(ItogCounterZavSide(c.column), c.counterSide);
    EXPECT_EQ(ItogOwnZavSide(c.column), c.ownSide);
}

INSTANTIATE_TEST_SUITE_P(Columns, ItogSides,
                         ::testing::Values(SideCase{"VisBuyKolich", 'b', 's', 0},
                                           SideCase{"VisOwnBuyKolich", 'b', 0, 'b'},
                                           SideCase{"VisSaleKolich", 's', 'b', 0},
                                           SideCase{"VisOwnSaleKolich", 's', 0, 's'}, SideCase{"VisSumm", 's', 0, 0},
                                           SideCase{"", 's', 0, 0}));

}  // namespace
