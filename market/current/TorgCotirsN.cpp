/*
 * Shows one instrument's current quotes, buy quotes in the left grid and sale quotes in the right,
 * over six filtered clones of the book's lists: a pair each for standard, conditional and
 * addressed quotes. Construction only builds the controls; PostCreateForm then reads the settings
 * and the instrument's data, obtains the book and binds the clones, after which SetPage switches
 * the pair the two data sources show. The order actions start from the current row of the grid
 * that has focus or was entered last, fill presets from it and open the order form. Several of
 * these calls let messages through, so code after them first checks that the window still exists.
 * Auction notices drive a countdown, the next price and the marks of expected deals.
 */
#include "market/current/TorgCotirsN.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

#include "foundation/DebugLog.h"
#include "foundation/MessageDialogs.h"
#include "foundation/TracedCriticalSection.h"
#include "market/quotes/TCotirWindow_abstract.h"
#include "market/quotes/TorCotirsN.h"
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
#include "orders/order/OrderSession.h"
#include "orders/order/WOX_Zav1.h"
#include "platform/AppMessages.h"
#include "platform/Clock.h"
#include "session/client/TTorgSessionValues.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/datamodule/TorgClientWindows.h"
#include "session/datamodule/msg_proc.h"
#include "session/store/d_server.h"
#include "session/trading/ApServ_umas_cotir.h"
#include "session/trading/TApserv_internal_data.h"
#include "session/trading/TShareData.h"
#include "ui/controls/BrClientCodes.h"
#include "ui/controls/CBSLotsProcs.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/CoolBar.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/controls/ServerClock.h"
#include "ui/controls/Sound.h"
#include "ui/controls/TradeTables.h"
#include "ui/controls/TradingWindowsRedraw.h"
#include "ui/controls/VclColors.h"
#include "ui/controls/WaitCursor.h"
#include "ui/controls/mxODMenus.h"
#include "ui/controls/mxVCL.h"
#include "ui/grid/DBGrid.h"
#include "ui/grid/DBGridColumns.h"
#include "ui/grid/GridCellDrawing.h"
#include "ui/grid/GridColumns.h"
#include "ui/layout/SettingTransfer.h"
#include "ui/properties/DSListView.h"

namespace {

// The base form and the upper panel's toggle both get this name, so the window's settings stay
// together.
constexpr const char* kIni = "CotirsN.ini";
// Period of the auction countdown's timer: five steps a second.
constexpr int kTimerMs = 200;
constexpr int kFrameMs = 16;  // a frame of a 60 Hz screen
// In pixels. ShowOrderHint makes the label 2 wider and computes its height from that same width,
// so both uses must change together.
constexpr int kHintWidth = 400;

// The open windows, in making order; each takes itself out when it goes.
std::vector<Tfor_TorgCotirsN*> gWindows;

// Null when there is no data module or it is of another type, so callers test the result before
// using it.
TdatmodTorgClient* DataModule() { return dynamic_cast<TdatmodTorgClient*>(torg_data_module()); }

// Null without a store or when the table is not found. A table may also come without a dataset, so
// callers test has_dataset as well, and take tableLock before they read its rows.
std::shared_ptr<Td_table_description> OwnOrdersTable() {
    Ttuz_database_xran* store = tuz_database_xran();
    return store ? store->find_table("tor_tab_zav", cur_torg_system_get()) : nullptr;
}

// Empty when there is no data module. A quote with no participant would then equal the user's
// code, which is why DrawCell and ShowOrderHint test the row's code for being empty before they
// compare.
std::string UserParticipant() {
    std::string brocer;
    std::int32_t trader = 0;
    if (TdatmodTorgClient* m = DataModule()) m->GetMainTorgSystem(brocer, trader);
    return brocer;
}

// A field the dataset lacks reads as empty text, so callers can ask for columns that only some of
// the lists carry.
std::string Text(TClientDataSet& ds, const char* field) {
    const TField* f = ds.FindField(field);
    return f ? f->AsString() : std::string();
}

// The integer of characters 9 to 16 of a participant code; 0 when none.
std::int32_t CodeNumber(const std::string& code) {
    if (code.size() < 9) return 0;
    try {
        // substr counts from 0, so 8 is the ninth character: "ABCDEFGH00000123" gives 123. A
        // shorter tail is taken as it is, "ABCDEFGH12" giving 12. Eight characters cannot overflow
        // an int.
        return std::stoi(code.substr(8, 8));
    } catch (const std::exception&) {
        // Reached when the tail does not begin with a number.
        return 0;
    }
}

// Reads the number at the start and ignores what follows: "12ab" gives 12. Empty text, text that
// starts with no number and a value too large for int all give 0.
std::int32_t LeadingInt(const std::string& text) {
    try {
        return text.empty() ? 0 : std::stoi(text);
    } catch (const std::exception&) {
        return 0;
    }
}

// A widget of a tool bar is shown and hidden through the action the bar made for it, which
// overrides the widget's own visibility.
void ShowInToolBar(QToolBar* bar, QWidget* widget, bool on) {
    // Matched by widget, as the action was made inside the bar and is kept nowhere else. A widget
    // that is not on the bar changes nothing.
    for (QAction* a : bar->actions())
        if (bar->widgetForAction(a) == widget) a->setVisible(on);
}

// The width a grid's visible columns fill: each column and its line, the frame and the vertical
// scroll bar.
int ColumnsWidth(TDBGrid* g) {
    // Columns of 22, 140 and 60 give 23 + 141 + 61 = 225, plus 4 and the scroll bar. The bar's
    // size hint is used, so it counts even while the bar is hidden.
    int sum = 4 + g->verticalScrollBar()->sizeHint().width();
    for (int i = 0; i < g->Columns().Count(); ++i)
        if (g->Columns().Items(i)->Visible()) sum += g->Columns().Items(i)->Width() + 1;
    return sum;
}

// A low tone, then a high one, sounded when a deletion is refused because the order is not the
// user's own.
void Beep2() {
    Beep(300, 100);
    Beep(2000, 100);
}

}  // namespace

// ---- making ----

Tfor_TorgCotirsN::Tfor_TorgCotirsN(TTorgChar session, const std::string& share)
    : TQuoteWindowForm(2, 'C', session, share, kIni, "Текущие котировки") {
    setObjectName(QStringLiteral("for_TorgCotirsN"));
    // Actions first: the tool bar's buttons and the pop-up menu are built from them.
    BuildActions();
    BuildControls();
    BuildMenu();
    // Not started here; CotirsNAucTimer runs it while a countdown is on.
    tmAuction = new QTimer(this);
    tmAuction->setObjectName(QStringLiteral("tmAuction"));
    tmAuction->setInterval(kTimerMs);
    connect(tmAuction, &QTimer::timeout, this, &Tfor_TorgCotirsN::AuctionTick);
    // Made after the grids, whose model signals already lead to PacePaint. That is in order
    // because PacePaint returns early while the window is not visible, so the timer is not touched
    // before it exists.
    paintPace_ = new QTimer(this);
    paintPace_->setSingleShot(true);
    paintPace_->setInterval(kFrameMs);
    // A widget whose updates are on already is left as it is: enabling it again paints nothing.
    // The grids first: a part held on its own waits for its grid.
    connect(paintPace_, &QTimer::timeout, this, [this] {
        // Reload holds the grids until its new rows are bound; enabling them here would paint a
        // book half replaced.
        if (reloading_) return;
        for (TDBGrid* grid : {DBGridLeft, DBGridRight}) grid->setUpdatesEnabled(true);
        for (TDBGrid* grid : {DBGridLeft, DBGridRight}) {
            grid->verticalScrollBar()->setUpdatesEnabled(true);
            grid->verticalHeader()->setUpdatesEnabled(true);
        }
    });
    // Stays hidden until CotirsNAucTimer gets a panel that is to be seen.
    pnAucTimer->hide();
    // Without trading the order actions are off from the start, and UpdateActions applies the same
    // test each time it sets them anew.
    if (IsInformMode())
        for (QAction* a : {CounterZav, CounterZavGrp, AddZav, DelZav, EditZav, ShareActions.zavTList})
            a->setEnabled(false);
    DefaultColors();
    // Taken before PostCreateForm reads any saved layout, so that acDefColumns can bring back the
    // columns as SetupGrid made them.
    BackupGridColumnsEx(DBGridLeft, leftBackup_);
    BackupGridColumnsEx(DBGridRight, rightBackup_);
    SetBarsColor(cbMain, clWhite, false);
    // 2 * 267 + 40 = 574 wide and 320 high, before scaling to the font.
    resize(FontScaled(2 * (22 + 100 + 60 + 85) + 40), FontScaled(320));
    // Last, because a constructor that throws runs no destructor and would leave a dead pointer in
    // the list.
    gWindows.push_back(this);
}

Tfor_TorgCotirsN::~Tfor_TorgCotirsN() {
    // Out of the list first, so that a lookup by handle no longer finds a window being taken down.
    std::erase(gWindows, this);
    LeaveBook();
    // The grids are child widgets and outlive this body, so they are cut off from the views before
    // the views go.
    DSRCleft.SetDataSet(nullptr);
    DSRCright.SetDataSet(nullptr);
}

// DrawCell reads the colours by position: 0 and 1 are the first row's background and text, 2 and 3
// the text and background of rows expected to trade, 4 the background of the chosen order. The
// order of this list must stay in step with it.
void Tfor_TorgCotirsN::DefaultColors() {
    // First row lime on black text, rows expected to trade yellow, the chosen order's row white.
    SetOwnFormColors(FormColors, {clLime, clBlack, clBlack, clYellow, clWhite});
}

