/*
 * Builds and runs the instruments window: a list frame over a clone of tor_tab_share, with a
 * description panel above and a status line below. CloneCursors binds the data and sets the row
 * filter, and scrolling then refills the panel and recomputes which actions are enabled. Painting
 * a cell goes through DrawColumnCell, which takes the text from CellText and the colours from
 * ShareRowColourIndexes. As a chooser the window returns a picked instrument through choice_,
 * otherwise it opens orders and quotes and edits the own list. Free functions at the end reach the
 * open window through gShareList.
 */
#include "refdata/share/ShareList.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "foundation/DebugLog.h"
#include "market/store/SharesStore.h"
#include "orders/OrderSlots.h"
#include "orders/launcher/TradeTableStart.h"
#include "orders/form/ZavForm1.h"
#include "orders/form/ZavPresets.h"
#include "foundation/MessageDialogs.h"
#include "platform/AppMessages.h"
#include "platform/TextCodec.h"
#include "refdata/share/ShareListOptions.h"
#include "refdata/share/ShareSelect.h"
#include "session/client/TTorgClientParams.h"
#include "session/client/money_format.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/store/d_server.h"
#include "session/trading/TApserv_internal_data.h"
#include "ui/controls/CBSLotsProcs.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/controls/ShareQueries.h"
#include "ui/controls/TradeTables.h"
#include "ui/controls/TradingWindowsRedraw.h"
#include "ui/controls/VclColors.h"
#include "ui/controls/WaitCursor.h"
#include "ui/controls/WholeNumbers.h"
#include "ui/grid/DBGrid.h"
#include "ui/grid/DBGridColumns.h"
#include "ui/layout/mxBDEFormCtrl.h"

namespace {

// The designed columns: field and caption.
constexpr std::pair<const char*, const char*> kColumns[] = {
    {"ShareSelected", "+"},   {"session", "С"},          {"mnem", "Мнемон."},       {"name", "Наименование"},
    {"cots", "Котир."},       {"cot_s_sum", "Продажа"},  {"cot_b_sum", "Покупка"},  {"summt", "Посл. цена"},
    {"summt1", "Пред. цена"}, {"sdel_kol", "Колич."},    {"sdel_mon", "Объём"},     {"sdel_sred", "Ср. цена"},
    {"min_sum", "Мин. цена"}, {"max_sum", "Макс. цена"}, {"cc_region_n", "Регион"}, {"cc_basis_n", "Базис"},
    {"share", "Код товара"},
};

// The texts of a row the filter reads, and the prices its colours are chosen from.
constexpr std::pair<const char*, std::string TShareRow::*> kRowTexts[] = {
    {"session", &TShareRow::session},     {"share", &TShareRow::share},     {"sha_klas", &TShareRow::sha_klas},
    {"c_section", &TShareRow::c_section}, {"c_group", &TShareRow::c_group}, {"razdel_torg", &TShareRow::razdel_torg},
};
// DrawColumnCell copies these fields in one loop, so a price added to the colour rule needs an
// entry here as well as a member in TShareRowPrices.
constexpr std::pair<const char*, double TShareRowPrices::*> kRowPrices[] = {
    {"summt", &TShareRowPrices::summt},         {"summt1", &TShareRowPrices::summt1},
    {"cot_b_sum", &TShareRowPrices::cot_b_sum}, {"cot_s_sum", &TShareRowPrices::cot_s_sum},
    {"max_sum", &TShareRowPrices::max_sum},     {"min_sum", &TShareRowPrices::min_sum},
    {"sdel_min", &TShareRowPrices::sdel_min},   {"sdel_max", &TShareRowPrices::sdel_max},
};

// The one open instruments window; its destruction clears it.
Tfor_ShareList* gShareList = nullptr;

// Null when there is no data module or it is of another class; the callers below test for that and
// go on without it.
TdatmodTorgClient* Module() { return dynamic_cast<TdatmodTorgClient*>(torg_data_module()); }

// A missing or null field reads as 0, which the colour rule takes as "no price" for the last
// prices, quotes and deals, since it tests them for being non-zero or positive.
double FieldDouble(TClientDataSet& ds, const char* name) {
    const TField* f = ds.FindField(name);
    if (!f || f->IsNull()) return 0;
    return f->AsCurrency().ToDouble();
}

// Answers 0 for a missing or null date; the price change rule tests for that 0, so a row without a
// time does not count as freshly changed.
TDateTime FieldDate(TClientDataSet& ds, const char* name) {
    const TField* f = ds.FindField(name);
    return f && !f->IsNull() ? f->AsDateTime() : 0;
}

// A flag that is missing or null counts as not set, so a table without the blocking fields does
// not block its rows by them.
bool FieldTrue(TClientDataSet& ds, const char* name) {
    const TField* f = ds.FindField(name);
    return f && !f->IsNull() && f->AsBoolean();
}

int FieldInt(TClientDataSet& ds, const char* name) {
    const TField* f = ds.FindField(name);
    return f && !f->IsNull() ? f->AsInteger() : 0;
}

// The cursor goes back to the start because a text longer than the line would otherwise show its
// end; the tooltip holds the whole text.
void SetLine(QLineEdit* edit, const std::string& text) {
    edit->setText(QString::fromStdString(text));
    edit->setToolTip(edit->text());
    edit->setCursorPosition(0);
}

// The complement of a colour's RGB part, keeping the system-colour flag.
TColor Complement(TColor colour) { return (colour & 0xFF000000u) | (~colour & 0x00FFFFFFu); }

}  // namespace

