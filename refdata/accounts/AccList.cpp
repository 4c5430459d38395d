/*
 * Shows the clearing accounts with the money positions of one of them below, and in choosing mode
 * hands an account back to the calling window. LoadTables opens both tables as clones and
 * CloseClones releases them. The account edit is the hub: scrolling the grid writes the number
 * into it, its change rebuilds the positions, and the selected position fills the payment edit;
 * Choice reads the edits and not the grid. filling_ holds this chain back while the clones are
 * exchanged. ShowAccList keeps one window and sets the mode before reloading, since the filter is
 * applied only in LoadTables.
 */
#include "refdata/accounts/AccList.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSplitter>
#include <QToolBar>
#include <QTreeWidget>

#include <algorithm>
#include <vector>

#include "foundation/MessageBoxes.h"
#include "foundation/MessageDialogs.h"
#include "foundation/SDSIniFiles.h"
#include "orders/form/ZavForm1.h"
#include "orders/lists/TradeListWindow.h"
#include "platform/AppMessages.h"
#include "platform/Variant.h"
#include "refdata/accounts/AccDepo.h"
#include "refdata/accounts/AccTrader.h"
#include "session/client/money_format.h"
#include "session/datamodule/TorgClientFaces.h"
#include "ui/controls/ClearingAccounts.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/CoolBar.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/controls/TradeTables.h"
#include "ui/controls/VclColors.h"
#include "ui/grid/DBGrid.h"
#include "ui/grid/DBGridColumns.h"
#include "ui/grid/GridColumns.h"
#include "ui/properties/DSListView.h"

namespace {

constexpr const char* kCaption = "Клиринговые счета";
constexpr const char* kAccounts = "clr_tab_account";
constexpr const char* kPositions = "tor_tab_mpoz";
constexpr const char* kPlainFilter = "account>0 and tip<>3 and status='1' ";
// The plain filter with one more condition, so it can only narrow the list. A change to the common
// part has to be made in both.
constexpr const char* kUncontrolledFilter = "account>0 and tip<>3 and status='1' and adm_control='0' ";
constexpr const char* kNotFound = "*** не найден ***";
constexpr int kMpozHeight = 140;

// The first strings are keys for GetDBGridDrawString, not always table fields: "accountname" is
// drawn from the field "name". A key without a branch there falls to the grid's default drawing.
constexpr std::pair<const char*, const char*> kColumns[] = {
    {"tip", "Тип"},
    {"session", "Сесс."},
    {"account", "Клир. счёт"},
    {"accountname", "Название клир. счёта"},
    {"client", "Код клиента"},
    {"clientname", "Имя клиента"},
    {"bank", "Банк"},
    {"bch", "Банк. счёт"},
};
constexpr const char* kMoneyColumns[] = {"Вид оплаты", "Свободные", "Блокировано", "Блокировано у ММ", "Начальная"};
// One entry fewer than the titles, because column 0 is the payment kind: field i fills column i +
// 1, so summ_bl, index 1, stands under the third title. Both lists must keep the same order.
constexpr const char* kMoneyFields[] = {"summ", "summ_bl", "summ_MM", "summ_beg"};

const TFormColors kColors = AccFormColors(clWindow, clWindow);

// Set by the constructor and cleared by the destructor; ShowAccList reuses the window it points
// to.
TAccListForm* gWindow = nullptr;

}  // namespace

