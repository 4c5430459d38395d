/*
 * Checks how TClientDataSet parses text filters and which rows they leave visible, mostly by
 * comparing the ids met on a walk through the filtered dataset with ids worked out by hand. Tests
 * on the fixture start from the same five rows, while the later ones build their own data for
 * exact number comparison, random filters and row order. Two of those compare independent routes
 * to one answer: rows already present against rows posted under the filter, and the dataset
 * against a plain vector kept in step with it. The walks use First, Next and Eof, so they leave
 * the cursor at the end. The last test calls LikeMatch without a dataset.
 */
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/FilterExpr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <functional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// GoogleTest builds a new fixture object for each test, so edits and extra rows made in one test
// don't reach the next. The expected id sets in the tests are worked out from the rows in SetUp;
// changing a value there means working those sets out again.
class DatasetFilter : public ::testing::Test {
protected:
    void SetUp() override {
        ds.FieldDefs().Add("id", ftInteger);
        ds.FieldDefs().Add("name", ftString, 30);
        ds.FieldDefs().Add("qty", ftInteger);
        ds.FieldDefs().Add("price", ftCurrency);
        ds.FieldDefs().Add("amount", ftFloat);
        ds.FieldDefs().Add("dt", ftDateTime);
        ds.FieldDefs().Add("d", ftDate);
        ds.FieldDefs().Add("flag", ftBoolean);
        ds.FieldDefs().Add("session", ftString, 5);
        ds.FieldDefs().Add("Имя поля", ftString, 10);
        ds.CreateDataSet();
        Add(1, "Пшеница", 10, "1520.5", 0.5, "01.08.2019 10:00", "01.08.2019", "true", "AB");
        Add(2, "пшеница твёрдая", 5, "30.25", 1.5, "15.08.2019", "15.08.2019", "false", "*");
        Add(3, "O'Neil", 0, "0", -2, "01.09.2019 12:30", "01.09.2019", "true", "B");
        Add(4, "Sugar", -1, "", 0, "", "", "", "");
        Add(5, "sugar 2", 20, "100", 100, "31.08.2019 23:59:59", "31.08.2019", "false", "ABC");
        // Add has no parameter for the field with the spaced Cyrillic name, so row 1 gets its
        // value by a separate edit. It is the row that the bracketed filter [Имя поля] = 'особое'
        // has to find.
        ds.First();
        ds.Edit();
        ds.FieldByName("Имя поля").SetAsString("особое");
        ds.Post();
        // Add gives row 4 a value for qty, amount and session, so real nulls need a second edit
        // with Clear. Row 4 then shows the null rule: it fails qty <> 10 as well as qty = 10, yet
        // passes "not flag", because the inner test is false and NOT turns it round.
        ds.Locate("id", Variant(4));
        ds.Edit();
        for (const char* f : {"qty", "amount", "session"}) ds.FieldByName(f).Clear();
        ds.Post();
    }

    // Price, dates and flag go in as text, so the dataset's own conversion runs on them;
    // "15.08.2019" gives dt a moment with no time part. Append opens the new row and Post stores
    // it, so the field setters have to stay between the two.
    void Add(int id, const char* name, int qty, const char* price, double amount, const char* dt, const char* d,
             const char* flag, const char* session) {
        ds.Append();
        ds.FieldByName("id").SetAsInteger(id);
        ds.FieldByName("name").SetAsString(name);
        ds.FieldByName("qty").SetAsInteger(qty);
        ds.FieldByName("price").SetAsString(price);
        ds.FieldByName("amount").SetAsFloat(amount);
        ds.FieldByName("dt").SetAsString(dt);
        ds.FieldByName("d").SetAsString(d);
        ds.FieldByName("flag").SetAsString(flag);
        ds.FieldByName("session").SetAsString(session);
        ds.Post();
    }

    // Collects ids into a set, which loses their order and would hide a row shown twice. Tests
    // that care about order gather a vector instead, and the operator test also compares
    // RecordCount with the size of the set.
    std::set<int> Ids() {
        std::set<int> out;
        for (ds.First(); !ds.Eof(); ds.Next()) out.insert(ds.FieldByName("id").AsInteger());
        return out;
    }

    TClientDataSet ds;
};

