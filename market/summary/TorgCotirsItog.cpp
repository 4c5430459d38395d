/*
 * Shows one share's summary quotes as a price ladder and opens orders from its cells.
 * PostCreateForm ties a constructed window to its settings, the shares registry and a quote book;
 * BindView then lays a view over the book's summary dataset, and nothing is listed until that has
 * succeeded. When quotes change, AfterChangeCotirs rebinds, finds the best bid and offer rows and
 * may move the current row; DrawCell reads the stored rows to colour the ladder. The order
 * routines work from the grid's current cell: its column gives the side, its row the price and
 * quantity. Closing leaves the book before the window is freed.
 */
#include "market/summary/TorgCotirsItog.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "foundation/DebugLog.h"
#include "foundation/MessageBoxes.h"
#include "foundation/mxDataset.h"
#include "market/quotes/CotirGroup.h"
#include "market/quotes/TCotirWindow_abstract.h"
#include "market/quotewindow/QuoteWindowActions.h"
#include "market/quotewindow/QuoteWindowBook.h"
#include "market/quotewindow/QuoteWindowRegistration.h"
#include "market/quotewindow/QuoteGridColumn.h"
#include "market/quotewindow/QuoteUpperPanel.h"
#include "market/store/SharesStore.h"
#include "orders/OrderSlots.h"
#include "orders/form/ZavForm1.h"
#include "orders/form/ZavPresets.h"
#include "orders/lists/TradeListWindow.h"
#include "orders/order/WOX_Zav1.h"
#include "platform/AppMessages.h"
#include "session/client/TTorgClientParams.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/datamodule/msg_proc.h"
#include "session/trading/ApServ_umas_cotir.h"
#include "session/trading/TApserv_internal_data.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/CoolBar.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/controls/Sound.h"
#include "ui/controls/TradeTables.h"
#include "ui/controls/TradingWindowsRedraw.h"
#include "ui/controls/VclColors.h"
#include "ui/controls/mxODMenus.h"
#include "ui/controls/mxVCL.h"
#include "ui/grid/DBGrid.h"
#include "ui/grid/DBGridColumns.h"
#include "ui/grid/GridCellDrawing.h"
#include "ui/grid/GridColumns.h"
#include "ui/layout/SettingTransfer.h"
#include "ui/properties/DSListView.h"

namespace {

constexpr const char* kIni = "CotirsItog.ini";

// The open windows, in making order; each takes itself out when it goes.
std::vector<Tfor_TorgCotirsItog*> gWindows;

// The cast gives nullptr both when no module exists and when it is of another type, so callers
// test the result before use.
TdatmodTorgClient* DataModule() { return dynamic_cast<TdatmodTorgClient*>(torg_data_module()); }

// A field the dataset lacks gives an empty string, the same as an empty value.
std::string Text(TClientDataSet& ds, const char* field) {
    const TField* f = ds.FindField(field);
    return f ? f->AsString() : std::string();
}

// A missing field and a null one both count as 0, which the best-row walk takes as a row without a
// quantity and so as the end of a run.
double Quantity(TClientDataSet& ds, const char* field) {
    const TField* f = ds.FindField(field);
    return f && !f->IsNull() ? f->AsFloat() : 0.0;
}

// Two beeps: a refused order operation.
void Beep2() {
    Beep(1000, 100);
    Beep(300, 100);
}

// A quantity field as the order form takes it.
Currency QuantityOf(TClientDataSet& ds, const char* field) {
    // A quantity that does not convert to Currency becomes zero instead of stopping the order form
    // from opening.
    return Currency::FromDouble(Quantity(ds, field)).value_or(Currency{});
}

}  // namespace

// ---- making ----

Tfor_TorgCotirsItog::Tfor_TorgCotirsItog(TTorgChar session, const std::string& share)
    : TQuoteWindowForm(1, 'I', session, share, kIni, "Итоговые котировки") {
    setObjectName(QStringLiteral("for_TorgCotirsItog"));
    // The actions come first because the tool bar and the menu are built from them, and
    // SetGridHint further down needs the grid that BuildControls makes.
    BuildActions();
    BuildControls();
    BuildMenu();
    // This sets only the starting state; UpdateActions works it out again each time the context
    // menu opens. The order routines test their action's enabled state themselves, since a double
    // click reaches NewZavExecute without going through the action.
    if (IsInformMode())
        for (QAction* a : {CounterZav, NewZav, DelZav, EditZav}) a->setEnabled(false);
    DefaultColors();
    SetGridHint();
    // Taken while the columns are still as built, before any settings are applied, so that
    // acDefColumns can return to this state.
    BackupGridColumnsEx(DBGrid, backup_);
    SetBarsColor(cbMain, clWhite, false);
    AddFormSysMenuItems(this);
    ArrangeDocked();
    // The width is four quantity columns of 60, the price column of 100 and 40 to spare, 380 in
    // all before font scaling.
    resize(FontScaled(60 * 4 + 100 + 40), FontScaled(360));
    gWindows.push_back(this);
}

