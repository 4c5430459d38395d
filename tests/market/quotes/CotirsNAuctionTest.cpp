/*
 * Exercises four pieces of the auction quote window without opening a window: the countdown, the
 * next-price text, the marks on quotes expected to trade, and the watch for an own order's number.
 * Rule tables feed fresh inputs to the first three, while the countdown's timing and the watch are
 * checked as sequences in which each call depends on the state left by the one before. Side and
 * OwnOrders build the small tables the code reads, and Marks turns the result back into text for
 * comparison.
 */
#include "market/quotes/CotirsNAuction.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "tests/session/StoredTableFixtures.h"

namespace {

using std::chrono::milliseconds;

// Raw currency values count ten-thousandths, so 100 * kOne is a price of 100.
constexpr std::int64_t kOne = 10000;
// TDateTime counts days, so a second is 1/86400 of one.
constexpr TDateTime kSecond = 1.0 / 86400;

TEST(AucCountdown, RunsOnlyWithPlusInStateTwoOrThree) {
    struct Case {
        const char* mark;
        char state;
        bool runs, red;
    } cases[] = {
        {"+", '2', true, true},   {"+", '3', true, false},  {"+", '1', false, false},
        {"-", '2', false, false}, {"*", '2', false, false},
    };
    for (const Case& c : cases) {
        // A new countdown per case, so a running one cannot lend its state to the next.
        TAucCountdown countdown;
        EXPECT_EQ(countdown.Notice(c.mark, c.state, 30 * kSecond), c.runs) << c.mark << c.state;
        EXPECT_EQ(countdown.GetPanel().visible, c.runs) << c.mark << c.state;
        EXPECT_EQ(countdown.GetPanel().red, c.red) << c.mark << c.state;
    }
}

TEST(AucCountdown, CountsDownOnTheClockAndStopsAtZero) {
    ManualClock clock;
    TAucCountdown countdown;
    ASSERT_TRUE(countdown.Notice("+", '2', 3 * kSecond));
    // 3 s less 1.2 s leaves 1.8 s, and the expected text is 00:00:01: the fraction is dropped, not
    // rounded.
    clock.Advance(milliseconds(1200));
    countdown.Step();
    EXPECT_EQ(countdown.GetPanel().text, "00:00:01");
    // 6.2 s have now passed of 3 s; the remainder must stop at zero instead of going negative.
    clock.Advance(milliseconds(5000));
    countdown.Step();
    EXPECT_EQ(countdown.GetPanel().text, "00:00:00");
    EXPECT_EQ(countdown.Remaining(), 0);
    // "-" stops it and empties the panel.
    EXPECT_FALSE(countdown.Notice("-", '2', 3 * kSecond));
    EXPECT_EQ(countdown.GetPanel().text, "");
    EXPECT_FALSE(countdown.GetPanel().visible);
    // A negative time starts at zero.
    ASSERT_TRUE(countdown.Notice("+", '3', -kSecond));
    countdown.Step();
    EXPECT_EQ(countdown.GetPanel().text, "00:00:00");
}

TEST(NextPrice, Cases) {
    TShareTotals t;
    // The step between prices. It is added to the best buy in section u (100 + 0.5) and taken from
    // the best sale in section v (200 - 0.5).
    t.c_chag = 0.5;
    t.cot_b_sum = 100 * kOne;
    t.cot_s_sum = 200 * kOne;
    t.max_sum = 150 * kOne;
    t.min_sum = 199 * kOne;
    struct Case {
        const char* name;
        char section;
        bool customer;
        std::int64_t max_sum, min_sum;
        // Divides the price for display: (100 + 0.5) / 10 gives "10.05".
        double cen;
        const char* text;
        const char* hint;
    } cases[] = {
        {"section u: best buy plus the step", 'u', false, 150 * kOne, 0, 1, "100.5", "Следующая цена на покупку"},
        {"section u: above max", 'u', false, 100 * kOne, 0, 1, "100 (m)", "Следующая цена на покупку (max)"},
        {"section v: best sale less the step", 'v', false, 0, 199 * kOne, 1, "199.5", "Следующая цена на продажу"},
        {"section v: below min", 'v', false, 0, 200 * kOne, 1, "200 (m)", "Следующая цена на продажу (min)"},
        {"price unit 10", 'u', false, 150 * kOne, 0, 10, "10.05", "Следующая цена на покупку"},
        {"the customer sees nothing", 'u', true, 150 * kOne, 0, 1, "", ""},
        {"other sections show nothing", 'n', false, 150 * kOne, 0, 1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A price past its limit is replaced by the limit and "(m)": 100.5 over a maximum of 100
        // shows "100 (m)". The limit of the opposite side is 0 here and must not matter.
        t.max_sum = c.max_sum;
        t.min_sum = c.min_sum;
        const TNextPrice next = NextPrice(c.section, c.customer, true, t, c.cen);
        EXPECT_EQ(next.text, c.text);
        EXPECT_EQ(next.hint, c.hint);
    }
    // The same section and totals give "100.5" when the share is found, so the empty text comes
    // from the third argument alone.
    EXPECT_EQ(NextPrice('u', false, false, t, 1).text, "") << "share not found";
}

struct Quote {
    double price, kolich;
    // The one term a case can vary; the default makes rows match.
    const char* reg = "01";
};

// Values go in by field order, so the columns and the row list must change together.
std::unique_ptr<TClientDataSet> Side(const std::vector<Quote>& rows) {
    auto ds = NewDataSet({{"summ", ftCurrency, 0},
                          {"kolich", ftFloat, 0},
                          {"c_reg", ftString, 2},
                          {"c_st_pos", ftString, 2},
                          {"c_st_opl", ftString, 2},
                          {"c_sr_pos", ftInteger, 0},
                          {"c_sr_opl", ftInteger, 0},
                          {"c_dop", ftString, 20},
                          {"VisSDEL", ftString, 1}});
    for (const Quote& q : rows)
        AddRow(*ds, {Variant(*Currency::FromDouble(q.price)), Variant(q.kolich), Variant(q.reg), Variant("01"),
                     Variant("01"), Variant(0), Variant(0), Variant(""), Variant("")});
    return ds;
}

// One character per row in table order. The walk leaves the cursor at the end.
std::string Marks(TClientDataSet& ds) {
    std::string marks;
    for (ds.First(); !ds.Eof(); ds.Next()) marks += ds.FieldByName("VisSDEL").AsString() == "1" ? '1' : '.';
    return marks;
}

TEST(MarkExpectedDeals, Cases) {
    struct Case {
        const char* name;
        char section;
        // The one row of single is matched against many in row order. In section u a row needs a
        // price of at least the single one, in section v at most.
        std::vector<Quote> single, many;
        // When set, a row must fit whole: 10 - 4 - 4 leaves 2, too little for the third 4. When
        // off, that row is marked for the remaining 2.
        bool nodrob;
        // With "1" a row that does not fit is passed over: after 4 of 10, the 8 is skipped and the
        // 2 still trades. Otherwise matching ends at the 8.
        const char* comode;
        const char* marks;
    } cases[] = {
        {"10 against 4, 4, 4 marks two", 'u', {{100, 10}}, {{101, 4}, {100, 4}, {100, 4}}, true, "", "11."},
        {"the third too when nodrob is off", 'u', {{100, 10}}, {{101, 4}, {100, 4}, {100, 4}}, false, "", "111"},
        {"AUC_COMODE 1 lets later rows trade", 'u', {{100, 10}}, {{101, 4}, {100, 8}, {100, 2}}, true, "1", "1.1"},
        {"without it the rest is lost", 'u', {{100, 10}}, {{101, 4}, {100, 8}, {100, 2}}, true, "", "1.."},
        {"section u: a lower buy price does not match", 'u', {{100, 10}}, {{99, 4}}, false, "", "."},
        {"section v: a higher sale price does not match", 'v', {{100, 10}}, {{99, 4}, {101, 4}}, false, "", "1."},
        {"other terms do not match", 'u', {{100, 10}}, {{101, 4, "02"}, {100, 4}}, false, "", ".1"},
        {"two customer quotes mark nothing", 'u', {{100, 10}, {100, 5}}, {{101, 4}}, false, "", "."},
        {"other sections are not marked", 'n', {{100, 10}}, {{101, 4}}, false, "", "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Marks are written into the table itself, so each case needs its own pair.
        auto single = Side(c.single);
        auto many = Side(c.many);
        MarkExpectedDealsOf(single.get(), many.get(), c.section, c.nodrob, c.comode);
        EXPECT_EQ(Marks(*many), c.marks);
    }
}

std::unique_ptr<TClientDataSet> OwnOrders(std::initializer_list<const char*> numbers) {
    auto ds = NewDataSet({{"zav", ftString, 20}});
    for (const char* n : numbers) AddRow(*ds, {Variant(n)});
    return ds;
}

TEST(AucOrderWatch, LooksPerNoticeAndPerOrderChangeUntilFound) {
    auto orders = OwnOrders({"z-1", "z-2"});
    orders->Last();
    TAucOrderWatch watch;
    // Nothing pending: an order change does not look.
    EXPECT_FALSE(watch.OrdersChanged(orders.get()));
    // A notice looks at once; finding nothing leaves the number pending for later order changes.
    EXPECT_FALSE(watch.Notice("Z-9", orders.get()));
    EXPECT_TRUE(watch.Pending());
    EXPECT_FALSE(watch.OrdersChanged(orders.get()));
    AddRow(*orders, {Variant("z-9")});
    // Moves off the added row, so that the position check below can tell a restored cursor from
    // one left on the match.
    orders->First();
    EXPECT_TRUE(watch.OrdersChanged(orders.get())) << "the number is matched without regard to case";
    EXPECT_FALSE(watch.Pending());
    // The number keeps the notice's spelling, not the table's "z-9".
    EXPECT_EQ(watch.Number(), "Z-9");
    EXPECT_EQ(orders->FieldByName("zav").AsString(), "z-1") << "the table's position is kept";
    // Found: later changes do not look again until the next notice.
    EXPECT_FALSE(watch.OrdersChanged(orders.get()));
    EXPECT_TRUE(watch.Notice("z-2", orders.get()));
    EXPECT_FALSE(watch.Pending());
}

TEST(AucOrderWatch, AnOtherParticipantsAuctionStaysPendingWithoutReadingAMissingTable) {
    TAucOrderWatch watch;
    // A null table counts as not found and still leaves the number pending.
    EXPECT_FALSE(watch.Notice("z-5", nullptr));
    EXPECT_TRUE(watch.Pending());
    auto empty = OwnOrders({});
    EXPECT_FALSE(watch.OrdersChanged(empty.get()));
    EXPECT_TRUE(watch.Pending());
}

}  // namespace