TAccListForm::TAccListForm() : TAccFormBase("TAccListForm", kCaption, "AccList.ini", kColors), filter_(kPlainFilter) {
    gWindow = this;
    auto* tools = new QToolBar(CoolBar1);
    tools->setObjectName(QStringLiteral("ToolBar1"));
    acSelect = MakeAction("acSelect", "Выбрать счёт", QKeySequence(Qt::Key_Insert));
    acRefresh = MakeAction("acRefresh", "Обновить", QKeySequence(Qt::Key_F5));
    acRefresh->setToolTip(QStringLiteral("Обновить таблицы"));
    acAccTrader = MakeAction("acAccTrader", "Доступ трейдеров к клир. счетам");
    acRecInfo = MakeAction("acRecInfo", "Record Info", QKeySequence(Qt::Key_F3));
    acRecInfoRefresh = MakeAction("acRecInfoRefresh", "Record Info Refresh");
    acDefColumns = MakeAction("acDefColumns", "Установки полей по умолчанию");
    acExit = MakeAction("acExit", "Закрыть");
    acExit->setToolTip(QStringLiteral("Закрыть форму"));
    acExit->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_F4), QKeySequence(Qt::Key_Escape)});
    tools->addActions({acSelect, acRefresh, acAccTrader, acExit});
    CoolBar1->AddBand(tools, true);

    auto* edits = new QWidget(CoolBar1);
    edits->setObjectName(QStringLiteral("pnSelect"));
    auto* row = new QHBoxLayout(edits);
    row->setContentsMargins(4, 2, 4, 2);
    lbSelAcc = new QLabel(QStringLiteral("Клир. счёт"), edits);
    edSelAcc = new QLineEdit(edits);
    edSelAcc->setObjectName(QStringLiteral("edSelAcc"));
    // Digits only, yet the text may still give no number: an empty edit, or one beyond the int
    // range such as 3000000000, makes toInt return 0, which matches no position.
    edSelAcc->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edSelAcc));
    // The payment kind of a choice is that of the money position selected below the grid: its
    // panel stays hidden in both modes, its edit only carries the letter.
    pnSelVidopl = new QWidget(edits);
    pnSelVidopl->setObjectName(QStringLiteral("pnSelVidopl"));
    auto* vidopl = new QHBoxLayout(pnSelVidopl);
    vidopl->setContentsMargins(0, 0, 0, 0);
    edSelVidopl = new QLineEdit(pnSelVidopl);
    edSelVidopl->setObjectName(QStringLiteral("edSelVidopl"));
    edSelVidopl->setMaxLength(1);
    edSelVidopl->setMaximumWidth(40);
    vidopl->addWidget(new QLabel(QStringLiteral("Вид оплаты"), pnSelVidopl));
    vidopl->addWidget(edSelVidopl);
    pnSelVidopl->hide();
    row->addWidget(lbSelAcc);
    row->addWidget(edSelAcc);
    row->addWidget(pnSelVidopl);
    row->addStretch();
    CoolBar1->AddBand(edits, true);

    auto* split = new QSplitter(Qt::Vertical, this);
    dbgrdAcc = new TDBGrid(split);
    dbgrdAcc->setObjectName(QStringLiteral("dbgrdAcc"));
    for (const auto& [field, title] : kColumns) {
        TColumn& column = dbgrdAcc->Columns().Add();
        column.SetFieldName(field);
        column.Title().SetCaption(title);
    }
    // Taken when all columns are in and before the user can move or resize them;
    // acDefColumnsExecute restores from this copy.
    BackupGridColumns(dbgrdAcc, defColumns_);
    dbgrdAcc->setContextMenuPolicy(Qt::ActionsContextMenu);
    dbgrdAcc->addActions({acSelect, acRefresh, acDefColumns, acRecInfo});
    dsAcc.SetDataSet(&cdsAcc);
    dbgrdAcc->SetDataSource(&dsAcc);
    dbgrdAcc->OnDrawColumnCell = [this](QObject* grid, const QRect& rect, int dataCol, TColumn* column,
                                        TGridDrawState state) { DrawCell(grid, rect, dataCol, column, state); };
    pnMpoz = new QWidget(split);
    pnMpoz->setObjectName(QStringLiteral("pnMpoz"));
    auto* money = new QVBoxLayout(pnMpoz);
    money->setContentsMargins(0, 0, 0, 0);
    lvMpoz = new QTreeWidget(pnMpoz);
    lvMpoz->setObjectName(QStringLiteral("lvMpoz"));
    lvMpoz->setRootIsDecorated(false);
    QStringList titles;
    for (const char* title : kMoneyColumns) titles << QString::fromUtf8(title);
    lvMpoz->setHeaderLabels(titles);
    // Every column keeps the width the user gave it, the last one too; at first each is as wide as
    // its title.
    lvMpoz->header()->setStretchLastSection(false);
    // The 16 pixels leave room around the title; a column already wider keeps its width.
    for (int i = 0; i < lvMpoz->columnCount(); ++i)
        lvMpoz->setColumnWidth(
            i, std::max(lvMpoz->columnWidth(i), lvMpoz->header()->fontMetrics().horizontalAdvance(titles[i]) + 16));
    money->addWidget(lvMpoz);
    acSelect2 = MakeMenuTwin("acSelect2", acSelect);
    acSelect2->setText(QStringLiteral("Выбрать"));
    pmMpoz = MakePopup("pmMpoz", lvMpoz, {acSelect2, acRefresh});
    split->setStretchFactor(0, 1);
    column_->addWidget(split, 1);
    lbCount = new QLabel(QStringLiteral("кол-во записей : 0"), this);
    lbCount->setObjectName(QStringLiteral("lbCount"));
    column_->addWidget(lbCount);

    connect(acSelect, &QAction::triggered, this, &TAccListForm::acSelectExecute);
    connect(acRefresh, &QAction::triggered, this, &TAccListForm::ReloadKeepAccount);
    connect(acAccTrader, &QAction::triggered, this, &TAccListForm::acAccTraderExecute);
    connect(acRecInfo, &QAction::triggered, this, &TAccListForm::acRecInfoExecute);
    connect(acRecInfoRefresh, &QAction::triggered, this, [this] {
        // The record window may have been closed since its handle was kept, so the handle is
        // checked before anything is posted to it.
        if (recInfo_ && IsWindow(recInfo_)) PostMessageUnique(recInfo_, WM_APP_RECINFO_REFRESH, 0, 0, 1024);
    });
    connect(acDefColumns, &QAction::triggered, this, &TAccListForm::acDefColumnsExecute);
    connect(acExit, &QAction::triggered, this, &QWidget::close);
    // A double click in either list is harmless in plain viewing, as acSelectExecute returns at
    // once outside choosing mode.
    connect(dbgrdAcc, &QAbstractItemView::doubleClicked, this, &TAccListForm::acSelectExecute);
    connect(lvMpoz, &QTreeWidget::itemDoubleClicked, this, &TAccListForm::acSelectExecute);
    // The item is null when no row is current. Otherwise the first letter of column 0 becomes the
    // payment kind of the choice.
    connect(lvMpoz, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item) edSelVidopl->setText(item->text(0).left(1));
    });
    connect(edSelAcc, &QLineEdit::textChanged, this, &TAccListForm::edSelAccChange);
    connect(edSelVidopl, &QLineEdit::textChanged, this, &TAccListForm::edSelVidoplChange);
    // These three widgets pass their keys through eventFilter, so that Enter chooses from wherever
    // the focus is.
    for (QWidget* w : std::initializer_list<QWidget*>{edSelAcc, lvMpoz, dbgrdAcc}) w->installEventFilter(this);
    cdsAcc.AfterScroll = [this](TClientDataSet& ds) {
        // While LoadTables exchanges the clones the cursor rests on passing rows; without this
        // check their numbers would land in the edit and each would rebuild the positions.
        if (filling_) return;
        edSelAcc->setText(ds.IsEmpty() ? QString() : QString::fromStdString(ListFieldText(ds, "account")));
    };
    mpozWatch_ = std::make_unique<TChangeWatch>(*this);
    // Only the positions are watched. A change in them posts the actions update, and UpdateActions
    // rebuilds the lower list from the new amounts.
    cdsMpoz.AddListener(mpozWatch_.get());
    // Has to follow the last AddBand, and ReadMoreSettings needs the position list and its panel
    // to exist.
    LoadSettings();
    ReadMoreSettings();
    resize(760, 460);
}

