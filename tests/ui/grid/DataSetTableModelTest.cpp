// The table model over a dataset: a seeded run of changes of every kind under the model
// tester and a real view, with a list of rows rebuilt from the model's signals alone held
// against the dataset's order after every turn; and the roles the grid's columns give.

#include "ui/grid/DataSetTableModel.h"

#include "tests/ui/UiTestSupport.h"
#include "platform/dataset/DataSource.h"
#include "tests/support/TestSupport.h"
#include "ui/grid/DBGridColumns.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QTableView>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using testsupport::TempDir;

const char* const kNames[] = {"Альфа", "бета", "Гамма", "дельта", "Эпсилон", "zeta", "Ёж", "омега"};

// The rows as the views know them, kept from the model's signals and the data it answers
// right then.
class Mirror : public QObject {
public:
    explicit Mirror(QAbstractItemModel& m) : m_(m) {
        connect(&m, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
            // Rows go in from first to last, so each position exists when its turn comes. Row(r)
            // is read inside the signal: the model must answer the new rows by then.
            for (int r = first; r <= last; ++r) rows.insert(rows.begin() + r, Row(r));
        });
        connect(&m, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int last) {
            rows.erase(rows.begin() + first, rows.begin() + last + 1);
        });
        connect(&m, &QAbstractItemModel::rowsMoved, this,
                [this](const QModelIndex&, int first, int last, const QModelIndex&, int dest) {
                    std::vector<std::string> moved(rows.begin() + first, rows.begin() + last + 1);
                    rows.erase(rows.begin() + first, rows.begin() + last + 1);
                    // Qt gives the destination as counted before the move. Moving rows 2 to 3
                    // before row 6 turns the destination into 4 once the two are erased.
                    if (dest > first) dest -= last - first + 1;
                    rows.insert(rows.begin() + dest, moved.begin(), moved.end());
                });
        connect(&m, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& tl, const QModelIndex& br) {
            for (int r = tl.row(); r <= br.row(); ++r) rows[static_cast<std::size_t>(r)] = Row(r);
        });
        // A layout change does not tell which rows went where, so all are read again; the counter
        // lets the tests prove that this way of telling was used.
        connect(&m, &QAbstractItemModel::layoutChanged, this, [this] {
            ++layouts;
            ReadAll();
        });
        connect(&m, &QAbstractItemModel::modelReset, this, [this] {
            ++resets;
            ReadAll();
        });
        ReadAll();
    }
    std::string Row(int r) const {
        std::string out;
        for (int c = 0; c < m_.columnCount(); ++c)
            out += m_.data(m_.index(r, c)).toString().toStdString() + (c + 1 < m_.columnCount() ? "|" : "");
        return out;
    }
    std::string Id(std::size_t r) const { return rows[r].substr(0, rows[r].find('|')); }
    void ReadAll() {
        rows.clear();
        for (int r = 0; r < m_.rowCount(); ++r) rows.push_back(Row(r));
    }

    std::vector<std::string> rows;
    int layouts = 0;
    int resets = 0;

private:
    QAbstractItemModel& m_;
};