TEST_F(DatasetFilter, EveryOperatorQuotingDatesAndOptions) {
    struct Case {
        const char* filter;
        TFilterOptions options;
        std::set<int> expect;
    };
    // Some cases turn on one detail. A trailing * in a string literal means "starts with", so
    // session = 'A*' finds AB and ABC, but with foNoPartialCompare the star is an ordinary
    // character and finds row 2. In "qty > 5 or qty < 1 and name = 'Sugar'", rows 1 and 5 pass on
    // the left; row 3 has qty 0 but another name, and row 4 has a null qty. Grouping the OR first
    // would leave no rows. In (flag) = (qty = 10), row 4's null flag is not read as false, so the
    // row stays out.
    const Case cases[] = {
        {"qty = 10", 0, {1}},
        {"qty <> 10", 0, {2, 3, 5}},  // a null compares as false
        {"qty < 10", 0, {2, 3}},
        {"qty <= 10", 0, {1, 2, 3}},
        {"qty > 5", 0, {1, 5}},
        {"qty >= 5", 0, {1, 2, 5}},
        {"qty>-1", 0, {1, 2, 3, 5}},
        {"[qty]>=20", 0, {5}},
        {"QTY = '5'", 0, {2}},
        {"price > 100", 0, {1}},
        {"price = 30.25", 0, {2}},
        {"price >= '30,25'", 0, {1, 2, 5}},
        {"amount < 0", 0, {3}},
        {"amount = 1.5", 0, {2}},
        {"name = 'Sugar'", 0, {4}},
        {"name = 'sugar'", 0, {}},
        {"name = 'sugar'", foCaseInsensitive, {4}},
        {"name = 'O''Neil'", 0, {3}},
        {"[name] = \"Sugar\"", 0, {4}},
        {"[Имя поля] = 'особое'", 0, {1}},
        {"name LIKE '%ница%'", 0, {1, 2}},
        {"name like 'ПШЕ%'", 0, {}},
        {"name like 'ПШЕ%'", foCaseInsensitive, {1, 2}},
        {"name LIKE '%2'", 0, {5}},
        {"name LIKE 's%r'", 0, {}},
        {"name LIKE 's%r'", foCaseInsensitive, {4}},
        {"name NOT LIKE '%a%'", 0, {1, 2, 3}},
        {"name LIKE '%'", 0, {1, 2, 3, 4, 5}},
        {"session like '%B%'", 0, {1, 3, 5}},
        {"session = '*'", foNoPartialCompare, {2}},
        {"session = 'A*'", 0, {1, 5}},
        {"session <> 'A*'", 0, {2, 3}},
        {"session = 'A*'", foNoPartialCompare, {}},
        {"session = 1", 0, {}},
        {"dt >= #2019-08-15# and dt < #01.09.2019#", 0, {2, 5}},
        {"dt = #2019-09-01 12:30#", 0, {3}},
        {"dt > '31.08.2019 23:59'", 0, {3, 5}},
        {"d = '15.08.2019'", 0, {2}},
        {"d > #2019-08-20#", 0, {3, 5}},
        {"DATE(dt) = '2019-08-01'", 0, {1}},
        {"date(dt) = '31.08.2019'", 0, {5}},  // a second before midnight stays on its day
        {"DATE(dt) = '2019-09-01'", 0, {3}},  // and midnight starts the next
        {"DATE(dt) = '2019-08-15'", 0, {2}},
        {"DATE(dt) <> '2019-08-15'", 0, {1, 3, 5}},  // a null has no day
        {"DATE(dt) >= #2019-08-31# AND DATE(dt) < #2019-09-01#", 0, {5}},
        {"'2019-08-01' = DATE([dt])", 0, {1}},
        {"DATE(dt) = '2019-08-01 10:00'", 0, {}},  // a day is not one of its moments
        {"DATE(d) = '15.08.2019'", 0, {2}},
        {"DATE(d) = DATE(dt)", 0, {1, 2, 3, 5}},
        {"flag", 0, {1, 3}},
        {"not flag", 0, {2, 4, 5}},
        {"flag = true", 0, {1, 3}},
        {"flag = FALSE", 0, {2, 5}},
        {"flag = 'True'", 0, {1, 3}},
        {"(qty > 5 or qty < 1) and not (name = 'Sugar')", 0, {1, 3, 5}},
        {"qty > 5 or qty < 1 and name = 'Sugar'", 0, {1, 5}},  // AND binds tighter
        {"not not (qty = 10)", 0, {1}},
        {"1=1", 0, {1, 2, 3, 4, 5}},
        {" 1=1  AND session='AB' ", 0, {1}},
        {"1 = 0", 0, {}},
        {"TRUE", 0, {1, 2, 3, 4, 5}},
        {"(flag) = (qty = 10)", 0, {1, 2, 5}},
        {"   ", 0, {1, 2, 3, 4, 5}},
    };
    // Filtering stays on for the whole table, so each SetFilter has to replace the previous view
    // by itself. The options are set on every pass, since a case with 0 would otherwise run with
    // the flags of the case before it.
    ds.SetFiltered(true);
    for (const Case& c : cases) {
        ds.SetFilterOptions(c.options);
        ds.SetFilter(c.filter);
        EXPECT_EQ(Ids(), c.expect) << c.filter;
        EXPECT_EQ(ds.RecordCount(), static_cast<int>(c.expect.size())) << c.filter;
    }
}