// Later rules overwrite earlier ones: a recent price change is weakest, then quotes outside the
// min_sum to max_sum range, then deals outside it. With max_sum 100, min_sum 95, cot_b_sum 105 and
// sdel_max 90 the quote picks {5, 6} and the deal then replaces it with {7, 8}.
std::pair<int, int> ShareRowColourIndexes(const TShareRowPrices& row, TDateTime now, int monitorMinutes) {
    // Blocking ends the choice at once, so no price can recolour a blocked row.
    if (row.blocked) return {4, -2};
    std::pair<int, int> pick{-1, -1};
    // Dates count in days, so the difference times 24 * 60 is minutes: 0.01 of a day is 14.4
    // minutes, which passes with monitorMinutes 15 and fails with 10. Both prices must be known,
    // or a first price would look like a change.
    if (row.summt != 0 && row.summt1 != 0 && row.summt != row.summt1 && row.datt != 0 &&
        (now - row.datt) * 24 * 60 <= monitorMinutes)
        pick = row.summt1 < row.summt ? std::pair{0, 2} : std::pair{1, 3};
    // A buying quote above the upper bound is tested before a selling quote below the lower one,
    // so when both hold the buying one decides.
    if (row.cot_b_sum > 0 && row.cot_b_sum > row.max_sum)
        pick = {5, 6};
    else if (row.cot_s_sum > 0 && row.cot_s_sum < row.min_sum)
        pick = {7, 8};
    // The lowest deal lying above max_sum means that the whole range of deals does, and the
    // highest deal below min_sum means the same on the other side. When neither holds, the pick
    // made from the quotes stays.
    if (row.sdel_min > 0 && row.sdel_min > row.max_sum)
        pick = {5, 6};
    else if (row.sdel_max > 0 && row.sdel_max < row.min_sum)
        pick = {7, 8};
    return pick;
}

