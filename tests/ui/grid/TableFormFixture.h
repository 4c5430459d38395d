#pragma once
// The table window tests' fixture: a program folder of its own (settings and preset files), the
// shared data module, a store of three dozen instruments and a window class over it with three
// columns and the definitions of its filter and locate fields.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "platform/MessageLoop.h"
#include "platform/dataset/ClientDataSet.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/layout/LayoutTestForms.h"
#include "ui/grid/DBGridColumns.h"
#include "ui/grid/TCBaseTableForm.h"
#include "ui/grid/TCTableDialogs.h"
#include "ui/grid/mxDBGrid.h"
#include "ui/layout/TAction.h"
#include "ui/layout/TCBaseData.h"
#include "ui/properties/mxPropEditor.h"

// Instruments: share "S01".."S36", klas a, b, c in turn, lot 1..4 in turn.
class TShareTableForm : public TTCBaseTableForm {
    Q_OBJECT
public:
    using TTCBaseTableForm::TTCBaseTableForm;

protected:
    void InitFields() override {
        TTCBaseTableForm::InitFields();
        FilterDefs = "Класс; klas; pkString; \nИнструмент; share; pkString; ";
        LocateDefs = "Инструмент; share; pkString; \nКласс; klas; pkString; ";
    }
    void CreateForm() override {
        TTCBaseTableForm::CreateForm();
        for (const char* field : {"share", "klas", "lot"}) {
            TColumn& column = DBGrid->Columns().Add();
            column.SetFieldName(field);
        }
        resize(520, 420);
    }
};

namespace tabletest {

constexpr int kRows = 36;

class TableFormTest : public uitest::WidgetTest {
protected:
    void SetUp() override {
        uitest::WidgetTest::SetUp();
        if (IsSkipped()) return;
        data = std::make_unique<TTCBaseData>();
        store.FieldDefs().Add("share", ftString, 10);
        store.FieldDefs().Add("klas", ftString, 1);
        store.FieldDefs().Add("lot", ftInteger);
        store.CreateDataSet();
        for (int i = 1; i <= kRows; ++i) {
            store.Append();
            store.FieldByName("share").SetAsString((i < 10 ? "S0" : "S") + std::to_string(i));
            store.FieldByName("klas").SetAsString(std::string(1, static_cast<char>('a' + (i - 1) % 3)));
            store.FieldByName("lot").SetAsInteger(1 + (i - 1) % 4);
            store.Post();
        }
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TTCTablePropsForm*>(w)) windows.emplace_back(w);
        for (QPointer<QWidget>& w : windows)
            if (w) delete w.data();
        Settle();
    }

    // A window over the store, shown; closed and freed by the test or at its end.
    TShareTableForm* Open(const std::string& baseFilter = {}, const std::string& instance = {}) {
        auto* form =
            TTCBaseTableForm::CreateForDataSet<TShareTableForm>(nullptr, "Инструменты", instance, &store, baseFilter);
        windows.emplace_back(form);
        form->show();
        Settle();
        return form;
    }
    // Closes the window as the user does; its deletion is delivered.
    static void Close(QWidget* window) {
        QPointer<QWidget> watched(window);
        window->close();
        pumpFor(10000, [&] { return watched.isNull(); });
    }
    static void Settle() {
        for (int i = 0; i < 3; ++i) ProcessMessages();
    }
    static std::string Counter(const TTCBaseTableForm* form) { return form->L_RecCountV->text().toStdString(); }
    static std::string Share(TTCBaseTableForm* form) { return form->TableDataSet()->FieldByName("share").AsString(); }
    // Types into the grid's row as the user does.
    static void Type(TmxPropEditor* editor, int row, const char* text) {
        editor->SelectRow(row);
        Settle();
        editor->Edit()->clear();
        QTest::keyClicks(editor->Edit(), text);
        Settle();
    }
    std::string PresetFile(const char* kind) const {
        return program.dir.file(std::string("CONFIG/FORMS/TShareTableForm.") + kind + ".ini");
    }

    layouttest::ProgramFolder program;
    std::unique_ptr<TTCBaseData> data;
    TClientDataSet store;
    std::vector<QPointer<QWidget>> windows;
};

}  // namespace tabletest
