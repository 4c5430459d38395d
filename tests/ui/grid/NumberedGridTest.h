#pragma once
// A grid over a large table, for the grids' tests: ID is the row's position, QTY ID mod 100.
// The suite builds the table once, with its change log on once it is built, so that a case
// undoes what it changed; the grid shows it through a clone cursor (view_), and another clone
// (other_) changes it beside the grid.

#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"
#include "ui/grid/DBGrid.h"

#include "tests/ui/UiTestSupport.h"

#include <QCoreApplication>
#include <QSize>

#include <memory>

namespace uitest {

template <int Rows>
class NumberedGridTest : public WidgetTest {
protected:
    static void SetUpTestSuite() {
        table_ = std::make_unique<TClientDataSet>();
        table_->FieldDefs().Add("ID", ftInteger);
        table_->FieldDefs().Add("QTY", ftInteger);
        table_->SetLogChanges(false);  // that many logged inserts would only cost time
        table_->CreateDataSet();
        for (int i = 0; i < Rows; ++i) {
            table_->Append();
            table_->FieldByName("ID").SetAsInteger(i);
            table_->FieldByName("QTY").SetAsInteger(i % 100);
            table_->Post();
        }
        table_->SetLogChanges(true);
    }
    static void TearDownTestSuite() { table_.reset(); }

    // The grid of the given size shown over the table; windowed: as the table windows' grids,
    // a window of the rows over the model's bound.
    void ShowGrid(QSize size, bool windowed) {
        view_.CloneCursor(*table_, true);
        other_.CloneCursor(*table_, true);
        source_.SetDataSet(&view_);
        grid_ = std::make_unique<TDBGrid>();
        if (windowed) grid_->SetRowWindow(true);
        grid_->SetDataSource(&source_);
        grid_->resize(size);
        grid_->show();
        QCoreApplication::processEvents();
    }

    static inline std::unique_ptr<TClientDataSet> table_;
    TClientDataSet view_, other_;
    TDataSource source_;
    std::unique_ptr<TDBGrid> grid_;
};

}  // namespace uitest