void Tfor_TorgCotirsN::BuildActions() {
    const auto make = [this](const char* name, const char* text, QKeySequence key = {}) {
        return MakeShareWindowAction(this, name, text, key);
    };
    PageNorm = make("PageNorm", "На стандартные сделки");
    PageZaem = make("PageZaem", "На сделки с условием");
    PageAddr = make("PageAddr", "На адресные сделки");
    HardRefresh = make("HardRefresh", "Освежить данные");
    HardRefresh->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_R), QKeySequence(Qt::Key_F5)});
    acUpPanelVis = MakeUpPanelVisAction(this);
    CloseCotirsView = MakeCloseQuoteAction(this);
    CounterZav = make("CounterZav", "Встречная заявка");
    CounterZavGrp = make("CounterZavGrp", "Встречн. заявка на группу");
    AddZav = make("AddZav", "Создать заявку");
    EditZav = make("EditZav", "Изменить заявку");
    DelZav = make("DelZav", "Удалить заявку");
    FixFirstLine = make("FixFirstLine", "Фиксация верхней строки - вкл/выкл", QKeySequence(Qt::CTRL | Qt::Key_F));
    FixFirstLine->setCheckable(true);
    SendConvLetter = make("SendConvLetter", "Послать письмо участнику торгов");
    acRecInfo = make("acRecInfo", "Record Info", QKeySequence(Qt::Key_F3));
    acRecInfoRefresh = make("acRecInfoRefresh", "Record Info Refresh");
    acGroupInfo = make("acGroupInfo", "Информация о группе котировок...", QKeySequence(Qt::CTRL | Qt::Key_G));
    ShareActions = MakeShareWindowActions(this, true);
    acDefColumns = make("acDefColumns", "Установки полей по умолчанию");
    acAutosize = MakeAutosizeAction(this);
    MakeLayoutActions();
    acCommInfo = make("acCommInfo", "Информация по товару", QKeySequence(Qt::CTRL | Qt::Key_I));

    // Pages are characters throughout: '1' standard, '2' conditional, '3' addressed. ActivePage
    // holds the same digit as a number for the settings.
    connect(PageNorm, &QAction::triggered, this, [this] { SetPage('1'); });
    connect(PageZaem, &QAction::triggered, this, [this] { SetPage('2'); });
    connect(PageAddr, &QAction::triggered, this, [this] { SetPage('3'); });
    // Ends the hold an action puts on the fixed first line: the next RefreshViews may move to the
    // top row again.
    connect(HardRefresh, &QAction::triggered, this, [this] { actionInProgress_ = false; });
    connect(acUpPanelVis, &QAction::triggered, this, [this] {
        ToggleQuoteUpperPanel(UpPanelVis, acUpPanelVis, cbMain, {DBGridLeft, DBGridRight}, kIni);
    });
    connect(CounterZav, &QAction::triggered, this, &Tfor_TorgCotirsN::CounterZavExecute);
    connect(CounterZavGrp, &QAction::triggered, this, &Tfor_TorgCotirsN::CounterZavGrpExecute);
    connect(AddZav, &QAction::triggered, this, &Tfor_TorgCotirsN::AddZavExecute);
    connect(EditZav, &QAction::triggered, this, &Tfor_TorgCotirsN::EditZavExecute);
    connect(DelZav, &QAction::triggered, this, &Tfor_TorgCotirsN::DelZavExecute);
    connect(FixFirstLine, &QAction::triggered, this, [this] {
        // The flag leads and the check mark follows it, whatever state Qt's own toggling of a
        // checkable action has left.
        FixFirstLineOn = !FixFirstLineOn;
        FixFirstLine->setChecked(FixFirstLineOn);
        SetGridHints();
    });
    connect(SendConvLetter, &QAction::triggered, this, &Tfor_TorgCotirsN::SendConvLetterExecute);
    connect(acRecInfo, &QAction::triggered, this, [this] {
        // The returned window is kept so that acRecInfoRefresh, which Reload triggers, can bring
        // it up to date.
        if (TClientDataSet* view = FocusedView()) recInfo_ = ShowRecordInfo(view, this);
    });
    connect(acRecInfoRefresh, &QAction::triggered, this, [this] { RefreshRecordInfo(recInfo_); });
    connect(acGroupInfo, &QAction::triggered, this, &Tfor_TorgCotirsN::GroupInfoExecute);
    ConnectShareWindowActions(this, Session(), Share(), ShareActions);
    connect(acDefColumns, &QAction::triggered, this, [this] {
        // Columns are put back only while the standard or the addressed page is shown.
        if (page_ != '1' && page_ != '3') return;
        RestoreGridColumnsEx(DBGridLeft, leftBackup_.get());
        RestoreGridColumnsEx(DBGridRight, rightBackup_.get());
        // The restored columns carry their designed visibility; choosing the page again hides
        // those it does not use.
        SetPage(page_);
    });
    connect(acCommInfo, &QAction::triggered, this, [this] {
        // The slot is empty unless a TCommInfoRegistration is alive.
        if (!OrderSlots().ShowCommInfo) return;
        // From now on the commodity window follows this one: clicks on quotes and a grid's taking
        // focus trigger this action again.
        commInfoFollows_ = true;
        // Before any grid has been entered the left one stands in.
        TDBGrid* grid = lastEntered_ ? lastEntered_.data() : DBGridLeft;
        OrderSlots().ShowCommInfo(Session(), Share(), grid->DataSet());
    });
}

// Both sides get the same five columns, handlers and filters; ShowPageViews later decides which
// columns a page shows.
void Tfor_TorgCotirsN::SetupGrid(TDBGrid* grid, const char* name) {
    grid->setObjectName(QString::fromUtf8(name));
    grid->SetOptions(dgTitles | dgColumnResize | dgColLines | dgRowLines | dgTabs);
    // A book of an active instrument holds tens of thousands of quotes a side: the grid shows the
    // rows that fit, so that a quote's change costs the view no pass over a row header each.
    grid->SetRowWindow(true);
    struct Col {
        const char* field;
        const char* title;
        TAlignment align;
        int width;
    } cols[] = {{"VisFlags", "Ф", taCenter, 22},
                {"VisSumm", "Цена", taCenter, 140},
                {"VisKolich", "Колич.", taCenter, 60},
                {"VisSumm_obr", "Цена обр.сд.", taRightJustify, 100},
                {"br_cot", "От кого", taCenter, 85}};
    for (const Col& c : cols) {
        TColumn& col = grid->Columns().Add();
        col.SetFieldName(c.field);
        col.Title().SetCaption(c.title);
        col.Title().SetAlignment(taCenter);
        col.SetAlignment(c.align);
        col.SetWidth(FontScaled(c.width));
        TFont font;
        if (std::string(c.field) == "VisFlags") font.Color = clRed;
        if (std::string(c.field) == "VisSumm" || std::string(c.field) == "VisSumm_obr") font.Color = clBlue;
        // Only a column with a colour of its own gets a font. For the others DrawCell falls back
        // to the palette's text colour.
        if (ColorIsPresent(font.Color)) col.SetFont(font);
        if (std::string(c.field) == "br_cot") col.SetColor(clAqua);
    }
    // After the view's own handling of each change, which marks what it repaints.
    const DataSetTableModel* model = &grid->Model();
    const auto pace = [this, grid] { PacePaint(grid); };
    // Every kind of change the model reports ends in the same hold, so a thousand quotes changed
    // within one frame cost one repaint of the grid.
    connect(model, &QAbstractItemModel::dataChanged, this, pace);
    connect(model, &QAbstractItemModel::rowsInserted, this, pace);
    connect(model, &QAbstractItemModel::rowsRemoved, this, pace);
    connect(model, &QAbstractItemModel::rowsMoved, this, pace);
    connect(model, &QAbstractItemModel::layoutChanged, this, pace);
    connect(model, &QAbstractItemModel::modelReset, this, pace);
    // Rows out of sight still move the scroll bar and mark the current row's indicator anew
    // on each turn: those two repaint once a frame too, without the rows.
    const auto paceSides = [this, grid] {
        PacePaint(grid->verticalScrollBar());
        PacePaint(grid->verticalHeader());
    };
    connect(model, &DataSetTableModel::WindowMoved, this, paceSides);
    connect(model, &DataSetTableModel::CursorRowChanged, this, paceSides);
    grid->OnDrawColumnCell = [this, grid](QObject*, const QRect& rect, int dataCol, TColumn* column,
                                          TGridDrawState state) { DrawCell(grid, rect, dataCol, column, state); };
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QWidget::customContextMenuRequested, this, [this, grid](const QPoint& at) {
        // The menu's actions work from the focused grid, so the grid under the pointer is made
        // that one first. lastEntered_ is set too because the menu takes the keyboard focus away,
        // and UpdateActions must come after both, since it asks for the focused view.
        grid->setFocus();
        lastEntered_ = grid;
        UpdateActions();
        // While the menu is open RefreshViews must not move to the first row, or the chosen
        // command would apply to another quote than the one clicked.
        actionInProgress_ = true;
        // The menu's loop may outlive the window.
        QPointer<Tfor_TorgCotirsN> self(this);
        pmMain->exec(grid->viewport()->mapToGlobal(at));
        if (self) actionInProgress_ = false;
    });
    connect(grid, &QAbstractItemView::clicked, this, [this, grid] {
        lastEntered_ = grid;
        CellClicked(grid);
    });
    // Without tracking Qt reports moves only while a button is held, and eventFilter could not
    // close the hint when the pointer goes to another cell.
    grid->viewport()->setMouseTracking(true);
    // Mouse events arrive at the viewport and focus events at the grid itself, so the filter is
    // installed on both.
    grid->viewport()->installEventFilter(this);
    grid->installEventFilter(this);
}