// Builds the widgets, then the columns and handlers, then the actions, menus and filter. No data
// is bound here: the dataset stays unbound until PostCreateForm, so row actions get their real
// state later from UpdateActions.
Tfor_ShareList::Tfor_ShareList() : TTradeListWindow("Tfor_ShareList", "Товары на торгах", "ShareList.ini") {
    gShareList = this;
    // Read once for the window's life; CellText divides valut_curs by it.
    denomCen_ = TorgClientParams.denom_cen_get();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* pnDescr = new QWidget(this);
    pnDescr->setObjectName(QStringLiteral("pnShareDescr"));
    auto* lines = new QVBoxLayout(pnDescr);
    lines->setContentsMargins(2, 2, 2, 2);
    lines->setSpacing(1);
    auto* titleRow = new QHBoxLayout;
    lblShareDescr = new QLabel(pnDescr);
    lblShareDescr->setObjectName(QStringLiteral("lblShareDescr"));
    lblShareDescr->setTextFormat(Qt::PlainText);
    edShareDescr = new QLineEdit(pnDescr);
    edShareDescr->setObjectName(QStringLiteral("edShareDescr"));
    edShareDescr->setReadOnly(true);
    edShareDescr->setFrame(false);
    titleRow->addWidget(edShareDescr, 1);
    lines->addLayout(titleRow);
    // The title is shown in the read-only edit, whose text can be selected and scrolled; the label
    // stays out of the layout but receives the same title.
    lblShareDescr->hide();
    edShareParams01 = new QLineEdit(pnDescr);
    edShareParams01->setObjectName(QStringLiteral("edShareParams01"));
    edShareParams01->setReadOnly(true);
    lines->addWidget(edShareParams01);
    auto* memoRow = new QHBoxLayout;
    meShareParams02 = new QPlainTextEdit(pnDescr);
    meShareParams02->setObjectName(QStringLiteral("meShareParams02"));
    meShareParams02->setReadOnly(true);
    // Room for two text lines and a margin; longer text scrolls inside the box, so the grid below
    // keeps its place.
    meShareParams02->setFixedHeight(meShareParams02->fontMetrics().lineSpacing() * 2 + 8);
    memoRow->addWidget(meShareParams02, 1);
    btShowParam02 = new QToolButton(pnDescr);
    btShowParam02->setObjectName(QStringLiteral("btShowParam02"));
    memoRow->addWidget(btShowParam02, 0, Qt::AlignTop);
    lines->addLayout(memoRow);
    edShareParams03 = new QLineEdit(pnDescr);
    edShareParams03->setObjectName(QStringLiteral("edShareParams03"));
    edShareParams03->setReadOnly(true);
    lines->addWidget(edShareParams03);
    column->addWidget(pnDescr);

    frame_List_1_1 = AddFrame(column, "frame_List_1_1", 1);
    lbStatus = new QLabel(this);
    lbStatus->setObjectName(QStringLiteral("lbStatus"));
    lbStatus->setTextFormat(Qt::PlainText);
    column->addWidget(lbStatus);

    SetListColumns(frame_List_1_1, kColumns);
    // The computed money texts carry a second currency in brackets: their columns are made wide
    // enough for it at the window's font.
    const QFontMetrics metrics(font());
    for (int i = 0; i < frame_List_1_1->DBGrid1->Columns().Count(); ++i) {
        TColumn& c = *frame_List_1_1->DBGrid1->Columns().Items(i);
        const std::string& field = c.FieldName();
        // Matching by parts of the name covers cot_s_sum, cot_b_sum, min_sum and max_sum through
        // "sum", and the deal columns through the "sdel_" prefix.
        const bool money = field.find("sum") != std::string::npos || field.rfind("sdel_", 0) == 0 || field == "summt" ||
                           field == "summt1";
        if (money) c.SetWidth(metrics.horizontalAdvance(QStringLiteral("000,000.00 (000,000.00)")) + 8);
        if (field == "cc_region_n" || field == "cc_basis_n")
            c.SetWidth(metrics.horizontalAdvance(QStringLiteral("Краснодарский край")) + 8);
    }
    // Added to the options already set, so the frame's other grid options stay as they were.
    frame_List_1_1->DBGrid1->SetOptions(frame_List_1_1->DBGrid1->Options() | dgRowSelect);
    BackupColumns();
    // Cells pass through the window first; DrawColumnCell hands back to the frame those that it
    // has no text for.
    frame_List_1_1->DBGrid1->OnDrawColumnCell = [this](QObject* grid, const QRect& rect, int dataCol, TColumn* col,
                                                       TGridDrawState state) {
        DrawColumnCell(grid, rect, dataCol, col, state);
    };
    // The actions follow the row, not only the pop-up: a chooser's Insert on a row it may take
    // must find its action enabled, whatever row the window was shown on.
    frame_List_1_1->clidsCL1.AfterScroll = [this](TClientDataSet& ds) {
        // While the dataset's controls are disabled the cursor may run through many rows, and
        // refilling the panel for each would be wasted work.
        if (ds.ControlsDisabled()) return;
        ShareListShowDescr();
        UpdateActions();
    };
    // The same choice as the menu's default action in UpdateActions; keep the two in step. Both
    // handlers check again that their action is enabled, so a double click on a blocked row does
    // nothing.
    connect(frame_List_1_1->DBGrid1, &QAbstractItemView::doubleClicked, this, [this] {
        if (Chooser())
            SelectShareExecute();
        else
            NewZavOnShareExecute();
    });

    // Esc is the choosers' cancel, not the frame's close.
    frame_List_1_1->CloseFormAct->setShortcuts({});
    SelectShare = MakeAction("SelectShare", "Выбор товара", QKeySequence(Qt::Key_Insert));
    SwitchForOwnList = MakeAction("SwitchForOwnList", "Вкл / Выкл для своего списка", QKeySequence(Qt::Key_Space));
    ClearOwnList = MakeAction("ClearOwnList", "Очистить свой список товаров");
    ZavListOnShare = MakeAction("ZavListOnShare", "Все заявки по этому товару");
    NewZavOnShare = MakeAction("NewZavOnShare", "Создать новую заявку");
    TorgCotirsItog = MakeAction("TorgCotirsItog", "Котировки - итоговые");
    TorgCotirsN = MakeAction("TorgCotirsN", "Котировки - текущие");
    AddTemplatesAction();
    acShowActiveOnly =
        MakeAction("acShowActiveOnly", "Только активные инструменты", QKeySequence(Qt::CTRL | Qt::Key_A));
    // Being checkable, the action flips its own state before triggered is sent, and
    // acShowActiveOnlyExecute reads the new state from it.
    acShowActiveOnly->setCheckable(true);
    acShareSelectEdit = MakeAction("acShareSelectEdit", "Отбор...");
    acShareSelectEdit->setToolTip(QStringLiteral("Отбор товаров"));
    // Ctrl+O, and the same key on the Cyrillic layout.
    acShareSelectEdit->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_O), QKeySequence(QKeyCombination(Qt::CTRL, Qt::Key(0x0429)))});
    acClose = MakeAction("acClose", "Закрыть", QKeySequence(Qt::Key_Escape));
    acShowParam02 = MakeAction("acShowParam02", "?");
    btShowParam02->setDefaultAction(acShowParam02);
    acShowParam02->setEnabled(false);
    SelectShare->setEnabled(false);

    // The filter dialog takes the frame's options action's place, and its shortcut.
    QAction* frameOptions = frame_List_1_1->ListOptions;
    // Qt treats a key shared by two enabled actions in one window as ambiguous and runs neither,
    // so the replaced action gives up its shortcuts.
    frameOptions->setShortcuts({});
    if (auto* bar = frame_List_1_1->findChild<QToolBar*>(QStringLiteral("ToolBar2"))) {
        // Insertion comes before removal because the old action marks the place; once it was gone,
        // the new button would land at the end of the bar.
        bar->insertAction(frameOptions, acShareSelectEdit);
        bar->removeAction(frameOptions);
        bar->widgetForAction(acShareSelectEdit)->setObjectName(QStringLiteral("tbtnOptions"));
    }

    connect(SelectShare, &QAction::triggered, this, &Tfor_ShareList::SelectShareExecute);
    connect(SwitchForOwnList, &QAction::triggered, this, &Tfor_ShareList::SwitchForOwnListExecute);
    connect(ClearOwnList, &QAction::triggered, this, &Tfor_ShareList::ClearOwnListExecute);
    connect(NewZavOnShare, &QAction::triggered, this, &Tfor_ShareList::NewZavOnShareExecute);
    // Both quote actions share OpenQuotes and differ just in the kind, which also tells OpenQuotes
    // whose enabled state to check.
    connect(TorgCotirsItog, &QAction::triggered, this, [this] { OpenQuotes(kSummaryQuotesKind); });
    connect(TorgCotirsN, &QAction::triggered, this, [this] { OpenQuotes(kCurrentQuotesKind); });
    connect(acShowActiveOnly, &QAction::triggered, this, &Tfor_ShareList::acShowActiveOnlyExecute);
    connect(acShareSelectEdit, &QAction::triggered, this, &Tfor_ShareList::acShareSelectEditExecute);
    connect(acClose, &QAction::triggered, this, &Tfor_ShareList::acCloseExecute);

    pmList->addActions({SelectShare, SwitchForOwnList, ClearOwnList});
    pmList->addSeparator();
    pmList->addActions({ZavListOnShare, NewZavOnShare, TorgCotirsItog, TorgCotirsN, acZavTList});
    pmList->addSeparator();
    AddShareMenus(pmList, true);
    pmList->addActions({acShowActiveOnly, acShareSelectEdit, frame_List_1_1->DetailedView});

    // Loaded before any rows are bound, so the first pass of the row filter already works with the
    // stored criteria.
    LoadShareSelectData(ShareSelectFileName(), filter_);
    if (IsInformMode())
        for (QAction* a : {ZavListOnShare, NewZavOnShare, acZavTList}) a->setEnabled(false);
    // Visibility of the current quotes is settled once here, while UpdateActions recomputes the
    // enabled state for each row.
    const bool quotes = CotirAllowed();
    TorgCotirsN->setEnabled(quotes);
    TorgCotirsN->setVisible(quotes);
    lblShareDescr->clear();
    edShareDescr->clear();
    // The arguments are ignored: a change of any instrument's bounds refills the panel from the
    // current row. The callback holds this, so the subscription is kept as a member of the window.
    bounds_ = SubscribeShareBounds([this](TTorgChar, const std::string&) { ShareListShowDescr(); });
    // The default size, taken until the layout store holds one of the user's: the description
    // and a screenful of rows under it; the grid scrolls to its further columns.
    resize(fontMetrics().averageCharWidth() * 150, fontMetrics().lineSpacing() * 42);
}

