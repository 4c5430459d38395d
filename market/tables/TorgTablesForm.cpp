/*
 * Shows three trading tables, one per tab, as read-only grids that share a navigator, a menu and
 * one settings file. OpenDataSet is the centre: it remembers the current row, closes the table,
 * turns the tab's filter into date bounds and a filter text, reopens the rows and looks for the
 * remembered row again. State kept per table, such as bounds, row keys and clone systems, sits in
 * arrays indexed by the kind less one. Changing the tab closes the other tables' rows. Computed
 * cells take their text from the table's current record, so drawing relies on the grid having
 * moved the table to the row being painted.
 */
#include "market/tables/TorgTablesForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTabWidget>
#include <QToolBar>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

#include "foundation/mxDataset.h"
#include "market/tables/TorgTables.h"
#include "market/tables/TorgTablesPropsForm.h"
#include "market/store/SharesStore.h"
#include "orders/OrderSlots.h"
#include "orders/lists/TradeListWindow.h"
#include "platform/AppMessages.h"
#include "platform/Clock.h"
#include "platform/dataset/FilterExpr.h"
#include "session/client/TTorgClientParams.h"
#include "session/client/TTorgSessionValues.h"
#include "session/client/money_format.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/store/d_server.h"
#include "session/trading/TApserv_internal_data.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/CoolBar.h"
#include "ui/controls/CoolBarBands.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/controls/FormCaption.h"
#include "ui/controls/MessageDates.h"
#include "ui/controls/TextRoutines.h"
#include "ui/controls/TradeTables.h"
#include "ui/controls/VclColors.h"
#include "ui/controls/WaitCursor.h"
#include "ui/controls/mxDBNavigator.h"
#include "ui/controls/mxODMenus.h"
#include "ui/controls/mxVCL.h"
#include "ui/grid/DBGrid.h"
#include "ui/grid/DBGridColumns.h"
#include "ui/grid/GridCellDrawing.h"
#include "ui/grid/GridColumns.h"
#include "ui/properties/DSListView.h"

namespace {

constexpr const char* kIni = "TorgTable.ini";
constexpr const char* kInstance = "Inst0001";
// This array and the four below follow the order of TTorgTableKind, whose values start at 1, so
// they are indexed with the kind less one. A change of order in one must be made in all of them.
constexpr const char* kTableNames[] = {"tor_tab_sdel_all", "tor_tab_cen_day", "tor_tab_index"};
constexpr const char* kOpenPlaces[] = {"TorgTables.TTorgTablesForm.OpenSdelsDataSet",
                                       "TorgTables.TTorgTablesForm.OpenCensDataSet",
                                       "TorgTables.TTorgTablesForm.OpenIndexDataSet"};
constexpr const char* kDrawPlaces[] = {"TorgTables.TTorgTablesForm.dbgrdSdelsDrawColumnCell",
                                       "TorgTables.TTorgTablesForm.dbgrdCensDrawColumnCell",
                                       "TorgTables.TTorgTablesForm.dbgrdIndexDrawColumnCell"};
constexpr const char* kCaptions[] = {"Сделки", "Цены", "Индексы"};
constexpr const char* kSettingNames[] = {"Sdels", "Cens", "Index"};

// The one window; it clears this when it goes.
QPointer<TTorgTablesForm> gInstance;

// Null when there is no data module or it is of another class, so callers test the result before
// using it.
TdatmodTorgClient* DataModule() { return dynamic_cast<TdatmodTorgClient*>(torg_data_module()); }

std::string Upper(const std::string& text) { return QString::fromStdString(text).toUpper().toStdString(); }
std::string Lower(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

// A missing field reads as empty text, which lets RememberAndClose ask the same fields of all
// three tables.
std::string FieldText(TClientDataSet& ds, const char* name) {
    const TField* f = ds.FindField(name);
    return f ? f->AsString() : std::string();
}

// A missing field and a null one both read as 0, so amounts made from them show a zero and not a
// blank.
double FieldFloat(TClientDataSet& ds, const char* name) {
    const TField* f = ds.FindField(name);
    return f && !f->IsNull() ? f->AsFloat() : 0.0;
}

// A date-time field, or a text "yyyymmddhhnnss" read as one.
TDateTime FieldDate(const TField& f) {
    if (f.IsNull()) return 0;
    if (f.DataType() == ftDateTime || f.DataType() == ftFloat) return f.AsDateTime();
    return tuz_StrToDateTimeCompact(f.AsString());
}

std::string DateText(const TField* f) {
    if (!f || f->IsNull()) return {};
    return FormatDateTime("dd\".\"mm\".\"yyyy hh\":\"nn", FieldDate(*f));
}

// Only the first character decides: the text counts as set when that character is not a no-value
// mark. The index filter keeps its kind in the same `session` field, so this test serves it too.
bool SessionSet(const std::string& session) {
    const QString s = QString::fromStdString(session);
    return !s.isEmpty() && !IsNoValueChar(s.at(0).unicode());
}

// The columns whose texts the window computes; the others are drawn as stored.
bool ComputedColumn(TTorgTableKind kind, const std::string& field) {
    // The names are in upper case because DrawCell converts the field name before asking. A column
    // given a text in CellText must be listed here as well, or the grid goes on drawing the stored
    // value.
    static const std::vector<std::string> computed[] = {{"DAT", "TIP", "SUMM", "KOLICH", "SHA_NAME"},
                                                        {"DAT", "SR_CENA", "OB_KOL", "KOL_SDEL", "CUR_MIN", "CUR_MAX",
                                                         "OB_SUM", "M_OPEN", "M_CLOSE", "IND_SRED", "SHA_NAME"},
                                                        {"DAT", "VALUE", "PVALUE", "PR_CLOSE"}};
    const std::vector<std::string>& list = computed[kind - 1];
    return std::find(list.begin(), list.end(), field) != list.end();
}

}  // namespace

// ---- filters ----

bool TorgShareFilterOn(const TTorgTableFilter& filter) {
    // All three conditions are needed, so a filter switched on with "*" as its share restricts
    // nothing. The row filter, the caption and the charts all ask this one function and therefore
    // agree on whether an instrument is chosen.
    return filter.useShare && SessionSet(filter.session) && !IsAllMark(filter.share);
}

TTorgTableBounds TorgTableBounds(TTorgTableKind kind, const TTorgTableFilter& filter) {
    TTorgTableBounds b;
    GetPeriodDates(filter.dateType == 1, filter.datePeriod, filter.range, b.start, b.end);
    // Makes the end exclusive, so that the last day counts whole. With start and end both 45000,
    // InBounds accepts every moment from 45000.0 up to, but not including, 45001.0.
    b.end += 1;
    // Only the kind or the instrument goes into the filter text. The dates are left to InBounds,
    // which reads the field through FieldDate and so copes with both date fields and dates stored
    // as text.
    if (kind == kTorgIndex) {
        if (SessionSet(filter.session)) b.filter = "(tip=" + QuotedFilterText(filter.session) + ") ";
    } else if (TorgShareFilterOn(filter)) {
        // Quoted, so that a code holding a quote finds its own rows and no others.
        b.filter =
            "(session=" + QuotedFilterText(filter.session) + ") and (share=" + QuotedFilterText(filter.share) + ") ";
    }
    return b;
}

// ---- making ----

TTorgTablesForm::TTorgTablesForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TorgTablesForm"));
    setWindowTitle(QString::fromStdString(initCaption_));
    // RegisterAndReadSettings returns at once when there is no handle, so the handle has to exist
    // before the window is first registered.
    CreateHandle();
    // The actions come first because the toolbar and the pop-up menu built next take them by
    // pointer, and DefaultSettings reads the check mark of one of them.
    BuildActions();
    BuildControls();
    BuildMenu();
    const double value = cen_value();
    // The divisor is rounded to a whole number, and whatever would round to 0 or is not finite
    // becomes 1. So 999.6 gives 1000 and 0.4 gives 1, and amounts are not divided by zero.
    divisor_ = std::isfinite(value) && std::llround(value) != 0 ? static_cast<double>(std::llround(value)) : 1;
    showKol_ = TorgClientParams.shareshowkol;
    showLot_ = TorgClientParams.shareshowlot;
    // Follows BuildControls because the scroll handlers set here write into the edit fields made
    // there.
    PrepareTables();
    DefaultSettings();
    DefaultColors();
    // Taken while the columns are still as BuildControls made them; acDefColumns restores the
    // active grid from these copies.
    for (TTorgTableKind k : {kTorgSdels, kTorgCens, kTorgIndex}) BackupGridColumns(GridOf(k), backups_[k - 1]);
    // Measured before LoadCoolBarBands applies the saved bands, so it is the height of the bar as
    // built. The WM_APP_COOLBAR_LAYOUT handler hands it on together with the height of that
    // moment.
    coolBarHeight_ = CoolBarHeight(cbMain);
    SetBarsColor(cbMain, clWhite, false);
    TListUserData data(kIni);
    LoadCoolBarBands(cbMain, data.FileName());
    AddFormSysMenuItems(this);
    resize(760, 420);
    // Made with its native window, as the framework's windows are: showing the window
    // (ShowFormNormal) shows only a window that has one (WinControlAlive).
    create();
    // Set last, so a constructor that throws leaves no instance behind. The QPointer turns null by
    // itself when the window is deleted.
    gInstance = this;
}