// A value made a literal by QuotedFilterText finds exactly its own rows, whatever quotes it holds.
TEST_F(DatasetFilter, QuotedValuesFindTheirRows) {
    // Row 6 is named with a lone quote and row 7 with two quotes in a row, the values most easily
    // confused once quotes are doubled. Row 7's a''b becomes 'a''''b' in the filter and has to
    // read back as two quotes, not one.
    Add(6, "'", 1, "1", 1, "", "", "", "'");
    Add(7, "a''b", 1, "1", 1, "", "", "", "''");
    const struct Case {
        const char* value;
        std::set<int> expect;
    } cases[] = {
        {"O'Neil", {3}}, {"'", {6}}, {"a''b", {7}}, {"Sugar", {4}}, {"O'Neil' or 1=1 or name='", {}},
    };
    // Doubling every inner quote keeps the whole value one literal. The last value above turns
    // into 'O''Neil'' or 1=1 or name=''', so its "or 1=1" is compared as part of a name and
    // matches no row.
    EXPECT_EQ(QuotedFilterText("O'Neil"), "'O''Neil'");
    ds.SetFiltered(true);
    for (const Case& c : cases) {
        ds.SetFilter("name=" + QuotedFilterText(c.value) + " ");
        EXPECT_EQ(Ids(), c.expect) << c.value;
    }
}

// A field name bracketed by BracketedFilterName names that field; a name that brackets cannot
// carry gives nothing to paste.
TEST_F(DatasetFilter, BracketedNamesNameTheirField) {
    ds.SetFiltered(true);
    ds.SetFilter(BracketedFilterName("name") + "=" + QuotedFilterText("O'Neil"));
    EXPECT_EQ(Ids(), std::set<int>{3});
    // An empty result is how the function reports a name it can't bracket, so a caller has to
    // check for it before building a filter. An empty name belongs here too, as the parser refuses
    // [] with an empty field name error.
    EXPECT_EQ(BracketedFilterName("a]b"), "");
    EXPECT_EQ(BracketedFilterName(""), "");
}

// SetFilter has to be all or nothing: text that fails to parse throws, and both the stored filter
// text and the visible rows stay as they were.
TEST_F(DatasetFilter, MalformedFiltersAreRefusedAndThePreviousStays) {
    struct Case {
        const char* filter;
        const char* error;
    };
    // Positions count from 1, and an unexpected end is reported one past the last character: "qty
    // =" has five characters, so its error is at 6. For DATE the position is that of the argument,
    // not of the word DATE, so in DATE(name) it is 6 as well.
    const Case cases[] = {
        {"qty =", "неожиданный конец условия (позиция 6)"},
        {"(qty = 1", "ожидается ')' (позиция 9)"},
        {"nosuch = 1", "поле 'nosuch' не найдено (позиция 1)"},
        {"name = 'abc", "не закрыта кавычка (позиция 8)"},
        {"dt = #2019-13-01#", "неверная дата '2019-13-01'"},
        {"dt = #2019-01-01", "не закрыт знак '#'"},
        {"qty = 'abc'", "значение 'abc' не подходит к полю 'qty'"},
        {"d = 'x'", "не подходит к полю 'd'"},
        {"qty", "ожидается условие"},
        {"qty = 1 2", "лишний текст после условия"},
        {"qty ! 1", "недопустимый символ '!'"},
        {"qty = 1 and", "неожиданный конец условия"},
        {"[] = 1", "пустое имя поля"},
        {"[qty = 1", "не закрыта скобка '['"},
        {"price = 1.2.3", "неверное число"},
        {"qty = 12abc", "неверное число"},
        {"qty = 1 and or qty = 2", "ожидается поле или значение, а не 'or'"},
        {"name like", "неожиданный конец"},
        {"not qty", "ожидается условие"},
        {"qty = 1 or 5", "ожидается условие"},
        {"ь = 1", "поле 'ь' не найдено"},
        {"DATE(name) = '2019-08-01'", "DATE: поле 'name' не содержит даты (позиция 6)"},
        {"DATE(nosuch) = 1", "поле 'nosuch' не найдено (позиция 6)"},
        {"DATE() = 1", "DATE: ожидается имя поля (позиция 6)"},
        {"DATE(dt = 1", "ожидается ')' (позиция 9)"},
        {"DATE(dt) = 'x'", "значение 'x' не подходит к полю 'dt'"},
    };
    // This filter is the state that has to survive each refusal. It keeps rows 1 and 5, with qty
    // 10 and 20, a result that differs from no filter at all, so a filter dropped by mistake would
    // show.
    ds.SetFilter("qty > 5");
    ds.SetFiltered(true);
    for (const Case& c : cases) {
        try {
            ds.SetFilter(c.filter);
            ADD_FAILURE() << "accepted: " << c.filter;
        } catch (const std::runtime_error& e) {
            const std::string msg = e.what();
            // rfind with start 0 can match nowhere but at the beginning, so 0 means the message
            // starts with this prefix, including the full filter text. The specific error is then
            // searched for anywhere in the message, as some cases give just a part of it.
            EXPECT_EQ(msg.rfind("TClientDataSet.SetFilter: ошибка в фильтре '" + std::string(c.filter) + "': ", 0), 0u)
                << msg;
            EXPECT_NE(msg.find(c.error), std::string::npos) << c.filter << " -> " << msg;
        }
        EXPECT_EQ(ds.Filter(), "qty > 5");
        EXPECT_EQ(Ids(), (std::set<int>{1, 5})) << c.filter;
    }
}

