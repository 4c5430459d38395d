// The trading-system viewer in a terminal logged on to the test server's demo day: the demo
// trader's system with its lines, and its soft restart asking the server for the system's
// tables again.

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/MessageLoop.h"
#include "session/trading/TApserv_internal_data.h"
#include "shell/monitor/Tfor_ApServ_view_cl.h"
#include "shell/main/TorgMainFormData.h"
#include "tests/shell/main/DemoDayTerminal.h"

namespace {

constexpr int kHungMs = 120000;  // only ends a hung test
constexpr char kSystem[] = "TORG_COM/MAIN";

bool SystemReady() {
    const TApserv_internal_data* model = apserv_internal_data();
    for (std::size_t i = 0; model && i < model->Count(); ++i)
        if (model->Item(i)->wservis == kSystem) return model->Item(i)->init.load();
    return false;
}

using TradingSystemsView = demoday::Fixture;

TEST_F(TradingSystemsView, TheDemoSystemsLinesAndItsSoftRestart) {
    demoday::Terminal terminal;
    StartApplication(*terminal.main);
    ASSERT_EQ(terminal.main->AppState(), "Working_Conn") << terminal.log.Dump();
    ASSERT_TRUE(pumpFor(kHungMs, SystemReady)) << terminal.log.Dump();

    ShowApServView();
    Tfor_ApServ_view_cl* view = For_ApServ_view_cl();
    const QList<QListWidgetItem*> found = view->lb_Torg->findItems(kSystem, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    view->lb_Torg->setCurrentItem(found.first());
    view->ShowDetails();
    std::vector<std::string> lines;
    for (int i = 0; i < view->lb_Detail->count(); ++i) lines.push_back(view->lb_Detail->item(i)->text().toStdString());
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[0], "Клиент типа 1");
    EXPECT_EQ(lines[1], std::string("Система: ") + kSystem + " init_complite=TRUE нет сообщений");
    EXPECT_EQ(lines[2], "авторизация закончена");
    EXPECT_EQ(lines[3], "ТОРГОВЫЙ ВБС ОБЪЕКТНЫЙ клиент");
    EXPECT_EQ(lines[4], " pshare.status=a");
    EXPECT_EQ(lines[7].rfind("Brocer=DEMO01_", 0), 0u) << lines[7];
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Доступны текущие котировки"), lines.end());

    // The system's tables asked for again in one request, and the system ready once more.
    const std::size_t asked = server.Snapshot().Count("tabl", "get1");
    view->bt_SoftRestart->click();
    EXPECT_EQ(terminal.log.Containing(std::string("Начинаем 1 реинициализацию торговой системы: ") + kSystem), 1);
    EXPECT_TRUE(server.WaitUntil([&](const appserver::Journal& j) { return j.Count("tabl", "get1") > asked; }))
        << terminal.log.Dump();
    EXPECT_TRUE(pumpFor(kHungMs, SystemReady)) << terminal.log.Dump();
    delete view;
}

}  // namespace
