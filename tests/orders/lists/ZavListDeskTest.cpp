// The own-orders list and the mass deletion end to end: the demo trader's whole terminal on the
// order desk's demo day, orders placed as the terminal signs them, deleted through the list's
// widgets and the deletion window's buttons; a deleted order leaves the list when the desk's
// withdrawn row has come back.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "orders/lists/TCZavDelete.h"
#include "orders/lists/ZavList.h"
#include "tests/session/StoredTableFixtures.h"
#include "tests/shell/trading/OrderDeskDemoDay.h"
#include "ui/controls/Sound.h"
#include "ui/grid/DBGrid.h"

namespace {

using orderdesk::kHungMs;
using orderdesk::OrderDeskDemoDay;

class ZavListDesk : public OrderDeskDemoDay {
protected:
    void TearDown() override {
        CloseMassDelete();
        if (list) list->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        terminal.reset();
        OrderDeskDemoDay::TearDown();
    }

    // The terminal at work with that many orders placed and the list open on them.
    void StartListing(int count) {
        terminal.emplace();
        ASSERT_NO_FATAL_FAILURE(Start(*terminal));
        orders = Place(count);
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_TRUE(Lists(orders)) << terminal->log.Dump();
    }

    // Sales of one at a price above the day's bids, which rest at the desk; their numbers.
    std::vector<std::string> Place(int count) {
        std::vector<std::string> numbers;
        for (int i = 0; i < count; ++i) {
            TWOXZav order = orderdesk::NewOrder('s', 1, 15400);
            char state = 0;
            std::string zav;
            order.SendZav(state, zav);
            EXPECT_EQ(state, '1') << zav;
            numbers.push_back(zav);
        }
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }

    // The list as the launcher opens it, active, as the trader works in it.
    void Open() {
        list = new Tfor_ZavList;
        list->PostCreateForm("NORMAL");
        list->show();
        list->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(list));
        list->acTableRefreshExecute();
    }
    std::vector<std::string> Listed() { return Column(list->frame_List_1_1->clidsCL1, "zav"); }
    // Waits until the list shows exactly these orders.
    bool Lists(const std::vector<std::string>& orders) {
        return pumpFor(kHungMs, [&] { return Listed() == orders; });
    }
    // Clicks the order's row in the grid.
    void Select(const std::string& zav) {
        const std::vector<std::string> rows = Listed();
        const auto at = std::find(rows.begin(), rows.end(), zav);
        ASSERT_NE(at, rows.end()) << zav;
        TDBGrid* grid = list->frame_List_1_1->DBGrid1;
        const int row = static_cast<int>(at - rows.begin());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->Model().index(row, 1)).center());
        ASSERT_EQ(ListFieldText(list->frame_List_1_1->clidsCL1, "zav"), zav);
    }
    static QPushButton* Button(const char* name) { return ZavDeleteForm()->findChild<QPushButton*>(name); }
    static std::vector<int> Statuses() {
        std::vector<int> out;
        for (const TTCZavDeleteForm::Entry& e : ZavDeleteForm()->Entries()) out.push_back(e.data.status);
        return out;
    }

    std::optional<demoday::Terminal> terminal;
    std::vector<std::string> orders;
    QPointer<Tfor_ZavList> list;
};

