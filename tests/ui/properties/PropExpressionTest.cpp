/*
 * Checks the filter expression built from a property list in two ways: as exact text, and by
 * running it. For the second, a small in-memory dataset is filled from kRows, filtered with the
 * expression, and the ids found are compared with those a C++ predicate picks from the same rows.
 * The predicates never see the expression, so a wrong condition and a misread one both show up.
 * The last test covers the refresh of values from their text that happens during a build.
 */
#include "ui/properties/PropExpression.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "foundation/FormatSettings.h"
#include "platform/DateTime.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/FilterExpr.h"
#include "ui/properties/mxPropList.h"

namespace {

// One record in plain C++ form, the common source for the dataset and for the predicates. A null
// name and an empty one are kept apart because a filter treats them differently.
struct Row {
    int id;
    std::optional<std::string> name;  // none: null
    int qty;
    double price;
    bool flag;
    TDateTime ddate;
    TDateTime dt;
    std::string code;
    int g;
};

// The month defaults to August 2019, the interval the date cases ask for; D(31, 7) and D(1, 9) are
// the days just outside it.
TDateTime D(int day, int month = 8) { return EncodeDate(2019, month, day); }

// The values are picked to trip a careless builder: quotes, '%', '*', text that looks like a
// condition, null beside empty, and times of day next to plain midnights. A new row changes the
// expected sets by itself, except where a predicate names an id.
const Row kRows[] = {
    {1, "Пшеница", 5, 1.5, true, D(1), D(1) + EncodeTime(10, 0, 0, 0), "А1", 0},
    {2, "O'Neil", 7, 2.25, false, D(15), D(15), "Б2", 1},
    {3, "100%", 5, 0.1, true, D(31), D(31) + EncodeTime(23, 59, 59, 0), "a'b", 1},
    {4, "a*b", -3, 1e6, false, D(1, 9), D(1, 9) + 0.5, "", 2},
    {5, "", 0, 0, false, D(31, 7), D(31, 7), "C", 0},
    {6, std::nullopt, 9, -1.5, true, D(2), D(2), "C", 1},
    {7, "' OR 1=1 --", 1, 3, false, D(3), D(3), "А1", 204},
    {8, "abcd", 5, 1.5, true, D(4), D(4), "Б2", 0},
    {9, "xab", 7, 4, false, D(5), D(5), "' OR ''='", 0},
    {10, "cd", 2, 5, true, D(6), D(6), "a'b", 2},
};

std::unique_ptr<TClientDataSet> MakeDeals() {
    auto ds = std::make_unique<TClientDataSet>();
    ds->FieldDefs().Add("ID", ftInteger);
    ds->FieldDefs().Add("NAME", ftString, 30);
    ds->FieldDefs().Add("QTY", ftInteger);
    ds->FieldDefs().Add("PRICE", ftFloat);
    ds->FieldDefs().Add("FLAG", ftBoolean);
    ds->FieldDefs().Add("DDATE", ftDate);
    ds->FieldDefs().Add("DT", ftDateTime);
    ds->FieldDefs().Add("CODE", ftString, 20);
    ds->FieldDefs().Add("G", ftInteger);
    ds->CreateDataSet();
    for (const Row& r : kRows) {
        ds->Append();
        ds->FieldByName("ID").SetAsInteger(r.id);
        // A missing name is simply not assigned, which leaves the field null in the posted record.
        if (r.name) ds->FieldByName("NAME").SetAsString(*r.name);
        ds->FieldByName("QTY").SetAsInteger(r.qty);
        ds->FieldByName("PRICE").SetAsFloat(r.price);
        ds->FieldByName("FLAG").SetAsBoolean(r.flag);
        ds->FieldByName("DDATE").SetAsDateTime(r.ddate);
        ds->FieldByName("DT").SetAsDateTime(r.dt);
        ds->FieldByName("CODE").SetAsString(r.code);
        ds->FieldByName("G").SetAsInteger(r.g);
        ds->Post();
    }
    return ds;
}

// A null name contains nothing, not even an empty part, just as null fails a LIKE condition.
bool Has(const Row& r, const std::string& part) { return r.name && r.name->find(part) != std::string::npos; }

class PropExpression : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = FormatDecimalSeparator();
        // Cases such as 0.1 and -1.5 are written with '.', so the result must not hang on the
        // separator set before.
        SetFormatDecimalSeparator('.');
        deals_ = MakeDeals();
        // In VCL filters an asterisk in a compared string can ask for a partial match; with this
        // option "=" compares whole strings and '*' is an ordinary character.
        deals_->SetFilterOptions(foNoPartialCompare);
    }
    void TearDown() override { SetFormatDecimalSeparator(saved_); }

    // Returns the ids that pass, as a set, so record order plays no part. An empty expression lets
    // every row through. An expression the engine refuses surfaces as an exception, which the
    // caller catches.
    std::set<int> Filtered(const std::string& expression) {
        // Switched off before the text is replaced, so each expression starts from the unfiltered
        // dataset, even when the previous one failed.
        deals_->SetFiltered(false);
        deals_->SetFilter(expression);
        deals_->SetFiltered(true);
        std::set<int> ids;
        for (deals_->First(); !deals_->Eof(); deals_->Next()) ids.insert(deals_->FieldByName("ID").AsInteger());
        return ids;
    }

    std::unique_ptr<TClientDataSet> deals_;

