/*
 * Shows two independent grids, the traders with their all-clients and all-accounts flags above and
 * the trader-client assignments below, and changes both on the server. Client changes all pass
 * through SetTraderClient, which calls the server procedure, repeats a success in the local tables
 * and refreshes both grids; the all-accounts flag goes through TraderSetAllAccounts instead. Both
 * paths hold busy_ during the call, which blocks a second change and closing the window. The grids
 * show clones of the reference data module's tables, so CloneCursors must run before there is
 * anything to act on.
 */
#include "refdata/accounts/AdmClients.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QVBoxLayout>

#include <cstdio>

#include "foundation/MessageBoxes.h"
#include "foundation/MessageDialogs.h"
#include "foundation/mxDataset.h"
#include "orders/launcher/TablePickers.h"
#include "orders/order/WOX_Zav1.h"
#include "refdata/accounts/AccountRights.h"
#include "orders/lists/TradeListMakers.h"
#include "refdata/share/TableChooser.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "ui/controls/BrClientCodes.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/grid/DBGrid.h"
#include "ui/grid/DBGridColumns.h"
#include "ui/grid/GridColumns.h"
#include "ui/properties/DSListView.h"

namespace {

constexpr const char* kCaption = "Адм. управление клиентами трейдеров";

// The first string of each pair is a name that DrawCell matches to compute the cell's text, and
// ChangeAllFlagExecute uses it to tell which flag is meant. Renaming one here means changing it
// there too.
constexpr std::pair<const char*, const char*> kTraderColumns[] = {
    {"VisTrader", "Трейдер"}, {"VisAllClients", "Все клиенты"}, {"VisAllAccounts", "Все клир. счета"}};
constexpr std::pair<const char*, const char*> kClientColumns[] = {
    {"VisTrader", "Трейдер"}, {"VisClient", "Код клиента"}, {"VisCliName", "Название клиента"}};

}  // namespace

