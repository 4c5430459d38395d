/*
 * Lists the participant's accounts in a grid and shows, for the trader picked in the combo, a sign
 * telling whether he may use each one. Two clones feed it: cdsAccTrader gives the rows, and
 * cdsAccess is searched by trader and account whenever a sign is painted, so a repaint is enough
 * to show a change. Changes go out through ExecInstr or TraderSetAllAccounts, and the signs and
 * the box are then read back from the tables. ShowAccTrader selects the trader first and loads the
 * clones after. While a call runs, Busy keeps UpdateActions from enabling the controls again.
 */
#include "refdata/accounts/AccTrader.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolBar>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/MessageBoxes.h"
#include "foundation/MessageDialogs.h"
#include "orders/lists/TradeListWindow.h"
#include "orders/order/ServerInstruction.h"
#include "platform/Variant.h"
#include "refdata/accounts/AccountRights.h"
#include "refdata/share/TableChooser.h"
#include "session/datamodule/DatModTorgCli.h"
#include "ui/controls/ClearingAccounts.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/CoolBar.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/controls/TradeTables.h"
#include "ui/controls/VclColors.h"
#include "ui/controls/mxDBNavigator.h"
#include "ui/grid/DBGrid.h"
#include "ui/grid/DBGridColumns.h"
#include "ui/grid/GridCellDrawing.h"

namespace {

constexpr const char* kCaption = "Доступ трейдеров к клиринговым счетам";
constexpr const char* kAccounts = "clr_tab_account";
constexpr const char* kAccess = "clr_tab_account_trader";
constexpr const char* kTraders = "tor_tab_trader_br";
constexpr const char* kNoAdmin = "Трейдер <%d> не имеет прав на администрирование трейдеров участника торгов.";
// The access signs' places in the window's images.
constexpr int kImageAccess = 9;
// DrawAccessImage tests for kImageAccess alone, so this value, like any other, gives the dash.
constexpr int kImageNoAccess = 8;
constexpr int kImageSize = 13;

// Cell background, second background, the "Трейдер" label, the own trader number, the fifth.
const TFormColors kColors = AccFormColors(clPurple, clMaroon);

// The one window while it lives.
TAccTraderForm* gWindow = nullptr;

// The access sign: a green tick, or a grey dash where the trader may not use the account.
void DrawAccessImage(QPainter& painter, const QPoint& at, int image) {
    // The grid goes on painting with the same canvas, so the pen and the antialiasing set here
    // must be undone by the restore at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(at, QSizeF(kImageSize, kImageSize));
    if (image == kImageAccess) {
        painter.setPen(QPen(QColor(0, 128, 0), 2));
        painter.drawPolyline(
            QPolygonF({box.topLeft() + QPointF(2, 7), box.topLeft() + QPointF(5, 10), box.topLeft() + QPointF(11, 3)}));
    } else {
        painter.setPen(QPen(QColor(160, 160, 160), 2));
        painter.drawLine(box.topLeft() + QPointF(3, 6.5), box.topLeft() + QPointF(10, 6.5));
    }
    painter.restore();
}

}  // namespace

