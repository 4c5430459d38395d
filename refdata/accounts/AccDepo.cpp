/*
 * Shows a grid of clients against trading sessions, where each session cell holds the clearing
 * account linked to that client, and lets an administrator set, replace or remove the link.
 * LoadTables opens two table clones: cdsClientBr supplies the rows, and cdsAccDepo supplies the
 * links, which LinkedAccount looks up for each session cell drawn. A choice in the in-cell combo
 * or through AccountChosen ends in SetAccount, which checks rights, asks before a removal and
 * sends a server instruction. Cell and record changes go through SelectedCellChanged to
 * PostActions, while UpdateActions brings buttons and edits into line with the current cell.
 * ShowAccDepo keeps one window, held in gWindow.
 */
#include "refdata/accounts/AccDepo.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegion>
#include <QItemSelectionModel>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include <cstdio>
#include <vector>

#include "foundation/MessageBoxes.h"
#include "foundation/MessageDialogs.h"
#include "orders/OrderSlots.h"
#include "orders/lists/TradeListWindow.h"
#include "orders/order/ServerInstruction.h"
#include "platform/Variant.h"
#include "refdata/accounts/AccountRights.h"
#include "session/client/TTorgClientParams.h"
#include "ui/controls/BrClientCodes.h"
#include "ui/controls/ClearingAccounts.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/CoolBar.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/controls/ShareQueries.h"
#include "ui/controls/TradeTables.h"
#include "ui/controls/VclColors.h"
#include "ui/controls/mxDBNavigator.h"
#include "ui/grid/DBGrid.h"
#include "ui/grid/DBGridColumns.h"

namespace {

constexpr const char* kCaption = "Соответствие клиентов и клиринговых счетов";
// The caption rule's own text for this window, as the layout store knows it.
constexpr const char* kCaptionRule = "Соответсвие клиринговых и депозитарных счетов";
// Clients give the grid its rows and links give the session cells their accounts. The share table
// is only required to be present here: LoadTables looks for it but opens no clone of it.
constexpr const char* kClients = "dep_tab_client_br";
constexpr const char* kLinks = "clr_tab_account_depo";
constexpr const char* kShares = "tor_tab_share";
constexpr const char* kNoAdmin = "Трейдер <%d> не имеет прав на администрирование трейдеров участника торгов.";
constexpr const char* kNoAccounts = "Трейдер <%d> не имеет прав на администрирование клиринговых счетов.";
constexpr const char* kBadAccount = "Некорректные параметры выбранного счёта.\r\nКлир. счёт:\t<%d>\t(не найден).";
// The no-break space that begins a session column's field name.
constexpr const char* kSessionMark = "\xC2\xA0";
// Below this width the combo would not show its text.
constexpr int kComboMinWidth = 40;

// Session cells, session titles, the client column, and two more.
const TFormColors kColors = AccFormColors(clWindow, clWindow);

// The single open window, or null. The constructor sets it and the destructor clears it, so
// ShowAccDepo can reuse a window that is still open.
TAccDepoForm* gWindow = nullptr;

// The session letter of a column's field name; empty for any other column.
std::string SessionOf(const std::string& fieldName) {
    // The mark is two bytes in UTF-8, so a field name of those two bytes plus "A" gives "A". A
    // name made of the mark alone, or "client", gives an empty string, which callers read as "not
    // a session column".
    const std::string mark = kSessionMark;
    if (fieldName.size() <= mark.size() || fieldName.compare(0, mark.size(), mark) != 0) return {};
    return fieldName.substr(mark.size());
}

}  // namespace