// The book is left here as well as in closeEvent, which covers a window destroyed without being
// closed. The data source is detached in the destructor's body, while it and the grid still exist.
Tfor_TorgCotirsItog::~Tfor_TorgCotirsItog() {
    std::erase(gWindows, this);
    LeaveBook();
    DataSource1.SetDataSet(nullptr);
}

// DrawCell reads the colours by position: 0 and 1 are the backgrounds of the bid and offer rows, 2
// and 3 their text and delimiter lines, 4 the selected cell and the chosen price, 5 and 6 the text
// of flagged prices. With 0 and 1 both black, as here, the bid and offer rows get no colouring of
// their own, but the delimiter lines are still drawn in red and lime.
void Tfor_TorgCotirsItog::DefaultColors() {
    // The sixth light red, the seventh green.
    SetOwnFormColors(FormColors, {clBlack, clBlack, clRed, clLime, clWhite, 0x4040FF, 0x00C000});
}

void Tfor_TorgCotirsItog::BuildActions() {
    const auto make = [this](const char* name, const char* text, QKeySequence key = {}) {
        return MakeShareWindowAction(this, name, text, key);
    };
    FixCurrentLine = make("FixCurrentLine", "Фиксация текущей строки", QKeySequence(Qt::CTRL | Qt::Key_F));
    FixCurrentLine->setCheckable(true);
    HardRefresh = make("HardRefresh", "Освежить данные", QKeySequence(Qt::CTRL | Qt::Key_R));
    acUpPanelVis = MakeUpPanelVisAction(this);
    CloseCotirsView = MakeCloseQuoteAction(this);
    CounterZav = make("CounterZav", "Встречная заявка");
    NewZav = make("NewZav", "Создать заявку");
    EditZav = make("EditZav", "Изменить заявку");
    DelZav = make("DelZav", "Удалить заявку");
    acRecInfo = make("acRecInfo", "Record info", QKeySequence(Qt::Key_F3));
    acRecInfoRefresh = make("acRecInfoRefresh", "Record info refresh");
    acGroupInfo = make("acGroupInfo", "Информация о группе котировок...", QKeySequence(Qt::CTRL | Qt::Key_G));
    ShareActions = MakeShareWindowActions(this, true);
    acDefColumns = make("acDefColumns", "Установки полей по умолчанию");
    acAutosize = MakeAutosizeAction(this);
    acDelimiter = make("acDelimiter", "Разделитель");
    acDelimiter->setCheckable(true);
    // TransferOwnSettings takes its default from this mark, so the delimiter is on when the saved
    // settings have no value for it.
    acDelimiter->setChecked(true);
    MakeLayoutActions();

    // fixed_ decides and the mark follows it: Qt has already flipped the mark when the signal
    // arrives, and setChecked brings the two together even if they had drifted apart.
    connect(FixCurrentLine, &QAction::triggered, this, [this] {
        fixed_ = !fixed_;
        FixCurrentLine->setChecked(fixed_);
        SetGridHint();
    });
    connect(acUpPanelVis, &QAction::triggered, this,
            [this] { ToggleQuoteUpperPanel(UpPanelVis, acUpPanelVis, cbMain, {DBGrid}, kIni); });
    connect(CounterZav, &QAction::triggered, this, &Tfor_TorgCotirsItog::CounterZavExecute);
    connect(NewZav, &QAction::triggered, this, &Tfor_TorgCotirsItog::NewZavExecute);
    connect(EditZav, &QAction::triggered, this, &Tfor_TorgCotirsItog::EditZavExecute);
    connect(DelZav, &QAction::triggered, this, &Tfor_TorgCotirsItog::DelZavExecute);
    // The result is kept so that the refresh action, which Reload also triggers, has something to
    // refresh.
    connect(acRecInfo, &QAction::triggered, this, [this] { recInfo_ = ShowRecordInfo(&CliDSItogCotir, this); });
    connect(acRecInfoRefresh, &QAction::triggered, this, [this] { RefreshRecordInfo(recInfo_); });
    connect(acGroupInfo, &QAction::triggered, this, &Tfor_TorgCotirsItog::GroupInfoExecute);
    // The backup was taken before the own-quantity columns were shown or hidden by the client
    // parameter, so that choice has to be applied again after the restore.
    connect(acDefColumns, &QAction::triggered, this, [this] {
        RestoreGridColumnsEx(DBGrid, backup_.get());
        SetOwnColumns();
    });
    // The window changes by the difference between the columns and the viewport, plus one pixel.
    // With a window of 400, a viewport of 380 and columns of 420 the new width is 400 + 420 - 380
    // + 1 = 441.
    connect(acAutosize, &QAction::triggered, this,
            [this] { resize(width() + GridColumnsWidth(DBGrid) - DBGrid->viewport()->width() + 1, height()); });
    ConnectShareWindowActions(this, Session(), Share(), ShareActions);
    connect(acDelimiter, &QAction::triggered, this, [this] {
        Delimiter = !Delimiter;
        acDelimiter->setChecked(Delimiter);
        DBGrid->viewport()->update();
    });
}