// A window created later has already taken the pointer over, and closing the older one must not
// clear it.
Tfor_ShareList::~Tfor_ShareList() {
    if (gShareList == this) gShareList = nullptr;
}

Tfor_ShareList* ShareListWindow() { return gShareList; }

// Any instance name other than "NORMAL" counts as a chooser, so a new name gets the choosers'
// behaviour unless this test is extended.
bool Tfor_ShareList::Chooser() const { return InstanceName() != "NORMAL"; }

void Tfor_ShareList::PostCreateForm(const std::string& instance) {
    Bind(instance, "ShareList.Tfor_ShareList.PostCreateForm");
}

// The frame binds its clone first, then the window puts its own row filter on the dataset and
// refilters, so that the rows already there are tested by it. Without the source table nothing is
// bound.
void Tfor_ShareList::CloneCursors() {
    if (!FindTradeTable("tor_tab_share", true)) {
        LogException("Tfor_ShareList.CloneCursors", std::runtime_error("Не найдена таблица tor_tab_share"), true);
        return;
    }
    TClientDataSet& ds = frame_List_1_1->clidsCL1;
    frame_List_1_1->PostCreateForm(InstanceName(), "tor_tab_share", cur_torg_system_get());
    ds.SetOnFilterRecord([this](TClientDataSet& d) { return clidsCL1FilterRecord(d); });
    Refilter();
    if (ds.Active()) ds.First();
    ShareListShowDescr();
}

// Runs the row filter again after its criteria changed. Filtering is switched off and on so that
// the rows are tested anew, then the record count and the description follow, since the current
// row may have dropped out. An unbound dataset is left alone; CloneCursors calls this again after
// binding.
void Tfor_ShareList::Refilter() {
    TClientDataSet& ds = frame_List_1_1->clidsCL1;
    if (!ds.Active()) return;
    ds.SetFiltered(false);
    ds.SetFiltered(true);
    frame_List_1_1->RecNumberExecute();
    ShareListShowDescr();
}

// Called for each row, so the tests form a chain that stops at the first refusal: the instruments
// filter, the session letters, the mnemonic, and last the frame's own filter.
bool Tfor_ShareList::clidsCL1FilterRecord(TClientDataSet& ds) {
    TShareRow row;
    for (const auto& [name, member] : kRowTexts) row.*member = ListFieldText(ds, name);
    row.cot_s_sum = FieldDouble(ds, "cot_s_sum");
    row.cot_b_sum = FieldDouble(ds, "cot_b_sum");
    row.kol_sdel = FieldInt(ds, "kol_sdel");
    // Membership of the own list is looked up for filter mode 1 alone; in other modes row.own
    // keeps its default and the lookup per row is spared.
    if (filter_.active && filter_.mode == 1)
        if (TdatmodTorgClient* m = Module()) row.own = m->IsOwnListShareStr(row.session, row.share);
    if (!ShareRowPasses(row, filter_, ActiveOnly, InstanceName() == "SELECTZ")) return false;
    // FilterSession is searched as a set of letters: "AB" lets through sessions A and B and drops
    // C. An empty filter lets all sessions through.
    if (!FilterSession.empty() && FilterSession.find(row.session) == std::string::npos) return false;
    if (!FilterMnem.empty()) {
        // Compared as QString because the bytes of UTF-8 Cyrillic text cannot be matched without
        // regard to case.
        const QString mnem = QString::fromStdString(ListFieldText(ds, "mnem"));
        if (!mnem.contains(QString::fromStdString(FilterMnem), Qt::CaseInsensitive)) return false;
    }
    return frame_List_1_1->clidsCL1FilterRecord(ds);
}