void Tfor_TorgCotirsN::BuildControls() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const TQuoteUpperPanel upper = MakeQuoteUpperPanel(this, cbMain, panUpper);
    QHBoxLayout* row = upper.row;
    sbtnCommInfo = new QToolButton(panUpper);
    sbtnCommInfo->setObjectName(QStringLiteral("sbtnCommInfo"));
    sbtnCommInfo->setDefaultAction(acCommInfo);
    sbtnCommInfo->setIcon(style()->standardIcon(QStyle::SP_FileDialogInfoView));
    sbtnCommInfo->setToolButtonStyle(Qt::ToolButtonIconOnly);
    row->addWidget(sbtnCommInfo);
    MakeQuoteListTitles(upper, ImageL, L_ListTitles, ImageR);
    row->addWidget(ImageL);
    row->addWidget(L_ListTitles);
    // ImageR keeps 8 pixels right of the title, whatever its length.
    row->addSpacing(8);
    row->addWidget(ImageR);
    pnAucCotir = new QLabel(panUpper);
    pnAucCotir->setObjectName(QStringLiteral("pnAucCotir"));
    pnAucCotir->setToolTip(QStringLiteral("Следующая цена"));
    pnAucCotir->setFrameShape(QFrame::Panel);
    pnAucCotir->setFrameShadow(QFrame::Sunken);
    pnAucCotir->setAlignment(Qt::AlignCenter);
    row->addWidget(pnAucCotir);
    pnAucTimer = new QWidget(panUpper);
    pnAucTimer->setObjectName(QStringLiteral("pnAucTimer"));
    auto* timerRow = new QHBoxLayout(pnAucTimer);
    timerRow->setContentsMargins(0, 0, 0, 0);
    pnAucTimeout = new QLabel(pnAucTimer);
    pnAucTimeout->setObjectName(QStringLiteral("pnAucTimeout"));
    pnAucTimeout->setToolTip(QStringLiteral("Время до окончания ввода заявок"));
    pnAucTimeout->setFrameShape(QFrame::Panel);
    pnAucTimeout->setFrameShadow(QFrame::Sunken);
    pnAucTimeout->setAlignment(Qt::AlignCenter);
    // Room for a full time with some margin, so the row does not shift as the digits change.
    pnAucTimeout->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00:00:00")) + 12);
    // Lets the label paint its palette's window colour, through which the auction handlers turn it
    // red or grey.
    pnAucTimeout->setAutoFillBackground(true);
    timerRow->addWidget(pnAucTimeout);
    row->addWidget(pnAucTimer);
    row->addStretch(1);
    ToolBar1 = MakeQuoteToolBar(upper);
    const auto pageButton = [this](QAction* action, const char* name, const char* letter) {
        // The button follows its action, whose every change sets the button's text again: the
        // page's letter is the action's icon text, its hint the action's text.
        action->setIconText(QString::fromUtf8(letter));
        // SetPage checks the action of the page it shows, which leaves that page's button pressed.
        action->setCheckable(true);
        auto* b = new QToolButton(ToolBar1);
        b->setObjectName(QString::fromUtf8(name));
        b->setDefaultAction(action);
        b->setAutoRaise(true);
        ToolBar1->addWidget(b);
        return b;
    };
    ToolButtonN = pageButton(PageNorm, "ToolButtonN", "С");
    ToolButtonC = pageButton(PageZaem, "ToolButtonC", "У");
    ToolButtonA = pageButton(PageAddr, "ToolButtonA", "А");
    // The condition page is not offered.
    PageZaem->setEnabled(false);
    ShowInToolBar(ToolBar1, ToolButtonC, false);
    ToolBar1->addSeparator();
    AddQuoteToolBarTail(ToolBar1, HardRefresh, acUpPanelVis, CloseCotirsView, QStringLiteral("Выкл верхнюю панель"));
    PlaceQuoteUpperPanel(upper, ToolBar1, column);

    pnMain = new QWidget(this);
    pnMain->setObjectName(QStringLiteral("pnMain"));
    auto* mainRow = new QHBoxLayout(pnMain);
    mainRow->setContentsMargins(0, 0, 0, 0);
    VSplitter = new QSplitter(Qt::Horizontal, pnMain);
    VSplitter->setObjectName(QStringLiteral("VSplitter"));
    VSplitter->setHandleWidth(2);
    VSplitter->setChildrenCollapsible(false);
    DBGridLeft = new TDBGrid(VSplitter);
    DBGridRight = new TDBGrid(VSplitter);
    SetupGrid(DBGridLeft, "DBGridLeft");
    SetupGrid(DBGridRight, "DBGridRight");
    // The grids hold on to these two sources for good. Changing the page only swaps the dataset
    // behind each source, so LeftView and RightView always name what is on screen.
    DSRCleft.SetDataSet(&CLiDSleft);
    DSRCright.SetDataSet(&CLiDSright);
    DBGridLeft->SetDataSource(&DSRCleft);
    DBGridRight->SetDataSource(&DSRCright);
    // The two sides share the window's width alike, also a new window's before any is saved.
    VSplitter->setStretchFactor(0, 1);
    VSplitter->setStretchFactor(1, 1);
    // Qt emits this signal for a dragged handle and not for setSizes, so CheckGridWidths can
    // correct the sizes without being called again by its own change.
    connect(VSplitter, &QSplitter::splitterMoved, this, [this] { CheckGridWidths(); });
    mainRow->addWidget(VSplitter);
    column->addWidget(pnMain, 1);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    // StatusDescription looks this label up by type; another QLabel put into the bar before it
    // could be found in its place.
    StatusBar1->addWidget(new QLabel(StatusBar1), 1);
    column->addWidget(StatusBar1);
    SetGridHints();
}

void Tfor_TorgCotirsN::BuildMenu() {
    pmMain = new QMenu(this);
    pmMain->setObjectName(QStringLiteral("pmMain"));
    pmMain->addAction(CounterZav);
    pmMain->addAction(CounterZavGrp);
    pmMain->addSeparator();
    pmMain->addAction(AddZav);
    // The default entry matches what a double click on a quote does.
    pmMain->setDefaultAction(AddZav);
    AddQuoteOrderMenus(pmMain, EditZav, DelZav, acGroupInfo, ShareActions);
    pmMain->addAction(SendConvLetter);
    pmMain->addAction(FixFirstLine);
    EndQuoteMenu(pmMain, acFormEdit, acFormSave, acDefColumns, acAutosize, acDockable, acUpPanelVis);
}

void Tfor_TorgCotirsN::SetGridHints() {
    const QString hint =
        FixFirstLineOn ? QStringLiteral("Фиксация верхней строки") : QStringLiteral("Нет фиксации верхней строки");
    DBGridLeft->setToolTip(hint);
    DBGridRight->setToolTip(hint);
}

void Tfor_TorgCotirsN::ArrangeDocked() {
    // Cool bar on top, the grids side by side under it, whether docked or not.
    cbMain->setVisible(UpPanelVis);
    VSplitter->setHandleWidth(2);
    acDockable->setChecked(Dockable);
}

// ---- binding ----

void Tfor_TorgCotirsN::PostCreateForm(const std::string& key) {
    try {
        TdatmodTorgClient* module = DataModule();
        // Without an open, filled table of instruments nothing is bound. key_ then stays empty,
        // and showEvent takes that as a sign to leave the settings and the page alone.
        if (!module || !module->cdsShares.Active() || module->cdsShares.IsEmpty()) return;
        key_ = key;
        module->GetShareDescription("F1", Session(), Share(), descrF1_);
        // Reads the saved flags; the lines after it carry them over to the panel and the actions.
        ApplySettings(true);
        cbMain->setVisible(UpPanelVis);
        acUpPanelVis->setChecked(UpPanelVis);
        acDockable->setChecked(Dockable);
        setAcceptDrops(Dockable);
        FixFirstLine->setChecked(FixFirstLineOn);
        SetGridHints();
        SharesStoreRegisterWindow(Session(), Share(), this);
        // Stands when GetShareData finds nothing for the instrument; otherwise it is overwritten
        // there.
        addr_zav_ = true;
        GetShareData();
        auc_comode_ = torg_auc_comode(cur_torg_system_get());
        countdown_.Notice("-", 0, 0);
        pnAucTimeout->clear();
        ShowNextPrice(false);

        // Needs the section, auction mode and address flag that GetShareData has just read.
        const TCotirsNPages pages = CotirsNPages(razdel_torg_, auc_mode_, addr_zav_);
        for (auto [button, action, on] :
             {std::tuple{ToolButtonN, PageNorm, pages.standard}, std::tuple{ToolButtonA, PageAddr, pages.addressed}}) {
            ShowInToolBar(ToolBar1, button, on);
            // ChoosePageOnShow asks the action whether a page is offered, so hiding the button
            // alone would not be enough.
            action->setEnabled(on);
        }
        PageZaem->setEnabled(false);
        // With no initial page this stays false, and UpdateActions keeps creating and editing
        // orders off.
        pageChosen_ = pages.initial != 0;
        if (pageChosen_) SetPage(pages.initial);

        Tcotir_main* registry = cotir_main();
        TCotirWindow_abstract* book = nullptr;
        {
            WaitCursor wait;
            const std::int64_t started = ClockMs();
            if (registry)
                book = registry->work_cotirwindow('A', 'C', this, Share(), Session().str(), cur_torg_system_get());
            char period[64];
            // The time the book took to come, in seconds: 1500 ms is logged as "PERIOD =1.500
            // seconds".
            std::snprintf(period, sizeof period, "PERIOD =%.3f seconds",
                          static_cast<double>(ClockMs() - started) / 1000.0);
            WriteLog(1, 1, period);
        }
        // The window stays without quotes: book_, the lots and the views are not set. The message
        // box is left out while the program is ending, the log entry is not.
        if (!book) {
            char text[256];
            std::snprintf(text, sizeof text, "Tfor_TorgCotirsN work_cotirwindow: err %s/%s ", Session().str().c_str(),
                          Share().c_str());
            if (!ProgTerminating()) MessageDlgQuiet(text, " Сообщение о событии", TMsgDlgType::mtWarning, mbOK, 0);
            WriteLog(1, 1, text, "error");
            return;
        }
        book_ = book;
        book->BindWindow(this, this, Handle());
        lot_ = book->lot;
        flot_ = book->flot;
        // Before the page is chosen again and the deals are marked, as both read the rows of the
        // views.
        BindViews();
        shareKindV_ = module->GetShareTip(Session(), Share()) == 'v';
        // Chosen a second time because the first call came before shareKindV_ was known, which
        // decides whether the standard page shows br_cot, and before the rows that the addressed
        // title counts.
        if (page_) SetPage(page_);
        MarkExpectedDeals();
        StatusDescription();
        if (razdel_torg_ == 'u' || razdel_torg_ == 'v') SyncAucs(Session().str(), Share());
    } catch (const std::exception& e) {
        LogException("Tfor_TorgCotirsN.PostCreateForm", e, true);
        throw;
    }
}