Tfor_AdmClients::Tfor_AdmClients() : TTradeListWindow("Tfor_AdmClients", kCaption, "TraderClients.ini") {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    lbTrader = new QLabel(QStringLiteral("Трейдер ="), this);
    lbTrader->setObjectName(QStringLiteral("lbTrader"));
    column->addWidget(lbTrader);
    dbgrClientAll = new TDBGrid(this);
    dbgrClientAll->setObjectName(QStringLiteral("dbgrClientAll"));
    for (const auto& [field, title] : kTraderColumns) {
        TColumn& c = dbgrClientAll->Columns().Add();
        c.SetFieldName(field);
        c.Title().SetCaption(title);
        c.SetWidth(110);
    }
    // Taken right after the columns are made, so acDefTrColumns brings back exactly these three.
    // BackupColumns does the same for the lower list and must likewise follow its SetListColumns.
    BackupGridColumns(dbgrClientAll, traderColumns_);
    dsTraders.SetDataSet(&cdsTraders);
    dbgrClientAll->SetDataSource(&dsTraders);
    dbgrClientAll->setMaximumHeight(160);
    dbgrClientAll->OnDrawColumnCell = [this](QObject*, const QRect& rect, int dataCol, TColumn* c,
                                             TGridDrawState state) {
        DrawCell(dbgrClientAll, cdsTraders, rect, dataCol, c, state);
    };
    column->addWidget(dbgrClientAll);
    frame_List_1_1 = AddFrame(column, "frame_List_1_1", 1);
    SetListColumns(frame_List_1_1, kClientColumns);
    BackupColumns();
    frame_List_1_1->DBGrid1->OnDrawColumnCell = [this](QObject*, const QRect& rect, int dataCol, TColumn* c,
                                                       TGridDrawState state) {
        DrawCell(frame_List_1_1->DBGrid1, frame_List_1_1->clidsCL1, rect, dataCol, c, state);
    };

    ChangeAllFlag = MakeAction("ChangeAllFlag", "Изменить флаг", QKeySequence(Qt::Key_Space));
    AddClient = MakeAction("AddClient", "Добавить клиента...", QKeySequence(Qt::CTRL | Qt::Key_I));
    DelClient = MakeAction("DelClient", "Удалить клиента", QKeySequence(Qt::CTRL | Qt::Key_D));
    DelAllClients = MakeAction("DelAllClients", "Удалить всех клиентов у трейдера");
    DelClientEverywhere = MakeAction("DelClientEverywhere", "Удалить клиента у всех трейдеров");
    acDefTrColumns = MakeAction("acDefTrColumns", "Установки полей по умолчанию");
    acDefTrClColumns = MakeAction("acDefTrClColumns", "Установки полей по умолчанию");
    acRecInfo->setText(QStringLiteral("Record info"));
    // The inspector follows the assignments only: the list's own handler is replaced.
    disconnect(acRecInfo, &QAction::triggered, this, nullptr);
    connect(acRecInfo, &QAction::triggered, this, &Tfor_AdmClients::acRecInfoExecute);
    connect(acDefTrColumns, &QAction::triggered, this,
            [this] { RestoreGridColumns(dbgrClientAll, traderColumns_.get()); });
    connect(acDefTrClColumns, &QAction::triggered, this, [this] { RestoreColumns(frame_List_1_1); });
    connect(ChangeAllFlag, &QAction::triggered, this, &Tfor_AdmClients::ChangeAllFlagExecute);
    connect(AddClient, &QAction::triggered, this, &Tfor_AdmClients::AddClientExecute);
    connect(DelClient, &QAction::triggered, this, &Tfor_AdmClients::DelClientExecute);
    connect(DelAllClients, &QAction::triggered, this, &Tfor_AdmClients::DelAllClientsExecute);
    connect(DelClientEverywhere, &QAction::triggered, this, &Tfor_AdmClients::DelClientEverywhereExecute);
    // Keeps the label on the trader that "add" and "delete all" will act on, which need not be the
    // trader of the row chosen in the lower list.
    cdsTraders.AfterScroll = [this](TClientDataSet&) {
        lbTrader->setText(QStringLiteral("Трейдер = %1").arg(CurrentTrader()));
    };
    // ChangeAllFlag is in both menus, yet its handler acts only while the upper grid has the
    // focus.
    pmList->addActions({AddClient, DelClient, DelAllClients, DelClientEverywhere, ChangeAllFlag});
    pmList->addSeparator();
    pmList->addActions({frame_List_1_1->ListOptions, frame_List_1_1->DetailedView, acDefTrClColumns, acRecInfo});
    dbgrClientAll->setContextMenuPolicy(Qt::ActionsContextMenu);
    dbgrClientAll->addActions({ChangeAllFlag, acDefTrColumns});
    SetListCaption(kCaption);
    resize(560, 480);
}

Tfor_AdmClients::~Tfor_AdmClients() { cdsTraders.Close(); }

void Tfor_AdmClients::acRecInfoExecute() {
    // With the focus in the traders' grid the command does nothing.
    if (frame_List_1_1->DBGrid1->hasFocus()) ShowRecordInfo(&frame_List_1_1->clidsCL1, this);
}

void Tfor_AdmClients::PostCreateForm(const std::string& instance) {
    Bind(instance, "AdmTraderClients.Tfor_AdmClients.PostCreateForm");
}

// Closes both clones and opens each one whose source table is active, so one grid may be filled
// while the other stays empty. Without the module both stay closed.
void Tfor_AdmClients::CloneCursors() {
    TClientDataSet& ds = frame_List_1_1->clidsCL1;
    ds.Close();
    cdsTraders.Close();
    TdatmodTorgClient* module = ReferenceDataModule();
    if (!module) return;
    if (module->cdsTraderBr.Active()) {
        cdsTraders.CloneCursor(module->cdsTraderBr, true);
        // Switches filtering off in the clone so that all records show. The assignments below are
        // likewise not narrowed to the trader picked above.
        cdsTraders.SetFiltered(false);
        cdsTraders.First();
    }
    if (module->cdsTraderClient.Active()) {
        ds.CloneCursor(module->cdsTraderClient, true);
        ds.SetFiltered(false);
        ds.First();
    }
    frame_List_1_1->RecNumberExecute();
}