// The fixture puts a sorted view beside a second cursor on the same records, so changes reach the
// model's dataset both from itself and from outside. The model, Qt's tester, a table view and the
// mirror hang on that view; a test changes data, runs the event loop and then compares the mirror
// with Engine.
class ModelRun : public uitest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        if (IsSkipped()) return;
        view_.FieldDefs().Add("id", ftInteger);
        view_.FieldDefs().Add("name", ftString, 20);
        view_.FieldDefs().Add("price", ftCurrency);
        view_.FieldDefs().Add("qty", ftInteger);
        // Both fields are named as descending, so the highest price comes first; the range in the
        // random run goes from 90 down to 20 for that reason.
        view_.AddIndex("byPriceName", "price;name", 0, "price;name");
        view_.AddIndex("byName", "name");
        view_.CreateDataSet();
        for (int i = 0; i < 300; ++i) Insert(view_);
        view_.SaveToFile(dir_.file("snapshot.cds"));
        // Cloned before the index is chosen and with its settings reset, so other_ walks the
        // records without order, filter or range and can reach those view_ does not show.
        other_.CloneCursor(view_, true);
        view_.SetIndexName("byPriceName");
        // qty gets no column, so it changes the shown rows only through a filter or an order built
        // on it.
        for (const char* f : {"id", "name", "price"}) columns_.Add().SetFieldName(f);
        source_.SetDataSet(&view_);
        model_ = std::make_unique<DataSetTableModel>(columns_);
        model_->SetDataSource(&source_);
        tester_ = std::make_unique<QAbstractItemModelTester>(model_.get(),
                                                             QAbstractItemModelTester::FailureReportingMode::Fatal);
        table_ = std::make_unique<QTableView>();
        table_->setModel(model_.get());
        table_->resize(400, 300);
        table_->show();
        mirror_ = std::make_unique<Mirror>(*model_);
    }
    void TearDown() override {
        // Taken down before the model: the mirror keeps a reference to it, and the table and the
        // tester work on it.
        mirror_.reset();
        table_.reset();
        tester_.reset();
        model_.reset();
    }

    void Insert(TClientDataSet& ds) {
        ds.Append();
        // Ids are never handed out twice, not even after the snapshot is loaded again, so an id
        // names one record through the whole test.
        ds.FieldByName("id").SetAsInteger(nextId_++);
        Fill(ds);
        ds.Post();
    }
    void Fill(TClientDataSet& ds) {
        // Eight names with five digits make only 40 texts, and prices take 100 values, so among
        // 300 rows equal keys are common and the orders have to deal with ties.
        ds.FieldByName("name").SetAsString(kNames[rng_() % 8] + std::to_string(rng_() % 5));
        ds.FieldByName("price").SetAsCurrency(Currency::FromInt(static_cast<std::int64_t>(rng_() % 100)));
        ds.FieldByName("qty").SetAsInteger(static_cast<int>(rng_() % 10));
    }
    // Record numbers start at 1, hence the remainder plus one. The dataset must hold a record, as
    // the remainder by a count of 0 is undefined; EditRandom and DeleteRandom check that first.
    void GoRandom(TClientDataSet& ds) { ds.SetRecNo(static_cast<int>(rng_() % ds.RecordCount()) + 1); }
    void EditRandom(TClientDataSet& ds) {
        if (ds.IsEmpty()) return;
        GoRandom(ds);
        ds.Edit();
        Fill(ds);
        ds.Post();
    }
    void DeleteRandom(TClientDataSet& ds) {
        if (ds.IsEmpty()) return;
        GoRandom(ds);
        ds.Delete();
    }
    void Scramble(int n) {
        for (int i = 0; i < n; ++i) {
            // By this draw about a quarter of the changes insert, half edit and a quarter delete.
            // Those made through other_ may hit records outside the view's filter or range.
            switch (rng_() % 4) {
                case 0: Insert(rng_() % 2 ? view_ : other_); break;
                case 1: EditRandom(view_); break;
                case 2: EditRandom(other_); break;
                default: DeleteRandom(rng_() % 2 ? view_ : other_);
            }
        }
    }

    // The dataset's rows as the model shows them, walked by a cursor of the same settings.
    std::vector<std::string> Engine() {
        // A separate cursor does the walk, because moving view_ itself would change the cursor row
        // that is compared afterwards.
        TClientDataSet walker;
        walker.CloneCursor(view_, false);
        std::vector<std::string> out;
        for (walker.First(); !walker.Eof(); walker.Next())
            out.push_back(walker.FieldByName("id").DisplayText() + "|" + walker.FieldByName("name").DisplayText() +
                          "|" + walker.FieldByName("price").DisplayText());
        return out;
    }

    // Before the turn ends the model answers the rows it has told: each shows its record or
    // nothing (its record gone), never another one, never past the end.
    void CheckToldRows() {
        ASSERT_EQ(model_->rowCount(), static_cast<int>(mirror_->rows.size()));
        for (int r = 0; r < model_->rowCount(); ++r) {
            const std::string id = model_->data(model_->index(r, 0)).toString().toStdString();
            ASSERT_TRUE(id.empty() || id == mirror_->Id(static_cast<std::size_t>(r))) << r;
        }
    }

    std::mt19937 rng_{20240611};
    TempDir dir_;
    TClientDataSet view_, other_;
    TDataSource source_;
    TDBGridColumns columns_;
    std::unique_ptr<DataSetTableModel> model_;
    std::unique_ptr<QAbstractItemModelTester> tester_;
    std::unique_ptr<QTableView> table_;
    std::unique_ptr<Mirror> mirror_;
    int nextId_ = 1;
};

