/*
 * Shows money and commodity positions on two tabs, each a list frame bound to its own stored
 * table. BindPage attaches a page, keeps its row where it can and switches its filter on;
 * CloneCursors does this for both pages, and ListMessage for a single page when its table changes.
 * The grids' draw hooks work out each cell's text from the current row as it is painted, through
 * MoneyCellText and ShareCellText. The tab index decides the active frame, the caption and whether
 * the pop-up carries the main window's actions, so the order of the tabs must not change.
 */
#include "orders/lists/PozList.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTabWidget>
#include <QVBoxLayout>

#include "foundation/mxDataset.h"
#include "platform/AppMessages.h"
#include "session/client/money_format.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/trading/TApserv_internal_data.h"
#include "ui/controls/ClearingAccounts.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/grid/DBGrid.h"
#include "ui/grid/DBGridColumns.h"

// The slot is made on the first call and returned by reference, so that the program can assign it.
// The window's constructor reads it once, so it must be filled before the window is made.
std::function<std::vector<QAction*>()>& PozListMainActions() {
    static std::function<std::vector<QAction*>()> slot;
    return slot;
}

namespace {

// The names are keys that MoneyCellText matches, not stored fields. A column added here needs a
// case there, or its text is looked up in a field of exactly that name.
constexpr std::pair<const char*, const char*> kMoneyColumns[] = {
    {"VisAccount", "Счёт"},        {"VisAccountName", "Наименование счёта"},
    {"VisClient", "Клиент"},       {"VisClientName", "Наименование клиента"},
    {"VisVidopl", "Вид оплаты"},   {"VisSumm", "Сумма"},
    {"VisSumm_bl", "Блокировано"}, {"VisSumm_MM", "Маркет-мейкер"},
    {"VisSumm_beg", "На начало"},  {"VisBirsbor", "Биржевой сбор"},
    {"VisDepsbor", "Деп. сбор"},
};
// Matched in the same way by ShareCellText, which turns "VisKol" into the field "kol", for
// instance.
constexpr std::pair<const char*, const char*> kShareColumns[] = {
    {"VisClient", "Клиент"},      {"VisClientName", "Наименование клиента"},
    {"VisVidopl", "Вид оплаты"},  {"VisShare", "Товар"},
    {"VisMnem", "Мнемон."},       {"VisKol", "Количество"},
    {"VisKol_bl", "Блокировано"}, {"VisKol_MM", "Маркет-мейкер"},
    {"VisKol_beg", "На начало"},
};

// Null when there is no data module or it is of another type, so callers test the result before
// use.
TdatmodTorgClient* Module() { return dynamic_cast<TdatmodTorgClient*>(torg_data_module()); }

// A missing field and a null both give 0, which stands for "no account": FilterMoneyRecord drops
// such a row and the account cell stays blank.
std::int32_t AccountOf(TClientDataSet& ds) {
    const TField* f = ds.FindField("account");
    return f && !f->IsNull() ? f->AsInteger() : 0;
}

// The placeholder is returned when there is no module or the code is empty. FilterShareRecord
// recognises an unresolved client by comparing with this very text, so the two literals must be
// changed together.
std::string ClientName(const std::string& client) {
    std::string name = "*** не найден ***";
    if (TdatmodTorgClient* m = Module(); m && !client.empty()) m->GetClientName(client, name);
    return name;
}

}  // namespace