// Without a current row the answer is "expired", and IsTradable answers false, so both lead the
// callers to refuse. The result depends on the clock, hence an action enabled earlier has to be
// checked again when it runs.
bool Tfor_ShareList::IsExpired() {
    TClientDataSet& ds = frame_List_1_1->clidsCL1;
    if (!ds.Active() || ds.IsEmpty()) return true;
    return ShareIsExpired(ds.FindField("sha_klas") != nullptr, ListFieldText(ds, "sha_klas"), FieldDate(ds, "dat_end"),
                          Now());
}

bool Tfor_ShareList::IsTradable() {
    TClientDataSet& ds = frame_List_1_1->clidsCL1;
    if (!ds.Active() || ds.IsEmpty()) return false;
    const TField* auc = ds.FindField("auc_mode");
    // A missing auc_mode field and a null one are passed on as the same case.
    return ShareIsTradable(ListFieldText(ds, "razdel_torg"), !auc || auc->IsNull());
}

void Tfor_ShareList::ShowStatus(const std::string& text) { lbStatus->setText(QString::fromStdString(text)); }

// Sends the change to the server first and repeats it in the local list last, so each early return
// leaves the local list untouched. Failures are logged; a refusal by the server is also shown in
// the status line.
bool Tfor_ShareList::ModifyOwnList(char op, const std::string& session, const std::string& share) {
    Ttuz_database_xran* store = tuz_database_xran();
    if (!store) return false;
    const std::shared_ptr<Td_table_description> procedure =
        store->find_table("tor_sp_modf_sharev", cur_torg_system_get());
    if (!procedure) {
        WriteLog(1, 1, "Не найден сервис tor_sp_modf_sharev", "error");
        return false;
    }
    // Adding share 0012 of session A gives 'A', 'A', '0012': the operation, the session, the
    // share.
    const std::string params = "'" + std::string(1, op) + "', '" + session + "', '" + share + "'";
    std::unique_ptr<TClientDataSet> answer;
    if (d_server_zapros_get(0, procedure, params, answer) != kZaprosDone) {
        WriteLog(1, 1, "Error: d_server_zapros_get(tor_sp_modf_sharev)", "error");
        return false;
    }
    if (!answer) {
        WriteLog(1, 1, "Error: d_server_zapros_get(tor_sp_modf_sharev) -> (VDS = nil)", "error");
        return false;
    }
    // A refused change stays off the local list, so that the window never shows as own an
    // instrument the server does not keep as such.
    if (const TField* error = answer->FindField("error")) {
        const std::string text = "tor_sp_modf_sharev(" + params + "): " + error->AsString();
        WriteLog(1, 1, text, "error");
        ShowStatus(text);
        return false;
    }
    // Clears the message of an earlier refusal, which would otherwise seem to belong to this
    // change.
    ShowStatus({});
    if (TdatmodTorgClient* m = Module()) m->EditOwnShareList(op, torg_first_char(session), share);
    return true;
}

void Tfor_ShareList::SelectShareExecute() {
    // The enabled state is recomputed for the current row, because the instrument may have expired
    // since the last scroll.
    UpdateActions();
    if (!SelectShare->isEnabled()) return;
    TClientDataSet& ds = frame_List_1_1->clidsCL1;
    // The caller's choice gets session and share run together: session A and share 0012 give
    // "A0012", cut to 255. With no choice set the window just closes with mrOk.
    if (choice_) {
        choice_->text = Utf8Left(ListFieldText(ds, "session") + ListFieldText(ds, "share"), 255);
        choice_->chosen = true;
    }
    // Has to be set before close(), since closeEvent turns a result that is still 0 into mrCancel.
    modalResult_ = mrOk;
    close();
}

void Tfor_ShareList::SwitchForOwnListExecute() {
    ProcessMessagesLogged();
    std::string session, share;
    if (Chooser() || !CurrentShare(session, share)) return;
    TdatmodTorgClient* m = Module();
    const bool own = m && m->IsOwnListShareStr(session, share);
    // Removes an instrument that is on the own list and adds one that is not. Without a data
    // module the list cannot be asked, and the change is sent as an addition.
    ModifyOwnList(own ? 'D' : 'A', session, share);
    // The "+" is computed while painting and no dataset value changes, so the grid has to be told
    // to repaint.
    frame_List_1_1->DBGrid1->viewport()->update();
}

void Tfor_ShareList::ClearOwnListExecute() {
    ProcessMessagesLogged();
    // Clearing concerns no single instrument, but the call still carries a session and a share,
    // and "a" fills both places.
    ModifyOwnList('C', "a", "a");
    frame_List_1_1->DBGrid1->viewport()->update();
}

void ShareRowZavPresets(TClientDataSet& ds, TZavPresets& presets) {
    // The defaults go in first; the assignments below then replace just the fields that the row
    // decides.
    ZavPresetsInit(presets);
    presets.session = torg_first_char(ListFieldText(ds, "session"));
    presets.share = ListFieldText(ds, "share");
    presets.tip_dop = '6';
    presets.tip_op = ShareNewOrderSide(ListFieldText(ds, "razdel_torg"), FieldInt(ds, "br_emit"));
}

