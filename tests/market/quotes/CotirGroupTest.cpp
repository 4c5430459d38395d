/*
 * Checks how quotes are gathered into a group from the row the dataset stands on, and how that
 * group is put into words. Each dataset test builds a small in-memory table, moves its cursor to a
 * row, lets the grouping function fill a TCotirGroup and compares the totals. The cursor is the
 * input that picks the group, so it has to be set before the call, and two of the tests also check
 * that it stays there. The text test needs no dataset and fills the group by hand.
 */
#include "market/quotes/CotirGroup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/session/StoredTableFixtures.h"

namespace {

// One whole unit in the group's integer fields, which carry four decimal places: 105 * kOne is
// 1050000 and stands for 105.0000.
constexpr std::int64_t kOne = 10000;

Currency C(double v) { return *Currency::FromDouble(v); }

// A quote view, best first: price, quantity, coupon.
std::unique_ptr<TClientDataSet> Quotes(std::initializer_list<std::array<double, 3>> rows) {
    auto ds = NewDataSet({{"summ", ftCurrency, 0}, {"kolich", ftFloat, 0}, {"summ_cup", ftCurrency, 0}});
    for (const auto& r : rows) AddRow(*ds, {Variant(C(r[0])), Variant(r[1]), Variant(C(r[2]))});
    return ds;
}

// The summary ladder, highest price first: price, buy quantity, sale quantity.
std::unique_ptr<TClientDataSet> Ladder(std::initializer_list<std::array<double, 3>> rows) {
    auto ds = NewDataSet({{"summ", ftCurrency, 0}, {"BuyKolich", ftFloat, 0}, {"SaleKolich", ftFloat, 0}});
    for (const auto& r : rows) AddRow(*ds, {Variant(C(r[0])), Variant(r[1]), Variant(r[2])});
    return ds;
}

TEST(CotirGroup, CounterGroupOfAQuoteView) {
    auto view = Quotes({{105, 3, 1}, {104, 5, 2}, {103, 7, 0}});
    struct Case {
        int row;
        // The quantity runs from the first row down to the chosen one, while price and coupon are
        // the chosen row's own: row 2 gives 3 + 5 = 8 at price 104 with coupon 2.
        std::int64_t kolich, summ, summ_cup;
    } cases[] = {
        {1, 3 * kOne, 105 * kOne, 1 * kOne},  // the first row alone
        {2, 8 * kOne, 104 * kOne, 2 * kOne},
        {3, 15 * kOne, 103 * kOne, 0},
    };
    for (const Case& c : cases) {
        view->SetRecNo(c.row);
        TCotirGroup g;
        CotirGroupOfView(2 * kOne, view.get(), true, g);
        EXPECT_EQ(g.kolich, c.kolich) << c.row;
        EXPECT_EQ(g.summ, c.summ) << c.row;
        EXPECT_EQ(g.summ_cup, c.summ_cup) << c.row;
        EXPECT_EQ(g.lot, 2 * kOne);
        EXPECT_EQ(view->RecNo(), c.row) << "the position is kept";
    }
}

TEST(CotirGroup, InformationGroupOfAQuoteView) {
    auto view = Quotes({{105, 3, 0}, {104, 5, 0}, {103, 7, 0}});
    view->SetRecNo(3);
    TCotirGroup g;
    CotirGroupOfView(kOne, view.get(), false, g);
    EXPECT_EQ(g.kolich, 15 * kOne);
    // Here summ is the value of the whole group, not a price: 315 + 520 + 721 = 1556.
    EXPECT_EQ(g.summ, (105 * 3 + 104 * 5 + 103 * 7) * kOne);
    EXPECT_EQ(g.min_summ, 103 * kOne);
    EXPECT_EQ(g.max_summ, 105 * kOne);
    // The same g still holds 15 from the call above, so the zero shows that a call without a lot
    // clears the old quantity.
    CotirGroupOfView(std::nullopt, view.get(), false, g);
    EXPECT_EQ(g.kolich, 0) << "no book";
}

TEST(CotirGroup, SummaryLadderGroups) {
    struct Case {
        const char* name;
        int row;
        char side;
        std::int64_t kolich, min, max;
    } cases[] = {
        {"a mixed row is a buy group", 2, 'b', 6 * kOne, 99 * kOne, 100 * kOne},
        {"buy walks down to the first row without buying", 3, 'b', 2 * kOne, 99 * kOne, 99 * kOne},
        {"sale at the top row holds that row", 1, 's', 5 * kOne, 101 * kOne, 101 * kOne},
        {"a sale row below a level without sale holds that row", 5, 's', 8 * kOne, 97 * kOne, 97 * kOne},
    };
    // 101: sale 5; 100: buy 4, sale 1; 99: buy 2; 98: nothing; 97: sale 8.
    auto ladder = Ladder({{101, 0, 5}, {100, 4, 1}, {99, 2, 0}, {98, 0, 0}, {97, 0, 8}});
    // Row 2 has both sides and counts as buy: 4 + 2 = 6 over prices 100 and 99, ending at 98,
    // where nothing is bought. Row 5 keeps only its own 8, because 98 above it has no sale.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ladder->SetRecNo(c.row);
        TCotirGroup g;
        CotirGroupOfItog(kOne, ladder.get(), g);
        EXPECT_EQ(g.side, c.side);
        EXPECT_EQ(g.kolich, c.kolich);
        EXPECT_EQ(g.min_summ, c.min);
        EXPECT_EQ(g.max_summ, c.max);
        EXPECT_EQ(ladder->RecNo(), c.row);
    }
}

