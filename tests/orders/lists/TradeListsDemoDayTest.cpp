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
                   module->cdsZavs.RecordCount() >= 3 && module->cdsClientBr.Active() &&
                   module->cdsClientBr.RecordCount() == 5;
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

// The day's own orders: 7001 and 7006 unprocessed, 7005 postponed. The defaults list the
// unprocessed ones, every state all three.
TEST_F(TradeListsDemoDay, TheOwnOrdersListShowsTheDaysOrders) {
    demoday::Terminal terminal;
    Start(terminal);
    Tfor_ZavList* list = Open<Tfor_ZavList>(ShowZavList);
    ASSERT_NE(list, nullptr);
    Tframe_List_1* frame = list->frame_List_1_1;
    TClientDataSet& ds = frame->clidsCL1;
    EXPECT_EQ(Column(ds, "zav"), (std::vector<std::string>{"7001", "7006"})) << terminal.log.Dump();
    // A structured code names its region, basis, plant and packing beside the mnemonic, and the
    // detail panel gives the instrument's section and group, its name and packing with the complex
    // lot's structure, and its price range and unit.
    struct Case {
        const char* zav;
        std::vector<std::string> cells;  // VisShareMnem, cc_region_n, cc_basis_n, cc_zavod_n, cc_upack_n
        const char* detail1;
        const char* detail3;
    };
    const Case cases[] = {
        {"7001",
         {"ПШ4-КРД", "Краснодарский край", "Франко-перевозчик", "Элеватор № 1", "Навалом"},
         "Зерновые культуры / Пшеница",
         "Цена: "},
        {"7006",
         {"ПШ-КОМПЛ", "Краснодарский край", "Франко-перевозчик", "Элеватор № 1", "Навалом"},
         "*",
         "Цена: 14000 — 16500 / 50.00 RUB @ Ед.изм: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zav);
        ASSERT_TRUE(ds.Locate("zav", Variant(std::string(c.zav))));
        QCoreApplication::processEvents();
        std::vector<std::string> cells;
        for (const char* column : {"VisShareMnem", "cc_region_n", "cc_basis_n", "cc_zavod_n", "cc_upack_n"})
            cells.push_back(list->CellText(ds, column));
        EXPECT_EQ(cells, c.cells);
        const std::string detail1 = list->edDetail1->text().toStdString();
        if (std::string(c.detail1) == "*")
            EXPECT_FALSE(detail1.empty());
        else
            EXPECT_EQ(detail1, c.detail1);
        EXPECT_EQ(list->edDetail3->text().left(static_cast<int>(QString::fromUtf8(c.detail3).size())).toStdString(),
                  c.detail3);
    }
    list->ZState = {true, true, true, true, true, true};
    frame->HardRefreshExecute();
    EXPECT_EQ(Column(ds, "zav"), (std::vector<std::string>{"7001", "7005", "7006"}));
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
