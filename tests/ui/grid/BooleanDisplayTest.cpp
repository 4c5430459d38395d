// Boolean fields as the trader reads them: "Да" and "Нет" in a grid's cells, nothing for no
// value, while the field's own text, which the files and filters read back, keeps its form.

#include "ui/grid/DataSetTableModel.h"

#include "platform/dataset/DataSource.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/grid/DBGridColumns.h"

#include <gtest/gtest.h>

#include <QTableView>

#include <optional>
#include <string>

namespace {

class BooleanDisplay : public uitest::WidgetTest {};

TEST_F(BooleanDisplay, GridCellsSayDaOrNetAndTheFieldTextStaysAsItWas) {
    TClientDataSet ds;
    ds.FieldDefs().Add("name", ftString, 10);
    ds.FieldDefs().Add("slot", ftBoolean);
    ds.CreateDataSet();
    const struct {
        const char* name;
        std::optional<bool> value;
        const char* shown;
        const char* asString;
    } cases[] = {
        {"да", true, "Да", "True"},
        {"нет", false, "Нет", "False"},
        {"пусто", std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        ds.Append();
        ds.FieldByName("name").SetAsString(c.name);
        if (c.value) ds.FieldByName("slot").SetAsBoolean(*c.value);
        ds.Post();
    }
    TDBGridColumns columns;
    for (const char* f : {"name", "slot"}) columns.Add().SetFieldName(f);
    TDataSource source;
    source.SetDataSet(&ds);
    DataSetTableModel model(columns);
    model.SetDataSource(&source);
    QTableView table;
    table.setModel(&model);
    table.show();

    ASSERT_EQ(model.rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        const auto& c = cases[row];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model.index(row, 0).data().toString().toStdString(), c.name);
        EXPECT_EQ(model.index(row, 1).data().toString().toStdString(), c.shown);
        ds.SetRecNo(row + 1);
        EXPECT_EQ(ds.FieldByName("slot").DisplayText(), c.shown);
        EXPECT_EQ(ds.FieldByName("slot").AsString(), c.asString);
    }

    // A text hook still has the last word.
    ds.FieldByName("slot").OnGetText = [](TField& f, std::string& text, bool) {
        if (!f.IsNull()) text = "[" + text + "]";
    };
    EXPECT_EQ(model.index(0, 1).data().toString().toStdString(), "[Да]");
    EXPECT_EQ(model.index(1, 1).data().toString().toStdString(), "[Нет]");
}

}  // namespace