// Region "A", no basis, plant "P" and no packing give " A /  / P": the empty basis still keeps its
// place, the packing leaves no trace.
std::string CotirsNStatusText(const TShareCodeNames& names) {
    // Region and basis always stand, each in its place, named or not; plant and packing only
    // when the code names them.
    std::string text = " " + names.region + " / " + names.basis;
    for (const std::string* part : {&names.plant, &names.packing})
        if (!part->empty()) text += " / " + *part;
    return text;
}

void Tfor_TorgCotirsN::StatusDescription() {
    TShareCodeNames names;
    ShareDescrParts(Session(), Share(), names);
    const std::string text = CotirsNStatusText(names);
    if (auto* label = StatusBar1->findChild<QLabel*>()) {
        label->setText(QString::fromStdString(text));
        // The same text as a tip, for a bar too narrow to show all of it.
        label->setToolTip(QString::fromStdString(text));
    }
}

void Tfor_TorgCotirsN::BindView(TClientDataSet& view, TClientDataSet* source, const char* index) {
    // A list the book lacks closes the view, which would otherwise go on showing the rows of an
    // earlier source.
    if (!source || !source->Active()) {
        view.Close();
        return;
    }
    // Sub-lots of a complex lot are never shown.
    BindQuoteView(view, *source, index, [](TClientDataSet& ds) {
        const TField* f = ds.FindField("shlot_num");
        // True keeps the row. A list without the field keeps all its rows; with it, 0 stays and 2
        // is left out.
        return !f || f->AsInteger() <= 0;
    });
}

void Tfor_TorgCotirsN::BindViews() {
    TCotirWindow_abstract* b = Book();
    // Without a book the views keep whatever they had.
    if (!b) return;
    BindView(CLiDSleft, b->buy_std.get(), "IndexDESC");
    BindView(CLiDSright, b->sale_std.get(), "IndexASC");
    BindView(CLiDSleftCond, b->buy_cond.get(), "IndexDESC");
    BindView(CLiDSrightCond, b->sale_cond.get(), "IndexASC");
    BindView(CLiDSleftAddr, b->buy_addr.get(), "IndexDESC");
    BindView(CLiDSrightAddr, b->sale_addr.get(), "IndexASC");
}

void Tfor_TorgCotirsN::CloseViews() {
    for (TClientDataSet* v :
         {&CLiDSleft, &CLiDSright, &CLiDSleftCond, &CLiDSrightCond, &CLiDSleftAddr, &CLiDSrightAddr})
        v->Close();
}

void Tfor_TorgCotirsN::RefreshViews() {
    TCotirWindow_abstract* b = Book();
    if (!b) return;
    // The views follow the book's rows by themselves; only new datasets of the book need a
    // new clone.
    if (CLiDSleft.CloneSource() != b->buy_std.get() || CLiDSright.CloneSource() != b->sale_std.get() ||
        CLiDSleftCond.CloneSource() != b->buy_cond.get() || CLiDSrightCond.CloneSource() != b->sale_cond.get() ||
        CLiDSleftAddr.CloneSource() != b->buy_addr.get() || CLiDSrightAddr.CloneSource() != b->sale_addr.get())
        BindViews();
    // This title carries row counts, which the refresh may have changed.
    if (page_ == '3') SetAddrTitle();
    // With the top line fixed each refresh returns both grids to their first row, except while a
    // menu or an order form is working from the current one.
    if (FixFirstLineOn && !actionInProgress_) {
        for (TClientDataSet* v : {LeftView(), RightView()})
            if (v && v->Active() && !v->IsEmpty()) v->First();
    }
}

void Tfor_TorgCotirsN::BookCleared() {
    // The clones keep reading the old rows until the book's new lists are bound.
}

void Tfor_TorgCotirsN::PacePaint(QWidget* widget) {
    // A widget already held waits for the frame under way, so further changes cost only this test.
    // A window that is not visible is not held at all.
    if (!widget->updatesEnabled() || !isVisible()) return;
    widget->setUpdatesEnabled(false);
    // Only an idle timer is started. Starting a running one would put its end off again, and under
    // a steady stream of quotes the frame would never come.
    if (!paintPace_->isActive()) paintPace_->start();
}

void Tfor_TorgCotirsN::Reload() {
    // Both grids are held from before the load until the new lists are bound; reloading_ keeps the
    // frame timer from lifting the hold in between.
    DBGridLeft->setUpdatesEnabled(false);
    DBGridRight->setUpdatesEnabled(false);
    reloading_ = true;
    QPointer<Tfor_TorgCotirsN> self(this);
    // Enabled again, the grids repaint whole; a frame's pace still running enables them itself.
    const auto paintAgain = [this] {
        // Cleared before the timer is asked: a frame still running is left to enable the grids,
        // which it refuses to do while the flag is set.
        reloading_ = false;
        if (paintPace_->isActive()) return;
        DBGridLeft->setUpdatesEnabled(true);
        DBGridRight->setUpdatesEnabled(true);
    };
    try {
        if (TCotirWindow_abstract* b = Book()) b->Reload();
    } catch (...) {
        // A failed load must not leave the grids frozen. The window may be gone by then too, so it
        // is checked before its members are touched.
        if (self) paintAgain();
        throw;
    }
    // The book's load lets messages through: the window may have gone.
    if (!self) return;
    // The load may have given the book new datasets, and the clones must be bound to those before
    // the rows are marked.
    BindViews();
    MarkExpectedDeals();
    acRecInfoRefresh->trigger();
    paintAgain();
}

void Tfor_TorgCotirsN::SetPriceBounds(Currency minimum, Currency maximum) {
    // The bounds are kept in the book, which marks the rows outside or at them by its own rule;
    // here they are only handed over, and both grids then repainted.
    if (TCotirWindow_abstract* b = Book()) {
        b->min_sum = minimum;
        b->max_sum = maximum;
        b->MarkLimitRows();
    }
    DBGridLeft->viewport()->update();
    DBGridRight->viewport()->update();
}

void Tfor_TorgCotirsN::GetShareData() {
    try {
        TdatmodTorgClient* module = DataModule();
        if (!module) return;
        std::unique_ptr<TShareData> data = module->GetShareData(Share(), Session());
        // With no data for the instrument the values read earlier stay as they are, among them the
        // default PostCreateForm gives addr_zav_.
        if (!data) return;
        br_emit_ = data->br_emit;
        razdel_torg_ = data->razdel_torg;
        addr_zav_ = data->addr_zav;
        auc_mode_ = data->auc_mode;
        auc_z_status_ = data->auc_z_status;
        auc_vz_nodrob_ = data->auc_vz_nodrob;
        aucs_code_ = data->aucs_code;
        aucs_mode_ = data->aucs_mode;
        aucs_form_ = data->aucs_form;
    } catch (const std::exception& e) {
        LogException("Tfor_TorgCotirsN.GetShareData", e, true);
        throw;
    }
}

// ---- settings and showing ----

void Tfor_TorgCotirsN::ApplySettings(bool takeDockState) {
    // Nothing is touched when no settings could be read.
    if (!ReadSettings(takeDockState)) return;
    LeftTableW = std::max(1, LeftTableW);
    // The width is kept for every window of the kind: one of another instrument, or one that was
    // wider, would leave a shown window's sale grid a sliver. That grid keeps room for its
    // columns, or half the width when less.
    const int width = VSplitter->width();
    // For a splitter 800 wide and a saved 700: if the sale grid's columns need 300, the left side
    // is cut to 500; if they need 500, the right is promised only half, 400, and the left gets
    // 400.
    int left = LeftTableW;
    if (isVisible()) left = std::max(1, std::min(left, width - std::min(ColumnsWidth(DBGridRight), width / 2)));
    // A window not yet laid out may be narrower than the saved width. With 100 and 400 the total
    // becomes 402, which leaves the right side 2 rather than a negative size.
    const int total = std::max(width, left + 2);
    VSplitter->setSizes({left, std::max(1, total - left)});
    SetCaptionAndColors();
    DBGridLeft->viewport()->update();
    DBGridRight->viewport()->update();
}