TTorgTablesForm::~TTorgTablesForm() {
    DestroyHandle();
    // Clones have to be given back to the store while the tables they were made into still exist.
    for (TTorgTableKind k : {kTorgSdels, kTorgCens, kTorgIndex}) RememberAndClose(k);
    // Cut while all the members still live, so that no source is left pointing at a destroyed
    // table, whatever order the members go in.
    for (TDataSource* s : {&dsSdels, &dsCens, &dsIndex}) s->SetDataSet(nullptr);
}

void TTorgTablesForm::DefaultColors() { SetOwnFormColors(FormColors, {clWindow, clWindow, clWindow, clWindow, clRed}); }

void TTorgTablesForm::DefaultSettings() {
    // "Today" is the day the window was made.
    const double today = std::floor(ClockDateTime());
    TTorgTableFilter def;
    def.range = {today, today};
    // The filters are six independent copies, so a later change to a current filter leaves its
    // default alone.
    DefSdels = Sdels = DefCens = Cens = DefIndex = Index = def;
    TorgTable = kTorgSdels;
    // The panel's present state, not a fixed value, is what ReadSettings starts from.
    UpPanelVis = acUpPanelVis->isChecked();
}

void TTorgTablesForm::PrepareTables() {
    TCDSTable* tables[] = {&cdsSdels, &cdsCens, &cdsIndex};
    TDataSource* sources[] = {&dsSdels, &dsCens, &dsIndex};
    for (int i = 0; i < 3; ++i) {
        TCDSTable& t = *tables[i];
        // The index is chosen only for a prepared table, since PrepareTorgTable is what copies the
        // index definitions.
        if (PrepareTorgTable(t, kTableNames[i])) t.SetIndexName(std::string(kTableNames[i]) + "_vdat");
        t.SetReadOnly(true);
        const int slot = i;
        // The callback looks into `bounds_` for each record, so new bounds need no new callback.
        // `slot` is captured by value because the loop variable is gone when the callback runs.
        // OpenTorgTableRows carries the callback over to a clone.
        t.SetOnFilterRecord([this, slot](TClientDataSet& ds) { return InBounds(slot, ds); });
        sources[i]->SetDataSet(&t);
    }
    // Deals and prices have edit fields under their grids that follow the current row. The index
    // tab has none, so its table gets no scroll handler.
    cdsSdels.AfterScroll = [this](TClientDataSet&) { ShowRowDetails(kTorgSdels); };
    cdsCens.AfterScroll = [this](TClientDataSet&) { ShowRowDetails(kTorgCens); };
}