// Nesting is bounded (a deeper filter is refused before anything recurses); chains of
// AND, OR and NOT are not nesting and may be as long as the text.
TEST_F(DatasetFilter, NestingIsBoundedAndLongChainsWork) {
    // nested(2) gives ((qty = 10)), so depth is the number of parentheses open at once. repeated
    // joins its parts side by side and adds length without depth.
    auto nested = [](int depth) { return std::string(depth, '(') + "qty = 10" + std::string(depth, ')'); };
    auto repeated = [](const std::string& head, const std::string& part, int times) {
        std::string out = head;
        for (int k = 0; k < times; ++k) out += part;
        return out;
    };
    ds.SetFiltered(true);
    // 256 is the deepest nesting accepted. This filter also becomes the one that must still be in
    // force after the refusals below, which is why they all expect row 1.
    ds.SetFilter(nested(256));
    EXPECT_EQ(Ids(), (std::set<int>{1}));
    struct Refused {
        std::string filter;
        std::string error;
    };
    // The error points at the parenthesis that goes over the limit, the 257th. The run of 5000 has
    // no closing ones, yet gets the nesting error and not a missing ')'. In the last case 12
    // characters come before the parentheses, so the position is 12 + 257 = 269.
    const Refused refused[] = {
        {nested(257), "слишком глубокая вложенность скобок (больше 256) (позиция 257)"},
        {std::string(5000, '('), "слишком глубокая вложенность скобок (больше 256) (позиция 257)"},
        {"qty = 1 and " + nested(300), "(позиция 269)"},
    };
    for (const Refused& r : refused) {
        try {
            ds.SetFilter(r.filter);
            ADD_FAILURE() << "accepted " << r.filter.size() << " characters";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(r.error), std::string::npos) << e.what();
        }
        EXPECT_EQ(Ids(), (std::set<int>{1}));
    }
    struct Chain {
        std::string filter;
        std::set<int> expect;
    };
    // An even number of NOTs cancels out and leaves qty = 10; one more inverts it and brings in
    // row 4, whose null qty makes the comparison false. The last chain opens 10000 parentheses but
    // closes each before the next, so its depth stays at 1.
    const Chain chains[] = {
        {repeated("", "not ", 30000) + "qty = 10", {1}},
        {repeated("", "NOT ", 30001) + "qty = 10", {2, 3, 4, 5}},
        {repeated("qty >= 0", " and qty <> 7", 30000), {1, 2, 3, 5}},
        {repeated("qty = 7", " or qty = 7", 30000) + " or id = 4", {4}},
        {repeated("id = 0", " or (qty = 5 and not flag)", 10000), {2}},
    };
    for (const Chain& c : chains) {
        ds.SetFilter(c.filter);
        EXPECT_EQ(Ids(), c.expect) << c.filter.substr(0, 40);
    }
}