TAccListForm::~TAccListForm() {
    // The listener goes first: closing the clone could otherwise notify a form that is being
    // destroyed.
    cdsMpoz.RemoveListener(mpozWatch_.get());
    CloseClones();
    if (gWindow == this) gWindow = nullptr;
}

void TAccListForm::ReadMoreSettings() {
    TSDS_MemIniFile ini(IniPath());
    pnMpoz->resize(pnMpoz->width(), ini.ReadInteger("COMMON", "mpozheight", kMpozHeight));
    pnMpoz->setMinimumHeight(0);
    // The 400 for the grid is a weight more than a height: QSplitter spreads the height it really
    // has in proportion to the two numbers.
    if (auto* split = qobject_cast<QSplitter*>(pnMpoz->parentWidget()))
        split->setSizes({400, ini.ReadInteger("COMMON", "mpozheight", kMpozHeight)});
    // Widths beyond the list's columns are ignored.
    const QStringList widths = QString::fromStdString(ini.ReadString("COMMON", "lvwidths", "")).split(',');
    for (int i = 0; i < widths.size() && i < lvMpoz->columnCount(); ++i) {
        bool ok = false;
        const int width = widths[i].trimmed().toInt(&ok);
        // A piece that is no positive number leaves its column alone. That covers the missing
        // setting, which splits into one empty piece, and the empty piece after the closing comma
        // when fewer columns were saved.
        if (ok && width > 0) lvMpoz->setColumnWidth(i, width);
    }
}