void Tfor_ShareList::NewZavPresets(TZavPresets& presets) { ShareRowZavPresets(frame_List_1_1->clidsCL1, presets); }

void Tfor_ShareList::NewZavOnShareExecute() {
    ProcessMessagesLogged();
    UpdateActions();
    if (!NewZavOnShare->isEnabled()) return;
    TZavPresets presets;
    // The presets are taken from the row while the window is still open, so the form does not
    // depend on the list afterwards.
    NewZavPresets(presets);
    if (!Chooser()) {
        ShowZavForm(std::string(), &presets);
        return;
    }
    // A chooser steps aside for the form and ends once the form was opened.
    hide();
    ShowZavForm(std::string(), &presets);
    // Opening an order is not a choice of an instrument: the caller gets mrCancel and choice_
    // stays unmarked.
    modalResult_ = mrCancel;
    close();
}

// The enabled state is recomputed and tested for the action of the asked kind, so permission for
// one sort of quotes does not open the other.
void Tfor_ShareList::OpenQuotes(char kind) {
    UpdateActions();
    std::string session, share;
    if (!CurrentShare(session, share)) return;
    if ((kind == kCurrentQuotesKind ? TorgCotirsN : TorgCotirsItog)->isEnabled())
        ShowShareCotirs(kind, torg_first_char(session), share);
}

void Tfor_ShareList::acShowActiveOnlyExecute() {
    ActiveOnly = acShowActiveOnly->isChecked();
    WaitCursor wait;
    Refilter();
}

void Tfor_ShareList::TakeFilter(const TShareSelectData& data, bool save) {
    // The filter is taken before the file is written, so a failed write is reported but the new
    // criteria still apply in this window.
    filter_ = data;
    if (save && !SaveShareSelectData(ShareSelectFileName(), filter_))
        ShowStatus("Не удалось записать файл " + ShareSelectFileName());
    WaitCursor wait;
    Refilter();
}

void Tfor_ShareList::acShareSelectEditExecute() {
    // The dialog gets the current filter and two callbacks: the first also stores the criteria in
    // the file, the second applies them to the open window alone.
    ShowShareSelect(
        filter_, [this](const TShareSelectData& d) { TakeFilter(d, true); },
        [this](const TShareSelectData& d) { TakeFilter(d, false); }, this);
}

void Tfor_ShareList::acCloseExecute() {
    // Esc cancels a chooser; in the trader's own list it does nothing.
    if (!Chooser()) return;
    modalResult_ = mrCancel;
    close();
}

QDialog* Tfor_ShareList::MakeListOptionsDialog() { return new Tfor_ShareListOptions(*this); }

LResult Tfor_ShareList::ListMessage(MessageId msg, WParam, LParam) {
    // Colours are read from the layout at each paint, so a repaint is enough to show changed
    // settings.
    if (msg == WM_APP_APPLY_FORM_SETTINGS) frame_List_1_1->DBGrid1->viewport()->update();
    return 0;
}

// The names must match those in WriteMoreSettings, or a stored setting is not found again.
// ActiveOnly reaches its check mark later, in AfterShowSettings.
void Tfor_ShareList::ReadMoreSettings(T_FormUserData& data) {
    data.ReadStringVar("FilterSession", FilterSession);
    data.ReadStringVar("FilterMnem", FilterMnem);
    data.ReadBoolVar("ActiveOnly", ActiveOnly);
}

void Tfor_ShareList::WriteMoreSettings(T_FormUserData& data) {
    data.WriteString("FilterSession", FilterSession);
    data.WriteString("FilterMnem", FilterMnem);
    data.WriteBool("ActiveOnly", ActiveOnly);
}

void Tfor_ShareList::RegisterLayout() {
    // The order is fixed by ShareRowColourIndexes: 0 and 1 are the backgrounds of a risen and a
    // fallen price with texts 2 and 3, 4 is the blocked background, and 5 with 6 and 7 with 8 are
    // the pairs for prices above and below the bounds.
    TFormColors colors{};
    colors[0] = colors[1] = clBtnFace;
    colors[2] = colors[3] = clBtnText;
    colors[4] = clLime;
    colors[5] = clLime;
    colors[6] = clBtnText;
    colors[7] = clRed;
    colors[8] = clBtnText;
    RegActiveFormColors(this, InstanceName(), colors);
}

void Tfor_ShareList::AfterShowSettings() {
    SelectShare->setEnabled(Chooser());
    SwitchForOwnList->setEnabled(!Chooser());
    ApplySortOrder();
    // setChecked does not send triggered, so the action's handler stays quiet and the list is
    // refiltered once, by the call below.
    acShowActiveOnly->setChecked(ActiveOnly);
    Refilter();
}