// Each step follows one record with a persistent index, takes one to six random actions without
// returning to the event loop, checks the rows told so far, then lets the loop run and compares
// everything with the dataset.
TEST_F(ModelRun, TheRowsToldMatchTheDatasetAfterEveryTurn) {
    const char* const filters[] = {"", "price > 30", "name LIKE '%а%'", "price < 70 AND qty > 3"};
    for (int step = 0; step < 400; ++step) {
        // A record the views know, followed by a persistent index.
        QPersistentModelIndex followed;
        TBookmark record;
        if (!mirror_->rows.empty()) {
            const int r = static_cast<int>(rng_() % mirror_->rows.size());
            followed = model_->index(r, 1);
            record = model_->RowBookmark(r);
        }
        const int actions = 1 + static_cast<int>(rng_() % 6);
        for (int a = 0; a < actions; ++a) {
            // Of the 40 numbers, 0 to 30 are plain changes of one record, 31 to 37 each stand for
            // one special event, and 38 and 39 both for a scramble.
            const unsigned kind = rng_() % 40;
            if (kind < 12) {
                EditRandom(view_);  // moves in the descending two-field order
            } else if (kind < 20) {
                Insert(view_);
            } else if (kind < 25) {
                DeleteRandom(view_);
            } else if (kind < 31) {
                rng_() % 2 ? EditRandom(other_) : DeleteRandom(other_);
            } else if (kind == 31) {
                const char* f = filters[rng_() % 4];
                view_.SetFilter(f);
                view_.SetFiltered(*f != 0);
            } else if (kind == 32) {
                // The bounds are prices, so a range is set only while the price index is in use.
                // Without a named index neither call is made.
                if (view_.IndexName() == "byPriceName" && rng_() % 2)
                    view_.SetRange({Variant(Currency::FromInt(90))}, {Variant(Currency::FromInt(20))});
                else if (!view_.IndexName().empty())
                    view_.CancelRange();
            } else if (kind == 33) {
                switch (rng_() % 4) {
                    case 0: view_.SetIndexName("byPriceName"); break;
                    case 1: view_.SetIndexName("byName"); break;
                    case 2: view_.SetIndexName(""); break;
                    // An order given as a definition rather than by the name of an added index:
                    // qty descending, then id, led by a field that has no column.
                    default: view_.SetCursorIndex(TIndexDef{"@@CustomIndex@@", "qty;id", "qty", "", 0});
                }
            } else if (kind == 34) {
                // A burst while the controls are off: nothing is told, nothing is read out of range.
                view_.DisableControls();
                for (int i = 0; i < 20; ++i) {
                    Scramble(1);
                    ASSERT_EQ(model_->rowCount(), static_cast<int>(mirror_->rows.size()));
                    for (int r = 0; r < model_->rowCount(); ++r) model_->data(model_->index(r, 2));
                }
                view_.EnableControls();
            } else if (kind == 35) {
                other_.EmptyDataSet();
                for (int i = 0; i < 40; ++i) Insert(other_);
            } else if (kind == 36) {
                view_.UndoLastChange(rng_() % 2);
            } else if (kind == 37) {
                view_.LoadFromFile(dir_.file("snapshot.cds"));
                // The load gives view_ the first 300 records again; other_ is cloned anew so that
                // both work on them from here on.
                other_.CloneCursor(view_, true);
            } else {
                Scramble(40);  // more ranges than one turn tells one by one
            }
            CheckToldRows();
            // An ASSERT inside CheckToldRows leaves only that helper; without this line the run
            // would go on after a failure.
            if (HasFatalFailure()) return;
        }
        // Here the model tells what the turn has changed. Until this point the told rows may lag
        // behind the dataset.
        QCoreApplication::processEvents();
        ASSERT_EQ(mirror_->rows, Engine()) << "step " << step;
        ASSERT_EQ(model_->CursorRow(), view_.RecNo() - 1) << "step " << step;
        if (record.IsNull()) continue;
        // A persistent index never ends on another record.
        if (followed.isValid()) {
            ASSERT_EQ(model_->RowBookmark(followed.row()), record) << "step " << step;
        }
    }
    // The run went through every way of telling.
    EXPECT_GT(mirror_->layouts, 0);
    EXPECT_GT(mirror_->resets, 0);
}