// 0 means no trader; the callers test for it before they send anything, because 0 has a meaning of
// its own to SetTraderClient.
std::int32_t Tfor_AdmClients::CurrentTrader() {
    return cdsTraders.Active() && !cdsTraders.IsEmpty() ? cdsTraders.FieldByName("trader").AsInteger() : 0;
}

// Sends one change, 'a' to add or 'd' to delete. Besides a client code the callers pass "@" for
// the all-clients flag and "*" for every client of the trader, and trader 0 for every trader.
// Returns false without sending when another change is running.
bool Tfor_AdmClients::SetTraderClient(char operation, const std::string& client, std::int32_t trader) {
    if (busy_) return false;
    busy_ = true;
    for (QAction* a : {ChangeAllFlag, AddClient, DelClient, DelAllClients, DelClientEverywhere}) a->setEnabled(false);
    std::string brocer;
    std::int32_t own = 0;
    if (const TTorgClientMainFace* main = torg_client_main()) main->GetMainTorgSystem(brocer, own);
    char args[200];
    // Builds the argument list as text: setting the all-clients flag of trader 12 gives 'a','@',
    // then the quoted brocer, then 12 without quotes.
    std::snprintf(args, sizeof args, "'%c','%s','%s',%d", operation, client.c_str(), brocer.c_str(), trader);
    const bool done = TraderClientAdminProc("tor_sp_set_trader_client", args);
    // The local tables are edited only after the server has accepted the change, so a refusal
    // leaves them as they were.
    if (done)
        if (TdatmodTorgClient* module = ReferenceDataModule())
            module->EditTraderClients(operation, brocer, trader, client);
    // Done after a failure as well. The refresh keeps each grid's position, so the user stays on
    // the row he acted on.
    RefreshKeepPosition(&cdsTraders);
    RefreshKeepPosition(&frame_List_1_1->clidsCL1);
    frame_List_1_1->RecNumberExecute();
    dbgrClientAll->viewport()->update();
    busy_ = false;
    for (QAction* a : {ChangeAllFlag, AddClient, DelClient, DelAllClients, DelClientEverywhere}) a->setEnabled(true);
    return done;
}

void Tfor_AdmClients::ChangeAllFlagExecute() {
    ProcessMessagesLogged();
    if (!dbgrClientAll->hasFocus()) return;
    // The current cell's column decides which flag is changed. It is -1 when no cell is current,
    // and then nothing happens.
    const int at = dbgrClientAll->currentIndex().column();
    if (at < 0 || at >= dbgrClientAll->Columns().Count()) return;
    const std::string field = dbgrClientAll->Columns().Items(at)->FieldName();
    const std::int32_t trader = CurrentTrader();
    if (trader <= 0) return;
    if (field == "VisAllClients" || field == "client_all") {
        // Toggles by the shown value: "y" sends 'd', and anything else, an empty field included,
        // sends 'a'.
        SetTraderClient(ListFieldText(cdsTraders, "client_all") == "y" ? 'd' : 'a', "@", trader);
    } else if (field == "VisAllAccounts" || field == "account_all") {
        // This branch does not go through SetTraderClient, so it has to test and set busy_ itself
        // and refresh the traders afterwards.
        if (busy_) return;
        busy_ = true;
        TraderSetAllAccounts(trader, ListFieldText(cdsTraders, "account_all") != "y");
        busy_ = false;
        RefreshKeepPosition(&cdsTraders);
        dbgrClientAll->viewport()->update();
    }
}

void Tfor_AdmClients::AddClientExecute() {
    ProcessMessagesLogged();
    const std::int32_t trader = CurrentTrader();
    std::string client;
    // The trader is tested first, so the client chooser does not open when there is nobody to add
    // to. A cancelled choice sends nothing.
    if (trader > 0 && SelectClient(client)) SetTraderClient('a', client, trader);
}