private:
    char saved_ = '.';
};

TEST_F(PropExpression, TheSixExamplesExactly) {
    // '|' separates alternatives, joined by OR in an extra pair of parentheses; rows are joined by
    // AND. '^' drops the leading '%' and '$' the trailing one, and both together turn LIKE into
    // "=". A '*' as the first alternative cancels the whole condition, but later it is a literal.
    // Empty alternatives are skipped. In intervals '[' gives ">=" and '(' gives ">", and a missing
    // upper bound adds nothing. A number that cannot be read counts as 0.
    const struct {
        const char* list;
        const char* expression;
    } cases[] = {
        {"Имя; NAME; pkString; ab", "([NAME] LIKE '%ab%')"},
        {"Имя; NAME; pkString; ^ab|cd$", "(([NAME] LIKE 'ab%') OR ([NAME] LIKE '%cd'))"},
        {"Имя; NAME; pkString; ^ab$\nКол; QTY; pkInteger; 5", "([NAME] = 'ab') AND ([QTY] = 5)"},
        {"Имя; NAME; pkString; *|x", ""},
        {"Имя; NAME; pkString; x|*", "(([NAME] LIKE '%x%') OR ([NAME] LIKE '%*%'))"},
        {"Имя; NAME; pkString; O'Neil", "([NAME] LIKE '%O''Neil%')"},
        {"Имя; NAME; pkString; a|", "([NAME] LIKE '%a%')"},
        {"Имя; NAME; pkString; |a", "([NAME] LIKE '%a%')"},
        {"Д; DDATE; pkDateX; [2019-08-01,2019-08-31]", "([DDATE]>=#2019-08-01# AND [DDATE]<=#2019-08-31#)"},
        {"Д; DDATE; pkDateX; (2019-08-01,", "([DDATE]>#2019-08-01#)"},
        {"Г; G; pkCombo; Все; Все=0", "([G] = '0')"},
        {"Ф; FLAG; pkBoolean; true", "([FLAG] = TRUE)"},
        {"Д; DDATE; pkDate; 15.08.2019", "([DDATE] = #2019-08-15#)"},
        {"К; CODE; pkSQuotedAliasField; a,b", "(([CODE] = 'a') OR ([CODE] = 'b'))"},
        {"Н; N; pkInteger; abc", "([N] = 0)"},
    };
    for (const auto& c : cases) {
        TmxPropList list;
        list.LoadFromText(c.list, true);
        EXPECT_EQ(BuildPropExpression(list), c.expression) << c.list;
    }
}

