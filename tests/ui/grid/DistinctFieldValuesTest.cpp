// The distinct values of a column over every row of the data, also the rows that the
// dataset's filter hides, alone and in pairs.

#include "ui/grid/DistinctFieldValues.h"

#include "platform/dataset/ClientDataSet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

void Templates(TClientDataSet& ds) {
    ds.FieldDefs().Add("ident", ftString, 10);
    ds.FieldDefs().Add("share", ftString, 10);
    ds.CreateDataSet();
    const char* rows[][2] = {{"b", "X"}, {"a", "Y"}, {"b", "X"}, {"c", "X"},
                             {"a", "Z"}, {"B", "x"}, {"Я", "X"}, {"я", "x"}};
    for (const auto& r : rows) {
        ds.Append();
        ds.FieldByName("ident").SetAsString(r[0]);
        ds.FieldByName("share").SetAsString(r[1]);
        ds.Post();
    }
    ds.SetFilter("ident = 'a'");
    ds.SetFiltered(true);
}

// Texts that differ only in case are one value; the first one met stays.
TEST(DistinctFieldValues, AFilteredDatasetListsTheValuesOfAllRowsSorted) {
    TClientDataSet ds;
    Templates(ds);
    ASSERT_EQ(ds.RecordCount(), 2);
    TStrArray list = {"old"};
    EXPECT_TRUE(GetDistinctFieldValues(&ds, "ident", &list));
    EXPECT_EQ(list, (TStrArray{"a", "b", "c", "Я"}));
    EXPECT_TRUE(GetDistinctFieldValues2(&ds, "ident", "share", &list, '|'));
    EXPECT_EQ(list, (TStrArray{"a|Y", "a|Z", "b|X", "c|X", "Я|X"}));
    // The dataset's own view is as it was.
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_TRUE(ds.Filtered());
}

TEST(DistinctFieldValues, AMissingFieldOrDatasetGivesFalseAndAnEmptyList) {
    TClientDataSet ds;
    Templates(ds);
    TClientDataSet closed;
    TStrArray list = {"old"};
    EXPECT_FALSE(GetDistinctFieldValues(&ds, "missing", &list));
    EXPECT_TRUE(list.empty());
    list = {"old"};
    EXPECT_FALSE(GetDistinctFieldValues2(&ds, "ident", "missing", &list, '|'));
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(GetDistinctFieldValues(&closed, "ident", &list));
    EXPECT_FALSE(GetDistinctFieldValues(nullptr, "ident", &list));
    EXPECT_FALSE(GetDistinctFieldValues(&ds, "ident", nullptr));
}

}  // namespace