void TTorgTablesForm::BuildActions() {
    const auto make = [this](const char* name, const char* text, QKeySequence key = {}) {
        auto* a = new QAction(QString::fromUtf8(text), this);
        a->setObjectName(QString::fromUtf8(name));
        if (!key.isEmpty()) a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        // A shortcut works only for an action that belongs to a widget. Adding each one to the
        // window makes its keys work without the menu ever having been opened.
        addAction(a);
        return a;
    };
    acRefresh = make("acRefresh", "Обновить", QKeySequence(Qt::Key_F5));
    acRefresh->setToolTip(QStringLiteral("Обновить таблицы"));
    acExit = make("acExit", "Закрыть форму");
    acExit->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_F4), QKeySequence(Qt::Key_Escape)});
    acRecInfo = make("acRecInfo", "Информация о записи", QKeySequence(Qt::Key_F3));
    acDefColumns = make("acDefColumns", "Установки полей по умолчанию");
    acUpPanelVis = make("acUpPanelVis", "Верхняя панель");
    acUpPanelVis->setCheckable(true);
    acUpPanelVis->setChecked(true);
    acParams = make("acParams", "Отбор...");
    acDefParams = make("acDefParams", "Отбор по умолчанию");
    acCotirsChart = make("acCotirsChart", "Котировки");
    acSdelsChart = make("acSdelsChart", "Сделки");
    acCensChart = make("acCensChart", "Цены");
    acIndexChart = make("acIndexChart", "Индексы");

    connect(acRefresh, &QAction::triggered, this, [this] {
        WaitCursor wait;
        // Opening pumps messages, so a second F5 could start another refresh inside this one; the
        // disabled action refuses it.
        acRefresh->setEnabled(false);
        RefreshActive();
        acRefresh->setEnabled(true);
    });
    connect(acExit, &QAction::triggered, this, &QWidget::close);
    connect(acRecInfo, &QAction::triggered, this, [this] { recInfo_ = ShowRecordInfo(&TableOf(ActiveKind()), this); });
    connect(acDefColumns, &QAction::triggered, this,
            [this] { RestoreGridColumns(GridOf(ActiveKind()), backups_[ActiveKind() - 1].get()); });
    connect(acUpPanelVis, &QAction::triggered, this, [this] {
        UpPanelVis = acUpPanelVis->isChecked();
        cbMain->setVisible(UpPanelVis);
    });
    connect(acParams, &QAction::triggered, this, [this] {
        TTorgTablesPropsForm dialog(this);
        dialog.exec();
    });
    connect(acDefParams, &QAction::triggered, this, [this] {
        const TTorgTableKind k = ActiveKind();
        FilterOf(k) = DefFilterOf(k);
        // The filter has just been replaced, so the bounds and the filter text must be computed
        // again; passing false would reopen the rows under the old ones.
        OpenDataSet(k, true);
        UpdateCaption();
    });
    connect(acCotirsChart, &QAction::triggered, this, [this] { ChartExecute(0); });
    connect(acSdelsChart, &QAction::triggered, this, [this] { ChartExecute(1); });
    connect(acCensChart, &QAction::triggered, this, [this] { ChartExecute(2); });
}