TEST_F(ZavListDesk, AnOrderDeletedFromTheListReachesTheDeskAndLeavesTheList) {
    ASSERT_NO_FATAL_FAILURE(StartListing(2));

    Select(orders[1]);
    QTest::keyClick(list->frame_List_1_1->DBGrid1, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(DeskText(), "'" + orders[1] + "'");
    EXPECT_EQ(boxes.Shown().back().caption, "Запрос на удаление заявки");
    EXPECT_TRUE(Lists({orders[0]})) << terminal->log.Dump();
}

// The withdrawn order 7013 of the day, listed by a refresh after the window opened on no rows, is
// never sent again: the key only beeps.
TEST_F(ZavListDesk, DeletingAWithdrawnOrderOnlyBeeps) {
    terminal.emplace();
    ASSERT_NO_FATAL_FAILURE(Start(*terminal));
    ASSERT_NO_FATAL_FAILURE(Open());
    list->ZState = {true, true, true, true, true, true};
    ASSERT_TRUE(pumpFor(kHungMs, [&] {
        list->acTableRefreshExecute();
        const std::vector<std::string> rows = Listed();
        return std::find(rows.begin(), rows.end(), "7013") != rows.end();
    }));
    Select("7013");
    std::vector<TSound> sounds;
    SetSoundRecorder([&](const TSound& s) { sounds.push_back(s); });
    const std::size_t calls = DeskCalls();
    QTest::keyClick(list->frame_List_1_1->DBGrid1, Qt::Key_D, Qt::ControlModifier);
    SetSoundRecorder(nullptr);
    EXPECT_EQ(DeskCalls(), calls);
    EXPECT_EQ(sounds, (std::vector<TSound>{{TSound::Kind::Tone, 300, 100, 0}, {TSound::Kind::Tone, 2000, 100, 0}}));
    EXPECT_TRUE(boxes.Shown().empty());
}

// Fifty live orders deleted one after another; the desk refuses the first with two lines, which
// the window shows red on one line, and that order stays listed.
TEST_F(ZavListDesk, MassDeletionDeletesEveryLiveOrderAndShowsARefusalRed) {
    ASSERT_NO_FATAL_FAILURE(StartListing(50));
    server.Load(appserver::LoadScenario("order-desk/delete-refused"));

    list->acZavDeleteAll->trigger();
    ASSERT_NE(ZavDeleteForm(), nullptr);
    std::string firstProgress;
    QMetaObject::invokeMethod(
        ZavDeleteForm(), [&] { firstProgress = ZavDeleteForm()->StatusBar1->text().toStdString(); },
        Qt::QueuedConnection);
    QTest::mouseClick(Button("btnStart"), Qt::LeftButton);

    TTCZavDeleteForm* form = ZavDeleteForm();
    EXPECT_EQ(firstProgress, "Удаление заявки: " + orders[0] + " >> 0.00%");
    EXPECT_EQ(form->StatusBar1->text().toStdString(), "Удаление заявок закончено");
    std::vector<int> expected(orders.size(), 2);
    expected[0] = 3;
    EXPECT_EQ(Statuses(), expected);
    QTreeWidgetItem* refused = form->lvZavList->topLevelItem(0);
    EXPECT_EQ(refused->text(1).toStdString(), "ошибка");
    EXPECT_NE(refused->text(2).toStdString().find("Заявка не найдена\u00A0Заявка не была удалена"), std::string::npos)
        << refused->text(2).toStdString();
    EXPECT_EQ(refused->foreground(0).color(), QColor(Qt::red));
    EXPECT_EQ(form->lvZavList->topLevelItem(1)->text(1).toStdString(), "удалена");
    EXPECT_NE(form->lvZavList->topLevelItem(1)->foreground(0).color(), QColor(Qt::red));
    EXPECT_TRUE(Lists({orders[0]})) << terminal->log.Dump();
}

// Стоп during the first order lets it finish and leaves the rest waiting; Начали again goes on.
TEST_F(ZavListDesk, AStopLetsTheOrderFinishAndARestartContinues) {
    ASSERT_NO_FATAL_FAILURE(StartListing(3));
    list->acZavDeleteAll->trigger();
    ASSERT_NE(ZavDeleteForm(), nullptr);
    QMetaObject::invokeMethod(Button("btnStop"), &QPushButton::click, Qt::QueuedConnection);
    QTest::mouseClick(Button("btnStart"), Qt::LeftButton);
    EXPECT_EQ(ZavDeleteForm()->StatusBar1->text().toStdString(), "Удаление заявок прекращено");
    EXPECT_EQ(Statuses(), (std::vector<int>{2, 0, 0}));
    EXPECT_EQ(orderdesk::ZavRow(orders[1]).substr(0, 2), "1|");
    ASSERT_TRUE(Button("btnStart")->isEnabled());
    QTest::mouseClick(Button("btnStart"), Qt::LeftButton);
    EXPECT_EQ(Statuses(), (std::vector<int>{2, 2, 2}));
    EXPECT_TRUE(Lists({})) << terminal->log.Dump();
}

// Выход during a run: the order being deleted finishes, the window goes after the run.
TEST_F(ZavListDesk, ClosingDuringARunFreesTheWindowOnlyAfterTheRun) {
    ASSERT_NO_FATAL_FAILURE(StartListing(2));
    list->acZavDeleteAll->trigger();
    QPointer<TTCZavDeleteForm> form = ZavDeleteForm();
    ASSERT_TRUE(form);
    QMetaObject::invokeMethod(Button("btnExit"), &QPushButton::click, Qt::QueuedConnection);
    QTest::mouseClick(Button("btnStart"), Qt::LeftButton);
    EXPECT_EQ(ZavDeleteForm(), nullptr);
    ASSERT_TRUE(pumpFor(kHungMs, [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return form.isNull();
    }));
    EXPECT_TRUE(Lists({orders[1]})) << terminal->log.Dump();
}

}  // namespace