void Tfor_TorgCotirsItog::BuildControls() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const TQuoteUpperPanel upper = MakeQuoteUpperPanel(this, cbMain, panUpper);
    MakeQuoteListTitles(upper, ImageL, L_ListTitles, ImageR);
    L_ListTitles->setAlignment(Qt::AlignCenter);
    upper.row->addStretch(1);
    upper.row->addWidget(ImageL);
    upper.row->addWidget(L_ListTitles);
    upper.row->addWidget(ImageR);
    upper.row->addStretch(1);
    ToolBar1 = MakeQuoteToolBar(upper);
    tbtnUpPanelVis = AddQuoteToolBarTail(ToolBar1, HardRefresh, acUpPanelVis, CloseCotirsView,
                                         QStringLiteral("Выкл. верхнюю панель"));
    PlaceQuoteUpperPanel(upper, ToolBar1, column);

    P_ShareData = new QWidget(this);
    P_ShareData->setObjectName(QStringLiteral("P_ShareData"));
    auto* shareRow = new QHBoxLayout(P_ShareData);
    shareRow->setContentsMargins(4, 1, 4, 1);
    L_ShareData = new QLabel(QStringLiteral("Сдел. средн: "), P_ShareData);
    L_ShareData->setObjectName(QStringLiteral("L_ShareData"));
    shareRow->addWidget(L_ShareData, 1);
    column->addWidget(P_ShareData);

    pnGrid = new QWidget(this);
    pnGrid->setObjectName(QStringLiteral("pnGrid"));
    auto* gridRow = new QHBoxLayout(pnGrid);
    gridRow->setContentsMargins(0, 0, 0, 0);
    DBGrid = new TDBGrid(pnGrid);
    DBGrid->setObjectName(QStringLiteral("DBGrid"));
    DBGrid->SetOptions(dgTitles | dgColumnResize | dgColLines | dgRowLines | dgTabs);
    DBGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The four quantity columns use the name constants of the rules, because the side of an order
    // is later worked out from the field name of the current column. Renaming a field here alone
    // would break that link.
    struct Col {
        const char* field;
        const char* title;
        int width;
    } cols[] = {{kItogOwnBuyColumn, "Свои", 60},
                {kItogBuyColumn, "Купить", 60},
                {"VisSumm", "Цена", 100},
                {kItogSaleColumn, "Продать", 60},
                {kItogOwnSaleColumn, "Свои", 60}};
    for (const Col& c : cols) {
        TColumn& col = DBGrid->Columns().Add();
        col.SetFieldName(c.field);
        col.Title().SetCaption(c.title);
        col.Title().SetAlignment(taCenter);
        col.SetAlignment(taCenter);
        col.SetWidth(FontScaled(c.width));
        // DrawCell picks this font colour up as the price's starting text colour; a flag or a
        // best-row colour can replace it.
        if (std::string(c.field) == "VisSumm") {
            TFont font;
            font.Color = clBlue;
            col.SetFont(font);
        }
    }
    // The grid is tied to the view before the view holds any data; the rows appear once BindView
    // has run, with no need to set the source again.
    DataSource1.SetDataSet(&CliDSItogCotir);
    DBGrid->SetDataSource(&DataSource1);
    DBGrid->OnDrawColumnCell = [this](QObject*, const QRect& rect, int dataCol, TColumn* col, TGridDrawState state) {
        DrawCell(rect, dataCol, col, state);
    };
    DBGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    // The enabled states depend on the rows and the book of the moment, so they are worked out
    // just before the menu opens.
    connect(DBGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        UpdateActions();
        pmMain->exec(DBGrid->viewport()->mapToGlobal(at));
    });
    connect(DBGrid, &QAbstractItemView::clicked, this, [this] { CellClicked(); });
    // An item view gets its mouse events through the viewport, so a filter on the grid itself
    // would miss the double click.
    DBGrid->viewport()->installEventFilter(this);
    gridRow->addWidget(DBGrid);
    column->addWidget(pnGrid, 1);
}