void TTorgTablesForm::BuildControls() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    cbMain = new TCoolBar(this);
    cbMain->setObjectName(QStringLiteral("cbMain"));
    auto* band = new QWidget(cbMain);
    band->setObjectName(QStringLiteral("pnUpper"));
    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(2, 1, 2, 1);
    dbnMain = new TmxDBNavigator(band);
    dbnMain->setObjectName(QStringLiteral("dbnMain"));
    dbnMain->SetVisibleButtons(TmxDBNavigator::Buttons(
        {TmxDBNavigator::nbFirst, TmxDBNavigator::nbPrior, TmxDBNavigator::nbNext, TmxDBNavigator::nbLast}));
    row->addWidget(dbnMain);
    lbRecCount = new QLabel(QStringLiteral("кол-во записей : 0"), band);
    lbRecCount->setObjectName(QStringLiteral("lbRecCount"));
    row->addWidget(lbRecCount);
    row->addStretch(1);
    tbMain = new QToolBar(band);
    tbMain->setObjectName(QStringLiteral("tbMain"));
    tbMain->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tbMain->addAction(acRefresh);
    tbMain->addAction(acParams);
    tbMain->addAction(acDefParams);
    tbMain->addAction(acExit);
    row->addWidget(tbMain);
    cbMain->AddBand(band, true);
    column->addWidget(cbMain);

    pcTables = new QTabWidget(this);
    pcTables->setObjectName(QStringLiteral("pcTables"));
    // Builds the grid of one tab. The order of `cols` fixes the column numbers used by the width,
    // font and alignment calls further down, so inserting a pair in the middle shifts them all.
    const auto makeGrid = [this](QWidget* page, const char* name, TDataSource* source, TTorgTableKind kind,
                                 std::initializer_list<std::pair<const char*, const char*>> cols) {
        auto* grid = new TDBGrid(page);
        grid->setObjectName(QString::fromUtf8(name));
        grid->SetOptions(dgTitles | dgColumnResize | dgColLines | dgRowLines | dgTabs | dgRowSelect);
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        for (const auto& [field, title] : cols) {
            TColumn& col = grid->Columns().Add();
            col.SetFieldName(field);
            col.Title().SetCaption(title);
        }
        grid->SetDataSource(source);
        grid->OnDrawColumnCell = [this, kind](QObject*, const QRect& rect, int dataCol, TColumn* col,
                                              TGridDrawState state) { DrawCell(kind, rect, dataCol, col, state); };
        grid->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(grid, &QWidget::customContextMenuRequested, this, [this, grid](const QPoint& at) {
            // What the chart entries can do depends on the filter and the current row, so they are
            // enabled afresh each time the menu is about to open.
            UpdateActions();
            pmMain->exec(grid->viewport()->mapToGlobal(at));
        });
        connect(grid, &QAbstractItemView::doubleClicked, this, [this] { acParams->trigger(); });
        return grid;
    };
    // An instrument's code of the exchange's form shows whole (24 characters at most), in the
    // grid's own font and under its title in the title's.
    const auto fitCodeColumn = [](TDBGrid* grid, int index) {
        TColumn* c = grid->Columns().Items(index);
        c->SetWidth(
            std::max(grid->horizontalHeader()->fontMetrics().horizontalAdvance(QString::fromStdString(c->TitleText())),
                     grid->fontMetrics().horizontalAdvance(QStringLiteral("KRD-FCA-PSH401-EL1-NAV01"))) +
            12);
    };
    const auto boxOf = [](QWidget* page) {
        auto* box = new QVBoxLayout(page);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(2);
        return box;
    };

    tsSdels = new QWidget(pcTables);
    tsSdels->setObjectName(QStringLiteral("tsSdels"));
    auto* sdelsBox = boxOf(tsSdels);
    dbgrdSdels = makeGrid(tsSdels, "dbgrdSdels", &dsSdels, kTorgSdels,
                          {{"DAT", "Время"},
                           {"TIP", "Тип"},
                           {"SDEL", "Код сделки"},
                           {"VALUT", "Валюта"},
                           {"SUMM", "Цена"},
                           {"KOLICH", "Колич."},
                           {"SESSION", "Сесс."},
                           {"SHA_NAME", "Товар - описание"},
                           {"SHARE", "Товар - код"}});
    {
        // Column numbers count from 0 in the list above: 4 is the price SUMM, shown bold, 6 is
        // SESSION, shown blue, and 7 is the description, which gets room for 28 characters.
        TFont bold;
        bold.Style = fsBold;
        dbgrdSdels->Columns().Items(4)->SetFont(bold);
        TFont blue;
        blue.Color = clBlue;
        dbgrdSdels->Columns().Items(6)->SetFont(blue);
        dbgrdSdels->Columns().Items(0)->SetWidth(fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000 00:00")) +
                                                 10);
        dbgrdSdels->Columns().Items(1)->SetWidth(fontMetrics().horizontalAdvance(QStringLiteral("адресная сделка")) +
                                                 10);
        dbgrdSdels->Columns().Items(7)->SetWidth(fontMetrics().horizontalAdvance(QString(28, QLatin1Char('x'))));
        fitCodeColumn(dbgrdSdels, 8);
    }
    sdelsBox->addWidget(dbgrdSdels, 1);
    auto* shareRow = new QHBoxLayout();
    shareRow->setContentsMargins(4, 0, 4, 2);
    shareRow->addWidget(new QLabel(QStringLiteral("Товар:"), tsSdels));
    edShare = new QLineEdit(tsSdels);
    edShare->setObjectName(QStringLiteral("edShare"));
    edShare->setReadOnly(true);
    shareRow->addWidget(edShare, 1);
    sdelsBox->addLayout(shareRow);

    tsCens = new QWidget(pcTables);
    tsCens->setObjectName(QStringLiteral("tsCens"));
    auto* censBox = boxOf(tsCens);
    dbgrdCens = makeGrid(tsCens, "dbgrdCens", &dsCens, kTorgCens,
                         {{"DAT", "Дата т. дня"},
                          {"SR_CENA", "Курс средн."},
                          {"OB_KOL", "Объёмы (тов.)"},
                          {"OB_SUM", "Обороты (руб)"},
                          {"KOL_SDEL", "Сделок"},
                          {"CUR_MIN", "Курс мин."},
                          {"CUR_MAX", "Курс макс."},
                          {"IND_SRED", "Индекс"},
                          {"M_CLOSE", "Курс закр."},
                          {"M_OPEN", "Курс откр."},
                          {"SESSION", "Сесс."},
                          {"SHA_NAME", "Товар - описание"},
                          {"SHARE", "Товар - код"}});
    dbgrdCens->Columns().Items(11)->SetWidth(fontMetrics().horizontalAdvance(QString(28, QLatin1Char('x'))));
    fitCodeColumn(dbgrdCens, 12);
    dbgrdCens->Columns().Items(0)->SetWidth(fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000 00:00")) + 10);
    // Columns 1 to 9, SR_CENA to M_OPEN, hold the figures. Each is as wide as the longer of its
    // title and the sample amount, plus 12 pixels; the date, session and instrument columns lie
    // outside this range.
    for (int i = 1; i < 10; ++i) {
        TColumn* c = dbgrdCens->Columns().Items(i);
        c->SetAlignment(taRightJustify);
        c->SetWidth(std::max(fontMetrics().horizontalAdvance(QString::fromStdString(c->TitleText())),
                             fontMetrics().horizontalAdvance(QStringLiteral("000 000,00"))) +
                    12);
    }
    censBox->addWidget(dbgrdCens, 1);
    auto* info = new QWidget(tsCens);
    info->setObjectName(QStringLiteral("pnCensInfo"));
    auto* infoRow = new QHBoxLayout(info);
    infoRow->setContentsMargins(4, 0, 4, 2);
    const auto addEdit = [&](const char* label, const char* name) {
        if (label[0]) infoRow->addWidget(new QLabel(QString::fromUtf8(label), info));
        auto* e = new QLineEdit(info);
        e->setObjectName(QString::fromUtf8(name));
        e->setReadOnly(true);
        e->setAlignment(Qt::AlignRight);
        e->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("000 000 000,00")) + 8);
        infoRow->addWidget(e);
        return e;
    };
    edCurMin = addEdit("Курс - Min:", "edCurMin");
    edCurMax = addEdit("Max:", "edCurMax");
    edObKol = addEdit("Продажи - Объ:", "edObKol");
    edObSum = addEdit("Сум:", "edObSum");
    edKolSdel = addEdit("Кол:", "edKolSdel");
    edMOpen = addEdit("Цена - Откр:", "edMOpen");
    edMClose = addEdit("Закр:", "edMClose");
    infoRow->addStretch(1);
    censBox->addWidget(info);

    tsIndex = new QWidget(pcTables);
    tsIndex->setObjectName(QStringLiteral("tsIndex"));
    auto* indexBox = boxOf(tsIndex);
    dbgrdIndex = makeGrid(tsIndex, "dbgrdIndex", &dsIndex, kTorgIndex,
                          {{"DAT", "Время расчета"},
                           {"MNEM", "Мнем."},
                           {"C_SECTION", "Тов. Отд."},
                           {"TIP", "Тип индекса"},
                           {"VALUE", "Значение"},
                           {"PR_CLOSE", "% к закрытию"}});
    dbgrdIndex->Columns().Items(0)->SetWidth(fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000 00:00")) + 10);
    // Each column is as wide as its title or the longest value it shows: a mnemonic of the
    // index's 16 characters, a section's code, an index of thousands to four places.
    const QString widest[] = {QString(16, QLatin1Char('0')), QStringLiteral("ЗЕРН"), QStringLiteral("0"),
                              QStringLiteral("000 000.0000"), QStringLiteral("-000.0000")};
    // Column 0 got its width above, so `widest` begins with column 1: for VALUE, which is column
    // 4, the sample is `widest[3]`.
    for (int i = 1; i <= 5; ++i) {
        TColumn* c = dbgrdIndex->Columns().Items(i);
        c->SetWidth(std::max(fontMetrics().horizontalAdvance(QString::fromStdString(c->TitleText())),
                             fontMetrics().horizontalAdvance(widest[i - 1])) +
                    12);
    }
    // VALUE and PR_CLOSE. DrawCell also goes by this alignment when it chooses on which side to
    // leave a margin.
    for (int i : {4, 5}) dbgrdIndex->Columns().Items(i)->SetAlignment(taRightJustify);
    // The grid is read only, so the kind's pick list is offered as the hint of its cell and,
    // whole, of its title.
    dbgrdIndex->viewport()->installEventFilter(this);
    // Mouse and hint events of a scrolling view arrive at its viewport, not at the view itself, so
    // the filter is set on the viewports and eventFilter compares against the same two objects.
    dbgrdIndex->horizontalHeader()->viewport()->installEventFilter(this);
    indexBox->addWidget(dbgrdIndex, 1);

    pcTables->addTab(tsSdels, QString::fromUtf8(kCaptions[0]));
    pcTables->addTab(tsCens, QString::fromUtf8(kCaptions[1]));
    pcTables->addTab(tsIndex, QString::fromUtf8(kCaptions[2]));
    // Connected only after the tabs are in place: adding the first page makes it current and emits
    // this signal, which would open a table before the constructor has prepared any.
    connect(pcTables, &QTabWidget::currentChanged, this, &TTorgTablesForm::TabChanged);
    column->addWidget(pcTables, 1);
    // Matches the first tab; TabChanged moves the navigator to another table's source.
    dbnMain->SetDataSource(&dsSdels);
}

