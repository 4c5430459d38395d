// The datasets of a window frozen and thawed through its data sources: each dataset once,
// however many sources name it and however deep they sit, moved to its first row, opened or
// closed when asked; and the same over every form of the screen.

#include "ui/grid/FormsDataSets.h"

#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "platform/dataset/DataSource.h"
#include "ui/controls/ScreenForms.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QWidget>

#include <memory>

namespace {

void Rows(TClientDataSet& ds, int count) {
    ds.FieldDefs().Add("n", ftInteger);
    ds.CreateDataSet();
    for (int n = 1; n <= count; ++n) {
        ds.Append();
        ds.FieldByName("n").SetAsInteger(n);
        ds.Post();
    }
}

TEST(FormsDataSets, ADatasetNamedByTwoSourcesIsTreatedAndCountedOnce) {
    testsupport::TempDir dir;
    TClientDataSet shared, filed;
    Rows(shared, 3);
    Rows(filed, 2);
    filed.SaveToFile(dir.file("filed.cds"));
    filed.SetFileName(dir.file("filed.cds"));

    QObject window;
    QObject panel(&window);
    auto* first = new TDataSource(&window);
    auto* second = new TDataSource(&panel);  // deeper, naming the same dataset
    auto* third = new TDataSource(&panel);
    new TDataSource(&window);  // names none
    first->SetDataSet(&shared);
    second->SetDataSet(&shared);
    third->SetDataSet(&filed);
    shared.Last();

    // Frozen once: a second disabling would outlast the one thaw.
    EXPECT_EQ(WalkDataSets(&window, false, 0), 2);
    EXPECT_EQ(shared.RecNo(), 1);
    EXPECT_TRUE(shared.Active() && filed.Active());
    EXPECT_TRUE(shared.ControlsDisabled() && filed.ControlsDisabled());
    EXPECT_EQ(WalkDataSets(&window, true, 0), 2);
    EXPECT_FALSE(shared.ControlsDisabled() || filed.ControlsDisabled());

    EXPECT_EQ(WalkDataSets(&window, false, 2), 2);
    EXPECT_FALSE(shared.Active() || filed.Active());
    // The dataset made in memory cannot open again; that is passed over.
    EXPECT_EQ(WalkDataSets(&window, true, 1), 2);
    EXPECT_FALSE(shared.Active());
    ASSERT_TRUE(filed.Active());
    EXPECT_EQ(filed.RecordCount(), 2);
    EXPECT_FALSE(shared.ControlsDisabled() || filed.ControlsDisabled());
    EXPECT_EQ(WalkDataSets(nullptr, true, 1), 0);
}

class FormsDataSetsScreen : public uitest::WidgetTest {};

TEST_F(FormsDataSetsScreen, EveryFormOfTheScreenIsFrozenAndThawedWithoutOpeningOrClosing) {
    TClientDataSet a, b;
    Rows(a, 2);
    Rows(b, 2);
    auto one = std::make_unique<QWidget>();
    auto two = std::make_unique<QWidget>();
    RegisterScreenForm(one.get());
    RegisterScreenForm(two.get());
    (new TDataSource(one.get()))->SetDataSet(&a);
    (new TDataSource(two.get()))->SetDataSet(&b);
    (new TDataSource(two.get()))->SetDataSet(&a);

    EXPECT_GE(FormsDataSetsClose(false), 3);
    EXPECT_TRUE(a.Active() && b.Active());
    EXPECT_TRUE(a.ControlsDisabled() && b.ControlsDisabled());
    EXPECT_GE(FormsDataSetsOpen(false), 3);
    EXPECT_FALSE(a.ControlsDisabled() || b.ControlsDisabled());
}

}  // namespace