// Builds the widgets and connections but opens no table: the grid stays without data until
// LoadTables runs. LoadSettings comes near the end, when the grid, combo and actions already
// exist.
TAccDepoForm::TAccDepoForm() : TAccFormBase("TAccDepoForm", kCaption, "AccDepo.ini", kColors) {
    gWindow = this;
    SetCaptionRule(kCaptionRule);
    auto* tools = new QToolBar(CoolBar1);
    tools->setObjectName(QStringLiteral("ToolBar1"));
    acSelectAcc = MakeAction("acSelectAcc", "Выбрать счёт");
    acSelectAcc->setToolTip(QStringLiteral("Выбрать клиринговый счёт"));
    acClearAcc = MakeAction("acClearAcc", "Удалить счёт", QKeySequence(Qt::CTRL | Qt::Key_Delete));
    acRefresh = MakeAction("acRefresh", "Обновить", QKeySequence(Qt::Key_F5));
    acRefresh->setToolTip(QStringLiteral("Обновить таблицы"));
    acExit = MakeAction("acExit", "Закрыть", QKeySequence(Qt::ALT | Qt::Key_F4));
    acExit->setToolTip(QStringLiteral("Закрыть форму"));
    acShowComboBox = MakeAction("acShowComboBox", "");
    acHideComboBox_Exit = MakeAction("acHideComboBox_Exit", "", QKeySequence(Qt::Key_Escape));
    acSetAcc = MakeAction("acSetAcc", "");
    acSelectAcc2 = MakeMenuTwin("acSelectAcc2", acSelectAcc);
    acClearAcc2 = MakeMenuTwin("acClearAcc2", acClearAcc);
    acRefresh2 = MakeMenuTwin("acRefresh2", acRefresh);
    dbnavMain = MakeNavigator("dbnavMain", &dsClientBr);
    // Before a button moves to another client, the client edit shows the client it leaves.
    for (const TmxDBNavigator::TNavigateBtn button :
         {TmxDBNavigator::nbFirst, TmxDBNavigator::nbPrior, TmxDBNavigator::nbNext, TmxDBNavigator::nbLast})
        connect(dbnavMain->Button(button), &QToolButton::pressed, this, &TAccDepoForm::dbnavMainBeforeAction);
    tools->addWidget(dbnavMain);
    tools->addActions({acSelectAcc, acClearAcc, acRefresh, acExit});
    CoolBar1->AddBand(tools, true);

    auto* fields = new QWidget(CoolBar1);
    fields->setObjectName(QStringLiteral("pnFields"));
    auto* row = new QHBoxLayout(fields);
    row->setContentsMargins(4, 2, 4, 2);
    edClient = new QLineEdit(fields);
    edClient->setObjectName(QStringLiteral("edClient"));
    edClient->setPlaceholderText(QStringLiteral("Клиент"));
    edSession = new QLineEdit(fields);
    edSession->setObjectName(QStringLiteral("edSession"));
    edSession->setReadOnly(true);
    edSession->setMaximumWidth(40);
    edAccount = new QLineEdit(fields);
    edAccount->setObjectName(QStringLiteral("edAccount"));
    edAccount->setReadOnly(true);
    row->addWidget(new QLabel(QStringLiteral("Клиент"), fields));
    row->addWidget(edClient);
    row->addWidget(new QLabel(QStringLiteral("Сессия"), fields));
    row->addWidget(edSession);
    row->addWidget(new QLabel(QStringLiteral("Клир. счёт"), fields));
    row->addWidget(edAccount);
    CoolBar1->AddBand(fields, true);

    pnClientName = new QLabel(this);
    pnClientName->setObjectName(QStringLiteral("pnClientName"));
    column_->addWidget(pnClientName);
    dbgrdAccDepo = new TDBGrid(this);
    dbgrdAccDepo->setObjectName(QStringLiteral("dbgrdAccDepo"));
    dsClientBr.SetDataSet(&cdsClientBr);
    dbgrdAccDepo->SetDataSource(&dsClientBr);
    dbgrdAccDepo->OnDrawColumnCell = [this](QObject* grid, const QRect& rect, int dataCol, TColumn* column,
                                            TGridDrawState state) { DrawCell(grid, rect, dataCol, column, state); };
    // An item view receives its mouse events on the viewport, so the Ctrl+click in eventFilter
    // would not be seen by a filter on the grid itself.
    dbgrdAccDepo->viewport()->installEventFilter(this);
    column_->addWidget(dbgrdAccDepo, 1);
    lbCount = new QLabel(QStringLiteral("кол-во записей : 0"), this);
    lbCount->setObjectName(QStringLiteral("lbCount"));
    column_->addWidget(lbCount);

    pmMain = MakePopup("pmMain", dbgrdAccDepo, {acSelectAcc2, acClearAcc2, acRefresh2});
    // The menu offers what the selected cell allows at the moment it opens.
    connect(pmMain, &QMenu::aboutToShow, this, &TAccDepoForm::UpdateActions);

    // Being a child of the viewport, the combo shares the coordinates visualRect gives, so
    // ShowComboBox can place it over a cell without any conversion.
    cbAcc = new QComboBox(dbgrdAccDepo->viewport());
    cbAcc->setObjectName(QStringLiteral("cbAcc"));
    cbAcc->hide();
    cbAcc->installEventFilter(this);

    connect(acSelectAcc, &QAction::triggered, this, &TAccDepoForm::acSelectAccExecute);
    connect(acClearAcc, &QAction::triggered, this, &TAccDepoForm::acClearAccExecute);
    connect(acRefresh, &QAction::triggered, this, &TAccDepoForm::ReloadKeepClient);
    connect(acExit, &QAction::triggered, this, &QWidget::close);
    connect(acShowComboBox, &QAction::triggered, this, [this] { ShowComboBox(false); });
    // Escape works in two steps: with the combo open it only closes the combo, and without it the
    // window closes.
    connect(acHideComboBox_Exit, &QAction::triggered, this, [this] {
        if (cbAcc->isVisible())
            HideComboBox();
        else
            close();
    });
    connect(acSetAcc, &QAction::triggered, this, &TAccDepoForm::acSetAccExecute);
    // Qt emits activated on a user's choice only, so the setCurrentIndex call in ShowComboBox does
    // not send an instruction to the server.
    connect(cbAcc, &QComboBox::activated, this, &TAccDepoForm::acSetAccExecute);
    connect(dbgrdAccDepo, &QAbstractItemView::doubleClicked, this, [this] { ShowComboBox(true); });
    // Another session column of the same client is another cell: its session, account and
    // removal follow (a click, and entering the column by keys).
    connect(dbgrdAccDepo, &QAbstractItemView::clicked, this, &TAccDepoForm::SelectedCellChanged);
    connect(dbgrdAccDepo->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TAccDepoForm::SelectedCellChanged);
    connect(edClient, &QLineEdit::textEdited, this, &TAccDepoForm::edClientChange);
    // The data set is handed a bare pointer while the form owns the watch, so the destructor has
    // to take it off the list before the watch is destroyed.
    linkWatch_ = std::make_unique<TChangeWatch>(*this);
    cdsAccDepo.AddListener(linkWatch_.get());
    cdsClientBr.AfterScroll = [this](TClientDataSet&) { SelectedCellChanged(); };
    LoadSettings();
    resize(560, 420);
}