void Tfor_TorgCotirsItog::BuildMenu() {
    pmMain = new QMenu(this);
    pmMain->setObjectName(QStringLiteral("pmMain"));
    pmMain->addAction(CounterZav);
    pmMain->addSeparator();
    pmMain->addAction(NewZav);
    // The menu's default entry is the same operation that a double click on a cell starts.
    pmMain->setDefaultAction(NewZav);
    AddQuoteOrderMenus(pmMain, EditZav, DelZav, acGroupInfo, ShareActions);
    pmMain->addAction(FixCurrentLine);
    pmMain->addAction(acDelimiter);
    EndQuoteMenu(pmMain, acFormEdit, acFormSave, acDefColumns, acAutosize, acDockable, acUpPanelVis);
}

void Tfor_TorgCotirsItog::SetGridHint() {
    DBGrid->setToolTip(fixed_ ? QStringLiteral("Фиксация текущей строки")
                              : QStringLiteral("Нет фиксации текущей строки"));
}

void Tfor_TorgCotirsItog::ArrangeDocked() {
    // Cool bar on top, the grid panel filling the rest, whether docked or not.
    cbMain->setVisible(UpPanelVis);
    // The bar keeps at least 26 scaled units: a size hint of 20 against a scaled 26 gives 26, one
    // of 34 gives 34.
    cbMain->setFixedHeight(std::max(FontScaled(26), cbMain->sizeHint().height()));
    acDockable->setChecked(Dockable);
}

// ---- binding ----

void Tfor_TorgCotirsItog::PostCreateForm(const std::string& key) {
    // The key is stored before the settings are applied because SetCaptionAndColors looks up the
    // saved layout by it. It also opens the way for showEvent, which does nothing of its own while
    // the key is empty.
    try {
        key_ = key;
        if (TdatmodTorgClient* module = DataModule()) module->GetShareDescription("F1", Session(), Share(), descrF1_);
        ApplySettings(true);
        SharesStoreRegisterWindow(Session(), Share(), this);
        // Set before the book is asked for: new orders need only the share, so NewZav stays
        // available outside inform mode even if no book is obtained.
        bound_ = true;
        Tcotir_main* registry = cotir_main();
        TCotirWindow_abstract* book =
            registry ? registry->work_cotirwindow('A', 'I', this, Share(), Session().str(), cur_torg_system_get())
                     : nullptr;
        // Without a book the window stays open and registered but has no rows; the user is told,
        // the log gets the same text, and the binding steps below are skipped.
        if (!book) {
            char text[256];
            std::snprintf(text, sizeof text, "Tfor_TorgCotirsItog work_cotirwindow: err %s %s ",
                          Session().str().c_str(), Share().c_str());
            MessageBoxQuiet(text, " Сообщение о событии", MB_OK | MB_ICONWARNING | MB_TOPMOST);
            WriteLog(1, 1, text, "error");
            return;
        }
        book_ = book;
        book->BindWindow(this, this, Handle());
        if (TdatmodTorgClient* module = DataModule())
            module->GetShareMinMaxSum(Session(), Share(), minPrice_, maxPrice_);
        ShowAvgPrice();
        BindView();
    } catch (const std::exception& e) {
        // Logged here for the window's name, then passed on, so the caller learns that the window
        // is not fully set up.
        LogException("Tfor_TorgCotirsItog.PostCreateForm", e, true);
        throw;
    }
}

// Called again on each quote change and reload, because the summary dataset may not be active yet
// when the window is bound. Until it is, the call returns quietly and leaves the view as it was.
void Tfor_TorgCotirsItog::BindView() {
    TCotirWindow_abstract* b = Book();
    if (!b || !b->itog || !b->itog->Active()) return;
    // The price bounds are kept, not filtered by: every level shows.
    BindQuoteView(CliDSItogCotir, *b->itog, "summ_PK", [](TClientDataSet&) { return true; });
}