void TTorgTablesForm::BuildMenu() {
    pmMain = new QMenu(this);
    pmMain->setObjectName(QStringLiteral("pmMain"));
    pmMain->addAction(acRefresh);
    pmMain->addAction(acParams);
    pmMain->addAction(acDefParams);
    pmMain->addSeparator();
    QMenu* charts = pmMain->addMenu(QStringLiteral("График"));
    charts->setObjectName(QStringLiteral("miCharts"));
    for (QAction* a : {acCotirsChart, acSdelsChart, acCensChart, acIndexChart}) charts->addAction(a);
    pmMain->addSeparator();
    pmMain->addAction(acRecInfo);
    pmMain->addAction(acDefColumns);
    pmMain->addAction(acUpPanelVis);
    pmMain->addSeparator();
    pmMain->addAction(acExit);
    ODMenusHook({pmMain});
}

// ---- the kind's pick list ----

const std::vector<std::string>& IndexTipPickList() {
    // Each item starts with its kind between typographic quotes. IndexTipPickItem finds items by
    // that prefix, so the same quote character has to be used in both places.
    static const std::vector<std::string> list = {"’1’ – индекс открытия ", "’2’ – индекс закрытия ",
                                                  "’3’ – текущий индекс ", "’4’- база для формирования индекса"};
    return list;
}

std::string IndexTipPickItem(const std::string& tip) {
    const std::string quoted = "’" + tip + "’";
    // The `rfind` from position 0 is a starts-with test: kind "2" becomes ’2’ and finds the second
    // item. An empty or unknown kind gives an empty text, for which eventFilter hides the hint.
    for (const std::string& item : IndexTipPickList())
        if (!tip.empty() && item.rfind(quoted, 0) == 0) return item;
    return {};
}

std::string TTorgTablesForm::IndexTipHint(const QPoint& at, bool title) const {
    // The position is relative to the viewport that got the event, so the header is asked for a
    // title and the grid for a cell.
    const int column = title ? dbgrdIndex->horizontalHeader()->logicalIndexAt(at) : dbgrdIndex->indexAt(at).column();
    const TColumn* c = dbgrdIndex->Columns().Items(column);
    if (!c || Upper(c->FieldName()) != "TIP") return {};
    if (title) {
        std::string all;
        for (const std::string& item : IndexTipPickList()) all += (all.empty() ? "" : "\n") + item;
        return all;
    }
    // The kind is read from the cell under the mouse and not from the table, whose current record
    // may be another row.
    return IndexTipPickItem(dbgrdIndex->model()->data(dbgrdIndex->indexAt(at)).toString().trimmed().toStdString());
}

bool TTorgTablesForm::eventFilter(QObject* watched, QEvent* event) {
    const bool title = watched == dbgrdIndex->horizontalHeader()->viewport();
    if (event->type() == QEvent::ToolTip && (title || watched == dbgrdIndex->viewport())) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const std::string hint = IndexTipHint(help->pos(), title);
        if (hint.empty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), QString::fromStdString(hint), static_cast<QWidget*>(watched));
        // The event counts as handled even when there is no hint, so the view does not go on to
        // show one of its own.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- tables ----

TTorgTableKind TTorgTablesForm::ActiveKind() const {
    // The tabs stand in the order of the kinds, which start at 1. With no current tab the index is
    // -1 and the result is still a valid kind, the deals, so it can be used to index the arrays.
    return static_cast<TTorgTableKind>(std::clamp(pcTables->currentIndex() + 1, 1, 3));
}

// This and the next functions hand out the members themselves, so assigning through the result, as
// acDefParams does, changes the window's own filter. Any kind other than deals and prices selects
// the index.
TTorgTableFilter& TTorgTablesForm::FilterOf(TTorgTableKind kind) {
    return kind == kTorgSdels ? Sdels : kind == kTorgCens ? Cens : Index;
}

TTorgTableFilter& TTorgTablesForm::DefFilterOf(TTorgTableKind kind) {
    return kind == kTorgSdels ? DefSdels : kind == kTorgCens ? DefCens : DefIndex;
}

TCDSTable& TTorgTablesForm::TableOf(TTorgTableKind kind) {
    return kind == kTorgSdels ? cdsSdels : kind == kTorgCens ? cdsCens : cdsIndex;
}

TDBGrid* TTorgTablesForm::GridOf(TTorgTableKind kind) const {
    return kind == kTorgSdels ? dbgrdSdels : kind == kTorgCens ? dbgrdCens : dbgrdIndex;
}

bool TTorgTablesForm::InBounds(int slot, TClientDataSet& ds) const {
    const TField* dat = ds.FindField("dat");
    // Without a date field the records cannot be judged, so all of them are let through instead of
    // none.
    if (!dat) return true;
    // A null date reads as 0 and therefore falls outside any period that starts later than day 0.
    const TDateTime when = FieldDate(*dat);
    return bounds_[slot].start <= when && when < bounds_[slot].end;
}

bool TTorgTablesForm::OpenStored(TTorgTableKind kind) {
    const int slot = kind - 1;
    // The system noted in `clonedSystem_` must stay untouched until RememberAndClose passes it
    // back for the same slot; it is what lets the clone be released.
    return OpenTorgTableRows(TableOf(kind), kTableNames[slot], clonedSystem_[slot]);
}

void TTorgTablesForm::RememberAndClose(TTorgTableKind kind) {
    TCDSTable& t = TableOf(kind);
    const int slot = kind - 1;
    // A closed or empty table leaves the old key alone, so a filter that shows no rows does not
    // lose the place: widening it again can return to the row remembered before.
    if (t.Active() && !t.IsEmpty()) {
        TRowKey& key = keys_[slot];
        const std::string session = FieldText(t, "session");
        // A deal or a price without a session makes no usable key, and the earlier one is kept.
        // The index is looked up by kind and date and needs no session.
        if (kind == kTorgIndex || !session.empty()) {
            key.session = session;
            key.share = FieldText(t, "share");
            key.sdel = FieldText(t, "sdel");
            key.tip = FieldText(t, "tip");
            const TField* dat = t.FindField("dat");
            key.dat = dat && !dat->IsNull() ? FieldDate(*dat) : 0;
        }
    }
    CloseTorgTableRows(t, kTableNames[slot], clonedSystem_[slot]);
}