void TAccListForm::WriteMoreSettings(const std::string& file) {
    TSDS_MemIniFile ini(file);
    std::string widths;
    // Every width is followed by a comma, the last too: five columns give a text like
    // "90,80,80,120,80,".
    for (int i = 0; i < lvMpoz->columnCount(); ++i) widths += std::to_string(lvMpoz->columnWidth(i)) + ",";
    ini.WriteString("COMMON", "lvwidths", widths);
    ini.WriteString("COMMON", "mpozheight", std::to_string(pnMpoz->height()));
    ini.UpdateFile();
}

// Only notes the values. The filter takes effect at the next LoadTables and the look of the
// buttons at the next UpdateActions, so a reload has to follow.
void TAccListForm::SetMode(bool choose, bool uncontrolledOnly, QWidget* caller) {
    mode_ = choose ? 1 : 0;
    filter_ = uncontrolledOnly ? kUncontrolledFilter : kPlainFilter;
    caller_ = caller;
}

void TAccListForm::CloseClones() {
    // Each clone is tested by itself, because LoadTables may have opened the first and failed on
    // the second. The clone is handed back while still open, then closed.
    if (cdsAcc.Active()) CloseTradeTableClone(kAccounts, &cdsAcc);
    if (cdsMpoz.Active()) CloseTradeTableClone(kPositions, &cdsMpoz);
    cdsAcc.Close();
    cdsMpoz.Close();
}

// Starts from nothing: the old clones are closed and the positions cleared and disabled, and the
// positions come back only if both tables are found and opened. With the tables not initialised
// the window is left empty and the count is 0.
void TAccListForm::LoadTables() {
    dbgrdAcc->setUpdatesEnabled(false);
    filling_ = true;
    CloseClones();
    lvMpoz->clear();
    lvMpoz->setEnabled(false);
    if (FormEnabled() && FindTradeTable(kAccounts, true) && FindTradeTable(kPositions, true) &&
        OpenTradeTableClone(kAccounts, &cdsAcc) && OpenTradeTableClone(kPositions, &cdsMpoz)) {
        cdsAcc.SetFilter(filter_);
        cdsAcc.SetFiltered(true);
        // Done after the filter is on, so the cursor stands on the first account that passes it.
        cdsAcc.First();
        lvMpoz->setEnabled(true);
    }
    // Cleared before the positions are loaded, so that later scrolls reach the account edit again.
    filling_ = false;
    lbCount->setText(QStringLiteral("кол-во записей : %1").arg(cdsAcc.Active() ? cdsAcc.RecordCount() : 0));
    dbgrdAcc->setUpdatesEnabled(true);
    LoadMoneyPositions();
    UpdateActions();
}

void TAccListForm::ReloadKeepAccount() {
    // Read before LoadTables closes the clone; an empty text means there is no row to return to.
    const std::string account = cdsAcc.Active() && !cdsAcc.IsEmpty() ? ListFieldText(cdsAcc, "account") : std::string();
    // Emptying the edit makes writing the same number back a real change. QLineEdit sends
    // textChanged only when the text differs, and without it the positions would not be rebuilt
    // for the kept account.
    edSelAcc->clear();
    edSelVidopl->clear();
    LoadTables();
    if (!account.empty() && cdsAcc.Active()) cdsAcc.Locate("account", Variant(QString::fromStdString(account).toInt()));
    // Locate may already have filled the edit through AfterScroll. This covers the case where the
    // cursor did not move; a repeated equal text has no effect.
    if (cdsAcc.Active() && !cdsAcc.IsEmpty())
        edSelAcc->setText(QString::fromStdString(ListFieldText(cdsAcc, "account")));
}

