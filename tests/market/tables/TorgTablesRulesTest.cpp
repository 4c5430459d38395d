// The trading tables' money texts and the date bounds and filter texts of their tabs, with today
// held by a driven clock.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "foundation/FormatSettings.h"
#include "market/tables/TorgTables.h"
#include "market/tables/TorgTablesForm.h"
#include "platform/Clock.h"

namespace {

// The program's separators for the texts below, the former ones back afterwards.
class MoneyTexts : public ::testing::Test {
protected:
    void SetUp() override {
        SetFormatDecimalSeparator(',');
        SetFormatThousandSeparator(" ");
    }
    void TearDown() override {
        SetFormatDecimalSeparator(decimal_);
        SetFormatThousandSeparator(thousand_);
    }

private:
    char decimal_ = FormatDecimalSeparator();
    std::string thousand_ = FormatThousandSeparator();
};

TEST_F(MoneyTexts, FormatMoneyDividesGroupsAndNeverFails) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double divisor;
        int decimals;
        double value;
        const char* text;
    } cases[] = {
        {100, 2, 1234567, "12 345,67"},
        {0, 2, 1234.5, "1 234,50"},      // a divisor of 0 divides by 1
        {1, -3, 1234.56, "1 235"},       // no decimals below 1
        {1, 4, -13450, "-13 450,0000"},  // negative amounts keep their sign
        {1, 2, 1e300, "очень много"},    // beyond what can be shown
        {1, 2, inf, "0,00"},             // an infinite value divides to 0
        {1, 2, std::nan(""), "0,00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatMoney(c.divisor, c.decimals, c.value), c.text)
            << c.divisor << " " << c.decimals << " " << c.value;
}

TEST(TorgTablesTexts, AllMarksAndIndexKinds) {
    for (const char* all : {"", "*", "  * ", "   "}) EXPECT_TRUE(IsAllMark(all)) << "'" << all << "'";
    for (const char* one : {"YACH", "*A", "a'b"}) EXPECT_FALSE(IsAllMark(one)) << one;
    EXPECT_EQ(IndexKindName("1"), "КВР");
    EXPECT_EQ(IndexKindName("2"), "RUX");
    EXPECT_EQ(IndexKindName("3"), "");
    EXPECT_EQ(IndexKindName("*"), "");
    EXPECT_EQ(SafeDivide(1, 0), 0);
    EXPECT_EQ(SafeDivide(6, 3), 2);
}

// Periods count back from today, ranges keep their days, an end of 0 has no upper limit, and the
// end shown is excluded the day after it; the share filter needs its switch, a session and a
// share, and quotes a code that holds one.
TEST(TorgTablesBounds, PeriodsRangesAndFilterTexts) {
    ManualClock clock;
    const double today = std::floor(ClockDateTime());
    const struct {
        TTorgTableKind kind;
        TTorgTableFilter filter;
        double start, end;
        const char* text;
    } cases[] = {
        {kTorgSdels, {"*", "", false, 0, 8, {}}, 0, 2 * today + 1, ""},
        {kTorgSdels, {"T", "YACH", false, 0, 0, {}}, today, 2 * today + 1, ""},
        {kTorgSdels, {"T", "YACH", true, 0, 6, {}}, today - 6, 2 * today + 1, "(session='T') and (share='YACH') "},
        {kTorgCens, {"T", "A'B", true, 0, 7, {}}, today - 30, 2 * today + 1, "(session='T') and (share='A''B') "},
        {kTorgCens, {"*", "YACH", true, 1, 8, {today - 3, today - 1}}, today - 3, today, ""},
        {kTorgCens, {"T", "*", true, 1, 8, {today - 3, 0}}, today - 3, 2 * today + 1, ""},
        {kTorgIndex, {"3", "", false, 1, 8, {today - 2, today - 2}}, today - 2, today - 1, "(tip='3') "},
        {kTorgIndex, {"*", "", false, 0, 1, {}}, today - 1, 2 * today + 1, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n++);
        const TTorgTableBounds b = TorgTableBounds(c.kind, c.filter);
        EXPECT_EQ(b.start, c.start);
        EXPECT_EQ(b.end, c.end);
        EXPECT_EQ(b.filter, c.text);
    }
}

}  // namespace