void Tfor_TorgCotirsN::TransferOwnSettings(T_FormUserData& data, bool write) {
    // Without a saved width the left grid keeps its own.
    if (!write) LeftTableW = std::max(1, DBGridLeft->width());
    // One call serves both directions, chosen by write. The names are the keys in the saved
    // settings, so a renamed one would no longer find what was stored under it.
    TransferSetting(data, write, "LeftTableW", LeftTableW);
    TransferSetting(data, write, "UpPanelVis", UpPanelVis);
    TransferSetting(data, write, "FixFirstLine", FixFirstLineOn);
    TransferSetting(data, write, "ActivePage", ActivePage);
}

void Tfor_TorgCotirsN::ChoosePageOnShow() {
    // PostCreateForm enabled these according to the instrument, and the saved page may come from a
    // window of another one.
    const bool standard = PageNorm->isEnabled(), addressed = PageAddr->isEnabled();
    // A saved 1 prefers the standard page and falls back to the addressed one; any other value
    // prefers the addressed page, so a saved 2 opens it as well. With neither on offer the page
    // stays.
    if (ActivePage == 1) {
        if (standard)
            SetPage('1');
        else if (addressed)
            SetPage('3');
    } else if (addressed) {
        SetPage('3');
    } else if (standard) {
        SetPage('1');
    }
}

void Tfor_TorgCotirsN::showEvent(QShowEvent* event) {
    TShareWindowForm::showEvent(event);
    // Not bound by PostCreateForm, so there is nothing to apply.
    if (key_.empty()) return;
    // Read again because the settings are shared by all windows of the kind, and SetPage has
    // meanwhile overwritten ActivePage while binding.
    ApplySettings(true);
    ChoosePageOnShow();
}

void Tfor_TorgCotirsN::changeEvent(QEvent* event) {
    TShareWindowForm::changeEvent(event);
    // Another window taken up leaves no hint of this one over it.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) CloseHint();
}

void Tfor_TorgCotirsN::hideEvent(QHideEvent* event) {
    // The hint is a top-level window of its own, so hiding this one would leave it on the screen.
    CloseHint();
    TShareWindowForm::hideEvent(event);
}

void Tfor_TorgCotirsN::closeEvent(QCloseEvent* event) {
    try {
        SharesStoreDockEvent(Session(), Share(), this, 3, nullptr, DockHostForm(this));
        CloseHint();
        // Measured before the columns below change.
        LeftTableW = std::max(1, DBGridLeft->width());
        for (TDBGrid* g : {DBGridLeft, DBGridRight})
            for (const char* f : {"br_cot", "VisSumm_obr"}) ShowGridColumn(g, f, true);
        // Both page-dependent columns are visible at this point, so the layout is given back in
        // the same shape whichever page the window closes on. SetPage then hides again what the
        // page does not use.
        GiveBackLayout();
        if (page_) SetPage(page_);
        // Only at the end of the program does a close give up the book, the views and the
        // registration for messages.
        if (ProgTerminating()) {
            LeaveBook();
            CloseViews();
            if (Ttuz_msg_storage* registry = tuz_msg_storage()) registry->forget_window(this);
            // Freed once the close has returned to the loop that delivered it.
            deleteLater();
        }
    } catch (const std::exception& e) {
        // Logged and not passed on: Qt does not support exceptions leaving an event handler, and
        // the close is accepted all the same.
        LogException("Tfor_TorgCotirsN.FormClose", e, true);
    }
    // Until the program ends a closed window is only hidden: it stays with its book and the
    // store and comes back through ShowShareCotirs.
    event->accept();
}

LResult Tfor_TorgCotirsN::HandleMessage(MessageId msg, WParam wParam, LParam lParam) {
    switch (msg) {
        case WM_APP_SHARE_CHANGED:
            // The instrument's data is read again only for this one kind of change.
            if (wParam == '4') GetShareData();
            return 0;
        case WM_APP_APPLY_FORM_SETTINGS:
            SetCaptionAndColors();
            // The marks are worked out again after the new settings, and both grids are repainted
            // with them.
            MarkExpectedDeals();
            return 0;
        case WM_APP_COMMINFO_SYNC:
            // Posted by eventFilter when a grid takes focus; it matters only once the user has
            // opened the commodity window from here.
            if (commInfoFollows_) acCommInfo->trigger();
            return 0;
        case WM_APP_ZAV_CHANGED:
            // Only while an auction order is awaited among the user's orders.
            if (aucOrder_.Pending()) LookForAuctionOrder(false);
            return 0;
        default: return TQuoteWindowForm::HandleMessage(msg, wParam, lParam);
    }
}

// ---- pages ----

TClientDataSet* Tfor_TorgCotirsN::LeftView() const { return DSRCleft.DataSet(); }
TClientDataSet* Tfor_TorgCotirsN::RightView() const { return DSRCright.DataSet(); }

std::string Tfor_TorgCotirsN::TitleText() const { return L_ListTitles->text().toStdString(); }

void Tfor_TorgCotirsN::SetTitleText(const std::string& text) { L_ListTitles->setText(QString::fromStdString(text)); }

// Counts the addressed rows of both sides, in the views and in the book. The views leave out
// sub-lots, so a book of 5 buy and 3 sale rows with one sub-lot among them gives 7 shown of 8.
void Tfor_TorgCotirsN::SetAddrTitle() {
    TCotirWindow_abstract* b = Book();
    std::int64_t bookRows = 0;
    if (b)
        for (TClientDataSet* ds : {b->buy_addr.get(), b->sale_addr.get()})
            if (ds && ds->Active()) bookRows += ds->RecordCount();
    std::int64_t shown = 0;
    for (TClientDataSet* v : {&CLiDSleftAddr, &CLiDSrightAddr})
        if (v->Active()) shown += v->RecordCount();
    SetTitleText(CotirsNAddrTitle(shown, bookRows));
}

// These two are the only columns whose visibility depends on the page.
void Tfor_TorgCotirsN::ShowPageViews(TClientDataSet& left, TClientDataSet& right, bool brCot, bool priceObr) {
    DSRCleft.SetDataSet(&left);
    DSRCright.SetDataSet(&right);
    for (TDBGrid* g : {DBGridLeft, DBGridRight}) {
        ShowGridColumn(g, "br_cot", brCot);
        ShowGridColumn(g, "VisSumm_obr", priceObr);
    }
}

// Choosing the page already shown is allowed and useful: it applies the column visibility and the
// title anew, which closing, binding and restoring the columns rely on.
void Tfor_TorgCotirsN::SetPage(char page) {
    page_ = page;
    ActivePage = page - '0';
    switch (page) {
        case '1':
            // The sender column appears on the standard page only for an instrument of kind 'v',
            // known once PostCreateForm has asked for it.
            ShowPageViews(CLiDSleft, CLiDSright, shareKindV_, false);
            SetTitleText("Купить -СТАНДАРТ- Продать");
            break;
        case '2':
            ShowPageViews(CLiDSleftCond, CLiDSrightCond, false, true);
            SetTitleText("Купить -С УСЛОВИЕМ- Продать");
            break;
        // Any character other than '1' and '2' shows the addressed lists.
        default:
            ShowPageViews(CLiDSleftAddr, CLiDSrightAddr, true, false);
            SetAddrTitle();
            break;
    }
    PageNorm->setChecked(page == '1');
    PageZaem->setChecked(page == '2');
    PageAddr->setChecked(page == '3');
}

// ---- drawing, clicks, hint ----

void Tfor_TorgCotirsN::DrawCell(TDBGrid* grid, const QRect& rect, int dataCol, TColumn* column, std::uint8_t state) {
    // Colours are laid in layers, the later one winning: the column's own, the first row's, the
    // chosen order's, and off the addressed page the expected deal's. A chosen row that is also
    // expected to trade is therefore drawn in the colour of expected deals.
    try {
        TClientDataSet* ds = grid->DataSet();
        if (!ds || !ds->Active() || ds->IsEmpty() || !column) {
            grid->DefaultDrawColumnCell(rect, dataCol, column, state);
            return;
        }
        QColor background =
            ColorIsPresent(column->Color()) ? ColorToQColor(column->Color()) : grid->palette().color(QPalette::Base);
        QColor text = ColorIsPresent(column->Font().Color) ? ColorToQColor(column->Font().Color)
                                                           : grid->palette().color(QPalette::Text);
        const std::string zav = Text(*ds, "zav");
        // The grid holds only the rows that fit, so the row drawn is added to the window's top.
        // With the window starting at row 100, drawing row 0 is row 100 and gets no first-row
        // colour.
        if (grid->Model().WindowTop() + grid->DrawingRow() == 0) {
            background = ColorToQColor(FormColors[0]);
            text = ColorToQColor(FormColors[1]);
        }
        // The choice is kept by order number, so the colour stays with the order when rows move.
        // The empty test is needed because no choice is also an empty string.
        if (!zav.empty() && (zav == selectedLeft_ || zav == selectedRight_)) background = ColorToQColor(FormColors[4]);
        const std::string field = column->FieldName();
        std::string own;
        bool ownText = false;
        if (page_ == '3') {
            const std::string brocer = Text(*ds, "brocer");
            const std::string user = UserParticipant();
            if (field == "VisFlags") {
                own = !brocer.empty() && brocer == user ? "+" : " ";
                ownText = true;
            } else if (field == "br_cot") {
                own = CotirsNAddrFromText(brocer, Text(*ds, "brocer2"), user);
                ownText = true;
            }
        } else {
            if (Text(*ds, "VisSDEL") == "1") {
                background = ColorToQColor(FormColors[3]);
                text = ColorToQColor(FormColors[2]);
            }
            if (field == "br_cot") {
                own = Text(*ds, "br_cot");
                // Drops leading zeros: "007-12" becomes "7-12". For "000" nothing is found, the
                // count is limited to the text's size and the result is empty.
                own.erase(0, std::min(own.find_first_not_of('0'), own.size()));
                ownText = true;
            }
        }
        if (field == "c_reg") {
            own = " " + SpisCRegName(Text(*ds, "c_reg"));
            ownText = true;
        }
        // Text straight from the dataset takes this path: the background and pen are set here,
        // then the shared helper draws. The palette's selection colours win over every row colour.
        if (!ownText) {
            if (QPainter* p = grid->Canvas()) {
                const bool selected = state & gdSelected;
                p->fillRect(rect, selected ? grid->palette().color(QPalette::Highlight) : background);
                p->setPen(selected ? grid->palette().color(QPalette::HighlightedText) : text);
            }
            DrawGridCellText(grid, rect, dataCol, column, state, Text(*ds, field.c_str()), true, true, false);
            return;
        }
        DrawListCell(grid, rect.adjusted(0, 0, -2, 0), dataCol, column, state, own, background, text);
    } catch (const std::exception& e) {
        // A cell that fails is logged and left, so the rest of the grid still gets painted.
        LogException("Tfor_TorgCotirsN.grdDrawColumnCell", e, true);
    }
}