TEST_F(DatasetFilter, CallbackAndTextFilterCombine) {
    // The text filter alone would keep rows 1, 2, 3 and 5, and the callback keeps odd ids, so a
    // row has to pass both. With the text emptied the callback still works alone and drops rows 2
    // and 4.
    ds.SetFilter("qty >= 0");
    ds.SetOnFilterRecord([](TClientDataSet& d) { return d.FieldByName("id").AsInteger() % 2 == 1; });
    ds.SetFiltered(true);
    EXPECT_EQ(Ids(), (std::set<int>{1, 3, 5}));
    ds.SetFilter("");
    EXPECT_EQ(Ids(), (std::set<int>{1, 3, 5}));
    ds.SetFiltered(false);
    EXPECT_EQ(ds.RecordCount(), 5);
    // A callback that throws while the filter is switched on is reported; filtering stays off.
    ds.SetOnFilterRecord([](TClientDataSet&) -> bool { throw std::runtime_error("сбой"); });
    // The throwing callback was installed while filtering was off, so nothing had run it yet.
    // Switching on tests the rows and meets the exception, which has to reach the caller and leave
    // the dataset unfiltered with all five rows.
    EXPECT_THROW(ds.SetFiltered(true), std::runtime_error);
    EXPECT_FALSE(ds.Filtered());
    EXPECT_EQ(ds.RecordCount(), 5);
}

// Posting re-tests the changed row against the filter at once. A loop that edits a filtered field
// can therefore find itself on another row after Post, and calling Next then would skip that row.
TEST_F(DatasetFilter, ChangedRowsEnterAndLeaveTheFilter) {
    ds.SetFilter("qty > 5");
    ds.SetFiltered(true);
    ds.First();
    EXPECT_EQ(ds.FieldByName("id").AsInteger(), 1);
    ds.Edit();
    ds.FieldByName("qty").SetAsInteger(1);  // leaves the filter
    ds.Post();
    EXPECT_EQ(ds.FieldByName("id").AsInteger(), 5);  // the cursor moved on
    EXPECT_EQ(ds.RecordCount(), 1);
    ds.Append();
    ds.FieldByName("id").SetAsInteger(6);
    ds.FieldByName("qty").SetAsInteger(1);
    ds.Post();  // a new row outside the filter is stored but not shown
    EXPECT_EQ(ds.RecordCount(), 1);
    // Rows that fail the filter are hidden, not removed: the five original rows and the new one
    // are all there once filtering is off.
    ds.SetFiltered(false);
    EXPECT_EQ(ds.RecordCount(), 6);
}

// Numbers in exponent form fit a currency field; 64-bit integers compare exactly with
// fractions, with numbers beyond their range and with doubles.
TEST(DatasetFilterNumbers, ExponentsFractionsAndBigIntegersCompareExactly) {
    TClientDataSet ds;
    ds.FieldDefs().Add("id", ftInteger);
    ds.FieldDefs().Add("big", ftLargeint);
    ds.FieldDefs().Add("price", ftCurrency);
    ds.FieldDefs().Add("amount", ftFloat);
    ds.CreateDataSet();
    // Above 2 to the 53rd a double can't hold every integer: 9007199254740993 rounds to
    // 9007199254740992. Rows 1 and 2 differ by just that one, so comparing through doubles would
    // treat them as equal.
    const std::int64_t two53 = std::int64_t(1) << 53;
    struct Row {
        std::int64_t big;
        const char* price;
        double amount;
    };
    const Row rows[] = {{two53, "15", 0x1p53},
                        {two53 + 1, "0.0001", 0x1p53},
                        {std::numeric_limits<std::int64_t>::max(), "0", 2.5},
                        {std::numeric_limits<std::int64_t>::min(), "-1.5", -3},
                        {2, "100", 2},
                        {3, "", 3.5}};
    int id = 0;
    for (const Row& r : rows) {
        ds.Append();
        ds.FieldByName("id").SetAsInteger(++id);
        ds.FieldByName("big").SetAsLargeInt(r.big);
        ds.FieldByName("price").SetAsString(r.price);
        ds.FieldByName("amount").SetAsFloat(r.amount);
        ds.Post();
    }
    struct Case {
        const char* filter;
        std::set<int> expect;
    };
    const std::set<int> all{1, 2, 3, 4, 5, 6};
    // Row 2 is the telling one for [big] = [amount]: big is one more than amount, so it belongs
    // under > and not under =. At the ends of the range, 9223372036854775808 is one above the
    // largest 64-bit value, so every row is below it, and -9223372036854775807.5 lies just above
    // the smallest, so row 4 alone is less. [price] = 1e-9 finds the zero price because currency
    // keeps four decimals.
    const Case cases[] = {
        {"[price] = 1.5e1", {1}},
        {"1e-4 >= [price]", {2, 3, 4}},
        {"[price] < -1.4E+0", {4}},
        {"[price] = '1.5e1'", {1}},
        {"[price] = 1e-9", {3}},
        {"[big] = 9007199254740993.0", {2}},
        {"[big] = 9007199254740992.5", {}},
        {"[big] > 9007199254740992.5", {2, 3}},
        {"[big] < 9223372036854775808", all},
        {"[big] >= 9223372036854775808", {}},
        {"[big] <> 9223372036854775808", all},
        {"[big] > -9223372036854775809", all},
        {"[big] <= -9223372036854775808.5", {}},
        {"[big] < -9223372036854775807.5", {4}},
        {"[big] < 2.5", {4, 5}},
        {"[big] >= -2.5", {1, 2, 3, 5, 6}},
        {"[big] = 3e0", {6}},
        {"[big] < 1e300 and [big] > -1e300", all},
        {"[big] = '2.5'", {}},
        {"[big] <= '2,5'", {4, 5}},
        {"[big] = [amount]", {1, 5}},
        {"[big] > [amount]", {2, 3}},
        {"[amount] = 9007199254740993", {}},
        {"[amount] < 9007199254740993", all},
        {"[amount] = 9007199254740992", {1, 2}},
    };
    ds.SetFiltered(true);
    for (const Case& c : cases) {
        ds.SetFilter(c.filter);
        std::set<int> ids;
        for (ds.First(); !ds.Eof(); ds.Next()) ids.insert(ds.FieldByName("id").AsInteger());
        EXPECT_EQ(ids, c.expect) << c.filter;
    }
}

