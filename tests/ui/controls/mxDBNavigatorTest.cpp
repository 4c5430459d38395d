/*
 * Drives a navigator over a client data set with the records 1, 2 and 3, and checks that its
 * buttons and the data set follow each other. The fixture links data set, source and navigator in
 * that order. Some tests then change the data set and read the buttons through Enabled(), while
 * others click buttons and read the cursor, record count and state. Each test gets fresh objects,
 * but the steps within a test build on one another.
 */
#include "ui/controls/mxDBNavigator.h"

#include "foundation/mxTypInfo.h"
#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QToolButton>

#include <memory>
#include <string>

namespace {

class MxDBNavigator : public uitest::WidgetTest {
protected:
    void SetUp() override {
        uitest::WidgetTest::SetUp();
        ds = std::make_unique<TClientDataSet>();
        ds->FieldDefs().Add("ID", ftInteger);
        // The field has to be defined by now, since the loop below writes to "ID" through
        // FieldByName.
        ds->CreateDataSet();
        for (int id = 1; id <= 3; ++id) {
            ds->Append();
            ds->FieldByName("ID").SetAsInteger(id);
            ds->Post();
        }
        // The appends leave the cursor on record 3; going back to the first gives every test the
        // same start, with first and prior off.
        ds->First();
        source.SetDataSet(ds.get());
        navigator = std::make_unique<TmxDBNavigator>();
        navigator->SetDataSource(&source);
    }

    // The enabled buttons as a text of ten 0/1 in the order first .. refresh.
    std::string Enabled() const {
        // Counts on TNavigateBtn running from 0 without gaps. isEnabled() is also false for a
        // child of a disabled widget, so a disabled navigator reads as ten zeros.
        std::string s;
        for (int i = 0; i < TmxDBNavigator::kButtonCount; ++i)
            s += navigator->Button(static_cast<TmxDBNavigator::TNavigateBtn>(i))->isEnabled() ? '1' : '0';
        return s;
    }

    // Members are destroyed from the last up: the navigator goes first, then the source, then the
    // data set they refer to.
    std::unique_ptr<TClientDataSet> ds;
    TDataSource source;
    std::unique_ptr<TmxDBNavigator> navigator;
};

TEST_F(MxDBNavigator, ButtonsFollowTheDataSetsState) {
    // The rows share one data set and depend on their order: "between" moves on from record 1 to
    // 2, and "posted" ends the edit that "editing" began.
    struct Case {
        const char* name;
        void (*step)(TClientDataSet&);
        const char* enabled;  // first prior next last insert delete edit post cancel refresh
    } cases[] = {
        {"at Bof", [](TClientDataSet& d) { d.First(); }, "0011111001"},
        {"between", [](TClientDataSet& d) { d.Next(); }, "1111111001"},
        {"at Eof",
         [](TClientDataSet& d) {
             d.Last();
             d.Next();
         },
         "1100111001"},
        {"editing",
         [](TClientDataSet& d) {
             d.First();
             d.Edit();
         },
         "0011110111"},
        {"posted", [](TClientDataSet& d) { d.Post(); }, "0011111001"},
        {"read-only",
         [](TClientDataSet& d) {
             d.SetReadOnly(true);
             // The move to record 2 turns first and prior on, so the row shows that read-only
             // leaves just the four moves; even refresh is off.
             d.Next();
         },
         "1111000000"},
        {"closed",
         [](TClientDataSet& d) {
             d.SetReadOnly(false);
             d.Close();
         },
         "0000000000"},
    };
    EXPECT_EQ(Enabled(), "0011111001");
    for (const Case& c : cases) {
        c.step(*ds);
        EXPECT_EQ(Enabled(), c.enabled) << c.name;
    }
}

TEST_F(MxDBNavigator, ClicksMoveTheCursor) {
    TmxDBNavigator& nav = *navigator;
    // Set up before the first click, so that the count at the end takes in all five.
    QSignalSpy clicks(&nav, &TmxDBNavigator::OnClick);
    nav.Button(TmxDBNavigator::nbLast)->click();
    EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 3);
    EXPECT_EQ(Enabled().substr(0, 4), "1100");
    nav.Button(TmxDBNavigator::nbPrior)->click();
    EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 2);
    // Lets the click delete at once instead of asking first.
    nav.SetConfirmDelete(false);
    nav.Button(TmxDBNavigator::nbDelete)->click();
    EXPECT_EQ(ds->RecordCount(), 2);
    nav.Button(TmxDBNavigator::nbEdit)->click();
    EXPECT_EQ(ds->State(), dsEdit);
    // click() does nothing on a disabled button, so cancel needs the edit begun just before.
    nav.Button(TmxDBNavigator::nbCancel)->click();
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(clicks.count(), 5);
}

TEST_F(MxDBNavigator, KindIsOnlyStoredAndTheSourceIsPublished) {
    TmxDBNavigator& nav = *navigator;
    EXPECT_EQ(nav.Kind(), TmxDBNavigator::dbnHorizontal);
    const QRect before = nav.Button(TmxDBNavigator::nbNext)->geometry();
    // Set by name as an int, which Qt converts to the enum; Kind() would stay horizontal if the
    // property were not published.
    nav.setProperty("Kind", static_cast<int>(TmxDBNavigator::dbnVertical));
    EXPECT_EQ(nav.Kind(), TmxDBNavigator::dbnVertical);
    EXPECT_EQ(nav.Button(TmxDBNavigator::nbNext)->geometry(), before);
    EXPECT_EQ(GetObjectPropSafe(&nav, "DataSource"), &source);
    nav.SetVisibleButtons(
        TmxDBNavigator::Buttons({TmxDBNavigator::nbFirst, TmxDBNavigator::nbPrior, TmxDBNavigator::nbNext,
                                 TmxDBNavigator::nbLast, TmxDBNavigator::nbDelete, TmxDBNavigator::nbRefresh}));
    // The navigator is never shown here, so isVisible() would be false for every button;
    // isVisibleTo() tells whether the button itself is hidden.
    EXPECT_TRUE(nav.Button(TmxDBNavigator::nbFirst)->isVisibleTo(&nav));
    EXPECT_FALSE(nav.Button(TmxDBNavigator::nbInsert)->isVisibleTo(&nav));
    EXPECT_EQ(nav.Button(TmxDBNavigator::nbRefresh)->objectName(), QStringLiteral("nbRefresh"));
}

TEST_F(MxDBNavigator, ADataSetThatGoesLeavesEveryButtonOff) {
    TmxDBNavigator& nav = *navigator;
    // The data set goes while the source is still linked to it, and the buttons must switch off
    // without a further call.
    ds.reset();
    EXPECT_EQ(Enabled(), "0000000000");
    nav.Button(TmxDBNavigator::nbNext)->click();  // nothing to move
    nav.SetDataSource(nullptr);
    EXPECT_EQ(Enabled(), "0000000000");
}

TEST_F(MxDBNavigator, AnEmptyDataSetHasNothingToDelete) {
    TmxDBNavigator& nav = *navigator;
    ds->EmptyDataSet();
    // Insert, edit and refresh stay on; the moves and delete have no record to work on.
    EXPECT_EQ(Enabled(), "0000101001");
    nav.setEnabled(false);
    EXPECT_EQ(Enabled(), "0000000000");
}

}  // namespace