char Tfor_TorgCotirsN::FocusedGrid() const {
    if (DBGridLeft->hasFocus()) return 'L';
    if (DBGridRight->hasFocus()) return 'R';
    // Keyboard focus leaves with the window's activation (and a pop-up menu takes it): the grid
    // entered or clicked last still counts.
    if (lastEntered_) return lastEntered_ == DBGridLeft ? 'L' : 'R';
    // Neither grid has been entered yet; callers take 0 as no side.
    return 0;
}

TClientDataSet* Tfor_TorgCotirsN::FocusedView() const {
    switch (FocusedGrid()) {
        case 'L': return LeftView();
        case 'R': return RightView();
        default: return nullptr;
    }
}

void Tfor_TorgCotirsN::CellClicked(TDBGrid* grid) {
    // Until the tables are ready a click changes nothing.
    if (!TablesInitialized()) return;
    // A plain click ends any action in progress, so the fixed first line may take effect again.
    actionInProgress_ = false;
    TClientDataSet* ds = grid->DataSet();
    if (!ds || !ds->Active() || ds->IsEmpty()) return;
    const std::string zav = Text(*ds, "zav");
    std::string& selected = grid == DBGridLeft ? selectedLeft_ : selectedRight_;
    // A second click on the same order clears the choice. Each side keeps its own, so one order
    // may be chosen in each grid.
    selected = selected == zav ? std::string() : zav;
    grid->viewport()->update();
    TColumn* column = nullptr;
    const int col = grid->currentIndex().column();
    if (col >= 0 && col < grid->Columns().Count()) column = grid->Columns().Items(col);
    if (!(column && column->FieldName() == "VisFlags" && grid->hasFocus())) CloseHint();
    // A quote without an order number has nothing to look up, so an open hint goes too.
    if (zav.empty()) {
        CloseHint();
        return;
    }
    // The comparison is exact: Ctrl alone opens the commodity window in place of the hint, Ctrl
    // with Shift does not.
    if (commInfoFollows_ || QApplication::keyboardModifiers() == Qt::ControlModifier) {
        acCommInfo->trigger();
        return;
    }
    ShowOrderHint(grid);
}

void Tfor_TorgCotirsN::ShowOrderHint(TDBGrid* grid) {
    TClientDataSet* ds = grid->DataSet();
    if (!ds || !ds->Active() || ds->IsEmpty()) return;
    TCotirsNHintRow row;
    row.zav = Text(*ds, "zav");
    row.addressed = page_ == '3';
    const std::shared_ptr<Td_table_description> orders = OwnOrdersTable();
    if (!orders || !orders->has_dataset()) {
        MessageDlgQuiet("Не найдена таблица: tor_tab_zav", "Tfor_TorgCotirsN.grdCellClick", TMsgDlgType::mtError, mbOK,
                        0);
    } else {
        T_CS_Guard hold(orders->tableLock);  // the dispatcher changes the order rows under it
        TClientDataSet& own = *orders->get_dataset();
        TClientDataSet cursor;
        // A clone has its own position, so searching it does not move the current row of the table
        // others use.
        cursor.CloneCursor(own, true);
        if (cursor.Locate("zav", Variant(row.zav))) {
            row.own = true;
            BrClientDisplay(Text(cursor, "subclient"), row.subclient);
        }
    }
    // Addressed quotes carry their time in another field than the rest; a missing field gives 0.
    const TField* time = ds->FindField(row.addressed ? "vdat" : "dat");
    row.time = time ? time->AsDateTime() : 0;
    row.brocer = Text(*ds, "brocer");
    row.brocer2 = Text(*ds, "brocer2");
    row.br_cot = Text(*ds, "br_cot");
    // Both codes could be empty, so an unnamed participant is excluded before the comparison.
    row.ownQuote = row.addressed && !row.brocer.empty() && row.brocer == UserParticipant();
    row.node = GetCurTorgVyzel();
    // Worked out from the row gathered so far, so every field above must be set first. An empty
    // result skips the lookup, and the hint then goes without telephone and name.
    const std::string participant = CotirsNHintParticipant(row);
    if (TdatmodTorgClient* module = DataModule(); module && !participant.empty() && module->cdsBrocerList.Active()) {
        TClientDataSet list;
        list.CloneCursor(module->cdsBrocerList, true);
        if (list.Locate("brocer", Variant(participant))) {
            row.telef = Text(list, "telef");
            row.mnem = Text(list, "mnem");
            row.name = Text(list, "name");
        }
    }
    // Made at the first hint and used again afterwards; CloseHint only hides it. The tool-tip flag
    // makes it a window of its own, free to lie outside this one.
    if (!hint_) {
        hint_ = new QLabel(this, Qt::ToolTip | Qt::FramelessWindowHint);
        hint_->setObjectName(QStringLiteral("HintWindow"));
        hint_->setWordWrap(true);
        hint_->setMargin(2);
        hint_->setFrameShape(QFrame::Box);
        hint_->setAutoFillBackground(true);
        hint_->setBackgroundRole(QPalette::ToolTipBase);
        hint_->setForegroundRole(QPalette::ToolTipText);
    }
    QString text = QString::fromStdString(CotirsNHintText(row));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    hint_->setText(text);
    hint_->setFixedWidth(kHintWidth + 2);
    // The wrapped text decides the height, so this comes after the text and the width are set.
    hint_->setFixedHeight(hint_->heightForWidth(kHintWidth + 2) + 6);
    // Just under the window's lower left corner, so the hint does not cover the quotes.
    const QPoint at = mapToGlobal(QPoint(0, height() + 6));
    hint_->move(at);
    hint_->show();
    hintGrid_ = grid;
    // No cell yet: the first pointer move over the grid records one.
    hintCell_ = QPoint(-1, -1);
}

void Tfor_TorgCotirsN::CloseHint() {
    if (hint_) hint_->hide();
    // Stops eventFilter from following the pointer for a hint that is no longer shown.
    hintGrid_ = nullptr;
}

bool Tfor_TorgCotirsN::eventFilter(QObject* watched, QEvent* event) {
    for (TDBGrid* g : {DBGridLeft, DBGridRight}) {
        if (watched == g && event->type() == QEvent::FocusIn) {
            lastEntered_ = g;
            // Posted rather than called, so the focus change is complete before the commodity
            // window is refilled.
            PostMessage(Handle(), WM_APP_COMMINFO_SYNC, 0, 0);
        }
        // Focus events were dealt with above for the grid itself; everything below concerns its
        // viewport.
        if (watched != g->viewport()) continue;
        if (event->type() == QEvent::MouseButtonDblClick) {
            // Taken here rather than from the view's doubleClicked, which needs the press of the
            // same row just before and so misses a double click whose press went elsewhere
            // (to the hint that the first click opened) or came without one.
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QModelIndex at = g->indexAt(mouse->position().toPoint());
            // True keeps the view from handling the double click as well. Other buttons and the
            // space under the last row do nothing.
            if (mouse->button() != Qt::LeftButton || !at.isValid()) return true;
            // The new order takes its price and terms from the current row, so the row under the
            // pointer becomes current before AddZavExecute runs.
            g->setCurrentIndex(at);
            lastEntered_ = g;
            g->setFocus();
            // Keeps a refresh from jumping to the first row before the presets are read;
            // AddZavExecute or OpenOrderForm clears it.
            actionInProgress_ = true;
            AddZavExecute();
            return true;
        }
        // The hint tells of a cell under the pointer: it goes when the pointer leaves its grid.
        if (event->type() == QEvent::Leave && hintGrid_ == g) CloseHint();
        if (event->type() == QEvent::MouseMove) {
            actionInProgress_ = false;
            if (hint_ && hint_->isVisible() && hintGrid_ == g) {
                const QModelIndex at = g->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
                const QPoint cell(at.column(), at.row());
                // The first move only remembers the cell. With the pointer first seen at row 4,
                // moves within that cell keep the hint and a move to row 5 closes it.
                if (hintCell_ == QPoint(-1, -1))
                    hintCell_ = cell;
                else if (hintCell_ != cell)
                    CloseHint();
            }
        }
    }
    return TShareWindowForm::eventFilter(watched, event);
}

// ---- orders from a quote ----