void TTorgTablesForm::OpenSdelsDataSet(bool recompute) { OpenDataSet(kTorgSdels, recompute); }
void TTorgTablesForm::OpenCensDataSet(bool recompute) { OpenDataSet(kTorgCens, recompute); }
void TTorgTablesForm::OpenIndexDataSet(bool recompute) { OpenDataSet(kTorgIndex, recompute); }

void TTorgTablesForm::OpenDataSet(TTorgTableKind kind, bool recompute) {
    const int slot = kind - 1;
    TCDSTable& t = TableOf(kind);
    // The message pump may run a close and delete the window, so the guard is checked before any
    // member is touched again.
    QPointer<TTorgTablesForm> self(this);
    ProcessMessagesLogged();
    if (!self) return;
    // Keeps the grid from following each step of closing, filtering and searching. Disabling and
    // enabling must balance, which is why the early return enables the controls itself and a
    // caught exception falls through to the call at the end.
    t.DisableControls();
    try {
        // Has to run before the filter changes, because it reads the key from the current record
        // of the old rows.
        RememberAndClose(kind);
        // While the store is closing, the table is left closed; its rows have already been given
        // back above.
        if (SharesStoreIsClosing()) {
            t.EnableControls();
            return;
        }
        if (recompute) {
            bounds_[slot] = TorgTableBounds(kind, FilterOf(kind));
            t.SetFilter(bounds_[slot].filter);
        }
        // Filter text and filtering are set on the closed table, since OpenTorgTableRows saves
        // them before it clones and puts them on the clone afterwards.
        t.SetFiltered(true);
        if (OpenStored(kind)) {
            const TRowKey& key = keys_[slot];
            // Each kind is found by its own key: a deal by its code, a price by instrument and
            // day, an index by kind and time. An empty deal code or a zero date means nothing has
            // been remembered and skips the search.
            if (kind == kTorgSdels && !key.sdel.empty())
                t.Locate("session;share;sdel", {Variant(key.session), Variant(key.share), Variant(key.sdel)});
            else if (kind == kTorgCens && key.dat != 0)
                t.Locate("session;share;dat", {Variant(key.session), Variant(key.share), Variant(key.dat)});
            else if (kind == kTorgIndex && key.dat != 0)
                t.Locate("tip;dat", {Variant(key.tip), Variant(key.dat)});
        }
        counts_[slot] = SafeRecordCount(&t);
        // The label is shared by the three tabs, so only the active table may write its count
        // there.
        if (kind == ActiveKind()) lbRecCount->setText(QString::asprintf("кол-во записей : %d", counts_[slot]));
        // ShowRowDetails returns early for an empty table, so what the previous row left in the
        // fields is cleared here.
        if (counts_[slot] == 0 && kind == kTorgSdels) edShare->clear();
        if (counts_[slot] == 0 && kind == kTorgCens)
            for (QLineEdit* e : {edCurMin, edCurMax, edObKol, edObSum, edKolSdel, edMOpen, edMClose})
                e->setText(QStringLiteral("0.0"));
        if (counts_[slot] > 0) ShowRowDetails(kind);
    } catch (const std::exception& e) {
        LogException(kOpenPlaces[slot], e, true);
    }
    t.EnableControls();
}

// Keeps the bounds worked out by the last recompute: the rows are read anew, but the period's
// dates do not move.
void TTorgTablesForm::RefreshActive() { OpenDataSet(ActiveKind(), false); }

void TTorgTablesForm::ActivateTable() {
    const int index = std::clamp(TorgTable, 1, 3) - 1;
    // Qt emits currentChanged only when the index really changes. For the tab already shown
    // TabChanged is called directly, so the table is opened in either case and not twice.
    if (pcTables->currentIndex() != index)
        pcTables->setCurrentIndex(index);  // TabChanged opens the table
    else
        TabChanged(index);
}

void TTorgTablesForm::TabChanged(int index) {
    const TTorgTableKind kind = static_cast<TTorgTableKind>(std::clamp(index + 1, 1, 3));
    TorgTable = kind;
    // The other tables give back their rows, and any clones, before the new one opens. Their keys
    // are remembered, so coming back to a tab finds the same row again.
    for (TTorgTableKind k : {kTorgSdels, kTorgCens, kTorgIndex})
        if (k != kind) RememberAndClose(k);
    OpenDataSet(kind, true);
    TDataSource* sources[] = {&dsSdels, &dsCens, &dsIndex};
    dbnMain->SetDataSource(sources[kind - 1]);
    UpdateCaption();
}

// ---- texts ----

std::string TTorgTablesForm::Description(const std::string& session, const std::string& share) {
    // Stays empty without a data module. Only the first character of the session is used for the
    // lookup.
    std::string text;
    if (TdatmodTorgClient* module = DataModule())
        module->GetShareDescription("F", torg_first_char(session), share, text);
    return text;
}

// Applies the window's divisor. Quantities and deal counts call FormatMoney with a divisor of 1
// instead and so stay unscaled.
std::string TTorgTablesForm::MoneyText(double value, int decimals) const {
    return FormatMoney(divisor_, decimals, value);
}

std::string TTorgTablesForm::CellText(TTorgTableKind kind, const std::string& field) {
    TCDSTable& ds = TableOf(kind);
    // Covers callers that come while the table is closed or has no rows, when there is no current
    // record to read.
    if (!ds.Active() || ds.IsEmpty()) return {};
    const std::string f = Upper(field);
    if (f == "DAT") return DateText(ds.FindField("dat"));
    if (f == "SHA_NAME" && kind != kTorgIndex) return Description(FieldText(ds, "session"), FieldText(ds, "share"));
    if (kind == kTorgSdels) {
        if (f == "TIP") {
            const std::string tip = FieldText(ds, "tip");
            // A kind other than these two is shown by its stored code, so an unfamiliar deal is
            // still visible as such.
            return tip == "1" ? "станд. сделка" : tip == "6" ? "адресная сделка" : tip;
        }
        if (f == "SUMM") return MoneyText(FieldFloat(ds, "summ"), 4);
        if (f == "KOLICH") {
            Currency lot;
            bool flot = false;
            double rate = 0;
            if (TdatmodTorgClient* module = DataModule())
                module->GetShareLotRate(torg_first_char(FieldText(ds, "session")), FieldText(ds, "share"), lot, flot,
                                        rate);
            const TField* k = ds.FindField("kolich");
            // Quantity and lot are both passed as the raw values of Currency, so they share one
            // scale. A null quantity counts as 0.
            return summ_with_unit_to_str(flot, showKol_, showLot_, k && !k->IsNull() ? k->AsCurrency().raw : 0,
                                         lot.raw);
        }
        return {};
    }
    if (kind == kTorgCens) {
        // The average price is turnover over quantity: 5000 over 20 gives 250 before the window's
        // divisor is applied. A day without a quantity gives 0, because SafeDivide does not divide
        // by zero.
        if (f == "SR_CENA") return MoneyText(SafeDivide(FieldFloat(ds, "ob_sum"), FieldFloat(ds, "ob_kol")), 2);
        if (f == "OB_KOL" || f == "KOL_SDEL") return FormatMoney(1, 2, FieldFloat(ds, Lower(f).c_str()));
        if (f == "CUR_MIN" || f == "CUR_MAX" || f == "OB_SUM" || f == "M_OPEN" || f == "M_CLOSE" || f == "IND_SRED")
            return MoneyText(FieldFloat(ds, Lower(f).c_str()), 2);
        return {};
    }
    if (f == "VALUE" || f == "PVALUE" || f == "PR_CLOSE") {
        const TField* v = ds.FindField(Lower(f));
        // A null index value stays blank, unlike the amounts above, which show a null as zero.
        if (!v || v->IsNull()) return {};
        char text[64];
        // Always four decimals: 1234.5 becomes 1234.5000. snprintf cuts a text too long for the
        // buffer, so an enormous value cannot write past it.
        std::snprintf(text, sizeof text, "%.4f", v->AsFloat());
        return text;
    }
    return {};
}

