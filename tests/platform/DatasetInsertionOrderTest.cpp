/*
 * For six different opening changes, builds a fresh table of 12388 rows, applies the opening
 * change and then the same seven further ones, and repeats them on a vector. The cursors are read
 * only after the eighth change, so they must have absorbed the whole sequence. Changes name
 * positions rather than rows, so the opening change also shifts which rows the later ones hit.
 */
#include "platform/dataset/ClientDataSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A table appended row by row (its insertion order then needs no nodes), changed through
// one cursor while a filtered and a sorted cursor on the same rows follow, and bookmarks
// taken before the changes are used after them; every answer against a plain list.
struct Row {
    // Identifies the row: it is unique and never edited, so orders are compared as lists of n.
    int n;
    int k;
};

// 12388 rows, so positions such as 4096 and 4097 lie on either side of a multiple of 4096 and 100
// rows follow the third multiple.
constexpr int kRows = 3 * 4096 + 100;
constexpr int kFilterBelow = 50000;

// Scatters the keys: 12 gives 95028 and 13 gives 2944. As 100003 is prime and n stays below it, no
// two rows share a key.
int KeyOf(int n) { return static_cast<int>((static_cast<long long>(n) * 7919) % 100003); }

void AppendRow(TClientDataSet& ds, Row r) {
    ds.Append();
    ds.FieldByName("n").SetAsInteger(r.n);
    ds.FieldByName("k").SetAsInteger(r.k);
    ds.Post();
}

std::vector<int> Numbers(TClientDataSet& ds) {
    std::vector<int> out;
    for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(ds.FieldByName("n").AsInteger());
    return out;
}

TEST(DatasetInsertionOrder, ChangesAroundTheFirstOneOutOfOrderMatchAPlainList) {
    enum Kind { Insert, Delete, EditKey };
    struct Change {
        Kind kind;
        int recNo;  // in the insertion order before the change
    };
    struct Case {
        const char* what;
        Change first;
    };
    const std::vector<Case> cases = {
        {"an insert before the first row", {Insert, 1}},     {"an insert in the middle of a run", {Insert, 6000}},
        {"an insert at the start of a run", {Insert, 4097}}, {"a deletion in the middle", {Delete, 6000}},
        {"a deletion of the last row", {Delete, kRows}},     {"a key edit in the middle", {EditKey, 9000}},
    };
    // After the first change: more before, inside and after the part it touched.
    const std::vector<Change> rest = {{Insert, 10},   {Delete, 5990},  {EditKey, 2},        {Insert, 6001},
                                      {Delete, 9100}, {Insert, kRows}, {EditKey, kRows - 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TClientDataSet table;
        table.FieldDefs().Add("n", ftInteger);
        table.FieldDefs().Add("k", ftInteger);
        table.CreateDataSet();
        std::vector<Row> plain;
        for (int n = 0; n < kRows; ++n) {
            plain.push_back({n, KeyOf(n)});
            AppendRow(table, plain.back());
        }
        // Opened after the appends but before the changes, so both start from the full table and
        // have to follow from there.
        TClientDataSet filtered, sorted;
        filtered.CloneCursor(table, true);
        filtered.SetFilter("k < " + std::to_string(kFilterBelow));
        filtered.SetFiltered(true);
        sorted.CloneCursor(table, true);
        sorted.SetIndexFieldNames("k");
        std::vector<std::pair<TBookmark, int>> marks;
        // Row n still stands at record n + 1 here, so recNo - 1 is the n the bookmark must lead to
        // later.
        for (int recNo : {1, 4096, 4097, 6000, 6001, 9000, kRows})
            marks.push_back({table.BookmarkAt(recNo), recNo - 1});

        int fresh = kRows;
        std::vector<Change> changes = {c.first};
        changes.insert(changes.end(), rest.begin(), rest.end());
        for (const Change& ch : changes) {
            const auto at = static_cast<std::size_t>(ch.recNo - 1);
            switch (ch.kind) {
                case Insert: {
                    // New keys start at 212388, above anything KeyOf returns, so these rows fail
                    // the filter and end the sorted order.
                    const Row r{fresh, 200000 + fresh};
                    ++fresh;
                    // Whether the insert at kRows lands here depends on the opening change. After
                    // an opening deletion the table has kRows - 1 rows by then and the row is
                    // appended; after an opening insert or key edit it goes before an existing
                    // row.
                    if (at == plain.size()) {
                        AppendRow(table, r);
                    } else {
                        table.SetRecNo(ch.recNo);
                        table.Insert();
                        table.FieldByName("n").SetAsInteger(r.n);
                        table.FieldByName("k").SetAsInteger(r.k);
                        table.Post();
                    }
                    plain.insert(plain.begin() + static_cast<std::ptrdiff_t>(at), r);
                    break;
                }
                case Delete:
                    table.SetRecNo(ch.recNo);
                    table.Delete();
                    plain.erase(plain.begin() + static_cast<std::ptrdiff_t>(at));
                    break;
                case EditKey:
                    // Into the filter's range and to the front of the sorted order.
                    table.SetRecNo(ch.recNo);
                    table.Edit();
                    // The edits in one sequence use different positions, such as 9000, 2 and
                    // 12385, so the negative keys stay distinct too.
                    table.FieldByName("k").SetAsInteger(-ch.recNo);
                    table.Post();
                    plain[at].k = -ch.recNo;
                    break;
            }
        }

        std::vector<int> inOrder, inFilter;
        for (const Row& r : plain) {
            inOrder.push_back(r.n);
            if (r.k < kFilterBelow) inFilter.push_back(r.n);
        }
        std::vector<Row> byKey = plain;
        // std::sort may reorder ties, but the keys are all distinct, so only one result is
        // possible.
        std::sort(byKey.begin(), byKey.end(), [](const Row& a, const Row& b) { return a.k < b.k; });
        std::vector<int> inKeyOrder;
        for (const Row& r : byKey) inKeyOrder.push_back(r.n);
        EXPECT_EQ(Numbers(table), inOrder);
        EXPECT_EQ(Numbers(filtered), inFilter);
        EXPECT_EQ(Numbers(sorted), inKeyOrder);
        // A bookmark has to follow its row, not its position: after an insert before the first
        // row, the one taken at record 1 answers 2. It must turn invalid exactly when its row was
        // deleted, as for n = 5999 when record 6000 goes first.
        for (const auto& [bm, n] : marks) {
            const auto it = std::find(inOrder.begin(), inOrder.end(), n);
            ASSERT_EQ(table.BookmarkValid(bm), it != inOrder.end()) << n;
            // A deleted row has no position to compare, so its bookmark is neither resolved nor
            // visited.
            if (it == inOrder.end()) continue;
            EXPECT_EQ(table.RecNoOf(bm), static_cast<int>(it - inOrder.begin()) + 1) << n;
            table.GotoBookmark(bm);
            EXPECT_EQ(table.FieldByName("n").AsInteger(), n);
        }
    }
}

}  // namespace