// Activity is tested first, so a closed view is not asked whether it is empty.
bool Tfor_TorgCotirsItog::HasRows() const { return CliDSItogCotir.Active() && !CliDSItogCotir.IsEmpty(); }

// Rebinds the view, reads its levels in view order, stores the best rows for DrawCell and sets the
// current row. The controls are off during the walk, so the grid does not follow the cursor
// through the whole ladder.
void Tfor_TorgCotirsItog::AfterChangeCotirs() {
    TClientDataSet& view = CliDSItogCotir;
    std::string stage;
    bool disabled = false;
    try {
        BindView();
        view.DisableControls();
        disabled = true;
        // With the line fixed the current row is not moved. Clearing the best rows to -1 also
        // removes their colours and delimiter lines, since drawn rows count from 1.
        if (fixed_) {
            best_ = {};
            view.EnableControls();
            return;
        }
        // Being at both ends at once means the view has no rows, so there is no level to read and
        // no position to restore.
        if (!view.Active() || (view.Eof() && view.Bof())) {
            WriteLog(1, 0, "EOF and BOF", "SBdebug");
            best_ = {};
            view.EnableControls();
            return;
        }
        // The walk below moves the cursor to the end, so the user's row has to be noted
        // beforehand.
        const int remembered = view.RecNo();
        stage = "ST1";
        std::vector<TItogLevel> levels;
        for (view.First(); !view.Eof(); view.Next())
            levels.push_back({Quantity(view, "BuyKolich"), Quantity(view, "SaleKolich")});
        stage = "ST2";
        best_ = ItogBestRows(levels);
        stage = "ST3";
        const int target = ItogTargetRow(best_);
        stage = "ST4";
        // With the offer on row 18 and the bid on row 21 the target is (21 + 18) / 2 = 19. From
        // row 12 the distance is 7 and the window moves to 19; from row 13 it is 6 and the user's
        // row is put back. A target of -1, when neither side is known, also puts it back.
        view.SetRecNo(ItogMovesToTarget(target, remembered) ? target : remembered);
        stage = "ST5";
        view.EnableControls();
        // Tells the handler below that the controls are on again, so a failure in the last two
        // steps does not enable them a second time.
        disabled = false;
        RefreshKeepPosition(&view);
        ShowAvgPrice();
    } catch (const std::exception&) {
        // The error stops here and the caller is not told. The stage in the log shows how far the
        // work got; an empty one means it failed before the walk was set up.
        if (disabled) view.EnableControls();
        WriteLog(1, 0, "Except Tfor_TorgCotirsItog.AfterChangeCotirs-" + stage, "error");
    }
}

void Tfor_TorgCotirsItog::Reload() {
    // The earlier state is restored at the end instead of plain true, so a caller that had already
    // stopped the updates keeps them stopped.
    const bool on = DBGrid->updatesEnabled();
    DBGrid->setUpdatesEnabled(false);
    SetOwnColumns();
    // A QPointer turns null when its object is destroyed, which makes the test after the load
    // possible. If the window has gone, its grid has gone with it and there are no updates to turn
    // back on.
    QPointer<Tfor_TorgCotirsItog> self(this);
    if (TCotirWindow_abstract* b = Book()) b->Reload();
    // The book's load lets messages through: the window may have gone.
    if (!self) return;
    BindView();
    acRecInfoRefresh->trigger();
    DBGrid->setUpdatesEnabled(on);
    DBGrid->viewport()->update();
}

void Tfor_TorgCotirsItog::SetPriceBounds(Currency minimum, Currency maximum) {
    minPrice_ = minimum;
    maxPrice_ = maximum;
    RefreshKeepPosition(&CliDSItogCotir);
}

void Tfor_TorgCotirsItog::ShowAvgPrice() {
    std::string text = "Сдел. средн: ";
    // Without a book only the caption is shown, with no price after it.
    if (TCotirWindow_abstract* b = Book()) text += b->GetAvgDealPriceText();
    L_ShareData->setText(QString::fromStdString(text));
}

void Tfor_TorgCotirsItog::SetOwnColumns() {
    const bool own = TorgClientParams.brocshareshow;
    for (const char* f : {kItogOwnBuyColumn, kItogOwnSaleColumn}) ShowGridColumn(DBGrid, f, own);
}

// ---- settings, showing, closing ----