TEST(CotirGroup, InformationText) {
    TCotirGroup g;
    g.side = 'b';
    g.lot = 10 * kOne;
    g.kolich = 1500 * kOne;
    g.summ = 1575000 * kOne;
    g.min_summ = 1000 * kOne;
    g.max_summ = 1100 * kOne;
    // Lots are 1500 / 10 = 150 and the average price is 1575000 / 1500 = 1050.
    EXPECT_EQ(CotirGroupInfoText("Пшеница", g, 1),
              "Пшеница\r\n\r\n\r\nГРУППА КОТИРОВОК НА ПОКУПКУ\r\n\r\n     Кол-во лотов\t150\r\n     Кол-во\t\t1 500\r\n"
              "     Мин. цена\t\t1 000 .0000\r\n     Макс. цена\t\t1 100 .0000\r\n     Средняя цена\t1 050 .0000\r\n"
              "     Сумма пакета\t1 575 000\r\n");
    // Past six digits every digit stays, a fraction too.
    g.lot = kOne;
    // Half a unit on top; with a lot of one, the lots and the quantity must both read 1 234 567
    // .5.
    g.kolich = 1234567 * kOne + kOne / 2;
    g.summ = 1234567 * kOne;
    const std::string whole = CotirGroupInfoText("", g, 1);
    EXPECT_NE(whole.find("Кол-во лотов\t1 234 567 .5\r\n"), std::string::npos) << whole;
    EXPECT_NE(whole.find("Кол-во\t\t1 234 567 .5\r\n"), std::string::npos) << whole;
    EXPECT_NE(whole.find("Сумма пакета\t1 234 567\r\n"), std::string::npos) << whole;
    TCotirGroup empty;
    empty.side = 'x';
    const std::string text = CotirGroupInfoText("", empty, 100);
    EXPECT_NE(text.find("ГРУППА КОТИРОВОК \r\n"), std::string::npos) << "no header for another letter";
    EXPECT_NE(text.find("Кол-во лотов\t0\r\n"), std::string::npos) << "lot 0 gives 0 lots";
    EXPECT_NE(text.find("Средняя цена\t0 .0000\r\n"), std::string::npos) << "no quantity gives average 0";
}

}  // namespace