TEST_F(PropExpression, TheEngineFindsTheRowsOfTheReference) {
    using Pred = std::function<bool(const Row&)>;
    // For lists that must yield no condition at all, whether excluded, empty or cancelled.
    const Pred all = [](const Row&) { return true; };
    // Some expectations follow from the rules and not from the look of the text. "100%" is matched
    // as "100", because the '%' stays a wildcard inside LIKE. A field name with ']' cannot be
    // bracketed, so its row gives no condition. A date without a time equals only midnight: for
    // 2019-08-15 that is row 2. Combo text that is not among the items is used as it stands, which
    // is why "А1" finds CODE. Two conditions on one field are joined by AND, so 5 and 7 together
    // find nothing.
    const struct {
        const char* list;
        Pred expected;
    } cases[] = {
        {"Имя; NAME; pkString; ab", [](const Row& r) { return Has(r, "ab"); }},
        {"Имя; NAME; pkString; ^ab|cd$",
         [](const Row& r) { return r.name && (r.name->rfind("ab", 0) == 0 || r.name->ends_with("cd")); }},
        {"Имя; NAME; pkString; ^abcd$\nКол; QTY; pkInteger; 5", [](const Row& r) { return r.id == 8; }},
        {"Имя; NAME; pkString; *|x", all},
        {"Имя; NAME; pkString; x|*", [](const Row& r) { return Has(r, "x") || Has(r, "*"); }},
        {"Имя; NAME; pkString; O'Neil", [](const Row& r) { return r.id == 2; }},
        {"Имя; NAME; pkStringField; Пш", [](const Row& r) { return r.id == 1; }},
        {"Имя; NAME; pkString; 100%", [](const Row& r) { return Has(r, "100"); }},
        {"Имя; NAME; pkString; ' OR 1=1 --", [](const Row& r) { return r.id == 7; }},
        {"Имя; NAME; pkString; ^$", [](const Row& r) { return r.name && r.name->empty(); }},
        {"Имя; NAME; -pkString; ab", all},
        {"Имя; NAME; pkString; ", all},
        {"Имя; NA]ME; pkString; ab", all},
        {"Кол; QTY; pkInteger; 7", [](const Row& r) { return r.qty == 7; }},
        {"Кол; QTY; pkInteger; 5|7", [](const Row& r) { return r.qty == 0; }},  // a number has no alternatives
        {"Кол; QTY; pkIntegerField; -3", [](const Row& r) { return r.qty == -3; }},
        {"Кол; QTY; pkInteger; ' OR 1=1", [](const Row& r) { return r.qty == 0; }},
        {"Цена; PRICE; pkDouble; 0.1", [](const Row& r) { return r.price == 0.1; }},
        {"Цена; PRICE; pkDouble; 1e6", [](const Row& r) { return r.price == 1e6; }},
        {"Цена; PRICE; pkDoubleField; -1.5", [](const Row& r) { return r.price == -1.5; }},
        {"Ф; FLAG; pkBoolean; true", [](const Row& r) { return r.flag; }},
        {"Д; DDATE; pkDate; 15.08.2019", [](const Row& r) { return r.ddate == D(15); }},
        {"Д; DDATE; pkDateX; [2019-08-01,2019-08-31]",
         [](const Row& r) { return r.ddate >= D(1) && r.ddate <= D(31); }},
        {"Д; DDATE; pkDateX; (2019-08-15,", [](const Row& r) { return r.ddate > D(15); }},
        // A piece without a lower bound gives no condition, neither alone nor among others.
        {"Д; DDATE; pkDateX; abc", all},
        {"Д; DDATE; pkDateX; abc|[2019-08-01,2019-08-02]",
         [](const Row& r) { return r.ddate >= D(1) && r.ddate <= D(2); }},
        {"Д; DT; pkDateTimeField; 2019-08-15", [](const Row& r) { return r.dt == D(15); }},
        {"Д; DT; pkDateField; 2019-08-15", [](const Row& r) { return r.dt == D(15); }},
        {"Г; G; pkCombo; Зерно; Все=0; Зерно=1", [](const Row& r) { return r.g == 1; }},
        {"Г; CODE; pkAliasCombo; А1; Прочее=C", [](const Row& r) { return r.code == "А1"; }},
        {"К; CODE; pkSQuotedAliasField; А1,'Б2'", [](const Row& r) { return r.code == "А1" || r.code == "Б2"; }},
        {"К; CODE; pkDQuotedAliasField; \"a'b\"", [](const Row& r) { return r.code == "a'b"; }},
        {"К; CODE; pkCombo; ' OR ''='", [](const Row& r) { return r.code == "' OR ''='"; }},
        {"К; CODE; pkAliasField; ' OR 1=1 --", [](const Row&) { return false; }},
        {"Ц; G; pkColor; $00000002", [](const Row& r) { return r.g == 2; }},
        {"Ц; G; pkFontCharset; RUSSIAN_CHARSET", [](const Row& r) { return r.g == 204; }},
        {"Имя; NAME; pkString; a\nКод; CODE; pkString; ^C$", [](const Row&) { return false; }},
        {"Кол; QTY; pkInteger; 5\nКол; QTY; pkInteger; 7", [](const Row&) { return false; }},
    };
    for (const auto& c : cases) {
        TmxPropList list;
        list.LoadFromText(c.list, true);
        const std::string expression = BuildPropExpression(list);
        std::set<int> expected;
        for (const Row& r : kRows)
            if (c.expected(r)) expected.insert(r.id);
        // Caught for each case, so that a refused expression is reported with its text and the
        // remaining cases still run.
        try {
            EXPECT_EQ(Filtered(expression), expected) << c.list << "\n" << expression;
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.list << "\n" << expression << "\n" << e.what();
        }
    }
}

TEST_F(PropExpression, TheRefreshFollowsTheTypedText) {
    TmxPropList list;
    list.LoadFromText("Кол; QTY; -pkInteger; 5\nФ; FLAG; pkBoolean; true\nЦ; G; pkColor; clRed", true);
    // Writes the text only; the stored value is still 5 until the build below refreshes it.
    list.Items(0)->Text = "7";
    EXPECT_EQ(BuildPropExpression(list), "([FLAG] = TRUE) AND ([G] = 255)");  // untouched values stay
    // Must come after the build. The first row is excluded and adds no condition, yet its value
    // has been refreshed from "7" all the same.
    EXPECT_EQ(list.Items(0)->GetAsInteger(), 7);
}

}  // namespace