void Tfor_TorgCotirsItog::ApplySettings(bool takeDockState) {
    // When no settings are read, the bars, marks and colours stay as they are.
    if (!ReadSettings(takeDockState)) return;
    cbMain->setVisible(UpPanelVis);
    // The grid's column titles show and hide together with the upper panel.
    DBGrid->horizontalHeader()->setVisible(UpPanelVis);
    // The marks must follow the flags, because the next read of the settings takes its defaults
    // from the marks.
    acUpPanelVis->setChecked(UpPanelVis);
    acDelimiter->setChecked(Delimiter);
    ShowDockable();
    SetCaptionAndColors();
    if (isVisible()) DBGrid->viewport()->update();
}

void Tfor_TorgCotirsItog::TransferOwnSettings(T_FormUserData& data, bool write) {
    if (!write) {
        // Keys the file lacks keep what the window shows.
        UpPanelVis = acUpPanelVis->isChecked();
        Delimiter = acDelimiter->isChecked();
        TakeDockDefaults(this, acDockable);
    }
    // The same calls serve reading and writing, with the flag giving the direction, so a new
    // setting added here is covered both ways.
    TransferSetting(data, write, "UpPanelVis", UpPanelVis);
    TransferSetting(data, write, "Delimiter", Delimiter);
}

void Tfor_TorgCotirsItog::SetCaptionAndColors() {
    TQuoteWindowForm::SetCaptionAndColors();
    // Runs after the base class has set its caption and colours, so a window without a saved
    // layout ends up with this window's own palette.
    if (!HasFormLayout(this, key_)) DefaultColors();
}

void Tfor_TorgCotirsItog::showEvent(QShowEvent* event) {
    TShareWindowForm::showEvent(event);
    // A show that comes before PostCreateForm has stored the key has no settings or book to work
    // with.
    if (key_.empty()) return;
    // The docked state is taken only on the first binding; showing the window again must not
    // change it.
    ApplySettings(false);
    SetOwnColumns();
    AfterChangeCotirs();
}

void Tfor_TorgCotirsItog::closeEvent(QCloseEvent* event) {
    try {
        // The order matters: the registry and host hear of the closing while the window is still
        // whole, then the book is left, and only then is the view closed.
        hide();
        SharesStoreDockEvent(Session(), Share(), this, 3, nullptr, DockHostForm(this));
        if (Handle()) GiveBackLayout();
        LeaveBook();
        CliDSItogCotir.Close();
        if (Ttuz_msg_storage* registry = tuz_msg_storage()) registry->forget_window(this);
    } catch (const std::exception& e) {
        LogException("Tfor_TorgCotirsItog.FormClose", e, true);
    }
    // Reached after a failure above too, so an error in the clean-up does not leave the window
    // open.
    event->accept();
    // Freed once the close has returned to the loop that delivered it, during trading too.
    deleteLater();
}

// ---- drawing and clicks ----