// The watch is removed first, so nothing that happens while the clones close can reach a form that
// is being destroyed.
TAccDepoForm::~TAccDepoForm() {
    cdsAccDepo.RemoveListener(linkWatch_.get());
    CloseClones();
    if (gWindow == this) gWindow = nullptr;
}

// Each clone is handed back to the table it came from only while it is active, so this can be
// called before any load and twice in a row. Both data sets are closed at the end in either case.
void TAccDepoForm::CloseClones() {
    if (cdsClientBr.Active()) CloseTradeTableClone(kClients, &cdsClientBr);
    if (cdsAccDepo.Active()) CloseTradeTableClone(kLinks, &cdsAccDepo);
    cdsClientBr.Close();
    cdsAccDepo.Close();
}

void TAccDepoForm::BuildColumns() {
    // Columns are deleted from the end, so the indexes of those still to go stay valid. On a
    // second call the client column is reused and the session columns are made anew, which follows
    // a changed set of sessions.
    TDBGridColumns& columns = dbgrdAccDepo->Columns();
    // The client column is kept: an empty set of columns would make the grid take the fields'.
    while (columns.Count() > 1) columns.Delete(columns.Count() - 1);
    TColumn& client = columns.Count() == 0 ? columns.Add() : *columns.Items(0);
    client.SetFieldName("client");
    client.Title().SetCaption(" ");
    client.SetWidth(150);
    std::string letters;
    // Each character becomes one column: letters "AB" give two columns whose field names are the
    // mark plus "A" and the mark plus "B". SessionOf takes the letter back out of that name, so
    // the two must agree on the form.
    GetSessionLetters(letters);
    // A session letter may be a Cyrillic one: whole characters, not bytes.
    for (const QChar letter : QString::fromStdString(letters)) {
        const std::string text = QString(letter).toStdString();
        TColumn& session = columns.Add();
        session.SetFieldName(std::string(kSessionMark) + text);
        session.Title().SetCaption("Сесс. " + text);
        session.SetAlignment(taCenter);
        session.Title().SetAlignment(taCenter);
        session.SetWidth(80);
    }
}

