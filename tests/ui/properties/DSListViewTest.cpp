/*
 * Checks the record inspector, a window that lists the fields of a dataset's current record as
 * rows of name and value. ShowRecordInfo opens it, and the tests reach its form, list and dataset
 * through RecordInfoManager. Cursor moves are picked up later, so a test steps the dataset and
 * processes messages before it reads the rows. The inspector is shared by the whole program, which
 * is why the fixture closes it and runs the queued deletions after each test.
 */
#include "ui/properties/DSListView.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/DateTime.h"
#include "tests/session/StoredTableFixtures.h"
#include "tests/ui/UiTestSupport.h"

namespace {

// Builds records numbered from 1 with an empty "kol" and a fixed date, then puts the cursor on the
// first. The active index on "id" is what makes that field an index field for the inspector.
std::unique_ptr<TClientDataSet> Deals(int rows, const std::string& name = "Пшеница") {
    // The 2000 characters for "name" leave room for the 1500 that the width test stores.
    auto ds = NewDataSet({{"id", ftInteger}, {"name", ftString, 2000}, {"kol", ftFloat}, {"dat", ftDateTime}});
    for (int i = 1; i <= rows; ++i)
        AddRow(*ds, {i, name, Variant::Null(), Variant::FromDateTime(EncodeDate(2026, 3, 5))});
    ds->AddIndex("by_id", "id", 0);
    ds->SetIndexName("by_id");
    ds->First();
    return ds;
}

// Processing messages does not by itself run deletions queued with deleteLater at this level, so
// they are sent explicitly.
void RunDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class RecordInspector : public uitest::WidgetTest {
protected:
    void TearDown() override {
        if (TFormManager* m = RecordInfoManager()) m->CloseInspector();
        RunDeferredDeletes();
    }
    TDSListView* List() { return RecordInfoManager() ? RecordInfoManager()->ListView() : nullptr; }
    // Needs an open inspector and an existing row, as neither is checked here.
    std::string Value(int row) { return List()->topLevelItem(row)->text(1).toStdString(); }
};

// Row order follows the field order: id, name, kol, dat. The name is stored with spaces around it
// and shown without them, and bold marks the index field's name and the null value.
TEST_F(RecordInspector, RowsShowFieldsIndexFieldsInCapitalsAndEmptyValuesAsNull) {
    auto ds = Deals(2, "  Пшеница  ");
    ASSERT_NE(ShowRecordInfo(ds.get()), 0u);
    TDSListView* list = List();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->objectName(), "lvRecInfo");
    EXPECT_EQ(RecordInfoManager()->Form()->windowTitle().toStdString(), " Информация о текущей записи");
    ASSERT_EQ(list->topLevelItemCount(), 4);
    EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), "ID");
    EXPECT_TRUE(list->topLevelItem(0)->font(0).bold());
    EXPECT_EQ(list->topLevelItem(1)->text(0).toStdString(), "name");
    EXPECT_FALSE(list->topLevelItem(1)->font(0).bold());
    EXPECT_EQ(Value(1), "Пшеница");
    EXPECT_EQ(Value(2), "null");
    EXPECT_TRUE(list->topLevelItem(2)->font(1).bold());
    // The number in brackets is the date as a day count from 30 December 1899: 5 March 2026 is day
    // 46086.
    EXPECT_EQ(Value(3), "05.03.2026 00:00:00.000  (46086)");
    EXPECT_EQ(TDSListView::ValueText(nullptr), "undefined");
    auto flags = NewDataSet({{"locked", ftBoolean}});
    AddRow(*flags, {false});
    EXPECT_EQ(TDSListView::ValueText(&flags->Fields(0)), "Нет");
}

TEST_F(RecordInspector, FastScrollingRefreshesOnce) {
    auto ds = Deals(6);
    ASSERT_NE(ShowRecordInfo(ds.get()), 0u);
    QSignalSpy refreshed(List(), &TDSListView::Refreshed);
    // Five steps lead from record 1 to record 6. No refresh happens during the steps; a single one
    // follows and shows the last record.
    for (int i = 0; i < 5; ++i) ds->Next();
    EXPECT_EQ(refreshed.count(), 0);
    ProcessMessages();
    EXPECT_EQ(refreshed.count(), 1);
    EXPECT_EQ(Value(0), "6");
}

TEST_F(RecordInspector, OneInspectorAtATime) {
    auto first = Deals(2), second = Deals(2);
    const WindowHandle a = ShowRecordInfo(first.get());
    ASSERT_NE(a, 0u);
    QPointer<QWidget> firstForm = RecordInfoManager()->Form();
    firstForm->showMinimized();
    // Zero here means that no new window was made; the minimised one is restored instead.
    EXPECT_EQ(ShowRecordInfo(first.get()), 0u) << "asked again: brought to the front only";
    EXPECT_FALSE(firstForm->windowState() & Qt::WindowMinimized);
    EXPECT_EQ(RecordInfoManager()->Form(), firstForm.data());
    const WindowHandle b = ShowRecordInfo(second.get());
    EXPECT_NE(b, 0u);
    // The old form is gone as soon as the second call returns, without a pass over the deferred
    // deletes.
    EXPECT_TRUE(firstForm.isNull());
    EXPECT_FALSE(IsWindow(a));
    EXPECT_EQ(RecordInfoManager()->DataSet(), second.get());
    TClientDataSet closed;
    EXPECT_EQ(ShowRecordInfo(&closed), 0u);
}