void Tfor_ShareList::UpdateActions() {
    // The base class goes first so that the states set below have the last word.
    TTradeListWindow::UpdateActions();
    TClientDataSet& ds = frame_List_1_1->clidsCL1;
    const bool rows = ds.Active() && !ds.IsEmpty();
    // Orders, quotes and picking all need an instrument that has not ended and can be traded; the
    // own list needs just a current row.
    const bool usable = rows && !IsExpired() && IsTradable();
    const bool inform = IsInformMode();
    NewZavOnShare->setEnabled(!inform && usable);
    ZavListOnShare->setEnabled(!inform && usable);
    SelectShare->setEnabled(Chooser() && usable);
    SwitchForOwnList->setEnabled(!Chooser() && rows);
    std::string session, share;
    const bool visible = CurrentShare(session, share) && IsShareBrocVisible(torg_first_char(session), share);
    TorgCotirsItog->setEnabled(usable && visible);
    // Current quotes need more than the summary ones: the right to see them, and a client not
    // limited by cotirbestitogonly.
    TorgCotirsN->setEnabled(usable && visible && CotirAllowed() && !TorgClientParams.cotirbestitogonly);
    acZavTList->setEnabled(!inform && static_cast<bool>(OrderSlots().ShowZavTMain));
    pmList->setDefaultAction(Chooser() ? SelectShare : NewZavOnShare);
}

void Tfor_ShareList::closeEvent(QCloseEvent* event) {
    // A close that did not come from a handler here, such as by the title bar, leaves the result
    // at 0 and counts as a cancel; mrOk set by SelectShareExecute passes through.
    if (modalResult_ == 0) modalResult_ = mrCancel;
    TTradeListWindow::closeEvent(event);
}

// Fills the panel from the current row, or empties it when there is none. Optional parts bring
// their own separators, so a missing group or packing leaves no stray mark: section "Grain" and
// group "Wheat" give "Grain / Wheat", without a group just "Grain".
void Tfor_ShareList::ShareListShowDescr() {
    TClientDataSet& ds = frame_List_1_1->clidsCL1;
    if (!ds.Active() || ds.IsEmpty()) {
        edShareParams01->clear();
        meShareParams02->clear();
        edShareParams03->clear();
        edShareParams03->setToolTip({});
        lblShareDescr->clear();
        edShareDescr->clear();
        acShowParam02->setEnabled(false);
        return;
    }
    TShareDescr d;
    ShareDescrFromDataSet(&ds, true, d);
    std::string l1 = d.section;
    if (!d.group.empty()) l1 += " / " + d.group;
    std::string l2 = d.name;
    if (!d.upack.empty()) l2 += ", " + d.upack;
    if (!d.descr.empty()) l2 += " / " + d.descr;
    SetLine(edShareParams01, l1);
    meShareParams02->setPlainText(QString::fromStdString(l2));
    SetLine(edShareParams03, "Цена: " + d.cen + " @ Ед.изм: " + d.unit);
    // Blocks are paragraphs split by line breaks, not wrapped lines: one long paragraph leaves the
    // button disabled.
    acShowParam02->setEnabled(meShareParams02->document()->blockCount() > 1);
    std::string title;
    GetDataSetShareTitle(&ds, title);
    lblShareDescr->setText(QString::fromStdString(title));
    SetLine(edShareDescr, title);
}

// True with an empty text means a blank cell in the row's colours, while false leaves the cell to
// the frame. Session and share are needed because most lookups go by them rather than by the
// column's own value.
bool Tfor_ShareList::CellText(const std::string& field, std::string& text) {
    text.clear();
    TClientDataSet& ds = frame_List_1_1->clidsCL1;
    const std::string session = ListFieldText(ds, "session");
    const std::string share = ListFieldText(ds, "share");
    const TTorgChar letter = torg_first_char(session);
    const std::string razdel = ListFieldText(ds, "razdel_torg");
    if (session.empty() || share.empty() || !ds.FindField("razdel_torg") || !ds.FindField("c_chag")) return false;
    Currency lot = Currency::FromInt(1);
    bool flot = false;
    double rate = 0;
    TdatmodTorgClient* m = Module();
    // Without the lot and rate no amount can be written properly, so the frame draws all cells of
    // such a row, the plain text ones too.
    if (!m || !m->GetShareLotRate(letter, share, lot, flot, rate)) return false;
    const auto money = [&](const char* name) {
        // Zero stands for "no price" and leaves the cell blank.
        const Currency v = ListFieldCurrency(ds, name);
        if (v.raw != 0) FormatMoneyStr(text, v.raw, rate);
    };
    if (field == "cc_region_n")
        text = SpisRegionName(share);
    else if (field == "cc_basis_n")
        text = SpisBasisName(share);
    else if (field == "cc_zavod_n")
        text = SpisZavodName(share);
    else if (field == "cc_upack_n")
        text = SpisUpackName(share);
    else if (field == "cots") {
        std::int32_t tip1 = 0, tip6 = 0;
        if (CountShareCotirs(letter, share, tip1, tip6) >= 1) {
            // Each count is shown if it is not zero: tip1 2 and tip6 3 give "Н=2  А=3", and tip1 0
            // gives "А=3" alone.
            if (tip1 >= 1) text = "Н=" + std::to_string(tip1) + "  ";
            if (tip6 >= 1) text += "А=" + std::to_string(tip6);
        }
    } else if (field == "name" || field == "mnem")
        text = ListFieldText(ds, field.c_str());
    else if (field == "ShareSelected")
        text = m->IsOwnListShareStr(session, share) ? "+" : "";
    else if (field == "sdel_kol") {
        const Currency v = ListFieldCurrency(ds, "sdel_kol");
        if (v.raw != 0)
            text = summ_with_unit_to_str(flot, TorgClientParams.shareshowkol, TorgClientParams.shareshowlot, v.raw,
                                         lot.raw);
    } else if (field == "sdel_mon") {
        const Currency v = ListFieldCurrency(ds, "sdel_mon");
        if (v.raw != 0) text = money_lot_to_str(v.raw, Currency::kScale, rate);
    } else if (field == "sdel_min" || field == "sdel_max" || field == "summt" || field == "summt1" ||
               field == "cot_s_sum" || field == "mcot_s_sum" || field == "cot_b_sum" || field == "mcot_b_sum" ||
               field == "min_sum" || field == "max_sum")
        money(field.c_str());
    else if (field == "sdel_sred") {
        const Currency kol = ListFieldCurrency(ds, "sdel_kol");
        // The average is volume by quantity, and this test keeps a row without deals from dividing
        // by zero. A volume of 300 over a quantity of 4 gives 75; multiplying by kScale turns it
        // into the raw units that FormatMoneyStr takes.
        if (kol.raw != 0) {
            const double sred = ListFieldCurrency(ds, "sdel_mon").ToDouble() / kol.ToDouble() * Currency::kScale;
            FormatMoneyStr(text, static_cast<std::int64_t>(std::llround(sred)), rate);
        }
    } else if (field == "cot_s_sum_p") {
        const Currency s = ListFieldCurrency(ds, "cot_s_sum");
        if ((razdel == "u" || razdel == "v") && s.raw != 0) {
            // One c_chag below the selling price: 100 with a c_chag of 0.5 gives 99.5. A result of
            // zero or less is left blank. The buying column below adds the same amount and gives
            // 100.5.
            const std::int64_t v = s.raw - ListFieldCurrency(ds, "c_chag").raw;
            if (v > 0) FormatMoneyStr(text, v, rate);
        }
    } else if (field == "cot_b_sum_p") {
        const Currency b = ListFieldCurrency(ds, "cot_b_sum");
        if ((razdel == "u" || razdel == "v") && b.raw > 0)
            FormatMoneyStr(text, b.raw + ListFieldCurrency(ds, "c_chag").raw, rate);
    } else if (field == "valut_curs") {
        // With denomCen_ at 1000 a stored 5000 is written as 5.
        text = WholeNumberText(FieldDouble(ds, "valut_curs") / denomCen_);
    } else
        return false;
    return true;
}