void Tfor_TorgCotirsN::FillTermsFromRow(TClientDataSet& ds, TZavPresets& p, bool keepPeriods) {
    p.c_reg = Text(ds, "c_reg");
    p.c_st_pos = Text(ds, "c_st_pos");
    p.c_st_opl = Text(ds, "c_st_opl");
    // A new order gets usable defaults, an empty code becoming "01" and a term of -1 becoming 0. A
    // counter order passes true and takes the quote's terms exactly as they stand.
    if (!keepPeriods) {
        if (p.c_st_pos.empty()) p.c_st_pos = "01";
        if (p.c_st_opl.empty()) p.c_st_opl = "01";
    }
    const TField* pos = ds.FindField("c_sr_pos");
    const TField* opl = ds.FindField("c_sr_opl");
    p.c_sr_pos = pos ? pos->AsInteger() : 0;
    p.c_sr_opl = opl ? opl->AsInteger() : 0;
    if (!keepPeriods) {
        p.c_sr_pos = std::max(0, p.c_sr_pos);
        p.c_sr_opl = std::max(0, p.c_sr_opl);
    }
    p.c_dop = Text(ds, "c_dop");
}

void Tfor_TorgCotirsN::OpenOrderForm(TZavPresets& presets) {
    QPointer<Tfor_TorgCotirsN> self(this);
    // An empty number with presets opens a new order; EditZavExecute does the opposite, a number
    // without presets.
    ShowZavForm(std::string(), &presets);
    // The form's opening may pump: the window may be gone.
    if (self) actionInProgress_ = false;
}

void Tfor_TorgCotirsN::OpenCounterForm(TClientDataSet& view, TZavPresets& p) {
    p.account = 0;
    FillTermsFromRow(view, p, true);
    // A list without the field counts as false.
    const TField* nodrob = view.FindField("nodrob_zav");
    p.nodrob_zav = nodrob && nodrob->AsBoolean();
    OpenOrderForm(p);
}

void Tfor_TorgCotirsN::AddZavExecute() {
    // Tested here because a double click calls this method directly and not through the action.
    if (!AddZav->isEnabled()) return;
    const char focused = FocusedGrid();
    // The section, the user's role, the grid and the page together decide which side may be
    // entered; 0 means that none may be here.
    const TCotirsNNewOrder side = CotirsNAddZavSide(razdel_torg_, IsCustomer(), focused, page_);
    if (side.side == 0) {
        actionInProgress_ = false;
        return;
    }
    TZavPresets p;
    ZavPresetsInit(p);
    p.session = Session();
    p.share = Share();
    p.tip_op = side.side;
    p.tip_dop = side.tip_dop;
    p.account = 0;
    // The view is the one named by the decision, which need not be the focused one.
    TClientDataSet* view = side.view == 'L' ? LeftView() : RightView();
    // With no quote to start from the form still opens, with the instrument, side and order type
    // filled in.
    if (view && view->Active() && !view->IsEmpty()) {
        p.summ = view->FieldByName("summ").AsCurrency();
        p.summ_cup = view->FieldByName("summ_cup").AsCurrency();
        FillTermsFromRow(*view, p, false);
    }
    OpenOrderForm(p);
}

void Tfor_TorgCotirsN::CounterZavExecute() {
    if (!CounterZav->isEnabled()) return;
    const char focused = FocusedGrid();
    TClientDataSet* view = FocusedView();
    if (!focused || !view || !view->Active() || view->IsEmpty()) return;
    TZavPresets p;
    ZavPresetsInit(p);
    p.session = Session();
    p.share = Share();
    // The answer goes the other way: a quote in the buy grid is met by a sale, one in the sale
    // grid by a purchase.
    p.tip_op = focused == 'L' ? 's' : 'b';
    // The page fixes the type on the standard and addressed pages. On the conditional page it is
    // the first character of the row's own type, which for empty text is the terminating zero.
    p.tip_dop = page_ == '1' ? '1' : page_ == '3' ? '6' : Text(*view, "tip_dop").c_str()[0];
    if (page_ == '2') p.summ_obr = view->FieldByName("summ_obr").AsCurrency();
    p.kolich = view->FieldByName("kolich").AsCurrency();
    p.summ = view->FieldByName("summ").AsCurrency();
    p.summ_cup = view->FieldByName("summ_cup").AsCurrency();
    // The sender of the addressed quote becomes the addressee of the answer.
    if (page_ == '3') p.brocer2 = Text(*view, "brocer");
    OpenCounterForm(*view, p);
}

void Tfor_TorgCotirsN::CounterZavGrpExecute() {
    // Groups are formed on the standard page only.
    if (!CounterZavGrp->isEnabled() || page_ != '1') return;
    const char focused = FocusedGrid();
    TClientDataSet* view = FocusedView();
    if (!focused || !view || !view->Active() || view->IsEmpty()) return;
    TCotirGroup group;
    // The side of the quotes being gathered; the order's own side, set further down, is the
    // opposite.
    group.side = focused == 'L' ? 'b' : 's';
    std::optional<std::int64_t> lot;
    if (TCotirWindow_abstract* b = Book()) lot = b->lot.raw;
    CotirGroupOfView(lot, view, true, group);
    // No quantity gathered means there is nothing to answer.
    if (group.kolich == 0) return;
    TZavPresets p;
    ZavPresetsInit(p);
    p.session = Session();
    p.share = Share();
    p.tip_op = focused == 'L' ? 's' : 'b';
    p.tip_dop = '1';
    p.kolich = Currency::FromRaw(group.kolich);
    p.summ = Currency::FromRaw(group.summ);
    p.summ_cup = Currency::FromRaw(group.summ_cup);
    // Quantity and prices are the group's, while the terms and the nodrob_zav flag come from the
    // current row.
    OpenCounterForm(*view, p);
}

void Tfor_TorgCotirsN::EditZavExecute() {
    if (!EditZav->isEnabled()) return;
    TClientDataSet* view = FocusedView();
    TdatmodTorgClient* module = DataModule();
    if (!view || !view->Active() || view->IsEmpty() || !module) return;
    const std::string zav = Text(*view, "zav");
    // An order that is not the user's own is passed over without a sound; deletion signals it.
    if (!module->IsOwnZavByNum(zav)) return;
    QPointer<Tfor_TorgCotirsN> self(this);
    ShowZavForm(zav, nullptr);
    if (self) actionInProgress_ = false;
}

void Tfor_TorgCotirsN::DelZavExecute() {
    if (!DelZav->isEnabled()) return;
    TClientDataSet* view = FocusedView();
    TdatmodTorgClient* module = DataModule();
    if (!view || !view->Active() || view->IsEmpty() || !module) return;
    const std::string zav = Text(*view, "zav");
    if (!module->IsOwnZavByNum(zav)) {
        Beep2();
        actionInProgress_ = false;
        return;
    }
    // Copied as text before the call, since the row may change or disappear while messages are let
    // through.
    const std::string price = Text(*view, "VisSumm"), quantity = Text(*view, "VisKolich");
    QPointer<Tfor_TorgCotirsN> self(this);
    std::string error;
    // Waits for the server, pumping messages: the window may be closed and freed meanwhile.
    DeleteZavByNum(zav, price, quantity, error, false, true);
    if (self) actionInProgress_ = false;
}

void Tfor_TorgCotirsN::SendConvLetterExecute() {
    if (!TablesInitialized()) return;
    TClientDataSet* view = FocusedView();
    if (!view || !view->Active()) return;
    const std::shared_ptr<Td_table_description> orders = OwnOrdersTable();
    if (!orders || !orders->has_dataset()) {
        MessageDlgQuiet("Не найдена таблица: tor_tab_zav", "Tfor_TorgCotirsN.SendConvLetterExecute",
                        TMsgDlgType::mtError, mbOK, 0);
        return;
    }
    std::int32_t participant = 0, trader = 0;
    // On the addressed page the letter goes to the other party: to the sender, or to the addressee
    // when the user sent the quote.
    if (page_ == '3') {
        std::string code = Text(*view, "brocer");
        if (code == UserParticipant()) code = Text(*view, "brocer2");
        participant = CodeNumber(code);
        if (participant <= 0) Beep(1000, 100);
    } else if (const std::string brCot = Text(*view, "br_cot"); !brCot.empty()) {
        // "12-345" is participant 12, trader 345. Without a dash the whole text is read as the
        // participant and the trader stays 0.
        const std::size_t dash = brCot.find('-');
        participant = LeadingInt(brCot.substr(0, dash));
        trader = dash == std::string::npos ? 0 : LeadingInt(brCot.substr(dash + 1));
        if (participant <= 0 || trader <= 0) Beep(1000, 100);
    } else {
        // A quote that names no sender is looked up by its number among the user's orders.
        bool found = false;
        {
            T_CS_Guard hold(orders->tableLock);  // the dispatcher changes the order rows under it
            TClientDataSet cursor;
            cursor.CloneCursor(*orders->get_dataset(), true);
            if (cursor.Locate("zav", Variant(Text(*view, "zav")))) {
                found = true;
                participant = CodeNumber(Text(cursor, "brocer"));
            }
        }
        // After the guard's block, so the table is not kept locked while the tone sounds.
        if (!found) Beep(1000, 100);
    }
    // An unknown participant only sounds the tone: the letter panel still opens, with 0.
    participant = std::max(0, participant);
    if (OrderSlots().MessagesPanelLetter) OrderSlots().MessagesPanelLetter(participant, trader);
}

void Tfor_TorgCotirsN::GroupInfoExecute() {
    if (!acGroupInfo->isEnabled() || page_ != '1') return;
    const char focused = FocusedGrid();
    TClientDataSet* view = FocusedView();
    TCotirWindow_abstract* b = Book();
    // No book ends it here, whereas CounterZavGrpExecute goes on without a lot.
    if (!focused || !view || !b) return;
    TCotirGroup group;
    group.side = focused == 'L' ? 'b' : 's';
    CotirGroupOfView(b->lot.raw, view, false, group);
    ShowCotirGroupInfo(descrF1_, group);
}