// Reopens both clones from scratch and leaves the cursor on the first client. With rebuild false
// the existing columns stay. The count and the client name are reset first, so they do not show
// old data when a table can't be opened.
void TAccDepoForm::LoadTables(bool rebuild) {
    dbgrdAccDepo->setUpdatesEnabled(false);
    HideComboBox();
    CloseClones();
    lbCount->setText(QStringLiteral("кол-во записей : 0"));
    pnClientName->clear();
    // The order matters: all three tables must be found before the first clone is opened, and the
    // chain stops at the first failure.
    if (FormEnabled() && FindTradeTable(kLinks, true) && FindTradeTable(kShares, true) &&
        FindTradeTable(kClients, true) && OpenTradeTableClone(kClients, &cdsClientBr) &&
        OpenTradeTableClone(kLinks, &cdsAccDepo)) {
        cdsClientBr.SetIndexFieldNames("client");
        cdsAccDepo.SetIndexFieldNames("vdat");
        // Keeps just the active links that have a real account. LinkedAccount tests the same two
        // conditions itself, so a lookup does not depend on this filter.
        cdsAccDepo.SetFilter("account>0 and status='1'");
        cdsAccDepo.SetFiltered(true);
        AccountComboFill(cbAcc, TAccountKind::Own, true, true);
        if (rebuild) BuildColumns();
        cdsClientBr.First();
        lbCount->setText(QStringLiteral("кол-во записей : %1").arg(cdsClientBr.RecordCount()));
    }
    // Reached whether or not the tables opened, so the grid is not left frozen after a refused
    // load.
    dbgrdAccDepo->setUpdatesEnabled(true);
    PostActions();
}

void TAccDepoForm::ReloadKeepClient() {
    // The client's code is copied before the load, because closing the clones loses the cursor.
    // The code rather than the record number is kept, since the reloaded table may have other rows
    // before this client.
    const std::string client =
        cdsClientBr.Active() && !cdsClientBr.IsEmpty() ? cdsClientBr.FieldByName("client").AsString() : std::string();
    LoadTables(true);
    if (!client.empty() && cdsClientBr.Active()) cdsClientBr.Locate("client", Variant(client));
}

// Remembers the last valid column in selectedColumn_ and falls back on it while the grid has no
// current index. The range check covers a column that a rebuild has since removed. The client
// column gives an empty string.
std::string TAccDepoForm::SelectedSession() const {
    // The column stays selected while the grid's rows are put anew (a link's change resets them).
    if (dbgrdAccDepo->currentIndex().isValid()) selectedColumn_ = dbgrdAccDepo->currentIndex().column();
    const int at = selectedColumn_;
    const TColumn* column =
        at >= 0 && at < dbgrdAccDepo->Columns().Count() ? dbgrdAccDepo->Columns().Items(at) : nullptr;
    return column ? SessionOf(column->FieldName()) : std::string();
}

