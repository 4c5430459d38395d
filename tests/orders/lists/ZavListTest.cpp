/*
 * Checks which rows of the order table the list window shows, and how the window takes its options
 * dialog, its messages and its delete action. The tests add rows through the shared fixture, build
 * a window with List, set its public fields and read the order numbers back through Shown, which
 * refreshes before it reads. Rows stay with the fixture and settings with the window, so several
 * windows can look at the same orders with different filters within one test.
 */
#include "orders/lists/ZavList.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>

#include <algorithm>

#include <gtest/gtest.h>

#include "orders/lists/ZavListOptions.h"
#include "platform/AppMessages.h"
#include "tests/orders/lists/ListsFixture.h"
#include "ui/controls/Sound.h"
#include "ui/grid/DBGrid.h"
#include "ui/grid/DBGridColumns.h"
#include "ui/properties/ListOptionsFrame.h"

namespace {

using liststest::ListsTest;

class ZavListTest : public ListsTest {
protected:
    std::unique_ptr<Tfor_ZavList> List() {
        auto list = std::make_unique<Tfor_ZavList>();
        list->PostCreateForm("NORMAL");
        return list;
    }
    // Reads the data set behind the grid, so the window need not be visible. The numbers come in
    // row order, and the tests compare whole vectors, so the order of the rows is checked too.
    static std::vector<std::string> Shown(Tfor_ZavList& list) {
        list.frame_List_1_1->HardRefreshExecute();
        return Column(list.frame_List_1_1->clidsCL1, "zav");
    }
};

TEST_F(ZavListTest, TheFilterFollowsTheSettings) {
    const TDateTime day = EncodeDate(2026, 12, 14);
    AddOrder("KVR/001/00000001", "1");
    AddOrder("KVR/001/00000002", "y");
    AddOrder("KVR/001/00000003", "1", "2");
    AddOrder("KVR/001/00000004", "1", "1", "OTHER");
    AddOrder("KVR/001/00000005", "n", "6", "OTHER");
    AddOrder("KVR/001/00000006", "1", "6", "BR01", day + 0.5);
    AddOrder("KVR/001/00000007", "1", "n", "BR01", day + 2.5);
    const struct Case {
        const char* name;
        std::function<void(Tfor_ZavList&)> set;
        std::vector<std::string> shown;
    } cases[] = {
        {"defaults: the participant's unprocessed orders, never type 2",
         [](Tfor_ZavList&) {},
         {"KVR/001/00000001", "KVR/001/00000006", "KVR/001/00000007"}},
        {"one number wins over every other setting",
         [](Tfor_ZavList& l) {
             // The prefix and 5 padded to eight digits make KVR/001/00000005. That order is
             // withdrawn and another participant's, so the default filter would hide it twice
             // over.
             l.ZNumb1 = "KVR/001/";
             l.ZNumb2 = 5;
         },
         {"KVR/001/00000005"}},
        {"a number of -1 is no number",
         [](Tfor_ZavList& l) { l.ZNumb2 = -1; },
         {"KVR/001/00000001", "KVR/001/00000006", "KVR/001/00000007"}},
        {"executed only",
         [](Tfor_ZavList& l) { l.ZState = {true, false, false, false, false, false}; },
         {"KVR/001/00000002"}},
        {"addressed and non-competitive off",
         [](Tfor_ZavList& l) {
             // The last two flags are off: order 6 of type "6" and order 7 of type "n" drop out,
             // and order 1 of type "1" stays.
             l.ZTypes = {true, true, false, false};
         },
         {"KVR/001/00000001"}},
        {"purchases only", [](Tfor_ZavList& l) { l.ZOper = 2; }, {}},
        {"the period's start",
         [day](Tfor_ZavList& l) {
             // The bound day + 1 falls between order 6 at day + 0.5 and order 7 at day + 2.5, so
             // each bound drops one of them. Order 1, added without a time, passes both.
             l.BegDTcheck = true;
             l.BegDT = day + 1;
         },
         {"KVR/001/00000001", "KVR/001/00000007"}},
        {"the period's end",
         [day](Tfor_ZavList& l) {
             l.EndDTcheck = true;
             l.EndDT = day + 1;
         },
         {"KVR/001/00000001", "KVR/001/00000006"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case keeps one case's settings out of the next.
        auto list = List();
        c.set(*list);
        EXPECT_EQ(Shown(*list), c.shown);
    }
}

TEST_F(ZavListTest, OptionsClearThenCancelLeavesTheSettingsAndApplyStoresABadNumberAsNone) {
    auto list = List();
    list->ZOper = 1;
    list->ZNumb2 = 12;
    {
        Tfor_ZavListOptions dialog(*list);
        // exec blocks until the dialog closes, so the steps to run inside it have to be set up
        // before the call.
        uitest::OnShown<Tfor_ZavListOptions> act([](Tfor_ZavListOptions* d) {
            d->frameListOptions1->Clear->trigger();
            EXPECT_TRUE(d->ZavNumb2->text().isEmpty());
            d->frameListOptions1->Cancel->trigger();
        });
        dialog.exec();
    }
    EXPECT_EQ(list->ZOper, 1);
    EXPECT_EQ(list->ZNumb2, 12);
    {
        Tfor_ZavListOptions dialog(*list);
        uitest::OnShown<Tfor_ZavListOptions> act([](Tfor_ZavListOptions* d) {
            EXPECT_EQ(d->ZavNumb2->text(), "12");
            // The text starts with a number but is not one as a whole; it is stored as -1, not as
            // 12, and the filter takes -1 as no number.
            d->ZavNumb2->setText("12a");
            d->ZavStates->item(0)->setCheckState(Qt::Checked);
            d->frameListOptions1->Do_It->trigger();
        });
        EXPECT_EQ(dialog.exec(), TframeListOptions::kApply);
    }
    EXPECT_EQ(list->ZNumb2, -1);
    EXPECT_TRUE(list->ZState[0]);
}

TEST_F(ZavListTest, TheFirstOrderAfterAnEmptyStartIsListed) {
    auto list = List();
    EXPECT_TRUE(Shown(*list).empty());
    AddOrder("KVR/001/00000001", "1");
    SendMessage(list->Handle(), WM_APP_ZAV_CHANGED, 0, 0);
    EXPECT_EQ(Shown(*list), std::vector<std::string>{"KVR/001/00000001"});
}

TEST_F(ZavListTest, EachWindowOfTheClassRebindsOnTheTablesState) {
    AddOrder("KVR/001/00000001", "1");
    auto first = List();
    auto second = List();
    for (auto* list : {first.get(), second.get()}) list->frame_List_1_1->clidsCL1.Close();
    // Both windows bind again, not only the first one told.
    for (auto* list : {first.get(), second.get()}) {
        // The last value is kept per window. Were it shared by the class, the second window would
        // take this 1 as already known and stay closed.
        SendMessage(list->Handle(), WM_APP_TABLES_STATE, 1, 0);
        EXPECT_EQ(Shown(*list), std::vector<std::string>{"KVR/001/00000001"});
    }
    // The same value again does nothing.
    first->frame_List_1_1->clidsCL1.Close();
    SendMessage(first->Handle(), WM_APP_TABLES_STATE, 1, 0);
    // Asked of the data set directly, because Shown would refresh the list first.
    EXPECT_FALSE(first->frame_List_1_1->clidsCL1.Active());
}

TEST_F(ZavListTest, DeletingAWithdrawnOrderOnlyBeeps) {
    std::vector<TSound> sounds;
    SetSoundRecorder([&](const TSound& s) { sounds.push_back(s); });
    AddOrder("KVR/001/00000001", "n");
    auto list = List();
    // The default states hide withdrawn orders, so all six are switched on to bring the row into
    // the list before the delete.
    list->ZState = {true, true, true, true, true, true};
    Shown(*list);
    list->DelZav->trigger();
    SetSoundRecorder(nullptr);
    EXPECT_EQ(sounds, (std::vector<TSound>{{TSound::Kind::Tone, 300, 100, 0}, {TSound::Kind::Tone, 2000, 100, 0}}));
}

// The list opens as wide as its columns from the order number to the state ask, within the
// screen: a whole 16-character number, and the lot together within a 1920-pixel screen (the
// state column stood at about 1,900 pixels and the number showed as "001/001/00").
TEST_F(ZavListTest, TheListOpensWideEnoughFromTheNumberToTheStateWithinTheScreen) {
    AddOrder("001/001/00000012", "1");
    auto list = List();
    TDBGrid& grid = *list->frame_List_1_1->DBGrid1;
    TDBGridColumns& columns = grid.Columns();
    int through = 0;
    for (int i = 0; i < columns.Count(); ++i) {
        through += columns.Items(i)->Width();
        if (columns.Items(i)->FieldName() == "VisZav") {
            EXPECT_GE(columns.Items(i)->Width(),
                      grid.fontMetrics().horizontalAdvance(QStringLiteral("001/001/00000012")) + 6);
        }
        if (columns.Items(i)->FieldName() == "VisZavState") break;
    }
    EXPECT_LE(through, 1800);
    list->show();
    const int free = list->screen()->availableGeometry().width();
    EXPECT_LE(list->width(), free);
    // On a screen narrower than the columns the window only has to fill it: with columns of 1500
    // and a free width of 1280, 1280 is enough.
    EXPECT_GE(list->width(), std::min(through, free));
    list->close();
}

}  // namespace
