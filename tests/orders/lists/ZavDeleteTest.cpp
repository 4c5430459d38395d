#include "orders/lists/TCZavDelete.h"

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "platform/MessageLoop.h"
#include "tests/orders/lists/ListsFixture.h"

namespace {

using liststest::ListsTest;

class ZavDeleteTest : public ListsTest {
protected:
    void TearDown() override {
        CloseMassDelete();
        ProcessMessages();
        ListsTest::TearDown();
    }
    // The deletion as the order object answers it: the orders named in refused fail with a
    // two-line error; during runs the action runs inside the deletion of that order.
    void RecordDeletions() {
        TradeListSlots().DeleteZavByNum = [this](const std::string& zav, const std::string&, const std::string&,
                                                 std::string& error, bool quiet, bool confirm) {
            EXPECT_TRUE(quiet);
            EXPECT_FALSE(confirm);
            progress.push_back(ZavDeleteForm() ? ZavDeleteForm()->StatusBar1->text().toStdString() : "");
            deleted.push_back(zav);
            if (auto it = during.find(zav); it != during.end()) it->second();
            if (zav == refused) {
                error = "Заявка не найдена\r\nЗаявка не была удалена";
                return false;
            }
            return true;
        };
    }
    TClientDataSet& Orders() { return *zavs->memoryTable; }

    std::vector<std::string> deleted, progress;
    std::map<std::string, std::function<void()>> during;
    std::string refused;
};

std::string Number(int n) {
    char text[24];
    std::snprintf(text, sizeof text, "KVR/001/%8.8d", n);
    return text;
}

TEST_F(ZavDeleteTest, OnlyExecutedOrWithdrawnOrdersOpenNoWindow) {
    AddOrder(Number(1), "y");
    AddOrder(Number(2), "n");
    ZavDeleteShow(&Orders());
    EXPECT_EQ(ZavDeleteForm(), nullptr);
}

TEST_F(ZavDeleteTest, EveryLiveOrderIsDeletedAndARefusalShowsRed) {
    for (int n = 5; n >= 1; --n) AddOrder(Number(n), n == 4 ? "2" : "1");
    AddOrder(Number(9), "y");
    refused = Number(3);
    RecordDeletions();
    ZavDeleteShow(&Orders());
    TTCZavDeleteForm* form = ZavDeleteForm();
    ASSERT_NE(form, nullptr);
    form->acStart->trigger();
    EXPECT_EQ(deleted, (std::vector<std::string>{Number(1), Number(2), Number(3), Number(4), Number(5)}));
    EXPECT_EQ(progress.front(), "Удаление заявки: " + Number(1) + " >> 0.00%");
    EXPECT_EQ(progress.back(), "Удаление заявки: " + Number(5) + " >> 80.00%");
    EXPECT_EQ(form->StatusBar1->text().toStdString(), "Удаление заявок закончено");
    QTreeWidgetItem* bad = form->lvZavList->topLevelItem(2);
    EXPECT_EQ(bad->text(1).toStdString(), "ошибка");
    EXPECT_EQ(bad->text(2).toStdString(), "Заявка не найдена\u00A0Заявка не была удалена");
    EXPECT_EQ(bad->foreground(0).color(), QColor(Qt::red));
    EXPECT_EQ(form->lvZavList->topLevelItem(1)->text(1).toStdString(), "удалена");
    EXPECT_NE(form->lvZavList->topLevelItem(1)->foreground(0).color(), QColor(Qt::red));
}

TEST_F(ZavDeleteTest, AStopLetsTheOrderFinishAndARestartContinues) {
    for (int n = 1; n <= 4; ++n) AddOrder(Number(n), "1");
    RecordDeletions();
    ZavDeleteShow(&Orders());
    TTCZavDeleteForm* form = ZavDeleteForm();
    ASSERT_NE(form, nullptr);
    during[Number(2)] = [form] {
        form->acStop->trigger();
        ProcessMessages();  // the order's own wait pumps
    };
    form->acStart->trigger();
    EXPECT_EQ(deleted, (std::vector<std::string>{Number(1), Number(2)}));
    EXPECT_EQ(form->StatusBar1->text().toStdString(), "Удаление заявок прекращено");
    EXPECT_EQ(form->Entries()[1].data.status, 2);
    EXPECT_EQ(form->Entries()[2].data.status, 0);
    EXPECT_TRUE(form->acStart->isEnabled());
    during.clear();
    form->acStart->trigger();
    EXPECT_EQ(deleted, (std::vector<std::string>{Number(1), Number(2), Number(3), Number(4)}));
    // Opening again brings the same window forward without changing its list.
    ZavDeleteShow(&Orders());
    EXPECT_EQ(ZavDeleteForm(), form);
    EXPECT_EQ(form->Entries().size(), 4u);
}

TEST_F(ZavDeleteTest, ClosingDuringARunFreesTheWindowOnlyAfterTheRun) {
    for (int n = 1; n <= 3; ++n) AddOrder(Number(n), "1");
    RecordDeletions();
    ZavDeleteShow(&Orders());
    QPointer<TTCZavDeleteForm> form = ZavDeleteForm();
    ASSERT_TRUE(form);
    during[Number(1)] = [form] {
        form->acExit->trigger();
        ProcessMessages();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    form->acStart->trigger();
    EXPECT_EQ(deleted, std::vector<std::string>{Number(1)});
    EXPECT_EQ(ZavDeleteForm(), nullptr);
    while (form) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