void Tfor_TorgCotirsItog::DrawCell(const QRect& rect, int dataCol, TColumn* column, std::uint8_t state) {
    try {
        // Turns the row being drawn into a view row counted from 1, as the best rows are. With the
        // grid scrolled by 10 and the fifth visible row (number 4) being drawn, this gives 15.
        const int row = DBGrid->Model().WindowTop() + DBGrid->DrawingRow() + 1;
        QPainter* p = DBGrid->Canvas();
        if (HasRows() && column && p) {
            TClientDataSet& ds = CliDSItogCotir;
            // The colours are laid in steps, the later ones winning: the column's own, then the
            // best bid or offer row, then either a flagged price or the selection and the chosen
            // price.
            QColor background = ColorIsPresent(column->Color()) ? ColorToQColor(column->Color())
                                                                : DBGrid->palette().color(QPalette::Base);
            QColor text = ColorIsPresent(column->Font().Color) ? ColorToQColor(column->Font().Color)
                                                               : DBGrid->palette().color(QPalette::Text);
            if (FormColors[0] != clBlack || FormColors[1] != clBlack) {
                if (row == best_.bid) {
                    background = ColorToQColor(FormColors[0]);
                    text = ColorToQColor(FormColors[2]);
                }
                if (row == best_.offer) {
                    background = ColorToQColor(FormColors[1]);
                    text = ColorToQColor(FormColors[3]);
                }
            }
            const std::string field = column->FieldName();
            const TField* flagField = ds.FindField("flag");
            const int flag = flagField && !flagField->IsNull() ? flagField->AsInteger() : 0;
            // A flagged price is drawn on white even when its row is selected or chosen. Flags
            // above 3 also get the white background but keep the text colour found so far.
            if (field == "VisSumm" && flag > 0) {
                background = Qt::white;
                if (flag == 1) text = ColorToQColor(FormColors[5]);
                if (flag == 2 || flag == 3) text = ColorToQColor(FormColors[6]);
            } else {
                if (state & gdSelected) {
                    background = ColorToQColor(FormColors[4]);
                    text = Qt::black;
                }
                const TField* summ = ds.FindField("summ");
                // The comparison is by price, not by row number, so the mark stays with its level
                // when rows are added or removed above it. Only the background changes here.
                if (summ && !summ->IsNull() && summ->AsCurrency().raw == chosenPrice_)
                    background = ColorToQColor(FormColors[4]);
            }
            p->fillRect(rect, background);
            p->setPen(text);
            DrawGridCellText(DBGrid, rect, dataCol, column, state, Text(ds, field.c_str()), true, true, false);
        } else {
            DBGrid->DefaultDrawColumnCell(rect, dataCol, column, state);
        }
        // The bid line runs along the top of its row and the offer line along the bottom of its
        // own. As the highest price comes first, they enclose the gap between the two sides. Each
        // cell draws its own piece, and one row can carry both lines.
        if (Delimiter && p && (row == best_.bid || row == best_.offer)) {
            // The pen is put back afterwards, so the line's colour and width do not carry over
            // into the next cell.
            p->save();
            if (row == best_.bid) {
                p->setPen(QPen(ColorToQColor(FormColors[2]), 2));
                p->drawLine(rect.left(), rect.top() + 1, rect.right(), rect.top() + 1);
            }
            if (row == best_.offer) {
                p->setPen(QPen(ColorToQColor(FormColors[3]), 2));
                p->drawLine(rect.left(), rect.bottom() - 1, rect.right(), rect.bottom() - 1);
            }
            p->restore();
        }
    } catch (const std::exception& e) {
        LogException("Tfor_TorgCotirsItog.DBGrid1DrawColumnCell", e, true);
    }
}

// A click chooses the price of the current row, and a second click on the same price clears it:
// from no choice, clicking 101.5 marks it, clicking 101.5 again removes the mark, and clicking 102
// instead moves it.
void Tfor_TorgCotirsItog::CellClicked() {
    if (!DBGrid->hasFocus() || !HasRows()) return;
    const TField* summ = CliDSItogCotir.FindField("summ");
    const std::int64_t price = summ ? summ->AsCurrency().raw : kNoPrice;
    chosenPrice_ = price != chosenPrice_ ? price : kNoPrice;
    DBGrid->viewport()->update();
}

bool Tfor_TorgCotirsItog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == DBGrid->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex at = DBGrid->indexAt(mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton && at.isValid()) {
            // The clicked cell must become current first, because NewZavExecute takes the side
            // from the current column.
            DBGrid->setCurrentIndex(at);
            NewZavExecute();
        }
        // The double click is consumed even with another button or outside the cells, so the grid
        // does not handle it as well.
        return true;
    }
    return TShareWindowForm::eventFilter(watched, event);
}

std::string Tfor_TorgCotirsItog::SelectedColumn() const {
    const int col = DBGrid->currentIndex().column();
    // With no current cell the column is -1 and the name comes back empty. A new order then takes
    // the selling side, while the counter and own-order routines find no side at all.
    if (col < 0 || col >= DBGrid->Columns().Count()) return {};
    return DBGrid->Columns().Items(col)->FieldName();
}

// ---- orders from a price level ----

void Tfor_TorgCotirsItog::OpenOrderForm(const TZavPresets& presets) { ShowZavForm(std::string(), &presets); }

void Tfor_TorgCotirsItog::NewZavExecute() {
    if (!NewZav->isEnabled()) return;
    TZavPresets p;
    ZavPresetsInit(p);
    p.session = Session();
    p.share = Share();
    p.tip_op = ItogNewZavSide(SelectedColumn());
    p.tip_dop = '6';
    p.account = 0;
    OpenOrderForm(p);
}