TAccTraderForm::TAccTraderForm() : TAccFormBase("TAccTraderForm", kCaption, "AccTrader.ini", kColors) {
    // Set here and cleared by the destructor, so that ShowAccTrader raises the living window
    // instead of making a second one.
    gWindow = this;
    auto* tools = new QToolBar(CoolBar1);
    tools->setObjectName(QStringLiteral("ToolBar1"));
    acRefresh = MakeAction("acRefresh", "Обновить", QKeySequence(Qt::Key_F5));
    acRefresh->setToolTip(QStringLiteral("Обновить таблицы"));
    acExit = MakeAction("acExit", "Закрыть");
    acExit->setToolTip(QStringLiteral("Закрыть форму"));
    acExit->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_F4), QKeySequence(Qt::Key_Escape)});
    acToggle = MakeAction("acToggle", "Изменить доступ", QKeySequence(Qt::Key_Space));
    acAccountAllChange = MakeAction("acAccountAllChange", "Изменить");
    acRefresh2 = MakeMenuTwin("acRefresh2", acRefresh);
    dbnavMain = MakeNavigator("dbnavMain", &dsAccTrader);
    tools->addWidget(dbnavMain);
    tools->addAction(acRefresh);
    tools->addAction(acToggle);
    tools->addAction(acExit);
    CoolBar1->AddBand(tools, true);

    auto* traderPanel = new QWidget(CoolBar1);
    traderPanel->setObjectName(QStringLiteral("pnTrader"));
    auto* row = new QHBoxLayout(traderPanel);
    row->setContentsMargins(4, 2, 4, 2);
    lbTrader = new QLabel(QStringLiteral("Трейдер"), traderPanel);
    lbTrader->setObjectName(QStringLiteral("lbTrader"));
    cbTrader = new QComboBox(traderPanel);
    cbTrader->setObjectName(QStringLiteral("cbTrader"));
    cbTrader->setMinimumContentsLength(6);
    cbAccountAll = new QCheckBox(QStringLiteral("Доступ ко всем счетам"), traderPanel);
    cbAccountAll->setObjectName(QStringLiteral("cbAccountAll"));
    row->addWidget(lbTrader);
    row->addWidget(cbTrader);
    row->addSpacing(12);
    row->addWidget(cbAccountAll);
    row->addStretch();
    CoolBar1->AddBand(traderPanel, true);

    dbgrdAccTrader = new TDBGrid(this);
    dbgrdAccTrader->setObjectName(QStringLiteral("dbgrdAccTrader"));
    TColumn& account = dbgrdAccTrader->Columns().Add();
    account.SetFieldName("account");
    account.Title().SetCaption("Клир. счёт");
    account.SetWidth(110);
    TColumn& access = dbgrdAccTrader->Columns().Add();
    access.SetFieldName("access");
    access.Title().SetCaption("Доступ");
    access.SetWidth(70);
    dsAccTrader.SetDataSet(&cdsAccTrader);
    dbgrdAccTrader->SetDataSource(&dsAccTrader);
    dbgrdAccTrader->OnDrawColumnCell = [this](QObject* grid, const QRect& rect, int dataCol, TColumn* column,
                                              TGridDrawState state) { DrawCell(grid, rect, dataCol, column, state); };
    column_->addWidget(dbgrdAccTrader, 1);
    pmMain = MakePopup("pmMain", dbgrdAccTrader, {acToggle, acRefresh2});
    pmAccountAll = MakePopup("pmAccountAll", cbAccountAll, {acAccountAllChange});
    lbCount = new QLabel(QStringLiteral("кол-во записей : 0"), this);
    lbCount->setObjectName(QStringLiteral("lbCount"));
    column_->addWidget(lbCount);

    connect(acRefresh, &QAction::triggered, this, &TAccTraderForm::acRefreshExecute);
    connect(acExit, &QAction::triggered, this, &QWidget::close);
    connect(acToggle, &QAction::triggered, this, &TAccTraderForm::acToggleExecute);
    connect(acAccountAllChange, &QAction::triggered, this, &TAccTraderForm::acAccountAllChangeExecute);
    connect(cbTrader, &QComboBox::currentTextChanged, this, [this] { cbTraderChange(); });
    // The box is the action's switch: its click is the user's change of the right.
    connect(cbAccountAll, &QCheckBox::clicked, this, [this] {
        ProcessMessagesLogged();
        acAccountAllChangeExecute();
    });
    // Added once for the window's life: LoadTables closes and reopens the clone in the same
    // cdsAccess object, so the watch need not be added again. The trader table belongs to the
    // module, hence the second watch exists only if the module did at this moment.
    accessWatch_ = std::make_unique<TChangeWatch>(*this);
    cdsAccess.AddListener(accessWatch_.get());
    if (TdatmodTorgClient* module = ReferenceDataModule()) {
        traderWatch_ = std::make_unique<TChangeWatch>(*this);
        module->cdsTraderBr.AddListener(traderWatch_.get());
    }
    // selectedTrader_ is still 0 here and the combo takes positive numbers only, so no item is
    // current until SelectTrader runs.
    FillTraders();
    LoadSettings();
    resize(420, 420);
}

TAccTraderForm::~TAccTraderForm() {
    // The module is asked for again because it may have gone since the constructor ran. Both
    // watches come off before their pointers free them, or a dataset would be left with a dead
    // listener; they also come off before CloseClones, so that closing cdsAccess does not notify a
    // window being destroyed.
    if (traderWatch_)
        if (TdatmodTorgClient* module = ReferenceDataModule()) module->cdsTraderBr.RemoveListener(traderWatch_.get());
    cdsAccess.RemoveListener(accessWatch_.get());
    CloseClones();
    if (gWindow == this) gWindow = nullptr;
}