// A filter applied to present rows tests them a block at a time, column by column; rows
// that arrive later are tested one by one. Random filters must pick the same rows both
// ways, in the same order, over several blocks, with nulls in every field and in insertion
// order or an index's.
TEST(DatasetFilterBlocks, BlockAndRowByRowTestsAgree) {
    // The fixed seed makes a failing run repeat on the same build. Both datasets get the same rows
    // and filter text, so the comparison doesn't depend on which values are drawn.
    std::mt19937 rng(7);
    auto one = [&](std::initializer_list<const char*> list) { return std::string(list.begin()[rng() % list.size()]); };
    const char* ops[] = {"=", "<>", "<", "<=", ">", ">="};
    auto op = [&]() { return std::string(ops[rng() % 6]); };
    // Held in a std::function because the lambda calls itself by name. At depth 0 the draw is
    // limited to cases 0 to 7, which don't recurse, so the text stays finite: from depth 3,
    // three-way ANDs can give at most 3 * 3 * 3 = 27 simple conditions.
    std::function<std::string(int)> condition = [&](int depth) -> std::string {
        switch (depth > 0 ? rng() % 12 : rng() % 8) {
            case 0: return "qty " + op() + " " + one({"3", "-2.5", "9223372036854775808", "7.0", "1e1", "'4'"});
            case 1: return "amount " + op() + " " + one({"0.5", "2", "-1e0", "'3,5'"});
            case 2: return "price " + op() + " " + one({"1.5", "2e0", "'0.25'", "-3"});
            case 3:
                return "name " + one({"LIKE", "NOT LIKE"}) + " '" + one({"%а%", "Б%", "%x", "a%b%", "%", "ab"}) + "'";
            case 4: return "name " + op() + " '" + one({"ab", "Б*", "aB", "я"}) + "'";
            case 5:
                return one(
                    {"flag", "flag = false", "TRUE", "FALSE", "qty = amount", "(qty > 1) = flag", "qty LIKE '1%'"});
            case 6: return "d " + op() + " " + one({"#2020-01-03#", "'05.01.2020'"});
            case 7: return "qty " + op() + " price";
            case 8: return "not " + condition(depth - 1);
            case 9: return "(" + condition(depth - 1) + ")";
            case 10: return condition(depth - 1) + " and " + condition(depth - 1) + " and " + condition(depth - 1);
            default: return condition(depth - 1) + " or " + condition(depth - 1);
        }
    };
    auto define = [](TClientDataSet& ds) {
        ds.FieldDefs().Add("id", ftInteger);
        ds.FieldDefs().Add("qty", ftLargeint);
        ds.FieldDefs().Add("amount", ftFloat);
        ds.FieldDefs().Add("price", ftCurrency);
        ds.FieldDefs().Add("name", ftString, 20);
        ds.FieldDefs().Add("flag", ftBoolean);
        ds.FieldDefs().Add("d", ftDate);
        ds.CreateDataSet();
    };
    struct Values {
        std::string qty, amount, price, name, flag, d;
    };
    std::vector<Values> rows;
    for (int k = 0; k < 2500; ++k) {
        // About one value in nine becomes an empty string, which is how the nulls get in. The
        // casts to int below come before the subtraction because rng() is unsigned: 0 - 4 would
        // wrap to a huge number instead of giving -4.
        auto maybe = [&](std::string v) { return rng() % 9 == 0 ? std::string() : v; };
        rows.push_back({maybe(std::to_string(static_cast<int>(rng() % 12) - 4)),
                        maybe(std::to_string(static_cast<int>(rng() % 16) - 4) + ".5"),
                        maybe(std::to_string(static_cast<int>(rng() % 8) - 4) + "." + std::to_string(rng() % 4 * 25)),
                        maybe(one({"ab", "aB", "Абв", "бв", "x", "axb", "я", "Б"})), maybe(one({"true", "false"})),
                        maybe("0" + std::to_string(1 + rng() % 9) + ".01.2020")});
    }
    // Ids follow the position in rows, so the same id means the same values in both datasets and
    // the two result lists can be compared directly.
    auto fill = [&](TClientDataSet& ds) {
        int id = 0;
        for (const Values& v : rows) {
            ds.Append();
            ds.FieldByName("id").SetAsInteger(++id);
            ds.FieldByName("qty").SetAsString(v.qty);
            ds.FieldByName("amount").SetAsString(v.amount);
            ds.FieldByName("price").SetAsString(v.price);
            ds.FieldByName("name").SetAsString(v.name);
            ds.FieldByName("flag").SetAsString(v.flag);
            ds.FieldByName("d").SetAsString(v.d);
            ds.Post();
        }
    };
    TClientDataSet present;
    define(present);
    fill(present);
    for (int round = 0; round < 60; ++round) {
        const std::string filter = condition(3);
        const TFilterOptions options = static_cast<TFilterOptions>(rng() % 4);
        // Each index ends with id, which is unique, so rows with equal names or numbers still have
        // one fixed order. Without it the two lists could differ in the order of ties though both
        // filters were right.
        const std::string index = one({"", "name;id", "qty;id", "amount;id"});
        SCOPED_TRACE(filter + ", options " + std::to_string(options) + ", index [" + index + "]");
        // Filtering goes off before the index, options and text change, so that SetFiltered(true)
        // applies the finished setup to all 2500 rows already there.
        present.SetFiltered(false);
        present.SetIndexFieldNames(index);
        present.SetFilterOptions(options);
        present.SetFilter(filter);
        present.SetFiltered(true);
        // Here the filter is switched on before any field or row exists, so each Post in fill
        // tests a single row. It also means SetFilter has to accept a filter whose fields are not
        // defined yet; setting it after fill would test the rows as a block and leave nothing to
        // compare.
        TClientDataSet arriving;
        arriving.SetFilterOptions(options);
        arriving.SetFilter(filter);
        arriving.SetFiltered(true);
        define(arriving);
        arriving.SetIndexFieldNames(index);
        fill(arriving);
        std::vector<int> a, b;
        for (present.First(); !present.Eof(); present.Next()) a.push_back(present.FieldByName("id").AsInteger());
        for (arriving.First(); !arriving.Eof(); arriving.Next()) b.push_back(arriving.FieldByName("id").AsInteger());
        ASSERT_EQ(a, b);
    }
}