Tfor_PozList::Tfor_PozList() : TTradeListWindow("Tfor_PozList", "Позиции", "PozList.ini") {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    column->addWidget(PageControl1);
    // The loop carries the addresses of the frame members, so that AddFrame's result lands in the
    // member itself. Money becomes tab 0 and commodities tab 1, the indexes that ActiveFrame,
    // SetPageCaption and PrepareMenu test.
    for (auto [frame, name, caption, frameName] :
         {std::tuple{&frame_ListMoney, "tsMoney", "Деньги", "frame_ListMoney"},
          std::tuple{&frame_ListShares, "tsShares", "Товары", "frame_ListShares"}}) {
        auto* page = new QWidget;
        page->setObjectName(QString::fromUtf8(name));
        auto* box = new QVBoxLayout(page);
        box->setContentsMargins(0, 0, 0, 0);
        *frame = AddFrame(box, frameName);
        PageControl1->addTab(page, QString::fromUtf8(caption));
    }
    SetListColumns(frame_ListMoney, kMoneyColumns);
    SetListColumns(frame_ListShares, kShareColumns);
    // A client's code and a commodity's description show whole at the window's opening.
    for (Tframe_List_1* frame : {frame_ListMoney, frame_ListShares}) SetColumnChars(frame, {"VisClient"}, 16);
    SetColumnChars(frame_ListShares, {"VisShare"}, 16);
    BackupColumns();
    // The hook takes over the drawing of the cells; DrawMoneyCell passes back to the frame those
    // it does not work out itself.
    frame_ListMoney->DBGrid1->OnDrawColumnCell = [this](QObject* grid, const QRect& rect, int dataCol, TColumn* col,
                                                        TGridDrawState state) {
        DrawMoneyCell(grid, rect, dataCol, col, state);
    };
    frame_ListShares->DBGrid1->OnDrawColumnCell = [this](QObject* grid, const QRect& rect, int dataCol, TColumn* col,
                                                         TGridDrawState state) {
        DrawShareCell(grid, rect, dataCol, col, state);
    };
    acMoneyFilter = MakeAction("acMoneyFilter", "Фильтр");
    acMoneyFilter->setCheckable(true);
    acShareFilter = MakeAction("acShareFilter", "Фильтр");
    acShareFilter->setCheckable(true);
    // Hidden and disabled, the action cannot be triggered by the user: the commodity filter is
    // switched from code, by BindPage.
    acShareFilter->setVisible(false);
    acShareFilter->setEnabled(false);
    acDefMColumns = MakeAction("acDefMColumns", "Установки полей по умолчанию");
    acDefSColumns = MakeAction("acDefSColumns", "Установки полей по умолчанию");
    connect(acMoneyFilter, &QAction::triggered, this, &Tfor_PozList::acMoneyFilterExecute);
    connect(acShareFilter, &QAction::triggered, this, &Tfor_PozList::acShareFilterExecute);
    connect(acDefMColumns, &QAction::triggered, this, [this] { RestoreColumns(frame_ListMoney); });
    connect(acDefSColumns, &QAction::triggered, this, [this] { RestoreColumns(frame_ListShares); });
    // Connected after the tabs are added, so the first tab does not trigger it; the opening
    // caption is therefore set by hand below.
    connect(PageControl1, &QTabWidget::currentChanged, this, &Tfor_PozList::SetPageCaption);
    pmList->addActions({acMoneyFilter, acDefMColumns, acRecInfo});
    // The money page's pop-up also opens the main window's administration windows, with the
    // main window's own actions (and so its rights).
    if (const auto& main = PozListMainActions())
        for (QAction* action : main())
            if (action) mainActions_.emplace_back(action);
    // The pop-up is rebuilt each time before it appears, so it fits the page then shown. The
    // guarded pointers turn null if the main window deletes an action in the meantime.
    connect(pmList, &QMenu::aboutToShow, this, &Tfor_PozList::PrepareMenu);
    SetListCaption("Позиции по деньгам");
    resize(820, 380);
}

void Tfor_PozList::PostCreateForm(const std::string& instance) {
    Bind(instance, "PozList.Tfor_PozList.PostCreateForm");
}

void Tfor_PozList::BindPage(Tframe_List_1* frame, const char* table) {
    TClientDataSet& ds = frame->clidsCL1;
    // The bookmark has to be taken before Close. It is used again only if the newly bound set is
    // active and still accepts it.
    const TBookmark position = ds.Active() ? ds.GetBookmark() : TBookmark{};
    ds.Close();
    frame->PostCreateForm(InstanceName(), table, cur_torg_system_get());
    if (!position.IsNull() && ds.Active() && ds.BookmarkValid(position)) ds.GotoBookmark(position);
    if (frame == frame_ListMoney) {
        // The call below flips the flag, so it is cleared first: whatever it was, it ends up true.
        // Without this, rebinding a page with its filter on would switch the filter off.
        moneyFilter_ = false;
        acMoneyFilterExecute();
    } else {
        shareFilter_ = false;
        acShareFilterExecute();
    }
}

// The pages are bound independently, which lets ListMessage renew one and leave the other alone.
void Tfor_PozList::CloneCursors() {
    BindPage(frame_ListMoney, "tor_tab_mpoz");
    BindPage(frame_ListShares, "tor_tab_spoz");
}

// Flips the filter and does not set it, so a caller that needs a given state must prepare
// moneyFilter_ first, as BindPage does.
void Tfor_PozList::acMoneyFilterExecute() {
    ToggleFilter(frame_ListMoney, acMoneyFilter, moneyFilter_,
                 [this](TClientDataSet& d) { return FilterMoneyRecord(d); });
}

void Tfor_PozList::acShareFilterExecute() {
    ToggleFilter(frame_ListShares, acShareFilter, shareFilter_,
                 [this](TClientDataSet& d) { return FilterShareRecord(d); });
}

