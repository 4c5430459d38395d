// The search of a view for its first record matching an expression: the order and filter in
// force decide which record is first, the cursor alone moves, the views hear a scroll and no
// reset, and a record past the first block of rows is found as well as one in it.
#include "platform/dataset/ClientDataSet.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 3000;  // a few blocks of the filter's evaluation

class Notices : public TDataSetListener {
public:
    void DataSetNotice(TClientDataSet&, TDataChange change, int, const TBookmark&) override { seen.push_back(change); }
    std::vector<TDataChange> seen;
};

class DatasetLocateFilter : public ::testing::Test {
protected:
    void SetUp() override {
        ds.FieldDefs().Add("id", ftInteger);
        ds.FieldDefs().Add("grp", ftInteger);
        ds.FieldDefs().Add("name", ftString, 20);
        ds.CreateDataSet();
        for (int id = 1; id <= kRows; ++id) {
            ds.Append();
            ds.FieldByName("id").SetAsInteger(id);
            ds.FieldByName("grp").SetAsInteger(id % 3);
            ds.FieldByName("name").SetAsString("n" + std::to_string(id));
            ds.Post();
        }
        ds.First();
    }
    int Id() { return ds.FieldByName("id").AsInteger(); }

    TClientDataSet ds;
};

struct LocateCase {
    const char* what;
    const char* filter;  // in force while searching; empty: none
    bool descending;     // the cursor's order by id
    const char* expression;
    std::optional<int> id;  // the record found; none: the cursor stays
};

class LocateCases : public DatasetLocateFilter, public ::testing::WithParamInterface<LocateCase> {};

TEST_P(LocateCases, FindsTheFirstMatchOfTheViewAndMovesOnlyTheCursor) {
    const LocateCase& c = GetParam();
    if (c.descending) {
        ds.AddIndex("byIdDesc", "id", 0, "id");
        ds.SetIndexName("byIdDesc");
    }
    if (*c.filter) {
        ds.SetFilter(c.filter);
        ds.SetFiltered(true);
    }
    ds.First();
    ds.Next();
    const int before = Id();
    const int count = ds.RecordCount();
    Notices notices;
    ds.AddListener(&notices);
    EXPECT_EQ(ds.LocateFilter(c.expression), c.id.has_value()) << c.what;
    EXPECT_EQ(Id(), c.id.value_or(before)) << c.what;
    EXPECT_EQ(ds.RecordCount(), count) << c.what;
    EXPECT_EQ(ds.Filter(), c.filter) << c.what;
    for (TDataChange change : notices.seen) EXPECT_EQ(change, TDataChange::Scrolled) << c.what;
    ds.RemoveListener(&notices);
}

INSTANTIATE_TEST_SUITE_P(
    Views, LocateCases,
    ::testing::Values(LocateCase{"near the top", "", false, "[grp] = 2", 2},
                      LocateCase{"the last row, blocks away", "", false, "[id] = 3000", 3000},
                      LocateCase{"the order decides the first", "", true, "[grp] = 1", 2998},
                      LocateCase{"only the filtered view", "[grp] = 0", false, "[id] > 1500", 1503},
                      LocateCase{"a record the filter hides", "[grp] = 0", false, "[id] = 1501", std::nullopt},
                      LocateCase{"no match", "", false, "[name] = 'x'", std::nullopt},
                      LocateCase{"like and or", "", false, "([name] LIKE '%999') OR ([id] = 7)", 7}));

TEST_F(DatasetLocateFilter, AMalformedOrBlankExpressionRaisesAndTheCursorStays) {
    ds.SetRecNo(10);
    for (const char* expression : {"[nosuch] = 1", "[id] = ", "  "}) {
        EXPECT_THROW(ds.LocateFilter(expression), std::runtime_error) << expression;
        EXPECT_EQ(Id(), 10) << expression;
    }
}

TEST_F(DatasetLocateFilter, APendingEditIsPostedFirst) {
    ds.Edit();
    ds.FieldByName("name").SetAsString("правка");
    ASSERT_TRUE(ds.LocateFilter("[name] = 'правка'"));
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(Id(), 1);
}

TEST_F(DatasetLocateFilter, AClosedDatasetRaises) {
    ds.Close();
    EXPECT_THROW(ds.LocateFilter("[id] = 1"), std::runtime_error);
}

}  // namespace
