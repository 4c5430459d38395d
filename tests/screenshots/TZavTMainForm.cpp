// The order-template window over templates of the demo day's first instruments, a sell and a buy
// of each, one of them placed, with messages of the three kinds and the first template's
// description; and its scheduler window with a fired and two pending entries.
#include <QObject>

#include <memory>
#include <stdexcept>
#include <string>

#include "orders/order/WOX_Zav1.h"
#include "orders/templates/ZavTMain.h"
#include "orders/templates/ZavTMainWindow.h"
#include "orders/templates/ZavTShe.h"
#include "orders/templates/ZavTSort.h"
#include "platform/Clock.h"
#include "platform/dataset/ClientDataSet.h"
#include "tests/screenshots/Screenshots.h"

namespace {

// Template data of its own, freed with the window that shows it.
TZavTMainForm* DemoTemplates(const screenshots::TReplica& replica) {
    auto* data = new TZavTMainForm;
    data->LoadSettings();
    data->OpenDataSet(true);
    std::unique_ptr<screenshots::TReplicaTable> shares = replica.Table("tor_tab_share");
    TClientDataSet& rows = **shares;
    if (rows.IsEmpty()) throw std::runtime_error("в tor_tab_share нет инструментов");
    int made = 0;
    for (rows.First(); !rows.Eof() && made < 6; rows.Next(), made += 2) {
        for (char side : {'s', 'b'}) {
            TWOXZav order;
            order.session = torg_first_char(rows.FieldByName("session").AsString());
            order.share = rows.FieldByName("share").AsString();
            order.tip_op = side;
            order.tip_dop = side == 's' ? '6' : '1';
            order.kolich = Currency::FromInt(made + 1);
            order.summ = order.rsumm =
                side == 's' ? rows.FieldByName("max_sum").AsCurrency() : rows.FieldByName("min_sum").AsCurrency();
            order.subclient = "K1";
            order.prim = side == 's' ? "продажа по верхней границе" : "покупка по нижней границе";
            std::int32_t added = 0;
            data->AddZavTemplates(&order, made == 0 ? "утро" : "день", added, side == 's' ? 2 : 1);
        }
    }
    data->SetWriteTime(0, ClockDateTime());
    data->AddMsg(0, 0, "заявка выставлена на торги");
    data->AddMsg(1, 1, "oшибка : цена выходит за границы min..max для этого товара");
    data->AddMsg(10, -1, "Добавили 4 шаблона; Пропущено 1 товар; Обработано 100.00% товаров");
    data->SetTablesReady(true);
    return data;
}

TZavTMainWindow* DemoWindow(const screenshots::TReplica& replica) {
    TZavTMainForm* data = DemoTemplates(replica);
    auto* window = new TZavTMainWindow(*data);
    QObject::connect(window, &QObject::destroyed, [data] { delete data; });
    window->setWindowTitle(QStringLiteral("Шаблоны заявок - ZAVT.XML"));
    window->BuildMenus();
    window->ViewAll();
    data->cdsZavT().First();
    window->ShowTemplateDetails();
    return window;
}

const screenshots::TScreenshot kShot("TZavTMainForm", [](const screenshots::TReplica& replica) -> QWidget* {
    TZavTMainWindow* window = DemoWindow(replica);
    window->show();
    return window;
});

const screenshots::TScreenshot kShe("TZavTSheForm", [](const screenshots::TReplica&) -> QWidget* {
    auto* she = new TZavTSheForm;
    TZavTSheItems& items = she->Items();
    items.AddItem(true, false, "NT", 0, "", TZavTSheType::ztsAll, EncodeTime(9, 0, 0, 0));
    items.AddItem(true, true, "N", 2, "утро", TZavTSheType::ztsIdent, EncodeTime(10, 30, 0, 0));
    items.AddItem(false, true, "", 0, "T|PSH4", TZavTSheType::ztsShare, EncodeTime(12, 15, 0, 0));
    items.SortByTime();
    she->FillChoices({"день", "утро"}, {"T|PSH4", "T|PSH3"});
    she->Refresh();
    she->resize(she->sizeHint().width() + 120, she->sizeHint().height() + 60);
    she->show();
    return she;
});

const screenshots::TScreenshot kSort("TZavTSortForm", [](const screenshots::TReplica& replica) -> QWidget* {
    std::unique_ptr<TZavTMainWindow> window(DemoWindow(replica));
    window->SyncSortFields();
    TZavTSortForm dialog(window->SortList());
    dialog.exec();
    return nullptr;  // modal: grabbed and closed inside its loop
});

}  // namespace