// Takes the account from the edit, so a number typed by hand shows its positions without the grid
// moving. The list is rebuilt whole each time, and the selection returns to the first row.
void TAccListForm::LoadMoneyPositions() {
    lvMpoz->setUpdatesEnabled(false);
    lvMpoz->clear();
    if (FormEnabled() && cdsMpoz.Active() && cdsAcc.Active() && !cdsAcc.IsEmpty()) {
        const std::int32_t account = edSelAcc->text().toInt();
        cdsMpoz.SetFiltered(false);
        // With 105 in the edit the filter reads "account>0 and account=105". An empty edit gives
        // 0, and the two conditions then exclude each other, so no row is shown.
        cdsMpoz.SetFilter("account>0 and account=" + std::to_string(account));
        cdsMpoz.SetFiltered(true);
        const TTorgClientMainFace* main = torg_client_main();
        const double rate = main ? main->DisplayCurrencyRate() : 1;
        for (cdsMpoz.First(); !cdsMpoz.Eof(); cdsMpoz.Next()) {
            QStringList texts{QString::fromStdString(ListFieldText(cdsMpoz, "vidopl"))};
            for (const char* field : kMoneyFields) {
                const TField* money = cdsMpoz.FindField(field);
                // A missing or null field is shown as a zero amount.
                const std::int64_t amount = money && !money->IsNull() ? money->AsCurrency().raw : 0;
                texts << QString::fromStdString(money_to_str(false, amount, rate));
            }
            auto* item = new QTreeWidgetItem(lvMpoz, texts);
            for (int i = 1; i < texts.size(); ++i) item->setTextAlignment(i, Qt::AlignRight | Qt::AlignVCenter);
        }
        // Selecting the row also puts its letter into the payment edit, through the
        // currentItemChanged handler.
        if (lvMpoz->topLevelItemCount() > 0) lvMpoz->setCurrentItem(lvMpoz->topLevelItem(0));
    }
    lvMpoz->setUpdatesEnabled(true);
}

// Tells DrawCell what to write. drawn turns false only for an unknown key, which leaves the cell
// to the grid. After an exception it stays true and the cell is drawn with whatever text was set
// by then, usually none; the error goes to the log.
void TAccListForm::GetDBGridDrawString(TClientDataSet& ds, const std::string& field, bool& drawn, std::string& text) {
    drawn = true;
    text.clear();
    try {
        const std::int32_t account = ds.FieldByName("account").AsInteger();
        const bool trust = ListFieldText(ds, "tip") == "3";
        if (field == "tip" || field == "session" || field == "account" || field == "bank" || field == "bch") {
            text = ListFieldText(ds, field.c_str());
        } else if (field == "accountname") {
            text = ListFieldText(ds, "name");
        } else if (field == "client") {
            // The two client columns stay blank unless tip is "3", as only then is the client
            // looked up by the account number.
            if (trust) AccountTrustClientCode(account, text);
        } else if (field == "clientname") {
            if (trust) AccountTrustClientName(account, text);
        } else {
            drawn = false;
        }
    } catch (const std::exception& e) {
        LogException("AccList.TAccListForm.GetDBGridDrawString", e, true);
    }
}