// Moved records keep their persistent indexes (a view's current row and selection): told as
// moves one by one, and carried over by bookmark in a turn told as one layout change, also
// when a record leaves the view and comes back in the same turn.
TEST_F(ModelRun, MovedRecordsKeepTheirPersistentIndexes) {
    // Fill gives qty 0 to 9, so this filter passes each record until the test itself sets a 99.
    view_.SetFilter("qty <> 99");
    view_.SetFiltered(true);
    const int layoutsBefore = mirror_->layouts;
    for (int turn = 0; turn < 30; ++turn) {
        std::vector<std::pair<QPersistentModelIndex, TBookmark>> followed;
        auto follow = [&] {
            GoRandom(view_);
            // Nothing is inserted in a turn before its last follow, so the record is one the model
            // has already told and has a row.
            followed.emplace_back(model_->index(model_->BookmarkRow(view_.GetBookmark()), 1), view_.GetBookmark());
        };
        for (int k = 0; k < 3; ++k) {
            follow();
            view_.Edit();
            Fill(view_);
            view_.Post();
        }
        if (turn % 3 == 0) {
            follow();
            view_.Edit();
            view_.FieldByName("qty").SetAsInteger(99);  // out of the view
            view_.Post();
            // These 30 changes, added to the edits above, make the turn large enough for a single
            // layout change, while the turns without them, two of three, hold just three edits.
            for (int k = 0; k < 30; ++k) rng_() % 2 ? Insert(view_) : EditRandom(other_);
            // view_ filters the record out now, so it is reached through other_, which has no
            // filter; a bookmark taken from view_ serves its clone too.
            other_.GotoBookmark(followed.back().second);
            other_.Edit();
            other_.FieldByName("qty").SetAsInteger(1);  // and back
            other_.Post();
        }
        QCoreApplication::processEvents();
        ASSERT_EQ(mirror_->rows, Engine()) << turn;
        for (const auto& [index, record] : followed) {
            // Nothing is deleted in this test, so unlike in the random run each index has to be
            // valid still.
            ASSERT_TRUE(index.isValid()) << turn;
            ASSERT_EQ(model_->RowBookmark(index.row()), record) << turn;
        }
    }
    EXPECT_GT(mirror_->layouts, layoutsBefore);
}

// In a view of many rows a turn of a few changes is told as one layout change, which keeps
// the rows and the persistent indexes as the one-by-one telling did.
TEST_F(ModelRun, AFewChangesToALargeViewComeAsOneLayoutChange) {
    while (view_.RecordCount() <= DataSetTableModel::kLargeView) Insert(view_);
    QCoreApplication::processEvents();
    ASSERT_EQ(mirror_->rows, Engine());
    const int layoutsBefore = mirror_->layouts;
    for (int turn = 0; turn < 12; ++turn) {
        GoRandom(view_);
        const TBookmark record = view_.GetBookmark();
        const QPersistentModelIndex followed = model_->index(model_->BookmarkRow(record), 1);
        const int changes = 1 + turn % 4;  // from one range, told as it is, to a layout change
        for (int k = 0; k < changes; ++k) {
            // The kinds rotate with the turn: turn 3 makes four changes, an insert, an edit, a
            // delete and an insert.
            switch ((turn + k) % 3) {
                case 0: Insert(view_); break;
                case 1: EditRandom(other_); break;
                default: DeleteRandom(other_);
            }
        }
        QCoreApplication::processEvents();
        ASSERT_EQ(mirror_->rows, Engine()) << turn;
        // DeleteRandom may have hit the followed record; then there is nothing to compare.
        if (view_.BookmarkValid(record)) {
            ASSERT_TRUE(followed.isValid()) << turn;
            ASSERT_EQ(model_->RowBookmark(followed.row()), record) << turn;
        }
    }
    EXPECT_GT(mirror_->layouts, layoutsBefore);
}

TEST_F(ModelRun, RowsAndCursorFollowTheSourceAndTheDatasetsEnd) {
    QCoreApplication::processEvents();
    auto other = std::make_unique<TClientDataSet>();
    other->CloneCursor(view_, true);
    other->SetFilter("qty = 1");
    other->SetFiltered(true);
    source_.SetDataSet(other.get());
    EXPECT_EQ(model_->rowCount(), other->RecordCount());
    // The comma operator first gives view_ the same filter as other and no index, then Engine
    // lists the expected rows from it. view_ is not the model's dataset at this moment, so this
    // does not touch the mirror.
    EXPECT_EQ(mirror_->rows, (view_.SetFilter("qty = 1"), view_.SetFiltered(true), view_.SetIndexName(""), Engine()));
    other->Last();
    QCoreApplication::processEvents();
    EXPECT_EQ(model_->CursorRow(), other->RecordCount() - 1);
    other.reset();  // the dataset goes first: the model lets go
    EXPECT_EQ(model_->DataSet(), nullptr);
    EXPECT_EQ(model_->rowCount(), 0);
    source_.SetDataSet(&view_);
    EXPECT_EQ(model_->rowCount(), view_.RecordCount());
    view_.Close();
    EXPECT_EQ(model_->rowCount(), 0);
    QCoreApplication::processEvents();
}