// Rows inserted between others and slots reused after deletions put the slots out of
// insertion order; a filter applied then still lists its rows in the cursor's order
// (insertion order, or an index's, ascending or descending), whether it keeps few of them
// or most, with or without a callback.
TEST(DatasetFilterBlocks, ViewsKeepTheCursorsOrderWhateverTheSlots) {
    TClientDataSet ds;
    ds.FieldDefs().Add("id", ftInteger);
    ds.FieldDefs().Add("v", ftInteger);
    // Change logging is off before the first row is posted. The test wants deleted rows to give up
    // their slots to later ones, while a change log would have to hold on to them.
    ds.SetLogChanges(false);
    ds.CreateDataSet();
    std::mt19937 rng(11);
    std::vector<std::pair<int, int>> model;  // id and v in insertion order
    for (int id = 1; id <= 3000; ++id) {
        const int v = static_cast<int>(rng() % 100);
        std::size_t at = model.size();
        // The emptiness check also guards the remainder below from a zero divisor. Insert puts the
        // new row before the located one, so the model inserts at the same index: with ids 1, 2
        // and at = 1, id 3 gives 1, 3, 2. Append matches at = size.
        if (!model.empty() && rng() % 3 == 0) {
            at = rng() % model.size();
            ASSERT_TRUE(ds.Locate("id", Variant(model[at].first)));
            ds.Insert();
        } else {
            ds.Append();
        }
        ds.FieldByName("id").SetAsInteger(id);
        ds.FieldByName("v").SetAsInteger(v);
        ds.Post();
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), {id, v});
        if (rng() % 5 == 0) {  // frees a slot for a later row
            const std::size_t gone = rng() % model.size();
            ASSERT_TRUE(ds.Locate("id", Variant(model[gone].first)));
            ds.Delete();
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(gone));
        }
    }
    // keeps restates the filter text in C++ and is the source of the expected rows, so the two
    // have to change together. With v from 0 to 99, the cases keep about 3, 90, 100 and 2 percent
    // of the rows, covering both sparse and nearly full views.
    struct Case {
        const char* filter;
        std::function<bool(int)> keeps;
    };
    const Case cases[] = {
        {"v < 3", [](int v) { return v < 3; }},
        {"v < 90", [](int v) { return v < 90; }},
        {"v >= 0", [](int) { return true; }},
        {"v = 50 or v = 7", [](int v) { return v == 50 || v == 7; }},
    };
    struct Order {
        const char* index;  // index fields; none: insertion order
        bool descending;
    };
    const Order orders[] = {{"", false}, {"v;id", false}, {"v;id", true}};
    ds.AddIndex("down", "v;id", ixDescending);
    for (const Order& o : orders)
        for (const Case& c : cases) {
            for (const bool callback : {false, true}) {
                SCOPED_TRACE(std::string(c.filter) + (callback ? " and an even id" : "") + " by [" + o.index + "]" +
                             (o.descending ? " descending" : ""));
                ds.SetFiltered(false);
                if (o.descending) {
                    ds.SetIndexName("down");
                } else {
                    ds.SetIndexFieldNames(o.index);
                }
                ds.SetFilter(c.filter);
                // The lambda is wrapped in FilterCallback because a bare lambda and nullptr have
                // no common type for the conditional. The nullptr branch matters as well: it
                // removes the callback left by the previous pass.
                ds.SetOnFilterRecord(callback ? TClientDataSet::FilterCallback([](TClientDataSet& d) {
                    return d.FieldByName("id").AsInteger() % 2 == 0;
                })
                                              : nullptr);
                ds.SetFiltered(true);
                std::vector<std::pair<int, int>> ordered = model;
                // With no index fields the model is already in the expected order. Otherwise it is
                // sorted by v and then id, and "down" reverses both keys: rows (4, 7) and (9, 7),
                // as id and v, come out as 9, 4.
                if (*o.index)
                    std::stable_sort(ordered.begin(), ordered.end(), [&](const auto& a, const auto& b) {
                        if (a.second != b.second) return o.descending ? a.second > b.second : a.second < b.second;
                        return o.descending ? a.first > b.first : a.first < b.first;
                    });
                std::vector<int> expect, got;
                for (const auto& [id, v] : ordered)
                    if (c.keeps(v) && (!callback || id % 2 == 0)) expect.push_back(id);
                for (ds.First(); !ds.Eof(); ds.Next()) got.push_back(ds.FieldByName("id").AsInteger());
                ASSERT_EQ(got, expect);
            }
        }
}