void TTorgTablesForm::DrawCell(TTorgTableKind kind, const QRect& rect, int dataCol, TColumn* column,
                               std::uint8_t state) {
    TDBGrid* grid = GridOf(kind);
    try {
        // Stored columns, and a grid without a current record, go to the grid's own drawing; only
        // the columns named in ComputedColumn get their text from CellText.
        if (!column || !TableOf(kind).Active() || TableOf(kind).IsEmpty() ||
            !ComputedColumn(kind, Upper(column->FieldName()))) {
            grid->DefaultDrawColumnCell(rect, dataCol, column, state);
            return;
        }
        const std::string text = CellText(kind, column->FieldName());
        QRect cell = rect;
        if (kind == kTorgIndex) {
            if (column->Alignment() == taRightJustify)
                cell.setRight(cell.right() - 3);
            else
                cell.setLeft(cell.left() + 1);
        }
        DrawListCell(grid, cell, dataCol, column, state, text, grid->palette().color(QPalette::Base),
                     grid->palette().color(QPalette::Text));
    } catch (const std::exception& e) {
        // The error is logged here because Qt does not support exceptions passing through its
        // event handling, and this runs during painting.
        LogException(kDrawPlaces[kind - 1], e, true);
    }
}

void TTorgTablesForm::ShowRowDetails(TTorgTableKind kind) {
    TCDSTable& ds = TableOf(kind);
    if (!ds.Active() || ds.IsEmpty()) return;
    if (kind == kTorgSdels) {
        edShare->setText(QString::fromStdString(Description(FieldText(ds, "session"), FieldText(ds, "share"))));
        // Setting the text leaves the cursor at its end, which would show only the tail of a long
        // description; moving it back shows the beginning.
        edShare->setCursorPosition(0);
        return;
    }
    // Uses the same MoneyText with two decimals as CellText, so the fields agree with the cells of
    // the row.
    const auto money = [&](QLineEdit* e, const char* field) {
        e->setText(QString::fromStdString(MoneyText(FieldFloat(ds, field), 2)));
    };
    money(edCurMin, "cur_min");
    money(edCurMax, "cur_max");
    money(edObSum, "ob_sum");
    money(edMOpen, "m_open");
    money(edMClose, "m_close");
    edObKol->setText(QString::fromStdString(FormatMoney(1, 2, FieldFloat(ds, "ob_kol"))));
    edKolSdel->setText(QString::fromStdString(FormatMoney(1, 2, FieldFloat(ds, "kol_sdel"))));
}

void TTorgTablesForm::UpdateCaption() {
    const TTorgTableKind kind = ActiveKind();
    // ActiveKind answers with the deals even when no tab is current, so that case is tested
    // separately to keep the initial caption.
    std::string caption = pcTables->currentIndex() < 0 ? initCaption_ : kCaptions[kind - 1];
    const TTorgTableFilter& f = FilterOf(kind);
    if (kind != kTorgIndex && TorgShareFilterOn(f))
        caption += ":  " + Description(f.session, f.share) + "; сессия " + f.session;
    // An index kind without a known name leaves the tab's title alone as the caption.
    if (kind == kTorgIndex && !IndexKindName(f.session).empty()) caption += ":  " + IndexKindName(f.session);
    setWindowTitle(QString::fromStdString(caption));
    // MakeFormCaption is given `savedCaption_` as well; closeEvent puts that text back, when there
    // is one, before the window is unregistered.
    MakeFormCaption(this, true, savedCaption_, caption);
}

// ---- charts ----

bool TTorgTablesForm::ChartShare(std::string& session, std::string& share) {
    const TTorgTableKind kind = ActiveKind();
    if (kind == kTorgIndex) return false;
    const TTorgTableFilter& f = FilterOf(kind);
    // The filter's instrument goes before the current row's, so a chart can be opened even when
    // the filter shows no rows.
    if (TorgShareFilterOn(f)) {
        session = f.session;
        share = f.share;
        return true;
    }
    TCDSTable& ds = TableOf(kind);
    if (!ds.Active() || ds.IsEmpty()) return false;
    session = FieldText(ds, "session");
    share = FieldText(ds, "share");
    // By now both arguments have been filled, even if the answer is false, so callers must go by
    // the result and not by the texts.
    return SessionSet(session) && !IsAllMark(share);
}

void TTorgTablesForm::ChartExecute(int which) {
    std::string session, share;
    if (!ChartShare(session, share)) return;
    TOrderSlots& s = OrderSlots();
    // `which` follows the connections in BuildActions: 0 for quotes, 1 for deals, 2 for prices. A
    // slot may be unset, so it is tested before the call.
    const auto& slot = which == 0 ? s.ShowShareCotirsChart : which == 1 ? s.ShowShareSdelsChart : s.ShowShareCensChart;
    if (slot) slot(torg_first_char(session), share);
}

// Runs just before the pop-up menu opens. The enabling can be out of date by the time an action is
// used, which is why ChartExecute looks up the instrument again.
void TTorgTablesForm::UpdateActions() {
    std::string session, share;
    const bool found = ChartShare(session, share);
    TOrderSlots& s = OrderSlots();
    acCotirsChart->setEnabled(found && static_cast<bool>(s.ShowShareCotirsChart));
    acSdelsChart->setEnabled(found && static_cast<bool>(s.ShowShareSdelsChart));
    acCensChart->setEnabled(found && static_cast<bool>(s.ShowShareCensChart));
    acIndexChart->setEnabled(false);
}