void Tfor_AdmClients::DelClientExecute() {
    ProcessMessagesLogged();
    TClientDataSet& ds = frame_List_1_1->clidsCL1;
    if (!ds.Active() || ds.IsEmpty()) return;
    // Both client and trader come from the assignment's own row, not from the upper grid, since
    // the two selections are independent.
    SetTraderClient('d', ListFieldText(ds, "client"), ds.FieldByName("trader").AsInteger());
}

void Tfor_AdmClients::DelAllClientsExecute() {
    ProcessMessagesLogged();
    const std::int32_t trader = CurrentTrader();
    if (trader <= 0) return;
    // The client argument "*" removes all assignments of the trader selected in the upper grid; no
    // confirmation is asked here.
    SetTraderClient('d', "*", trader);
}

void Tfor_AdmClients::DelClientEverywhereExecute() {
    ProcessMessagesLogged();
    TClientDataSet& ds = frame_List_1_1->clidsCL1;
    if (!ds.Active() || ds.IsEmpty()) return;
    // Trader 0 widens the deletion to every trader who has this client. Only the client is taken
    // from the current row; its trader does not matter.
    SetTraderClient('d', ListFieldText(ds, "client"), 0);
}

void Tfor_AdmClients::closeEvent(QCloseEvent* event) {
    // A running change still uses the window and its datasets when the call returns, so closing is
    // refused until busy_ is cleared.
    if (busy_) {
        event->ignore();
        return;
    }
    TTradeListWindow::closeEvent(event);
}

// Serves both grids: the column's field name picks the text, taken from the current record of the
// dataset passed in. Columns with other names get the grid's default drawing. An exception is
// logged instead of reaching the grid.
void Tfor_AdmClients::DrawCell(TDBGrid* grid, TClientDataSet& ds, const QRect& rect, int dataCol, TColumn* column,
                               std::uint8_t state) {
    try {
        if (!column || !ds.Active() || ds.IsEmpty()) {
            grid->DefaultDrawColumnCell(rect, dataCol, column, state);
            return;
        }
        const std::string& name = column->FieldName();
        std::string text;
        if (name == "VisAllClients" || name == "client_all") {
            // Only "y" counts as set and shows "+"; an empty or unknown value looks the same as
            // "n".
            text = ListFieldText(ds, "client_all") == "y" ? "+" : " ";
        } else if (name == "VisAllAccounts" || name == "account_all") {
            text = ListFieldText(ds, "account_all") == "y" ? "+" : " ";
        } else if (name == "VisTrader") {
            text = ListFieldText(ds, "trader");
        } else if (name == "VisClient") {
            BrClientDisplay(ListFieldText(ds, "client"), text);
            // When there is no display form of the code, the stored code is shown, so the cell
            // does not look empty.
            if (text.empty()) text = ListFieldText(ds, "client");
        } else if (name == "VisCliName") {
            const std::string client = ListFieldText(ds, "client");
            // The name is looked up at each painting. With no client code or no module the cell
            // stays blank.
            if (!client.empty())
                if (TdatmodTorgClient* module = ReferenceDataModule()) module->GetClientName(client, text);
        } else {
            grid->DefaultDrawColumnCell(rect, dataCol, column, state);
            return;
        }
        const QPalette& pal = grid->palette();
        const bool selected = (state & gdSelected) != 0;
        DrawListCell(grid, rect, dataCol, column, state & ~gdSelected, text,
                     selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base),
                     selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
    } catch (const std::exception& e) {
        LogException("AdmTraderClients.Tfor_AdmClients.DBGrid1DrawColumnCell", e, true);
    }
}

TAdmClientsMaker::TAdmClientsMaker() {
    // Creating a TAdmClientsMaker ties this window to the assignments' table; maker_ keeps the
    // registration's result.
    maker_ = RegisterTableWindowMaker("tor_tab_trader_client", TradeListWindowMaker<Tfor_AdmClients>(true));
}