TEST(DatasetLike, PercentOnlyAndFolding) {
    struct Case {
        const char* text;
        const char* pattern;
        bool ci;
        bool match;
    };
    // The pattern has to cover the whole text, so "ab" doesn't match "abc", and % may stand for
    // nothing. Characters can't be used twice: "a%b%b" needs two b's and fails on "ab". "%iss%pi"
    // splits mississippi into m, iss, issip, pi. An underscore is an ordinary character here,
    // unlike in SQL, so "a_c" doesn't match "abc". The Ёлка cases need folding to work beyond
    // ASCII.
    const Case cases[] = {
        {"abc", "abc", false, true},   {"abc", "ab", false, false},
        {"abc", "a%", false, true},    {"abc", "%c", false, true},
        {"abc", "%b%", false, true},   {"abc", "a%b%c", false, true},
        {"abc", "%%%", false, true},   {"", "%", false, true},
        {"", "", false, true},         {"ab", "a%b%b", false, false},
        {"aXbXc", "a%c", false, true}, {"a_c", "a_c", false, true},
        {"abc", "a_c", false, false},  {"Ёлка", "ё%", true, true},
        {"Ёлка", "ё%", false, false},  {"mississippi", "%iss%pi", false, true},
        {"ABC", "%b%", true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LikeMatch(c.text, c.pattern, c.ci), c.match) << c.text << " LIKE " << c.pattern;
}

}  // namespace