std::int32_t TAccDepoForm::LinkedAccount(const std::string& client, const std::string& session) {
    // Returns 0 for "no link", whether the table is closed, a key part is empty, no active row
    // matches or the stored account is not positive. Callers can therefore test the result with >
    // 0.
    if (!cdsAccDepo.Active() || client.empty() || session.empty()) return 0;
    // The search moves a cursor of its own, so cdsAccDepo keeps its position even though this runs
    // for session cells during painting.
    TClientDataSet look;
    look.CloneCursor(cdsAccDepo, false, true);
    if (!look.Locate("client;session;status", {Variant(client), Variant(session), Variant(std::string("1"))})) return 0;
    const std::int32_t account = look.FieldByName("account").AsInteger();
    return account > 0 ? account : 0;
}

std::int32_t TAccDepoForm::CurrentAccount() {
    if (!cdsClientBr.Active() || cdsClientBr.IsEmpty()) return 0;
    return LinkedAccount(cdsClientBr.FieldByName("client").AsString(), SelectedSession());
}

// One click can arrive here several times, from clicked, currentChanged and AfterScroll. Comparing
// the column and record number with the last pair posts a single update for a cell; column -1
// stands for no current cell.
void TAccDepoForm::SelectedCellChanged() {
    const int column = dbgrdAccDepo->currentIndex().isValid() ? dbgrdAccDepo->currentIndex().column() : -1;
    const int record = cdsClientBr.Active() ? cdsClientBr.RecNo() : 0;
    if (column == cellColumn_ && record == cellRecord_) return;
    cellColumn_ = column;
    cellRecord_ = record;
    PostActions();
}

// Runs on the button's pressed signal, which comes before the click that moves the record, so
// cdsClientBr still stands on the old client. If BrClientDisplay gives no text, the plain code is
// shown.
void TAccDepoForm::dbnavMainBeforeAction() {
    typing_ = false;
    std::string client, shown;
    if (cdsClientBr.Active() && !cdsClientBr.IsEmpty()) client = cdsClientBr.FieldByName("client").AsString();
    BrClientDisplay(client, shown);
    edClient->setText(QString::fromStdString(shown.empty() ? client : shown));
}

// The exit action is left out on purpose of the list, so the window can still be closed while an
// instruction is running.
void TAccDepoForm::SetControlsEnabled(bool on) {
    dbgrdAccDepo->setEnabled(on);
    dbnavMain->setEnabled(on);
    cbAcc->setEnabled(on);
    for (QAction* action : {acSelectAcc, acClearAcc, acRefresh}) action->setEnabled(on);
}

