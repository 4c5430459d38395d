/*
 * Drives a client data set through long seeded sequences of random changes and repeats each change
 * on a plain vector of rows, which serves as the reference. At intervals the rows read back under
 * insertion order, under four indexes and through a filtered clone are compared with the vector
 * sorted or filtered by hand. With undo on, a stack of earlier vectors mirrors the change log, so
 * the two must grow and shrink together. The fixed seeds make a failing step repeatable.
 */
#include "platform/dataset/ClientDataSet.h"

#include "platform/TextCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// The test's own copy of every row, in insertion order.
struct Row {
    int id;
    std::optional<int> k1;
    std::optional<std::string> k2;
    std::optional<double> k3;
};

// A missing value sorts before a present one and two missing values tie: null against 5 gives -1,
// 5 against null gives 1.
template <class T>
int CompareOpt(const std::optional<T>& a, const std::optional<T>& b) {
    if (!a || !b) return a.has_value() == b.has_value() ? 0 : (a ? 1 : -1);
    return *a < *b ? -1 : (*b < *a ? 1 : 0);
}

// Case is folded only when both texts are present; nulls fall through to CompareOpt and keep their
// place before the empty string.
int CompareText(const std::optional<std::string>& a, const std::optional<std::string>& b, bool ci) {
    if (!ci || !a || !b) return CompareOpt(a, b);
    return CompareOpt(std::optional<std::string>(AnsiUpperCase(*a)), std::optional<std::string>(AnsiUpperCase(*b)));
}

struct IndexCase {
    const char* name;
    const char* fields;
    const char* desc;
    const char* ci;
    TIndexOptions options;
    // <0, 0, >0 for two rows by the index's key
    int (*compare)(const Row&, const Row&);
};

// The compare function must state the same order as the strings beside it. A descending field is
// negated whole, nulls included, so null against "zeta" turns from -1 to 1 and nulls come last.
// Check relies on k1k2 being entry 0.
const IndexCase kIndexes[] = {
    {"k1k2", "k1;k2", "", "", 0,
     [](const Row& a, const Row& b) {
         if (int c = CompareOpt(a.k1, b.k1)) return c;
         return CompareText(a.k2, b.k2, false);
     }},
    {"k2ci_desc", "k2", "k2", "k2", 0, [](const Row& a, const Row& b) { return -CompareText(a.k2, b.k2, true); }},
    {"k3k1", "k3;k1", "k1", "", 0,
     [](const Row& a, const Row& b) {
         if (int c = CompareOpt(a.k3, b.k3)) return c;
         return -CompareOpt(a.k1, b.k1);
     }},
    {"pk", "id", "", "", ixPrimary,
     [](const Row& a, const Row& b) { return a.id < b.id ? -1 : (a.id > b.id ? 1 : 0); }},
};

// Words differing only in case tie under k2ci_desc but not under k1k2, and two of them first
// differ at their tenth letter.
const char* kWords[] = {"альфа", "Альфа", "АЛЬФА",  "бета", "Бета", "gamma",      "Gamma",      "ёж",
                        "Ёж",    "",      "яблоко", "zeta", "Zeta", "abcdefghij", "abcdefghik", "ABCDEFGHIJ"};

class Harness {
public:
    // The clone is opened while the table is still empty, so whatever it shows later has reached
    // it by following changes made through ds_.
    Harness(unsigned seed, bool withUndo) : rng_(seed), withUndo_(withUndo) {
        ds_.FieldDefs().Add("id", ftInteger, 0, true);
        ds_.FieldDefs().Add("k1", ftInteger);
        ds_.FieldDefs().Add("k2", ftString, 20);
        ds_.FieldDefs().Add("k3", ftFloat);
        for (const IndexCase& ix : kIndexes) {
            TIndexDef& def = ds_.IndexDefs().Add(ix.name, ix.fields, ix.options);
            def.descFields = ix.desc;
            def.caseInsFields = ix.ci;
        }
        ds_.CreateDataSet();
        ds_.SetLogChanges(withUndo_);
        clone_.CloneCursor(ds_, true);
        clone_.SetIndexName("k1k2");
        clone_.SetFilter("k1 > 3 and k2 <> 'бета'");
        clone_.SetFiltered(true);
    }