// Roles from the grid's columns: 0, clNone and -1 are not set.
TEST_F(ModelRun, RolesComeFromTheColumns) {
    TColumn& price = *columns_.Items(2);
    struct Case {
        const char* what;
        // The setters all work on the same column one after another, so a case starts from what
        // the ones before left and has to set its own property itself.
        std::function<void()> set;
        int role;
        QVariant expected;
        bool header = false;
    } cases[] = {
        {"alignment", [&] { price.SetAlignment(taRightJustify); }, Qt::TextAlignmentRole,
         static_cast<int>(Qt::AlignRight | Qt::AlignVCenter)},
        {"colour 0", [&] { price.SetColor(0); }, Qt::BackgroundRole, QVariant()},
        {"colour clNone", [&] { price.SetColor(clNone); }, Qt::BackgroundRole, QVariant()},
        {"colour -1", [&] { price.SetColor(-1); }, Qt::BackgroundRole, QVariant()},
        {"colour clWindow", [&] { price.SetColor(clWindow); }, Qt::BackgroundRole, QVariant()},
        {"colour $0000FF", [&] { price.SetColor(0x0000FF); }, Qt::BackgroundRole, QColor(255, 0, 0)},
        {"font colour",
         [&] {
             // Colours hold red in the lowest byte: 0x0000FF is red, 0xFF0000 blue, and 0x00FF00
             // green either way. Of this font only the colour is given.
             price.SetFont(TFont{{}, 0, 0, 0x00FF00});
         },
         Qt::ForegroundRole, QColor(0, 255, 0)},
        {"font colour 0",
         [&] {
             price.SetFont(TFont{{}, 0, 0, 0});
         },
         Qt::ForegroundRole, QVariant()},
        {"no font", [&] { price.SetFont(TFont{}); }, Qt::FontRole, QVariant()},
        {"title from the field", [&] { price.Title().SetCaption(""); }, Qt::DisplayRole, QString("price"), true},
        {"title", [&] { price.Title().SetCaption("Цена"); }, Qt::DisplayRole, QString("Цена"), true},
        {"title alignment", [&] { price.Title().SetAlignment(taCenter); }, Qt::TextAlignmentRole,
         static_cast<int>(Qt::AlignHCenter | Qt::AlignVCenter), true},
        {"title colour -1", [&] { price.Title().SetColor(-1); }, Qt::BackgroundRole, QVariant(), true},
        {"title colour", [&] { price.Title().SetColor(0xFF0000); }, Qt::BackgroundRole, QColor(0, 0, 255), true},
    };
    for (const Case& c : cases) {
        c.set();
        const QVariant got =
            c.header ? model_->headerData(2, Qt::Horizontal, c.role) : model_->index(3, 2).data(c.role);
        EXPECT_EQ(got, c.expected) << c.what;
    }
    // Name, size and colour are left unset, yet the bold style alone has to give a font.
    price.SetFont(TFont{"", 0, fsBold, clNone});
    EXPECT_TRUE(model_->index(0, 2).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(model_->headerData(0, Qt::Vertical).isValid());  // rows have no titles

    // Text hooks serve any row: the field reads the row asked for.
    view_.FieldByName("name").OnGetText = [](TField& f, std::string& text, bool) {
        text = "#" + f.DataSet().FieldByName("id").AsString();
    };
    // The first row, one further down and the last: if the field read the dataset's current record
    // instead, at most one of them could match.
    for (int r : {0, 7, model_->rowCount() - 1})
        EXPECT_EQ("#" + model_->index(r, 0).data().toString(), model_->index(r, 1).data().toString());
    // A column whose field the dataset lacks shows empty cells.
    columns_.Items(0)->SetFieldName("nothing");
    // The answer is a variant holding an empty string, not an invalid variant.
    EXPECT_EQ(model_->index(0, 0).data(), QVariant(QString()));
}

}  // namespace
