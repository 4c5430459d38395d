/*
 * Runs the positions window over small in-memory tables and checks its money page, goods page and
 * pop-up menu. The fixture fills the account, position and client tables first, because
 * PostCreateForm binds the window to them and the tests then read rows and cell texts straight
 * from the two frames' datasets. The administration actions come in through a global slot, which
 * the menu test fills before it makes the window and empties afterwards.
 */
#include "orders/lists/PozList.h"

#include <QAction>
#include <QFontMetrics>
#include <QMenu>
#include <QTabWidget>

#include <gtest/gtest.h>

#include "tests/orders/lists/ListsFixture.h"
#include "ui/grid/DBGrid.h"
#include "ui/grid/DBGridColumns.h"

namespace {

using liststest::AddNamedRow;
using liststest::ListsTest;

class PozListTest : public ListsTest {
protected:
    void SetUp() override {
        ListsTest::SetUp();
        // A skip in the base SetUp only returns from that function, so without this check the
        // tables would be added to a session that was not opened.
        if (IsSkipped()) return;
        AddTable("clr_tab_account",
                 {{"account", ftInteger},
                  {"name", ftString, 60},
                  {"tip", ftString, 1},
                  {"status", ftString, 1},
                  {"adm_control", ftString, 1}},
                 {{101, "Собственный", "1", "1", "0"},
                  {102, "KVR/001/00000011:ООО «Колос»", "3", "1", "0"},
                  {103, "Закрытый", "1", "0", "0"}});
        // With the filter on, 103 drops out for its status "0" and account 0 because no account
        // row matches it, which leaves 101 and 102.
        AddTable("tor_tab_mpoz", {{"account", ftInteger}, {"vidopl", ftString, 1}, {"summ", ftCurrency}},
                 {{101, "1", Currency::FromInt(5)},
                  {102, "1", Currency::FromInt(6)},
                  {103, "1", Currency::FromInt(7)},
                  {0, "1", Currency::FromInt(8)}});
        // Only the first client is also put into cdsClientBr, so the unknown code and the empty
        // one are the rows the goods page must leave out.
        AddTable("tor_tab_spoz", {{"client", ftString, 16}, {"session", ftString, 1}, {"share", ftString, 12}},
                 {{"KVR/001/00000011", "T", "PSH4"}, {"KVR/001/00000099", "T", "PSH4"}, {"", "T", "YACH"}});
        AddNamedRow(module->cdsClientBr, {{"client", "KVR/001/00000011"}, {"name", "ООО «Колос»"}});
    }
    static std::vector<std::string> Shown(Tframe_List_1* frame, const char* field) {
        return Column(frame->clidsCL1, field);
    }
};

TEST_F(PozListTest, FiltersAreOnAfterBindingAndTheMoneyFilterTurnsOff) {
    Tfor_PozList list;
    list.PostCreateForm("NORMAL");
    EXPECT_TRUE(list.acMoneyFilter->isChecked());
    EXPECT_EQ(Shown(list.frame_ListMoney, "account"), (std::vector<std::string>{"101", "102"}));
    EXPECT_EQ(Shown(list.frame_ListShares, "client"), std::vector<std::string>{"KVR/001/00000011"});
    list.acMoneyFilter->trigger();
    EXPECT_FALSE(list.acMoneyFilter->isChecked());
    EXPECT_EQ(Shown(list.frame_ListMoney, "account").size(), 4u);
}

TEST_F(PozListTest, ATrustAccountShowsItsClientAndAnOwnAccountItsClientInRed) {
    Tfor_PozList list;
    list.PostCreateForm("NORMAL");
    TClientDataSet& money = list.frame_ListMoney->clidsCL1;
    bool red = false;
    // Record numbers start at 1, so record 2 is account 102, whose name carries the client's code
    // before the colon, and record 1 is account 101.
    money.SetRecNo(2);
    EXPECT_EQ(list.MoneyCellText(money, "VisClientName", red), "ООО «Колос»");
    EXPECT_FALSE(red);
    money.SetRecNo(1);
    list.MoneyCellText(money, "VisClient", red);
    EXPECT_TRUE(red);
}

// The goods page opened with the client column at its title's width: a client's code showed as
// "ДЕМ/002/0", and a commodity's mnemonic and kind were cut after the comma.
TEST_F(PozListTest, TheGoodsPageShowsAClientsCodeAndACommodityWhole) {
    Tfor_PozList list;
    list.PostCreateForm("NORMAL");
    TClientDataSet& goods = list.frame_ListShares->clidsCL1;
    goods.First();
    const TDBGrid& grid = *list.frame_ListShares->DBGrid1;
    // A column that is not there gives width 0, so the comparison below fails for it instead of
    // passing unnoticed.
    const auto widthOf = [&](const char* field) {
        const TDBGridColumns& columns = grid.Columns();
        for (int i = 0; i < columns.Count(); ++i)
            if (columns.Items(i)->FieldName() == field) return columns.Items(i)->Width();
        return 0;
    };
    const QFontMetrics metrics = grid.fontMetrics();
    const std::string client = list.ShareCellText(goods, "VisClient");
    ASSERT_FALSE(client.empty());
    // The first text is what the row really shows; the second is a code of 16 characters, the full
    // length of the client field.
    const struct {
        const char* field;
        QString text;
    } cases[] = {{"VisClient", QString::fromStdString(client)},
                 {"VisClient", QStringLiteral("ДЕМ/002/00000042")},
                 {"VisShare", QStringLiteral("ПОДС-СРТ,товар")}};
    for (const auto& c : cases) EXPECT_GE(widthOf(c.field), metrics.horizontalAdvance(c.text) + 6) << c.field;
}

// The money page's pop-up carries the main window's administration actions (the same actions,
// so their rights with them) after its own; the goods page's does not.
TEST_F(PozListTest, TheMoneyPagesPopUpCarriesTheMainWindowsAdministration) {
    QAction traders(QStringLiteral("Адм. упр. трейдерами"));
    QAction limits(QStringLiteral("Адм. упр. лимитами трейдеров"));
    QAction accounts(QStringLiteral("Соответствие клиентов и клиринговых счетов"));
    limits.setEnabled(false);
    PozListMainActions() = [&] { return std::vector<QAction*>{&traders, &limits, &accounts}; };
    // Destroyed after the list but before the three actions, and also when an ASSERT returns
    // early, so the slot never hands out pointers to dead locals.
    struct SlotDone {
        ~SlotDone() { PozListMainActions() = nullptr; }
    } done;
    Tfor_PozList list;
    list.PostCreateForm("NORMAL");
    QMenu* menu = list.findChild<QMenu*>(QStringLiteral("pmList"));
    ASSERT_NE(menu, nullptr);
    // Emitting aboutToShow makes the window compose its menu without opening it; only the three
    // actions are collected, so the menu's own entries don't matter.
    const auto carried = [&] {
        emit menu->aboutToShow();
        std::vector<QAction*> main;
        for (QAction* a : menu->actions())
            if (a == &traders || a == &limits || a == &accounts) main.push_back(a);
        return main;
    };
    EXPECT_EQ(carried(), (std::vector<QAction*>{&traders, &limits, &accounts}));
    EXPECT_FALSE(limits.isEnabled()) << "the main window decides what may run";
    EXPECT_EQ(carried().size(), 3u) << "shown again, each carried once";
    list.PageControl1->setCurrentIndex(1);
    EXPECT_TRUE(carried().empty());
    list.PageControl1->setCurrentIndex(0);
    EXPECT_EQ(carried().size(), 3u);
}

}  // namespace