    Row RandomValues(int id) {
        Row r{id, {}, {}, {}};
        // One draw in eight leaves a field null, and the small ranges make equal keys frequent.
        if (rng_() % 8) r.k1 = static_cast<int>(rng_() % 12);
        if (rng_() % 8) r.k2 = kWords[rng_() % std::size(kWords)];
        // The cast to int comes before the subtraction because the generator's result is unsigned
        // and 3 - 10 would wrap. The values are quarters from -2.5 to 2.25, which a double holds
        // exactly, so Same can compare them with ==.
        if (rng_() % 8) r.k3 = static_cast<double>(static_cast<int>(rng_() % 20) - 10) / 4;
        return r;
    }

    // Expects the data set to be in insert or edit state. Nulls are cleared explicitly, since an
    // edited record would otherwise keep its old value.
    void Write(const Row& r) {
        ds_.FieldByName("id").SetAsInteger(r.id);
        if (r.k1)
            ds_.FieldByName("k1").SetAsInteger(*r.k1);
        else
            ds_.FieldByName("k1").Clear();
        if (r.k2)
            ds_.FieldByName("k2").SetAsString(*r.k2);
        else
            ds_.FieldByName("k2").Clear();
        if (r.k3)
            ds_.FieldByName("k3").SetAsFloat(*r.k3);
        else
            ds_.FieldByName("k3").Clear();
    }