void TAccListForm::DrawCell(QObject* grid, const QRect& rect, int dataCol, TColumn* column, std::uint8_t state) {
    try {
        if (!column || !cdsAcc.Active() || cdsAcc.IsEmpty()) {
            dbgrdAcc->DefaultDrawColumnCell(rect, dataCol, column, state);
            return;
        }
        bool drawn = false;
        std::string text;
        GetDBGridDrawString(cdsAcc, column->FieldName(), drawn, text);
        if (!drawn) {
            dbgrdAcc->DefaultDrawColumnCell(rect, dataCol, column, state);
            return;
        }
        const QPalette& pal = dbgrdAcc->palette();
        const bool selected = (state & gdSelected) != 0;
        // The selected flag is removed because the colours passed here already express the
        // selection.
        DrawListCell(grid, rect, dataCol, column, state & ~gdSelected, text,
                     selected ? pal.color(QPalette::Highlight) : FormColor(1),
                     selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
    } catch (const std::exception& e) {
        // Qt does not support exceptions leaving its event handling, so a failure while painting
        // ends here in the log.
        LogException("AccList.TAccListForm.dbgrdAccDrawColumnCell", e, true);
    }
}

void TAccListForm::edSelAccChange() {
    std::string name = kNotFound;
    if (cdsAcc.Active()) {
        TClientDataSet look;
        // The lookup uses a cursor of its own. Moving cdsAcc would fire AfterScroll, which would
        // overwrite the number while the user is still typing it.
        look.CloneCursor(cdsAcc, false, true);
        if (look.Locate("account", Variant(edSelAcc->text().toInt()))) name = ListFieldText(look, "name");
    }
    edSelAcc->setToolTip(QString::fromStdString(name));
    lbSelAcc->setToolTip(QString::fromStdString(name));
    // The edit can change while the clones are being exchanged; LoadTables loads the positions
    // itself at the end.
    if (!filling_) LoadMoneyPositions();
}

void TAccListForm::edSelVidoplChange() {
    const std::string letter = edSelVidopl->text().trimmed().toStdString();
    edSelVidopl->setToolTip(letter.empty() ? QString() : QString::fromStdString(GetVidoplName(letter)));
}

AccountChoice TAccListForm::Choice() {
    AccountChoice choice;
    choice.account = edSelAcc->text().toInt();
    const QString vidopl = edSelVidopl->text().trimmed();
    // 0 stands for no payment kind, when the edit is empty or holds only blanks.
    choice.vidopl = vidopl.isEmpty() ? 0 : vidopl.toLatin1().at(0);
    if (cdsAcc.Active()) {
        TClientDataSet look;
        look.CloneCursor(cdsAcc, false, true);
        // An account missing from the table is still returned by its number; tip, name and session
        // then keep the defaults of AccountChoice.
        if (look.Locate("account", Variant(choice.account))) {
            choice.tip = look.FieldByName("tip").AsInteger();
            choice.name = ListFieldText(look, "name");
            choice.session = ListFieldText(look, "session");
        }
    }
    return choice;
}

void TAccListForm::acSelectExecute() {
    if (mode_ != 1 || !caller_) return;
    // Read before the queued messages run: a pending actions update would rebuild the positions
    // and put the payment letter back to that of the first row.
    const AccountChoice choice = Choice();
    ProcessMessagesLogged();
    // The caller is examined only after the messages were processed, as they may have closed it.
    // qobject_cast gives null for null and for other classes, and then the window closes without
    // handing anything over.
    if (auto* depo = qobject_cast<TAccDepoForm*>(caller_.data())) {
        depo->AccountChosen(choice.account);
    } else if (auto* order = qobject_cast<Tfor_ZavForm1*>(caller_.data())) {
        order->SetAccount(choice.account);
    }
    close();
}

void TAccListForm::acAccTraderExecute() { ShowAccTrader(Trader()); }

void TAccListForm::acRecInfoExecute() {
    if (!dbgrdAcc->hasFocus()) return;
    // A refused or failed opening returns no handle and keeps the earlier one for the refresh
    // action.
    if (const WindowHandle h = ShowRecordInfo(&cdsAcc, this)) recInfo_ = h;
}

void TAccListForm::acDefColumnsExecute() { RestoreGridColumns(dbgrdAcc, defColumns_.get()); }

bool TAccListForm::eventFilter(QObject* watched, QEvent* event) {
    // Both Enter keys choose, and true stops the event so the focused widget does not act on it as
    // well. In viewing mode the keys go on to the widget.
    if (event->type() == QEvent::KeyPress && mode_ == 1) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            acSelectExecute();
            return true;
        }
    }
    return TAccFormBase::eventFilter(watched, event);
}

void TAccListForm::UpdateActions() {
    const bool choose = mode_ == 1;
    acSelect->setVisible(choose);
    // The menu twin follows only the enabled state of acSelect, so its visibility has to be set
    // here too.
    acSelect2->setVisible(choose);
    acSelect->setEnabled(choose && FormEnabled());
    // Disabling stops typing only: in viewing mode the grid and the position list still fill both
    // edits.
    edSelAcc->setEnabled(choose);
    edSelVidopl->setEnabled(choose);
    acAccTrader->setEnabled(FormEnabled() && IsAdminClient());
    acRefresh->setEnabled(true);
    LoadMoneyPositions();
}

void TAccListForm::Recolour() {
    // The cells are painted on the viewport, so updating the widget itself would not redraw them.
    dbgrdAcc->viewport()->update();
    lvMpoz->viewport()->update();
}

TAccListForm* AccListWindow() { return gWindow; }

void ShowAccList(bool choose, bool uncontrolledOnly, QWidget* caller) {
    // Queued messages run before gWindow is read, since one of them may close the open window.
    ProcessMessagesLogged();
    if (!TablesInitialized()) {
        AccErrorBox("Не проинициализированы таблицы.");
        return;
    }
    if (IsInformMode()) return;
    TAccListForm* form = gWindow ? gWindow : new TAccListForm;
    form->SetMode(choose, uncontrolledOnly, caller);
    // Reloads only a window whose state was off, such as a new one. One already open ignores it,
    // so the explicit reload below is what applies a changed filter and, through UpdateActions, a
    // changed mode.
    form->TablesNotify(1);
    form->ReloadKeepAccount();
    form->setWindowTitle(QString::fromUtf8(choose ? "Выбор клирингового счёта" : "Список клиринговых счетов"));
    form->showNormal();
    form->raise();
    form->activateWindow();
    ProcessMessagesLogged();
}