// Everything hangs on the focused grid and its current row, so the states hold only for the moment
// of the call; the context menu calls this just before it opens.
void Tfor_TorgCotirsN::UpdateActions() {
    TClientDataSet* view = FocusedView();
    const bool trading = !IsInformMode();
    const bool rows = view && view->Active() && !view->IsEmpty();
    CounterZav->setEnabled(trading && rows);
    // Rows are not required: an order can be created on an empty list.
    AddZav->setEnabled(trading && pageChosen_);
    EditZav->setEnabled(trading && rows && pageChosen_);
    DelZav->setEnabled(trading && rows);
    acGroupInfo->setEnabled(rows && page_ == '1' && Book() && FocusedGrid());
    bool group = false;
    // Gathers the group just as CounterZavGrpExecute does, so the entry is offered only when there
    // is a quantity to answer.
    if (trading && rows && page_ == '1') {
        TCotirGroup g;
        std::optional<std::int64_t> lot;
        if (TCotirWindow_abstract* b = Book()) lot = b->lot.raw;
        CotirGroupOfView(lot, view, true, g);
        group = g.kolich != 0;
    }
    CounterZavGrp->setEnabled(group);
    SendConvLetter->setEnabled(TablesInitialized() && FocusedGrid());
    acAutosize->setEnabled(false);
    ShowFormActions();
    acCommInfo->setEnabled(static_cast<bool>(OrderSlots().ShowCommInfo));
    EnableShareWindowActions(Session(), Share(), ShareActions, trading);
}

void Tfor_TorgCotirsN::CheckGridWidths() {
    // Within a pixel counts as filled: columns needing 400 match a grid of 399, 400 or 401.
    const auto filled = [](TDBGrid* g) { return std::abs(ColumnsWidth(g) - g->width()) <= 1; };
    QList<int> sizes = VSplitter->sizes();
    if (sizes.size() == 2 && filled(DBGridLeft)) {
        // One pixel moves from the right side to the left, so the total is unchanged and the left
        // grid no longer fits its columns exactly.
        sizes[0] += 1;
        sizes[1] -= 1;
        VSplitter->setSizes(sizes);
    }
    DBGridLeft->verticalScrollBar()->setValue(DBGridLeft->verticalScrollBar()->value());
    // Read again, because the step above may have moved the handle.
    sizes = VSplitter->sizes();
    if (sizes.size() == 2 && filled(DBGridRight)) {
        sizes[0] -= 1;
        sizes[1] += 1;
        VSplitter->setSizes(sizes);
    }
    DBGridRight->verticalScrollBar()->setValue(DBGridRight->verticalScrollBar()->value());
    // Remembered as the width the settings will save.
    LeftTableW = std::max(1, DBGridLeft->width());
}

// ---- auction indicators ----

char Tfor_TorgCotirsN::AucState() const {
    if (aucs_form_) {
        // An open auction panel knows the state best. When it is closed or gives none, the last
        // state read or notified stands in.
        if (TTorgClientWindows* w = torg_client_windows())
            if (const std::optional<char> state = w->aucs_form_status(aucs_form_)) return *state;
    }
    return auc_z_status_;
}

void Tfor_TorgCotirsN::CotirsNAucNotify(TTorgChar session, const std::string& share, const std::string& zav) {
    // A notice about another instrument or session is not for this window.
    if (session != Session() || share != Share()) return;
    MarkExpectedDeals();
    // Only the number is recorded here; the search in the user's orders follows under the table's
    // lock.
    aucOrder_.Notice(zav, nullptr);
    LookForAuctionOrder(true);
}

void Tfor_TorgCotirsN::LookForAuctionOrder(bool notice) {
    if (!TablesInitialized()) return;
    const std::shared_ptr<Td_table_description> orders = OwnOrdersTable();
    if (!orders || !orders->has_dataset()) return;
    bool found = false;
    {
        T_CS_Guard hold(orders->tableLock);  // the dispatcher changes the order rows under it
        TClientDataSet* own = orders->get_dataset();
        // A notice starts a search for the recorded number; a later change of the orders only
        // continues the one still pending.
        found = notice ? aucOrder_.Notice(aucOrder_.Number(), own) : aucOrder_.OrdersChanged(own);
    }
    // A fresh notice updates the price even when the order has not arrived yet. A change of the
    // orders does so only once it has been found.
    if (notice || found) {
        aucOrderFound_ = found;
        ShowNextPrice(found);
    }
}

void Tfor_TorgCotirsN::CotirsNAucState(TTorgChar session, const std::string& share, const std::string& status,
                                       const std::string&) {
    if (session != Session() || share != Share()) return;
    // An empty status keeps the one known before.
    if (!status.empty()) auc_z_status_ = status[0];
    // Goes through AucState and not the notice itself, because an open auction panel has the last
    // word.
    countdown_.SetState(AucState());
    const TAucCountdown::Panel& panel = countdown_.GetPanel();
    QPalette pal = pnAucTimeout->palette();
    pal.setColor(QPalette::Window, panel.red ? QColor(Qt::red) : QColor(Qt::lightGray));
    pnAucTimeout->setPalette(pal);
}

void Tfor_TorgCotirsN::CotirsNAucTimer(TTorgChar session, const std::string& share, const std::string& mark,
                                       TDateTime remaining) {
    if (session != Session() || share != Share()) return;
    const bool run = countdown_.Notice(mark, AucState(), remaining);
    if (run) {
        // A running timer is left alone, so frequent notices do not put off its next step.
        if (!tmAuction->isActive()) tmAuction->start();
    } else {
        tmAuction->stop();
    }
    const TAucCountdown::Panel& panel = countdown_.GetPanel();
    pnAucTimer->setVisible(panel.visible);
    QPalette pal = pnAucTimeout->palette();
    pal.setColor(QPalette::Window, panel.red ? QColor(Qt::red) : QColor(Qt::lightGray));
    pnAucTimeout->setPalette(pal);
    pnAucTimeout->setText(QString::fromStdString(panel.text));
    // Steps at once, so the text does not wait for the timer's first period.
    if (run) AuctionTick();
}

void Tfor_TorgCotirsN::AuctionTick() {
    // The countdown may have ended since the last tick; the timer then stops itself.
    if (!countdown_.Running()) {
        tmAuction->stop();
        return;
    }
    // The share's open auction panel keeps its own countdown.
    if (aucs_form_ && torg_client_windows() && torg_client_windows()->aucs_form_status(aucs_form_)) return;
    countdown_.Step();
    pnAucTimeout->setText(QString::fromStdString(countdown_.GetPanel().text));
}

void Tfor_TorgCotirsN::ShowNextPrice(bool found) {
    TShareTotals totals;
    bool known = false;
    if (TdatmodTorgClient* module = DataModule()) {
        Currency s, b, mx, mn;
        // Stays false without a data module, and NextPrice is told so and does not take the zero
        // totals for real ones.
        known = module->GetShareCotirTotals(Session(), Share(), totals.c_chag, s, b, mx, mn);
        totals.cot_s_sum = s.raw;
        totals.cot_b_sum = b.raw;
        totals.max_sum = mx.raw;
        totals.min_sum = mn.raw;
    }
    const TNextPrice next = NextPrice(razdel_torg_, IsCustomer(), known, totals, cen_value());
    pnAucCotir->setText(QString::fromStdString(next.text));
    pnAucCotir->setToolTip(QString::fromStdString(next.hint.empty() ? "Следующая цена" : next.hint));
    // Red tells that the awaited auction order is among the user's orders.
    pnAucCotir->setStyleSheet(found ? QStringLiteral("color: red;") : QStringLiteral("color: black;"));
    // No price to name, no empty frame in the panel.
    pnAucCotir->setVisible(!next.text.empty());
}

void Tfor_TorgCotirsN::MarkExpectedDeals() {
    // Expected deals exist only on the standard page and in sections 'u' and 'v'.
    if (page_ != '1' || (razdel_torg_ != 'u' && razdel_torg_ != 'v')) return;
    // In 'u' the single side is the sale list and the many are the buy quotes; in 'v' it is the
    // other way round.
    TClientDataSet* single = razdel_torg_ == 'u' ? &CLiDSright : &CLiDSleft;
    TClientDataSet* many = razdel_torg_ == 'u' ? &CLiDSleft : &CLiDSright;
    // Both sides are needed to match them, so while either list is closed the marks stay as they
    // are.
    if (!single->Active() || !many->Active()) return;
    MarkExpectedDealsOf(single, many, razdel_torg_, auc_vz_nodrob_, auc_comode_);
    DBGridLeft->viewport()->update();
    DBGridRight->viewport()->update();
}

// ---- the program's windows ----

std::vector<Tfor_TorgCotirsN*> CotirsNWindows() { return gWindows; }

// Null when no open window has the handle, as when it has gone since the handle was taken.
Tfor_TorgCotirsN* CotirsNWindowOf(WindowHandle handle) {
    for (Tfor_TorgCotirsN* w : gWindows)
        if (w->Handle() == handle) return w;
    return nullptr;
}

TCotirsNRegistration::TCotirsNRegistration()
    : maker_(RegisterQuoteWindow<Tfor_TorgCotirsN>(kCurrentQuotesKind, TRedrawStepOrder::TorgCotirsN)) {}

// The redraw step is taken out by hand; maker_ is a member and goes right after this body.
TCotirsNRegistration::~TCotirsNRegistration() { UnregisterRedrawStep(TRedrawStepOrder::TorgCotirsN); }