void Tfor_TorgCotirsItog::CounterZavExecute() {
    if (!CounterZav->isEnabled()) return;
    const std::string column = SelectedColumn();
    const char side = ItogCounterZavSide(column);
    // A column without a counter side, such as the price, gets the refusal beeps and no form.
    if (side == 0 || !HasRows()) {
        Beep2();
        return;
    }
    TZavPresets p;
    ZavPresetsInit(p);
    p.session = Session();
    p.share = Share();
    TClientDataSet& view = CliDSItogCotir;
    view.DisableControls();
    p.tip_op = side;
    // The order takes the opposite side with the level's whole quantity: from a buy cell of 500 at
    // 101.5 the form opens as a sale of 500 at 101.5.
    p.kolich = QuantityOf(view, side == 's' ? "BuyKolich" : "SaleKolich");
    p.summ = view.FieldByName("summ").AsCurrency();
    p.summ_cup = view.FieldByName("summ_cup").AsCurrency();
    view.EnableControls();
    p.tip_dop = '6';
    p.account = 0;
    OpenOrderForm(p);
}

// Finds the user's order by the side, price and quantity of the current cell; an own-buy cell of
// 20 at 101.5 searches for side 'b', 101.5 and 20. The result is empty without a side, a data
// module or rows, or when the search fills in no number, and callers treat these alike.
std::string Tfor_TorgCotirsItog::OwnZavOfCell() {
    const char side = ItogOwnZavSide(SelectedColumn());
    TdatmodTorgClient* module = DataModule();
    if (side == 0 || !module || !HasRows()) return {};
    TClientDataSet& view = CliDSItogCotir;
    view.DisableControls();
    const Currency summ = view.FieldByName("summ").AsCurrency();
    const Currency kolich = QuantityOf(view, side == 'b' ? "OwnBuyKolich" : "OwnSaleKolich");
    view.EnableControls();
    std::string zav;
    module->FindOwnZavByParams(side, zav, summ, kolich);
    return zav;
}

void Tfor_TorgCotirsItog::NoOwnZavWarning() {
    Beep2();
    MessageBoxQuiet("Для котировки невозможно определить свою заявку", "Операция с заявкой",
                    MB_OK | MB_ICONWARNING | MB_TOPMOST);
}

void Tfor_TorgCotirsItog::EditZavExecute() {
    if (!EditZav->isEnabled()) return;
    const std::string zav = OwnZavOfCell();
    if (zav.empty()) {
        NoOwnZavWarning();
        return;
    }
    // An existing order is opened by its number without presets; OpenOrderForm does the reverse,
    // with an empty number and presets.
    ShowZavForm(zav, nullptr);
}

void Tfor_TorgCotirsItog::DelZavExecute() {
    if (!DelZav->isEnabled()) return;
    const std::string zav = OwnZavOfCell();
    if (zav.empty()) {
        NoOwnZavWarning();
        return;
    }
    std::string error;
    // Waits for the server, pumping messages: the window may be closed and freed meanwhile.
    DeleteZavByNum(zav, Text(CliDSItogCotir, "VisSumm"), std::string(), error, false, true);
}

void Tfor_TorgCotirsItog::GroupInfoExecute() {
    TCotirWindow_abstract* b = Book();
    // The lot comes from the book and the group from the view's current row, so both must be
    // there.
    if (!b || !HasRows()) return;
    TCotirGroup group;
    CotirGroupOfItog(b->lot.raw, &CliDSItogCotir, group);
    ShowCotirGroupInfo(descrF1_, group);
}

void Tfor_TorgCotirsItog::UpdateActions() {
    const bool inform = IsInformMode();
    // Counter orders, changes and deletions need a row to act on. A new order does not, so it can
    // be opened on an empty ladder once the window is bound, though not in inform mode.
    const bool blocked = !HasRows() || inform;
    CounterZav->setEnabled(!blocked);
    DelZav->setEnabled(!blocked);
    EditZav->setEnabled(!blocked && bound_);
    NewZav->setEnabled(!inform && bound_);
    acGroupInfo->setEnabled(HasRows() && Book());
    acAutosize->setEnabled(!ShowFormActions());
    EnableShareWindowActions(Session(), Share(), ShareActions, true);
}

// ---- the program's windows ----

std::vector<Tfor_TorgCotirsItog*> CotirsItogWindows() { return gWindows; }

TCotirsItogRegistration::TCotirsItogRegistration()
    : maker_(RegisterQuoteWindow<Tfor_TorgCotirsItog>(kSummaryQuotesKind, TRedrawStepOrder::TorgCotirsItog)) {}

// Removes the redraw step under the same order value that the constructor registered it with; the
// two must stay the same.
TCotirsItogRegistration::~TCotirsItogRegistration() { UnregisterRedrawStep(TRedrawStepOrder::TorgCotirsItog); }
