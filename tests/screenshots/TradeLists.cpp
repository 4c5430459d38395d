// The trade lists over the demo day: the own orders with their options dialog and the mass
// deletion's window, the deals on their deals and clients pages with a deal of the desk, the
// positions after it (and their money page's pop-up) and the clients list as a chooser.
#include <QAbstractItemModel>
#include <QHeaderView>
#include <QMenu>
#include <QTabWidget>
#include <QTreeWidget>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include <memory>
#include <optional>
#include <string>

#include "orders/lists/ClientsList.h"
#include "orders/lists/PozList.h"
#include "orders/lists/SdelsList.h"
#include "orders/lists/TCZavDelete.h"
#include "orders/lists/ZavList.h"
#include "orders/lists/ZavListOptions.h"
#include "orders/order/WOX_Zav1.h"
#include "platform/MessageLoop.h"
#include "shell/main/TorgMainForm.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/controls/ClientState.h"
#include "ui/grid/DBGrid.h"

namespace {

// The moving instrument the trade lists' pictures trade in.
const std::string kWheat = "KRD-FCA-PSH401-EL1-NAV";

constexpr int kDealMs = 30000;  // only ends a deal that never comes

// The lists find their tables through the program's main window. The main window's and the order
// form's pictures each make a core of their own, whose end leaves the program without one: a list
// shot after them gets a core at work on the replica's trading system that goes when the list
// goes (none while the program's own is there, whose registration a core's end would take).
std::unique_ptr<Tfor_TorgClient_main> Core(const screenshots::TReplica& replica) {
    if (MainFormExists()) return nullptr;
    auto core = std::make_unique<Tfor_TorgClient_main>();
    core->TorgSystem = replica.TradingSystem();
    core->SetAppState("Working_Init_Done");
    return core;
}

template <class List>
List* Shown(const screenshots::TReplica& replica, const std::string& instance) {
    Tfor_TorgClient_main* core = Core(replica).release();
    auto* list = new List;
    QObject::connect(list, &QObject::destroyed, [core] { delete core; });
    list->PostCreateForm(instance);
    list->show();
    list->acTableRefreshExecute();
    return list;
}

const screenshots::TScreenshot kZav("Tfor_ZavList", [](const screenshots::TReplica& replica) -> QWidget* {
    auto* list = Shown<Tfor_ZavList>(replica, "NORMAL");
    // Every state but withdrawn: the mass deletion's picture withdraws the orders it placed.
    list->ZState = {true, true, true, true, true, false};
    list->frame_List_1_1->HardRefreshExecute();
    // On the day's order of a structured code, whose parts and description the detail panel shows.
    list->frame_List_1_1->clidsCL1.Locate("zav", Variant(std::string("7006")));
    list->UpdateDetailPanel();
    return list;  // as wide as it opens: its main columns in view
});

const screenshots::TScreenshot kZavOptions("Tfor_ZavListOptions", [](const screenshots::TReplica& replica) -> QWidget* {
    const std::unique_ptr<Tfor_TorgClient_main> core = Core(replica);
    Tfor_ZavList list;
    list.PostCreateForm("NORMAL");
    Tfor_ZavListOptions dialog(list);
    dialog.exec();
    return nullptr;  // modal: grabbed and closed inside its loop
});

// A new order of one tonne of the wheat in session T, for the trader's default client.
TWOXZav WheatOrder(char tipOp, Currency price) {
    TWOXZav order;
    order.zav = kNewZavNumber;
    order.share = kWheat;
    order.session = torg_first_char("T");
    order.tip_op = tipOp;
    order.kolich = Currency::FromInt(1);
    order.summ = order.rsumm = order.summ_obr = price;
    return order;
}

// The order sent to the demo desk; its number, or the refusal thrown.
std::string Sent(TWOXZav& order, const char* refusal) {
    char state = 0;
    std::string zav;
    order.SendZav(state, zav);
    if (zav.empty()) throw std::runtime_error(refusal);
    return zav;
}

// A sale of one tonne of the wheat placed at the demo desk at the top of the instrument's price
// band, above every bid the day's market makes (it keeps its quotes within the band), where it
// rests; its number.
std::string PlaceSale(const screenshots::TReplica& replica) {
    const std::unique_ptr<screenshots::TReplicaTable> shares = replica.Table("tor_tab_share");
    TClientDataSet& s = **shares;
    if (!s.Locate("share", Variant(kWheat))) throw std::runtime_error("нет инструмента " + kWheat);
    TWOXZav order = WheatOrder('s', s.FieldByName("max_sum").AsCurrency());
    return Sent(order, "заявка для снимка не принята");
}

// Mid-run: three sales placed for the picture, the first withdrawn at once (as from another
// terminal), then the day's order 7005 awaiting confirmation. The window shows itself as the
// third sale is being deleted, so that the grab, taken from the run's wait for the desk, finds
// the first refused in red, the second deleted, the third in hand and 7005 waiting; the grab's
// close stops the run after the third. Every sale placed here ends withdrawn and the day's own
// orders stay as they were.
const screenshots::TScreenshot kZavDelete("TTCZavDeleteForm", [](const screenshots::TReplica& replica) -> QWidget* {
    // The main window's object it makes stays for the pictures after it, which read the trading
    // system it names (its end clears the trading system's source).
    Core(replica).release();
    std::vector<std::string> placed;
    for (int i = 0; i < 3; ++i) placed.push_back(PlaceSale(replica));
    std::sort(placed.begin(), placed.end());
    std::string error;
    if (!DeleteZavByNum(placed[0], std::string(), std::string(), error, true, false))
        throw std::runtime_error("заявка для снимка не удалена: " + error);
    auto* form = new TTCZavDeleteForm;
    for (const std::string& zav : placed) form->AddOrder(zav);
    form->AddOrder("7005");
    const QString inHand = QString::fromStdString(placed[2]);
    QObject::connect(form->lvZavList->model(), &QAbstractItemModel::dataChanged, form, [form, inHand] {
        const QList<QTreeWidgetItem*> rows = form->lvZavList->findItems(inHand, Qt::MatchExactly, 0);
        if (rows.isEmpty() || rows.front()->text(1) != QStringLiteral("удаляется") || form->isVisible()) return;
        form->show();
        // As wide as the refusal's text, so that the picture shows it whole; the grab comes later.
        QTreeWidget& view = *form->lvZavList;
        form->resize(form->width() - view.viewport()->width() + view.header()->length(), form->height());
    });
    form->FillList();
    form->acStartExecute();
    return nullptr;  // grabbed and closed inside the run, which frees the window after it
});

// The goods the demo trader's default client holds of the wheat, in the replica.
Currency ClientGoods(const screenshots::TReplica& replica, const std::string& client) {
    const std::unique_ptr<screenshots::TReplicaTable> goods = replica.Table("tor_tab_spoz");
    TClientDataSet& g = **goods;
    for (g.First(); !g.Eof(); g.Next())
        if (g.FieldByName("client").AsString() == client && g.FieldByName("share").AsString() == kWheat)
            return g.FieldByName("kol").AsCurrency();
    return Currency{};
}

// The client the purchase is for, and what it held of the wheat before.
struct TPurchase {
    std::string client;
    Currency goods;
};

// A purchase of one tonne of the wheat at the market's best offer, placed at the demo desk, where
// it crosses the offer; once the deal is in the replica's own deals. The deals list shows it
// with its time and both sides, the positions list the goods it moved.
TPurchase BuyBestOffer(const screenshots::TReplica& replica) {
    static std::optional<TPurchase> bought;  // once for the run's pictures
    if (bought) return *bought;
    std::optional<Currency> best;
    {
        const std::unique_ptr<screenshots::TReplicaTable> quotes = replica.Table("tor_tab_cotir");
        TClientDataSet& q = **quotes;
        for (q.First(); !q.Eof(); q.Next())
            if (q.FieldByName("share").AsString() == kWheat && q.FieldByName("tip_op").AsString() == "s" &&
                q.FieldByName("brocer").AsString() != "DEMO01" &&
                (!best || q.FieldByName("summ").AsCurrency().raw < best->raw))
                best = q.FieldByName("summ").AsCurrency();
    }
    if (!best) throw std::runtime_error("нет предложения рынка для снимка");
    TWOXZav order = WheatOrder('b', *best);
    const TPurchase purchase{order.subclient, ClientGoods(replica, order.subclient)};
    const std::string zav = Sent(order, "покупка для снимка не принята");
    const bool dealt = pumpFor(kDealMs, [&] {
        const std::unique_ptr<screenshots::TReplicaTable> deals = replica.Table("tor_tab_sdel");
        return (*deals)->Locate("zbuy", Variant(zav));
    });
    if (!dealt) throw std::runtime_error("сделка для снимка не пришла");
    bought = purchase;
    return purchase;
}

const screenshots::TScreenshot kSdels("Tfor_SdelsList", [](const screenshots::TReplica& replica) -> QWidget* {
    BuyBestOffer(replica);
    return Shown<Tfor_SdelsList>(replica, "NORMAL");  // as wide as it opens: its main columns in view
});

const screenshots::TScreenshot kSdelsClients("Tfor_SdelsList.clients",
                                             [](const screenshots::TReplica& replica) -> QWidget* {
                                                 auto* list = Shown<Tfor_SdelsList>(replica, "NORMAL");
                                                 list->PageControl1->setCurrentIndex(1);
                                                 return list;
                                             });

const screenshots::TScreenshot kPoz("Tfor_PozList", [](const screenshots::TReplica& replica) -> QWidget* {
    // Once the replica's positions, read again every few seconds, hold what the purchase moved.
    const TPurchase purchase = BuyBestOffer(replica);
    if (!pumpFor(kDealMs, [&] { return ClientGoods(replica, purchase.client).raw != purchase.goods.raw; }))
        throw std::runtime_error("позиция после сделки для снимка не пришла");
    auto* list = Shown<Tfor_PozList>(replica, "NORMAL");
    // The goods page, where the purchase's client holds more of the wheat.
    list->PageControl1->setCurrentIndex(1);
    screenshots::FitColumns(list, *list->frame_ListShares->DBGrid1);
    return list;
});

// The money page's pop-up, which carries the main window's administration actions, on the first
// account's row. The list is never shown on its own: the picture is the list with the menu open.
const screenshots::TScreenshot kPozMenu("Tfor_PozList.pmList", [](const screenshots::TReplica& replica) -> QWidget* {
    Tfor_TorgClient_main* core = Core(replica).release();
    auto* list = new Tfor_PozList;
    QObject::connect(list, &QObject::destroyed, [core] { delete core; });
    list->PostCreateForm("NORMAL");
    list->acTableRefreshExecute();
    list->grab();  // laid out, as showing would, before its columns are measured
    screenshots::FitColumns(list, *list->frame_ListMoney->DBGrid1);
    TDBGrid* grid = list->frame_ListMoney->DBGrid1;
    const QPoint at = grid->viewport()->mapTo(list, grid->visualRect(grid->model()->index(0, 1)).center());
    return screenshots::WithPopupMenu(list, list->findChild<QMenu*>(QStringLiteral("pmList")), at);
});

const screenshots::TScreenshot kClients("Tfor_ClientsList", [](const screenshots::TReplica& replica) -> QWidget* {
    return Shown<Tfor_ClientsList>(replica, "SELECT");
});

}  // namespace