// Rebuilds the combo from a short-lived clone of the trader table and puts the selection back by
// number. Signals are blocked because clearing the combo would otherwise reach cbTraderChange with
// an empty text and reset selectedTrader_ to 0. If the table cannot be opened, the combo stays
// empty.
void TAccTraderForm::FillTraders() {
    const QSignalBlocker quiet(cbTrader);
    cbTrader->clear();
    TTradeTableClone traders(kTraders);
    if (!traders.Opened()) return;
    TClientDataSet& ds = traders.DataSet();
    ds.SetFiltered(false);
    for (ds.First(); !ds.Eof(); ds.Next()) {
        const std::int32_t number = ds.FieldByName("trader").AsInteger();
        // 0 means "no trader selected" throughout this window, so such a record must not become an
        // item.
        if (number <= 0) continue;
        cbTrader->addItem(QString::number(number));
        // The user's own number stands out.
        if (number == Trader()) cbTrader->setItemData(cbTrader->count() - 1, FormColor(4), Qt::ForegroundRole);
    }
    // findText matches the whole text, so 12 does not find 112. A trader no longer in the table
    // gives -1, which leaves the combo without a current item while selectedTrader_ keeps the
    // number.
    const int at = cbTrader->findText(QString::number(selectedTrader_));
    cbTrader->setCurrentIndex(at);
}

// An open clone is handed back by the name of its table before the plain Close. Calling this with
// nothing open is allowed, as the first LoadTables does.
void TAccTraderForm::CloseClones() {
    if (cdsAccTrader.Active()) CloseTradeTableClone(kAccounts, &cdsAccTrader);
    if (cdsAccess.Active()) CloseTradeTableClone(kAccess, &cdsAccess);
    cdsAccTrader.Close();
    cdsAccess.Close();
}

// Closes both clones and opens them anew, keeping the grid on the same account where it can.
// Painting is off meanwhile, so the grid does not draw from half-opened data.
void TAccTraderForm::LoadTables(bool refill) {
    std::int32_t account = 0;
    // Must be read before CloseClones, which takes the current record away. 0 stands for "nothing
    // to return to".
    if (cdsAccTrader.Active() && !cdsAccTrader.IsEmpty()) account = cdsAccTrader.FieldByName("account").AsInteger();
    dbgrdAccTrader->setUpdatesEnabled(false);
    CloseClones();
    lbCount->setText(QStringLiteral("кол-во записей : 0"));
    if (refill) FillTraders();
    // The conditions run from left to right and stop at the first failure: no clone is opened
    // unless the form is enabled, both tables are ready and the combo has at least one trader.
    if (FormEnabled() && FindTradeTable(kAccounts, true) && FindTradeTable(kAccess, true) && cbTrader->count() > 0 &&
        OpenTradeTableClone(kAccounts, &cdsAccTrader) && OpenTradeTableClone(kAccess, &cdsAccess)) {
        // Leaves active accounts with a positive number and drops kind 3, the trust accounts. The
        // filter is set before Locate, so an account that has since become inactive is not found
        // and the grid goes to the first row.
        cdsAccTrader.SetFilter("account>0 and tip<>3 and status='1' ");
        cdsAccTrader.SetFiltered(true);
        cdsAccess.SetFilter("account>0 and status='1' ");
        cdsAccess.SetFiltered(true);
        if (account == 0 || !cdsAccTrader.Locate("account", Variant(account))) cdsAccTrader.First();
        lbCount->setText(QStringLiteral("кол-во записей : %1").arg(cdsAccTrader.RecordCount()));
    }
    dbgrdAccTrader->setUpdatesEnabled(true);
    // The controls follow the new data through UpdateActions, which also repaints the grid.
    PostActions();
}

void TAccTraderForm::acRefreshExecute() { LoadTables(true); }

void TAccTraderForm::cbTraderChange() {
    bool ok = false;
    // An empty combo text does not convert, so it selects trader 0, meaning none: the box is
    // unchecked and every account shows the dash.
    const std::int32_t number = cbTrader->currentText().toInt(&ok);
    SelectTrader(ok ? number : 0);
}