// Sets the current cell's link to account, or removes it when account is 0. Returns true only when
// the instruction succeeded; a refusal, a declined question and an unchanged account all give
// false. The combo closes first, whatever the outcome.
bool TAccDepoForm::SetAccount(std::int32_t account) {
    HideComboBox();
    if (!FormEnabled() || Busy() || !cdsClientBr.Active() || cdsClientBr.IsEmpty()) return false;
    const std::string session = SelectedSession();
    if (session.empty()) return false;
    if (!IsAdminClient()) {
        AccErrorBox(AccText(kNoAdmin, Trader()));
        return false;
    }
    if (account > 0 && !AccountCheckKind(account, false)) {
        AccErrorBox(AccText(kBadAccount, account));
        return false;
    }
    const std::string client = cdsClientBr.FieldByName("client").AsString();
    const std::int32_t current = LinkedAccount(client, session);
    // This also catches 0 against 0, so clearing an empty cell neither asks nor sends anything.
    if (account == current) return false;
    if (account == 0 && MessageBoxQuiet(AccText("Удалить счёт <%d> ?", current), "Подтверждение",
                                        MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) != IDYES)
        return false;
    // Replacing a link needs rights to both the old and the new account. The 0 that stands for an
    // empty cell or a removal is skipped.
    for (const std::int32_t checked : {current, account}) {
        if (checked > 0 && !AccountIsOwnUncontrolled(checked)) {
            AccErrorBox(AccText("Нет прав на операцию со счётом <%d>.", checked));
            return false;
        }
    }
    SetControlsEnabled(false);
    SetBusy(true);
    const bool add = account > 0;
    // A removal must name the account being removed, not the 0 passed in. With 125 linked, account
    // 0 sends "d" with 125, and account 130 sends "a" with 130.
    const std::vector<TInstrValue> values{TInstrChar{add ? "a" : "d"}, client, TInstrChar{session},
                                          add ? account : current};
    const bool done = ExecInstr("art_sp_account_depo", values, 3, true, false);
    // A replaced link goes at once; the new one arrives with the table's update.
    if (done && add && current > 0 && cdsAccDepo.Active()) {
        TClientDataSet look;
        look.CloneCursor(cdsAccDepo, false, true);
        // The old account is part of the key, so a row for the new account that has already
        // arrived is not the one deleted.
        if (look.Locate("client;session;account", {Variant(client), Variant(session), Variant(current)})) look.Delete();
    }
    SetBusy(false);
    // After a failure the controls come back here at once. After a success they stay off until
    // UpdateActions enables them, and that does nothing while Busy() holds, so the busy flag has
    // to be cleared first.
    if (!done) SetControlsEnabled(true);
    PostActions();
    return done;
}

// Takes 0 as a request to clear the link and lets it past the account check, which would have no
// account to look at.
void TAccDepoForm::AccountChosen(std::int32_t account) {
    if (account == 0 || AccountCheckKind(account, false)) {
        SetAccount(account);
        return;
    }
    AccErrorBox(AccText(kBadAccount, account));
}

void TAccDepoForm::acSelectAccExecute() {
    if (SelectedSession().empty() || !cdsClientBr.Active() || cdsClientBr.IsEmpty()) return;
    if (const auto& show = OrderSlots().ShowAccList) show(true, true, this);
}

void TAccDepoForm::ShowComboBox(bool dropDown) {
    if (SelectedSession().empty() || cbAcc->count() == 0 || !FormEnabled() || Busy()) return;
    // The combo is 2 pixels larger than the cell on each side and the mask cuts that border off. A
    // column 80 wide with a cell 20 high gives an 84 by 24 combo whose visible part is 80 by 20,
    // exactly over the cell.
    const QRect cell = dbgrdAccDepo->visualRect(dbgrdAccDepo->currentIndex());
    // The column's own width: the drawn rectangle leaves the grid line out.
    const int width = dbgrdAccDepo->columnWidth(dbgrdAccDepo->currentIndex().column()) + 4;
    if (width < kComboMinWidth) return;
    cbAcc->setGeometry(cell.left() - 2, cell.top() - 2, width, cell.height() + 4);
    cbAcc->setMask(QRegion(2, 2, width - 4, cell.height()));
    const std::int32_t current = CurrentAccount();
    // An empty cell, or an account missing from the list, leaves nothing selected. The text is
    // then empty, which acSetAccExecute reads as account 0.
    cbAcc->setCurrentIndex(current > 0 ? cbAcc->findText(QString::number(current)) : -1);
    cbAcc->setEnabled(true);
    cbAcc->show();
    cbAcc->setFocus();
    if (dropDown) cbAcc->showPopup();
}

void TAccDepoForm::HideComboBox() {
    // Leaving early matters for focus: LoadTables and SetAccount call this each time, and without
    // the test they would pull the focus into the grid even with no combo open.
    if (!cbAcc->isVisible()) return;
    cbAcc->hide();
    dbgrdAccDepo->setFocus();
}