TEST_F(RecordInspector, TheDataSetOrItsWindowClosingEndsTheInspector) {
    const struct Case {
        const char* name;
        std::function<void(std::unique_ptr<TClientDataSet>&, QWidget&)> end;
    } cases[] = {
        {"dataset closed", [](std::unique_ptr<TClientDataSet>& ds, QWidget&) { ds->Close(); }},
        {"owning window closed", [](std::unique_ptr<TClientDataSet>&, QWidget& owner) { owner.close(); }},
        {"dataset destroyed", [](std::unique_ptr<TClientDataSet>& ds, QWidget&) { ds.reset(); }},
        {"Esc",
         [this](std::unique_ptr<TClientDataSet>&, QWidget&) {
             QWidget* form = RecordInfoManager()->Form();
             QApplication::setActiveWindow(form);
             // The key press needs an active window. A failed assertion leaves only this lambda,
             // and the checks after it still run.
             ASSERT_TRUE(QTest::qWaitForWindowActive(form));
             QTest::keyClick(RecordInfoManager()->ListView(), Qt::Key_Escape);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A cursor on rows kept elsewhere, so that a closed one can open again.
        auto rows = Deals(3);
        auto ds = std::make_unique<TClientDataSet>();
        ds->CloneCursor(*rows, false);
        QWidget owner;
        owner.show();
        const WindowHandle list = ShowRecordInfo(ds.get(), &owner);
        ASSERT_NE(list, 0u);
        QPointer<TDSListView> view = List();
        c.end(ds, owner);
        // The inspector counts as closed at once, while its widgets are checked only after the
        // queued deletions have run.
        EXPECT_FALSE(RecordInfoShowing());
        // Null in the case where the dataset itself was destroyed.
        if (ds) {
            if (!ds->Active()) ds->CloneCursor(*rows, false);
            ds->Next();  // no hook is left to hear it
        }
        ProcessMessages();
        RunDeferredDeletes();
        EXPECT_TRUE(view.isNull());
        EXPECT_FALSE(IsWindow(list));
    }
}

TEST_F(RecordInspector, ARefreshWritesOnlyTheRowsThereAre) {
    auto ds = Deals(2);
    ASSERT_NE(ShowRecordInfo(ds.get()), 0u);
    TDSListView* list = List();
    // A refresh finds the field by the name in the row, so an unknown name gives "undefined"
    // instead of a value.
    list->topLevelItem(1)->setText(0, "nosuch");
    // Taking an item out of the tree passes its ownership to the caller, hence the delete.
    delete list->takeTopLevelItem(3);
    ds->Next();
    ProcessMessages();
    EXPECT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(Value(0), "2");
    EXPECT_EQ(Value(1), "undefined");
}

TEST_F(RecordInspector, WidthStaysWithinItsLimits) {
    const int third = QGuiApplication::primaryScreen()->availableGeometry().width() / 3;
    auto narrow = Deals(1, "x");
    ASSERT_NE(ShowRecordInfo(narrow.get()), 0u);
    EXPECT_GE(RecordInfoManager()->Form()->width(), 280);
    auto wide = Deals(1, std::string(1500, 'W'));
    ASSERT_NE(ShowRecordInfo(wide.get()), 0u);
    // The lower limit wins on a small screen: a width of 800 gives a third of 266, and the limit
    // is then 280.
    EXPECT_LE(RecordInfoManager()->Form()->width(), std::max(280, third));
}

TEST_F(RecordInspector, OrderSwitchAndInformationTexts) {
    auto ds = Deals(1);
    ASSERT_NE(ShowRecordInfo(ds.get()), 0u);
    TDSListView* list = List();
    list->SwitchOrder();
    EXPECT_TRUE(list->SortedByName());
    // By name the order is dat, id, kol, name. The first row becomes current, and the field text
    // below describes that row.
    EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), "dat");
    EXPECT_EQ(list->currentItem(), list->topLevelItem(0));
    EXPECT_EQ(list->FieldInfoText(),
              "Field name\tdat  \r\nDisplay name\tdat  \r\nData type\tDatetime  \r\nData size\t\t8  \r\n");
    list->SwitchOrder();
    EXPECT_FALSE(list->SortedByName());
    EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), "ID");
    EXPECT_EQ(list->RecordInfoText().substr(0, 15), "Fields count\t4 ");
}

}  // namespace