// Reads the dataset's current record, so it relies on the grid having placed the dataset on the
// row being painted. The row's colours are worked out anew for each cell.
void Tfor_ShareList::DrawColumnCell(QObject* grid, const QRect& rect, int dataCol, TColumn* column,
                                    std::uint8_t state) {
    try {
        TClientDataSet& ds = frame_List_1_1->clidsCL1;
        std::string text;
        if (!column || !ds.Active() || ds.IsEmpty() || !CellText(column->FieldName(), text)) {
            frame_List_1_1->DBGrid1DrawColumnCell(rect, dataCol, column, state);
            return;
        }
        TShareRowPrices row;
        row.blocked = FieldTrue(ds, "block") || FieldTrue(ds, "no_broc_zav") || IsExpired() || !IsTradable();
        for (const auto& [name, member] : kRowPrices) row.*member = FieldDouble(ds, name);
        row.datt = FieldDate(ds, "datt");
        const auto [back, fore] = ShareRowColourIndexes(row, Now(), TorgClientParams.shmonperiod);
        // The layout store numbers the colours from 1.
        const auto colour = [this](int index) { return GetFormColor(this, index + 1); };
        QColor background = palette().color(QPalette::Base);
        QColor foreground = palette().color(QPalette::Text);
        // A layout colour of 0 counts as not set and leaves the palette's background in place.
        if (back >= 0 && colour(back) != 0) background = ResolveColor(colour(back), palette());
        // Text -2 is the complement of background 4, so it stays readable whatever colour the user
        // picks: the default lime, 00FF00, gives FF00FF.
        if (fore == -2 && colour(4) != 0)
            foreground = ResolveColor(Complement(colour(4)), palette());
        else if (fore >= 0)
            foreground = ResolveColor(colour(fore), palette());
        DrawListCell(grid, rect, dataCol, column, state, text, background, foreground);
    } catch (const std::exception& e) {
        // An exception must not leave a paint handler, as Qt's event loop does not carry it on; it
        // is logged and the cell stays as it was.
        LogException("ShareList.Tfor_ShareList.frame_List_1_1DBGrid1DrawColumnCell", e, true);
    }
}

void ShareListPostCreateForm(QWidget* form, const std::string& instance) {
    // A widget of another class, or none, is passed over.
    if (auto* list = qobject_cast<Tfor_ShareList*>(form)) list->PostCreateForm(instance);
}

bool ShareListRefreshGrid() {
    Tfor_ShareList* list = ShareListWindow();
    if (!list) return false;
    list->frame_List_1_1->DBGrid1->viewport()->update();
    return true;
}

// The dataset belongs to the open window's frame, so callers should ask again rather than keep the
// pointer past the window's closing. Null when no window is open.
TClientDataSet* ShareListGridDataSet() {
    Tfor_ShareList* list = ShareListWindow();
    return list ? &list->frame_List_1_1->clidsCL1 : nullptr;
}

// Refills just the description panel; repainting the rows is the task of ShareListRefreshGrid.
void ShareListRefresh() {
    if (Tfor_ShareList* list = ShareListWindow()) list->ShareListShowDescr();
}

void ShareListShareChanged() { ShareListRefresh(); }