    // Gives rows_.size() for an unknown id; callers index or erase with the result, so the id must
    // be present.
    std::size_t RefPos(int id) const {
        return static_cast<std::size_t>(
            std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.id == id; }) - rows_.begin());
    }

    static bool Same(const Row& a, const Row& b) {
        return a.id == b.id && a.k1 == b.k1 && a.k2 == b.k2 && a.k3 == b.k3;
    }

    void Step() {
        // An empty table forces an append, so the modulo by rows_.size() below never divides by
        // zero.
        const unsigned op = rows_.empty() ? 0 : rng_() % (withUndo_ ? 11 : 10);
        // The change is made under a random order, so record numbers below count in that index and
        // the row is identified by its id.
        ds_.SetIndexName(kIndexes[rng_() % std::size(kIndexes)].name);
        if (op == 10) {  // undo the newest change
            ASSERT_EQ(ds_.ChangeCount(), static_cast<int>(history_.size()));
            if (history_.empty()) return;
            ASSERT_TRUE(ds_.UndoLastChange(true));
            rows_ = history_.back();
            history_.pop_back();
            return;
        }
        // Saved before the change, so that undoing it can put this vector back.
        if (withUndo_) history_.push_back(rows_);
        if (op <= 3) {  // append
            const Row r = RandomValues(nextId_++);
            ds_.Append();
            Write(r);
            ds_.Post();
            rows_.push_back(r);
        } else if (op == 4) {  // insert before a record of the insertion order
            // A place between two rows has a meaning in the vector only under insertion order, so
            // the random index is dropped here.
            ds_.SetIndexName("");
            ds_.SetRecNo(static_cast<int>(rng_() % rows_.size()) + 1);
            const std::size_t at = RefPos(ds_.FieldByName("id").AsInteger());
            const Row r = RandomValues(nextId_++);
            ds_.Insert();
            Write(r);
            ds_.Post();
            rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), r);
        } else if (op <= 7) {  // edit
            ds_.SetRecNo(static_cast<int>(rng_() % rows_.size()) + 1);
            const int id = ds_.FieldByName("id").AsInteger();
            Row r = RandomValues(id);
            ds_.Edit();
            Write(r);
            ds_.Post();
            ASSERT_EQ(ds_.FieldByName("id").AsInteger(), id);                  // the edited record stays current
            // Must run before the assignment below, while rows_ still holds the old values.
            if (withUndo_ && Same(rows_[RefPos(id)], r)) history_.pop_back();  // nothing changed, nothing logged
            rows_[RefPos(id)] = r;
        } else {  // delete
            ds_.SetRecNo(static_cast<int>(rng_() % rows_.size()) + 1);
            // Read before Delete, after which the cursor no longer stands on this row.
            const int id = ds_.FieldByName("id").AsInteger();
            ds_.Delete();
            rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(RefPos(id)));
        }
    }

    std::vector<int> Ids(TClientDataSet& ds) {
        std::vector<int> out;
        for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(ds.FieldByName("id").AsInteger());
        return out;
    }

    void Check() {
        ds_.SetIndexName("");
        std::vector<int> natural;
        for (const Row& r : rows_) natural.push_back(r.id);
        ASSERT_EQ(Ids(ds_), natural);
        for (const IndexCase& ix : kIndexes) {
            std::vector<Row> sorted = rows_;
            // A stable sort keeps rows with equal keys in insertion order, and the index is held
            // to the same rule. That is not id order: a row inserted in the middle has a high id
            // but an early place.
            std::stable_sort(sorted.begin(), sorted.end(),
                             [&](const Row& a, const Row& b) { return ix.compare(a, b) < 0; });
            std::vector<int> expect;
            for (const Row& r : sorted) expect.push_back(r.id);
            ds_.SetIndexName(ix.name);
            ASSERT_EQ(Ids(ds_), expect) << ix.name;
            // Positions agree both ways.
            for (int k = 1; k <= static_cast<int>(expect.size()); k += 7) {
                ds_.SetRecNo(k);
                ASSERT_EQ(ds_.FieldByName("id").AsInteger(), expect[k - 1]);
                ASSERT_EQ(ds_.RecNo(), k);
            }
        }
        // The filtered clone followed every change.
        std::vector<Row> kept;
        // A null in k1 or k2 fails the filter, even for the <> comparison, while "Бета" passes
        // because the comparison heeds case.
        for (const Row& r : rows_)
            if (r.k1 && *r.k1 > 3 && r.k2 && *r.k2 != "бета") kept.push_back(r);
        std::stable_sort(kept.begin(), kept.end(),
                         [](const Row& a, const Row& b) { return kIndexes[0].compare(a, b) < 0; });
        std::vector<int> expect;
        for (const Row& r : kept) expect.push_back(r.id);
        ASSERT_EQ(clone_.RecordCount(), static_cast<int>(expect.size()));
        ASSERT_EQ(Ids(clone_), expect);
    }

    TClientDataSet ds_;
    TClientDataSet clone_;
    std::vector<Row> rows_;
    std::vector<std::vector<Row>> history_;  // rows before each logged change
    std::mt19937 rng_;
    bool withUndo_;
    int nextId_ = 1;
};

// A failed ASSERT only leaves the function it stands in; the wrappers here stop the loop at the
// first bad step instead of letting later steps run on diverged data.
void RunSteps(Harness& h, int steps, int checkEvery) {
    for (int step = 1; step <= steps; ++step) {
        ASSERT_NO_FATAL_FAILURE(h.Step()) << "step " << step;
        if (step % checkEvery == 0) {
            ASSERT_NO_FATAL_FAILURE(h.Check()) << "step " << step;
        }
    }
}

TEST(DatasetIndexRandom, IndexesAndFilteredCloneMatchAReferenceSort) {
    Harness h(20240611, false);
    RunSteps(h, 6000, 500);
}

TEST(DatasetIndexRandom, UndoingChangesRestoresEveryOrder) {
    Harness h(777, true);
    RunSteps(h, 2500, 250);
    h.ds_.MergeChangeLog();
    EXPECT_EQ(h.ds_.ChangeCount(), 0);
    // Step compares the change count with the size of this stack, so it has to be emptied along
    // with the merged log.
    h.history_.clear();
    RunSteps(h, 500, 100);
}

}  // namespace