void Tfor_PozList::ToggleFilter(Tframe_List_1* frame, QAction* action, bool& on,
                                TClientDataSet::FilterCallback filter) {
    // The flag is the authority: Qt has already flipped the tick when the user triggers the
    // action, but not when code calls this method, and setChecked makes both cases agree.
    on = !on;
    action->setChecked(on);
    TClientDataSet& ds = frame->clidsCL1;
    // On a closed set only the flag and the tick change.
    if (!ds.Active()) return;
    // The filter is off while its callback is exchanged, and comes on again only with the new
    // callback in place. Switching off also drops the callback.
    ds.SetFiltered(false);
    ds.SetOnFilterRecord(on ? std::move(filter) : TClientDataSet::FilterCallback());
    ds.SetFiltered(on);
    frame->RecNumberExecute();
}

bool Tfor_PozList::FilterMoneyRecord(TClientDataSet& ds) {
    const std::int32_t account = AccountOf(ds);
    // The sign is tested first, so that AccountIsActive is not asked about a row without an
    // account.
    return account > 0 && AccountIsActive(account);
}

bool Tfor_PozList::FilterShareRecord(TClientDataSet& ds) {
    const std::string client = ListFieldText(ds, "client");
    // Hides rows with no client code and rows whose code ClientName could not resolve.
    return !client.empty() && ClientName(client) != "*** не найден ***";
}

Tframe_List_1* Tfor_PozList::ActiveFrame() const {
    // An index other than 1, including Qt's -1 for no current tab, gives the money page.
    return PageControl1->currentIndex() == 1 ? frame_ListShares : frame_ListMoney;
}

void Tfor_PozList::SetPageCaption() {
    SetListCaption(PageControl1->currentIndex() == 1 ? "Позиции по товарам" : "Позиции по деньгам");
}

void Tfor_PozList::PrepareMenu() {
    // The main window's actions are shared with its own menus: they are put into the pop-up or
    // taken out of it, never hidden.
    if (mainSeparator_) {
        // addSeparator makes a new action at each call, so the old one is deleted here or
        // separators would pile up. The pointer is then cleared, because the commodity page adds
        // no new one and the next call must not delete it twice.
        pmList->removeAction(mainSeparator_);
        delete mainSeparator_;
        mainSeparator_ = nullptr;
    }
    // Taken out on both pages and added again below, so that the actions stand after the new
    // separator and in their given order.
    for (const QPointer<QAction>& action : mainActions_)
        if (action) pmList->removeAction(action);
    if (PageControl1->currentIndex() != 0) return;
    bool any = false;
    for (const QPointer<QAction>& action : mainActions_) {
        if (!action) continue;
        // The separator is added just before the first action that still exists, so none is left
        // hanging when all are gone.
        if (!any) mainSeparator_ = pmList->addSeparator();
        any = true;
        pmList->addAction(action);
    }
}

LResult Tfor_PozList::ListMessage(MessageId msg, WParam wParam, LParam) {
    if (msg != WM_APP_POZ_CHANGED) return 0;
    // 12 renews the money page and 14 the commodity page, and only while the clone's source holds
    // at most two records: with 2 the page is bound again, with 3 it is left as it is. Binding
    // again also switches the page's filter back on.
    if (wParam == 12 && CloneSourceRecordCount(&frame_ListMoney->clidsCL1) <= 2)
        BindPage(frame_ListMoney, "tor_tab_mpoz");
    else if (wParam == 14 && CloneSourceRecordCount(&frame_ListShares->clidsCL1) <= 2)
        BindPage(frame_ListShares, "tor_tab_spoz");
    return 0;
}

std::string Tfor_PozList::MoneyCellText(TClientDataSet& ds, const std::string& column, bool& red) {
    // Reset at each call, so that a red cell does not colour the next one; only the two client
    // columns set it.
    red = false;
    const std::int32_t account = AccountOf(ds);
    std::string text;
    if (column == "VisAccount") return account ? std::to_string(account) : std::string();
    if (column == "VisAccountName") {
        AccountName(account, TAccountKind::Any, text);
        return text;
    }
    if (column == "VisClient") {
        // The trust client of the account comes first. If there is none, the account's own client
        // number is shown instead and marked red, so the colour tells which of the two the user
        // sees.
        if (AccountTrustClientCode(account, text)) return text;
        red = true;
        AccountClientNumber(account, text);
        return text;
    }
    if (column == "VisClientName") {
        // The same order as for the code, so that code and name in a row follow one rule.
        if (AccountTrustClientName(account, text)) return text;
        red = true;
        AccountClientName(account, text);
        return text;
    }
    if (column == "VisVidopl") return ListFieldText(ds, "vidopl");
    // The rate stays 0 when there is no main client object to give one.
    double rate = 0;
    if (torg_client_main()) rate = torg_client_main()->DisplayCurrencyRate();
    // Pairs the visible name with the stored field: "VisSumm_bl" reads "summ_bl". Names are
    // compared whole, so "VisSumm" does not catch "VisSumm_bl".
    static const std::pair<const char*, const char*> kMoney[] = {{"VisSumm", "summ"},
                                                                 {"VisSumm_bl", "summ_bl"},
                                                                 {"VisSumm_MM", "summ_MM"},
                                                                 {"VisSumm_beg", "summ_beg"},
                                                                 {"VisBirsbor", "birsbor"},
                                                                 {"VisDepsbor", "depsbor"},
                                                                 {"VisBirsbor_bl", "birsbor_bl"},
                                                                 {"VisDepsbor_bl", "depsbor_bl"}};
    for (auto [vis, field] : kMoney)
        if (column == vis) return money_to_str(false, ListFieldCurrency(ds, field).raw, rate);
    // A name not handled above is taken as the name of a stored field.
    return ListFieldText(ds, column.c_str());
}