// Does nothing when the trader is unchanged, which also ends the loop between the combo and this
// method. A number missing from the combo is still accepted as the selected one.
void TAccTraderForm::SelectTrader(std::int32_t trader) {
    if (trader == selectedTrader_) return;
    selectedTrader_ = trader;
    // setChecked does not emit clicked, the signal the constructor listens to, so showing the
    // trader's right here sends nothing to the server.
    cbAccountAll->setChecked(trader > 0 && TraderAllAccounts(trader));
    const QSignalBlocker quiet(cbTrader);
    cbTrader->setCurrentIndex(cbTrader->findText(QString::number(trader)));
    dbgrdAccTrader->viewport()->update();
}

// Looks for the record of the selected trader and this account; no record, or one whose status is
// not "1", means no access. DrawCell calls it for each access cell it paints, so it must not move
// the cursor of cdsAccess.
bool TAccTraderForm::HasAccessTo(std::int32_t account) {
    if (!cdsAccess.Active() || selectedTrader_ <= 0) return false;
    // A private cursor: the look-up leaves the records' own cursor where the grid wants it.
    TClientDataSet look;
    look.CloneCursor(cdsAccess, false, true);
    return look.Locate("trader;account", {Variant(selectedTrader_), Variant(account)}) &&
           look.FieldByName("status").AsString() == "1";
}

// Answers for the account on the grid's current row; with no row there is no access.
bool TAccTraderForm::HasAccess() {
    if (!cdsAccTrader.Active() || cdsAccTrader.IsEmpty()) return false;
    return HasAccessTo(cdsAccTrader.FieldByName("account").AsInteger());
}

// Switches off everything that could start a second call. Nothing here switches it on again after
// a call: that is left to UpdateActions, which sets each control by the rights of the moment.
void TAccTraderForm::SetControlsEnabled(bool on) {
    for (QWidget* control : std::initializer_list<QWidget*>{dbgrdAccTrader, dbnavMain, cbTrader, cbAccountAll})
        control->setEnabled(on);
    for (QAction* action : {acToggle, acAccountAllChange, acRefresh}) action->setEnabled(on);
}

// Returns false both when nothing was sent and when the call failed. A user without account_all is
// turned away silently, one without the administration right gets a message box. Asking for the
// access the trader already has sends nothing.
bool TAccTraderForm::SetAccess(bool grant) {
    if (!TraderAccountAll() || !FormEnabled() || !cdsAccTrader.Active() || Busy()) return false;
    if (!IsAdminClient()) {
        AccErrorBox(AccText(kNoAdmin, Trader()));
        return false;
    }
    if (grant == HasAccess()) return false;
    const std::int32_t account = cdsAccTrader.FieldByName("account").AsInteger();
    SetControlsEnabled(false);
    SetBusy(true);
    // Operation, trader, account: granting trader 12 the account 345 sends 'a', 12, 345, and
    // taking it away sends 'd' with the same numbers.
    const std::vector<TInstrValue> values{TInstrChar{grant ? "a" : "d"}, selectedTrader_, account};
    const bool done = ExecInstr("art_sp_account_trader", values, 2, true, false);
    SetBusy(false);
    // On success the access record arrives with the table's update and brings the update along.
    if (!done) PostActions();
    return done;
}

void TAccTraderForm::acToggleExecute() {
    // The action has the Space key, which also works the combo and the box, so it changes an
    // account only while the grid has the focus.
    if (!dbgrdAccTrader->hasFocus()) return;
    SetAccess(!HasAccess());
}

void TAccTraderForm::acAccountAllChangeExecute() {
    if (!FormEnabled() || Busy() || selectedTrader_ <= 0) return;
    // A click has already flipped the box when its handler runs, so the box holds the wanted
    // right, not the present one.
    const bool grant = cbAccountAll->isChecked();
    SetControlsEnabled(false);
    SetBusy(true);
    TraderSetAllAccounts(selectedTrader_, grant);
    SetBusy(false);
    // The result of the call is not looked at: UpdateActions sets the box from the table, so a
    // failed change springs back by itself.
    PostActions();
}