// ---- settings, showing, closing ----

std::string TTorgTablesForm::SettingsFolder() const {
    TListUserData data(kIni);
    return data.Folder();
}

void TTorgTablesForm::ReadSettings(T_FormUserData& data) {
    data.ReadBoolVar("UpPanelVis", UpPanelVis);
    data.ReadIntegerVar("TorgTable", TorgTable);
    // A stored number outside the three tabs is brought back into their range.
    TorgTable = std::clamp(TorgTable, 1, 3);
    for (int i = 0; i < 3; ++i) {
        const TTorgTableKind kind = static_cast<TTorgTableKind>(i + 1);
        // The default filter is read first, because the current one starts as a copy of it and
        // then takes its own stored values. The reverse order would copy a default not yet read.
        for (bool def : {true, false}) {
            TTorgTableFilter& f = def ? DefFilterOf(kind) : FilterOf(kind);
            if (!def) f = DefFilterOf(kind);
            // The same loop serves both sets of names. For the deals they are "DefSdelsSession"
            // and "SdelsSession", while the switch puts its word in the middle: "DefUseSdelsShare"
            // and "UseSdelsShare".
            const std::string p = std::string(def ? "Def" : "") + kSettingNames[i];
            if (kind == kTorgIndex) {
                data.ReadStringVar(p + "Tip", f.session);
            } else {
                data.ReadStringVar(p + "Session", f.session);
                data.ReadStringVar(p + "Share", f.share);
                data.ReadBoolVar(std::string(def ? "DefUse" : "Use") + kSettingNames[i] + "Share", f.useShare);
            }
            // The reader fills bytes, so both numbers pass through locals that start from the
            // filter's present values.
            std::uint8_t type = static_cast<std::uint8_t>(f.dateType);
            std::uint8_t period = static_cast<std::uint8_t>(f.datePeriod);
            data.ReadInt01Var(p + "DateType", type);
            data.ReadInt08Var(p + "DatePeriod", period);
            f.dateType = type;
            f.datePeriod = period;
            data.ReadFloatPairVar(p + "DateRange", f.range.begin, f.range.end);
        }
    }
}

void TTorgTablesForm::WriteSettings() {
    TListUserData data(kIni);
    data.Open();
    data.WriteBoolVar("UpPanelVis", UpPanelVis);
    data.WriteIntegerVar("TorgTable", TorgTable);
    for (int i = 0; i < 3; ++i) {
        const TTorgTableKind kind = static_cast<TTorgTableKind>(i + 1);
        for (bool def : {true, false}) {
            // The names and value types below must match those in ReadSettings one for one, or a
            // setting is written under a name that is not read back.
            const TTorgTableFilter& f = def ? DefFilterOf(kind) : FilterOf(kind);
            const std::string p = std::string(def ? "Def" : "") + kSettingNames[i];
            if (kind == kTorgIndex) {
                data.WriteStringVar(p + "Tip", f.session);
            } else {
                data.WriteStringVar(p + "Session", f.session);
                data.WriteStringVar(p + "Share", f.share);
                data.WriteBoolVar(std::string(def ? "DefUse" : "Use") + kSettingNames[i] + "Share", f.useShare);
            }
            data.WriteInt01Var(p + "DateType", static_cast<std::uint8_t>(f.dateType));
            data.WriteInt08Var(p + "DatePeriod", static_cast<std::uint8_t>(f.datePeriod));
            data.WriteFloatPairVar(p + "DateRange", f.range.begin, f.range.end);
        }
    }
    data.Close();
}

void TTorgTablesForm::RegisterAndReadSettings() {
    // There is nothing to register while the program is ending or when the window has no handle.
    if (IsProgTerminated() || !Handle()) return;
    RegActiveFormColors(this, kInstance, FormColors);
    // Resets all the filters before the file is read, so changes made in the window since the last
    // WriteSettings are dropped here.
    DefaultSettings();
    TListUserData data(kIni);
    data.Open();
    ReadSettings(data);
    data.Close();
    // setChecked does not emit `triggered`, the signal the action's handler is connected to, so
    // the bar's visibility has to be set separately.
    acUpPanelVis->setChecked(UpPanelVis);
    cbMain->setVisible(UpPanelVis);
    UpdateCaption();
    // Colours are fetched only when a layout is stored for this window; otherwise those already in
    // FormColors stay.
    if (HasFormLayout(this, kInstance)) GetFormColors(this, FormColors);
}

void TTorgTablesForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first two showings come from making the window, which OpenTorgTables follows with its
    // own registration.
    if (++showCount_ >= 3) RegisterAndReadSettings();
}

void TTorgTablesForm::closeEvent(QCloseEvent* event) {
    try {
        // Takes the tab really shown, so that WriteSettings below stores it and opening with tab 0
        // returns to it.
        TorgTable = ActiveKind();
        if (!HasFormLayout(this, kInstance)) DefaultColors();
        if (!savedCaption_.empty()) setWindowTitle(QString::fromStdString(savedCaption_));
        UnregActiveForm(this);
        WriteSettings();
        TListUserData data(kIni);
        SaveCoolBarBands(cbMain, data.FileName(), true);
    } catch (const std::exception& e) {
        LogException("TorgTables.TTorgTablesForm.FormClose", e, true);
    }
    // Reached even when saving failed, so an error cannot keep the window open. deleteLater puts
    // the deletion off until control is back in the event loop, because Qt still uses the window
    // after this handler returns.
    event->accept();
    deleteLater();
}

LResult TTorgTablesForm::HandleMessage(MessageId msg, WParam wParam, LParam) {
    switch (msg) {
        case WM_APP_APPLY_FORM_SETTINGS:
            UpdateCaption();
            if (HasFormLayout(this, kInstance)) GetFormColors(this, FormColors);
            return 0;
        case WM_APP_COOLBAR_LAYOUT: SetCoolBarHeight(cbMain, coolBarHeight_, CoolBarHeight(cbMain)); return 0;
        case WM_SYSCOMMAND:
            // The layout store saves the window itself; the bands' layout is this window's own.
            if (wParam == SC_SAVEFORM) {
                // Saves the bands at once on the user's command; closeEvent saves them again.
                TListUserData data(kIni);
                SaveCoolBarBands(cbMain, data.FileName(), true);
            }
            return 0;
        default: return 0;
    }
}

// Null before the window is made and once it has been deleted. Between closing and the deferred
// deletion it still returns the closed window.
TTorgTablesForm* TorgTablesFormInstance() { return gInstance.data(); }
