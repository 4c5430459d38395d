// The trade lists in a terminal logged on to the test server's demo day: what each list shows of
// the day's own orders, deals and positions as the replica holds them.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>

#include <string>
#include <vector>

#include "orders/launcher/TableWindowOpeners.h"
#include "orders/lists/PozList.h"
#include "orders/lists/ZavList.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "platform/MessageLoop.h"
#include "shell/main/TorgMainFormData.h"
#include "tests/session/StoredTableFixtures.h"
#include "tests/shell/main/DemoDayTerminal.h"
#include "ui/controls/ClientState.h"

namespace {

constexpr int kHungMs = 120000;  // only ends a hung test

class TradeListsDemoDay : public demoday::Fixture {
protected:
    TradeListsDemoDay() : demoday::Fixture(IDOK) {}
    // The terminal at work with the day's orders, deals, positions and clients in its replica.
    void Start(demoday::Terminal& terminal) {
        StartApplication(*terminal.main);
        ASSERT_EQ(terminal.main->AppState(), "Working_Conn");
        auto* module = dynamic_cast<TdatmodTorgClient*>(torg_data_module());
        ASSERT_NE(module, nullptr);
        ASSERT_TRUE(pumpFor(kHungMs, [module] {
            return TablesInitialized() && AfterConnectInitDone() && module->cdsZavs.Active() &&
                   module->cdsZavs.RecordCount() >= 2 && module->cdsClientBr.Active() &&
                   module->cdsClientBr.RecordCount() == 4;
        })) << terminal.log.Dump();
    }
    // The list as the user opens it, through its opener and the launcher: it must come up shown.
    template <class List>
    List* Open(void (*opener)()) {
        opener();
        QCoreApplication::processEvents();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* list = qobject_cast<List*>(w)) {
                windows.push_back(list);
                EXPECT_TRUE(list->isVisible());
                list->acTableRefreshExecute();
                return list;
            }
        ADD_FAILURE() << "the opener made no window";
        return nullptr;
    }
    void TearDown() override {
        for (const QPointer<QWidget>& w : windows)
            if (w) w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        demoday::Fixture::TearDown();
    }

    std::vector<QPointer<QWidget>> windows;
};

// The day's own orders: 7001 unprocessed, 7005 postponed. The defaults list the unprocessed one,
// every state both.
TEST_F(TradeListsDemoDay, TheOwnOrdersListShowsTheDaysOrders) {
    demoday::Terminal terminal;
    Start(terminal);
    Tfor_ZavList* list = Open<Tfor_ZavList>(ShowZavList);
    ASSERT_NE(list, nullptr);
    Tframe_List_1* frame = list->frame_List_1_1;
    EXPECT_EQ(Column(frame->clidsCL1, "zav"), std::vector<std::string>{"7001"}) << terminal.log.Dump();
    // The day's short instrument codes are no structured codes: the mnemonic is shown, the code's
    // parts and the description are not.
    EXPECT_EQ(list->CellText(frame->clidsCL1, "VisShareMnem"), "ПШ4-КРД");
    EXPECT_EQ(list->CellText(frame->clidsCL1, "cc_region_n"), "");
    EXPECT_EQ(list->edDetail3->text().left(6).toStdString(), "Цена: ");
    list->ZState = {true, true, true, true, true, true};
    frame->HardRefreshExecute();
    EXPECT_EQ(Column(frame->clidsCL1, "zav"), (std::vector<std::string>{"7001", "7005"}));
}

// Money positions on the closed account 104 and on none are left out until "Фильтр" is run;
// the commodity position of the unknown client K9 stays out.
TEST_F(TradeListsDemoDay, ThePositionsListShowsTheDaysPositions) {
    demoday::Terminal terminal;
    Start(terminal);
    Tfor_PozList* list = Open<Tfor_PozList>(ShowPozList);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Column(list->frame_ListMoney->clidsCL1, "account"),
              (std::vector<std::string>{"101", "106", "105", "103"}));
    EXPECT_EQ(Column(list->frame_ListShares->clidsCL1, "client"),
              (std::vector<std::string>{"K2", "K1", "KVR/001/00000007"}));
    list->acMoneyFilter->trigger();
    EXPECT_EQ(Column(list->frame_ListMoney->clidsCL1, "account").size(), 6u);
}

}  // namespace