void TAccTraderForm::UpdateActions() {
    // Events may be handled while a call is waited for; leaving here keeps the controls as
    // SetControlsEnabled(false) left them until SetBusy(false).
    if (Busy()) return;
    const bool on = FormEnabled();
    const bool may = on && TraderAccountAll();
    acAccountAllChange->setEnabled(on);
    acRefresh->setEnabled(on);
    cbTrader->setEnabled(on && cbTrader->count() > 0);
    cbAccountAll->setEnabled(on && cbTrader->count() > 0);
    // The box shows the right as the table has it now: a refused change leaves it as it was.
    cbAccountAll->setChecked(selectedTrader_ > 0 && TraderAllAccounts(selectedTrader_));
    acToggle->setEnabled(may);
    dbnavMain->setEnabled(may);
    dbgrdAccTrader->setEnabled(may);
    // A disabled widget loses the focus, so after a call the grid gets it back and Space works at
    // once on the same row.
    if (may && isVisible()) dbgrdAccTrader->setFocus();
    dbgrdAccTrader->viewport()->update();
}

void TAccTraderForm::Recolour() {
    QPalette colours = lbTrader->palette();
    colours.setColor(QPalette::WindowText, FormColor(3));
    lbTrader->setPalette(colours);
    // The combo items store the colour itself, not its index, so the user's own number has to be
    // painted anew after a colour change.
    for (int i = 0; i < cbTrader->count(); ++i)
        if (cbTrader->itemText(i).toInt() == Trader()) cbTrader->setItemData(i, FormColor(4), Qt::ForegroundRole);
    dbgrdAccTrader->viewport()->update();
}

// Paints one cell for the account cdsAccTrader stands on. Without data the grid's default drawing
// is used. An exception is logged here and does not travel on into the grid's painting.
void TAccTraderForm::DrawCell(QObject* grid, const QRect& rect, int dataCol, TColumn* column, std::uint8_t state) {
    try {
        if (!column || !cdsAccTrader.Active() || cdsAccTrader.IsEmpty()) {
            dbgrdAccTrader->DefaultDrawColumnCell(rect, dataCol, column, state);
            return;
        }
        const QPalette& pal = dbgrdAccTrader->palette();
        const bool selected = (state & gdSelected) != 0;
        const QColor background = selected ? pal.color(QPalette::Highlight) : FormColor(1);
        const QColor text = selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
        const std::int32_t account = cdsAccTrader.FieldByName("account").AsInteger();
        if (column->FieldName() == "access") {
            // The selection is already in the two colours, so its flag is removed from the state.
            // The text is empty because the sign is drawn over the cell afterwards.
            DrawListCell(grid, rect, dataCol, column, state & ~gdSelected, {}, background, text);
            // Centres the sign by the column's width: at 70 pixels it starts (70 - 13) / 2 = 28
            // pixels from the left edge.
            if (QPainter* canvas = dbgrdAccTrader->Canvas())
                DrawAccessImage(*canvas, QPoint(rect.left() + (column->Width() - kImageSize) / 2, rect.top() + 1),
                                HasAccessTo(account) ? kImageAccess : kImageNoAccess);
            return;
        }
        DrawListCell(grid, rect, dataCol, column, state & ~gdSelected, std::to_string(account), background, text);
    } catch (const std::exception& e) {
        LogException("AccTrader.TAccTraderForm.dbgrdAccTraderDrawColumnCell", e, true);
    }
}

TAccTraderForm* AccTraderWindow() { return gWindow; }

// Checks in order: tables ready, else a message; information-only mode, which returns silently;
// then the administration right. The window is made before that last check because the message
// takes the trader number from it, and CloseRefused then disposes of the refusal.
void ShowAccTrader(std::int32_t trader) {
    ProcessMessagesLogged();
    if (!TablesInitialized()) {
        AccErrorBox(
            "Не проинициализированы таблицы.\r\nНе удалось проверить права трейдера на администрирование трейдеров "
            "участника торгов.");
        return;
    }
    if (IsInformMode()) return;
    TAccTraderForm* form = gWindow ? gWindow : new TAccTraderForm;
    if (!IsAdminClient()) {
        AccErrorBox(AccText(kNoAdmin, form->Trader()));
        CloseRefused(form);
        return;
    }
    form->SelectTrader(trader);
    form->TablesNotify(1);
    // No refill is asked for: a new window has filled the combo in its constructor, and an open
    // one keeps its list until a refresh.
    form->LoadTables(false);
    form->showNormal();
    form->raise();
    form->activateWindow();
    ProcessMessagesLogged();
}