// Turns the combo's text into an account: empty or "null" means 0, a removal, and text that is not
// a number or does not fit becomes -1 and just closes the combo. Choosing the account already
// linked also only closes it; otherwise SetAccount hides the combo itself.
void TAccDepoForm::acSetAccExecute() {
    const std::string text = cbAcc->currentText().trimmed().toStdString();
    std::int32_t account = 0;
    if (!text.empty() && text != "null") {
        bool ok = false;
        account = QString::fromStdString(text).toInt(&ok);
        if (!ok) account = -1;
    }
    if (account >= 0 && account != CurrentAccount()) {
        SetAccount(account);
        return;
    }
    HideComboBox();
}

// Returning true swallows the event. For the combo that applies to Enter and Escape, handled here,
// and to keys outside the short list below; everything else goes on to the base class.
bool TAccDepoForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == cbAcc && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            acSetAccExecute();
            return true;
        }
        if (key == Qt::Key_Escape) {
            HideComboBox();
            return true;
        }
        // The combo takes the arrows within its list and Delete; other keys would pick at random.
        return key != Qt::Key_Left && key != Qt::Key_Right && key != Qt::Key_Delete && key != Qt::Key_Up &&
               key != Qt::Key_Down;
    }
    // The release is used because the press has by then made the clicked cell current, and
    // ShowComboBox works on the current cell. The event is not swallowed, so the grid still
    // finishes its own click handling.
    if (watched == dbgrdAccDepo->viewport() && event->type() == QEvent::MouseButtonRelease &&
        (static_cast<QMouseEvent*>(event)->modifiers() & Qt::ControlModifier) &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        ShowComboBox(false);
    }
    return TAccFormBase::eventFilter(watched, event);
}

void TAccDepoForm::edClientChange() {
    try {
        // Moving the record can lead to an update that rewrites the client edit. The flag keeps
        // UpdateActions from replacing half-typed text, and it is cleared on the exception path
        // too, or the edit would stop following the grid.
        typing_ = true;
        std::string code;
        if (cdsClientBr.Active() &&
            BrClientFormat(TorgClientParams.schetprefix, edClient->text().toStdString(), code)) {
            // The nearest client by code: the first whose code is not below the one typed.
            cdsClientBr.FindNearest({Variant(code)});
        }
        typing_ = false;
    } catch (const std::exception& e) {
        typing_ = false;
        LogException("AccDepo.TAccDepoForm.edClientChange", e, true);
    }
}

// Brings the actions, edits and client name into line with the current cell. It does nothing while
// busy, because it would otherwise enable the controls SetAccount has switched off for the length
// of an instruction.
void TAccDepoForm::UpdateActions() {
    if (Busy()) return;
    const bool on = FormEnabled();
    const bool session = on && !SelectedSession().empty();
    const std::int32_t current = session ? CurrentAccount() : 0;
    // This switches the select and clear actions as a group, so the narrower conditions below must
    // come after it: selecting needs a session column, and clearing needs a linked account as
    // well.
    SetControlsEnabled(on);
    acSelectAcc->setEnabled(session && OrderSlots().ShowAccList);
    acClearAcc->setEnabled(session && current > 0);
    acRefresh->setEnabled(on);
    std::string client, name;
    if (cdsClientBr.Active() && !cdsClientBr.IsEmpty()) {
        client = cdsClientBr.FieldByName("client").AsString();
        name = cdsClientBr.FieldByName("name").AsString();
    }
    pnClientName->setText(QString::fromStdString(" Клиент: " + name));
    // The edit follows the current client only when the user is not in it, since it also serves as
    // the search field.
    if (!typing_ && !edClient->hasFocus()) {
        std::string shown;
        BrClientDisplay(client, shown);
        edClient->setText(QString::fromStdString(shown.empty() ? client : shown));
    }
    edSession->setText(QString::fromStdString(SelectedSession()));
    edAccount->setText(current > 0 ? QString::number(current) : QString());
    dbgrdAccDepo->viewport()->update();
}