std::string Tfor_PozList::ShareCellText(TClientDataSet& ds, const std::string& column) {
    const std::string client = ListFieldText(ds, "client");
    const std::string session = ListFieldText(ds, "session");
    const std::string share = ListFieldText(ds, "share");
    std::string text;
    if (column == "VisClient") {
        schet_code_split(client, text);
        return text;
    }
    if (column == "VisClientName") return ClientName(client);
    if (column == "VisVidopl") return ListFieldText(ds, "vidopl");
    if (column == "VisShare" || column == "VisMnem") {
        // One lookup serves both columns: "S0" asks for the text of the commodity column and "S2"
        // for the mnemonic. Without a module the cell is blank.
        if (TdatmodTorgClient* m = Module())
            m->GetShareDescription(column == "VisShare" ? "S0" : "S2", torg_first_char(session), share, text);
        return text;
    }
    static const std::pair<const char*, const char*> kQuantity[] = {
        {"VisKol", "kol"}, {"VisKol_bl", "kol_bl"}, {"VisKol_MM", "kol_MM"}, {"VisKol_beg", "kol_beg"}};
    for (auto [vis, field] : kQuantity)
        if (column == vis) {
            // These values hold when there is no module: the quantity is then formatted with a lot
            // of 1 and flot false.
            Currency lot = Currency::FromInt(1);
            bool flot = false;
            double rate = 0;
            if (TdatmodTorgClient* m = Module()) m->GetShareLotRate(torg_first_char(session), share, lot, flot, rate);
            return summ_with_unit_to_str(flot, true, false, ListFieldCurrency(ds, field).raw, lot.raw);
        }
    return ListFieldText(ds, column.c_str());
}

void Tfor_PozList::DrawMoneyCell(QObject* grid, const QRect& rect, int dataCol, TColumn* column, std::uint8_t state) {
    try {
        TClientDataSet& ds = frame_ListMoney->clidsCL1;
        // With no column or no row there is nothing to work out, so the frame draws the cell with
        // its state unchanged.
        if (!column || !ds.Active() || ds.IsEmpty()) {
            frame_ListMoney->DBGrid1DrawColumnCell(rect, dataCol, column, state);
            return;
        }
        bool red = false;
        const std::string text = MoneyCellText(ds, column->FieldName(), red);
        const QPalette& pal = frame_ListMoney->DBGrid1->palette();
        // The selected bit is taken out of the state and the plain base colour is passed, so a
        // computed cell is drawn as unselected even in the current row.
        DrawListCell(grid, rect, dataCol, column, state & ~gdSelected, text, pal.color(QPalette::Base),
                     red ? QColor(Qt::red) : pal.color(QPalette::Text));
    } catch (const std::exception& e) {
        // Caught here because Qt does not support exceptions that leave an event handler, and this
        // runs while the grid paints.
        LogException("PozList.Tfor_PozList.frame_ListMoneyDBGrid1DrawColumnCell", e, true);
    }
}

void Tfor_PozList::DrawShareCell(QObject* grid, const QRect& rect, int dataCol, TColumn* column, std::uint8_t state) {
    try {
        TClientDataSet& ds = frame_ListShares->clidsCL1;
        // A row without an instrument also goes to the frame's own drawing, since the description
        // and lot lookups need the share code.
        if (!column || !ds.Active() || ds.IsEmpty() || ListFieldText(ds, "share").empty()) {
            frame_ListShares->DBGrid1DrawColumnCell(rect, dataCol, column, state);
            return;
        }
        const QPalette& pal = frame_ListShares->DBGrid1->palette();
        DrawListCell(grid, rect, dataCol, column, state & ~gdSelected, ShareCellText(ds, column->FieldName()),
                     pal.color(QPalette::Base), pal.color(QPalette::Text));
    } catch (const std::exception& e) {
        LogException("PozList.Tfor_PozList.frame_ListSharesDBGrid1DrawColumnCell", e, true);
    }
}