// Colour numbers count from 1 in the order given at kColors: 1 for session cells, 2 for their
// titles, 3 for the client column. DrawCell uses number 1 as well, so the two must stay in step.
void TAccDepoForm::Recolour() {
    TDBGridColumns& columns = dbgrdAccDepo->Columns();
    for (int i = 0; i < columns.Count(); ++i) {
        TColumn& column = *columns.Items(i);
        const bool session = !SessionOf(column.FieldName()).empty();
        column.SetColor(QColorToColor(FormColor(session ? 1 : 3)));
        if (session) column.Title().SetColor(QColorToColor(FormColor(2)));
    }
    dbgrdAccDepo->viewport()->update();
}

// Draws a session cell with its linked account and leaves other columns to the grid. The client is
// read from cdsClientBr, so this relies on the grid having that data set on the row being drawn.
// Exceptions are logged here because they must not escape into Qt's paint handling.
void TAccDepoForm::DrawCell(QObject* grid, const QRect& rect, int dataCol, TColumn* column, std::uint8_t state) {
    try {
        // When the selected cell is drawn away from the combo, for instance after scrolling, the
        // combo no longer covers its cell and is closed. The 2 pixel margin is the masked border
        // from ShowComboBox.
        if ((state & gdSelected) && cbAcc->isVisible() &&
            !cbAcc->geometry().adjusted(2, 2, -2, -2).contains(rect.center()))
            HideComboBox();
        const std::string session = column ? SessionOf(column->FieldName()) : std::string();
        if (session.empty() || !cdsClientBr.Active() || cdsClientBr.IsEmpty()) {
            dbgrdAccDepo->DefaultDrawColumnCell(rect, dataCol, column, state);
            return;
        }
        const QPalette& pal = dbgrdAccDepo->palette();
        const bool selected = (state & gdSelected) != 0;
        const std::int32_t account = LinkedAccount(cdsClientBr.FieldByName("client").AsString(), session);
        // The selected flag is taken out of the state because the highlight colours are already
        // chosen here and passed in.
        DrawListCell(grid, rect, dataCol, column, state & ~gdSelected, account > 0 ? std::to_string(account) : "",
                     selected ? pal.color(QPalette::Highlight) : FormColor(1),
                     selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
    } catch (const std::exception& e) {
        LogException("AccDepo.TAccDepoForm.dbgrdAccDepoDrawColumnCell", e, true);
    }
}

TAccDepoForm* AccDepoWindow() { return gWindow; }

// Opens the window or brings the existing one forward, provided the tables are ready and the
// session is not in inform mode. A trader without the needed rights gets a message and the window
// is closed again.
void ShowAccDepo() {
    ProcessMessagesLogged();
    if (!CheckTablesInitialized("")) return;
    for (const char* table : {kLinks, kShares, kClients})
        if (!CheckTradeTable(table, true)) return;
    if (IsInformMode()) return;
    // The window is needed before the rights are checked, because the refusal texts take the
    // trader number from it.
    TAccDepoForm* form = gWindow ? gWindow : new TAccDepoForm;
    std::string refusal;
    if (!IsAdminClient()) refusal = AccText(kNoAdmin, form->Trader());
    // When both rights are missing, this text replaces the one before it, so a single message
    // appears.
    if (!TraderAccountAll()) refusal = AccText(kNoAccounts, form->Trader());
    if (!refusal.empty()) {
        AccErrorBox(refusal);
        CloseRefused(form);
        return;
    }
    form->TablesNotify(1);
    // A reused window returns to the client it was on. A new one has no open table yet, so it
    // starts at the first client.
    form->ReloadKeepClient();
    form->showNormal();
    form->raise();
    form->activateWindow();
}
