/*
 * Base window for showing one table in a grid, with sorting, filtering, searching, a record
 * counter and an edit panel that can be folded away. The window works on its own cursor, cloned
 * from a given dataset or from a named table, and the data source is the switch that tells the
 * rest of the code whether a table is attached. Opening attaches the cursor, applies the stored
 * filter and sort, and starts listening for changes; closing undoes this in reverse. Filter
 * changes pass through one routine that keeps the base filter in force, and the resulting settings
 * go to the configuration.
 */
#include "ui/grid/TCBaseTableForm.h"

#include <QAbstractItemView>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QString>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QMouseEvent>
#include <QWheelEvent>

#include <stdexcept>

#include "foundation/MessageDialogs.h"
#include "foundation/SDSIniFiles.h"
#include "foundation/mxDataset.h"
#include "foundation/mxFiles.h"
#include "foundation/mxTypInfo.h"
#include "platform/dataset/DataSource.h"
#include "session/store/d_table1.h"
#include "ui/controls/CoolBar.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/controls/TradeTables.h"
#include "ui/controls/mxDBNavigator.h"
#include "ui/controls/mxODMenus.h"
#include "ui/controls/mxVCL.h"
#include "ui/grid/DBGridColumns.h"
#include "ui/grid/GridColumns.h"
#include "ui/grid/TCTableDialogs.h"
#include "ui/grid/mxDBGrid.h"
#include "ui/properties/DSListView.h"
#include "ui/layout/TAction.h"
#include "ui/layout/TCBaseData.h"
#include "ui/properties/mxPropList.h"

namespace {

constexpr const char* kSpisTable = "sys_tab_spis30";
constexpr const char* kSpisOrder = "spis;dop;kod";
// Lines that a scroll box moves for one wheel event.
constexpr int kWheelLines = 4;
const QColor kCream(255, 251, 240);

std::string Trim(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

QFrame* MakePanel(QWidget* parent, const char* name) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    return panel;
}

QMenu* MakeMenu(QWidget* owner, const char* name, std::initializer_list<QAction*> items) {
    auto* menu = new QMenu(owner);
    menu->setObjectName(QString::fromLatin1(name));
    for (QAction* item : items) {
        if (item)
            menu->addAction(item);
        else
            menu->addSeparator();
    }
    return menu;
}

// Runs a step whose failure the window ignores, logging it.
template <class Step>
void Guarded(const char* where, Step&& step) {
    try {
        step();
    } catch (const std::exception& e) {
        // Only exceptions derived from std::exception are caught here, and the steps after the
        // guarded one still run. Code that must happen in any case, such as enabling controls
        // again, therefore stands after the Guarded call and not inside it.
        LogException(std::string("TCBaseTableForm.TTCBaseTableForm.") + where, e, true);
    }
}

}  // namespace

TTCBaseTableForm::TTCBaseTableForm() = default;

// The source is held apart in source_ because InitFields clears the public fields; InitTableForm
// copies it into them afterwards.
TTCBaseTableForm::TTCBaseTableForm(TTableSource source) : source_(std::move(source)) {}

// Takes the window off the dataset's listener list, so that a dataset outliving it does not call a
// destroyed object.
TTCBaseTableForm::~TTCBaseTableForm() { Listen(nullptr); }

void TTCBaseTableForm::InitFields() {
    FormVar = nullptr;
    TableName.clear();
    SourceCDS = nullptr;
    DataSetsOpen = false;
    Refreshing = false;
    SortText.clear();
    FilterText.clear();
    EditPanelOn = false;
    EditPanelCY = kDefaultEditPanelCY;
    ColumnsBackup.reset();
    HasColumns = false;
    BaseFilter.clear();
    SpisDataSet = nullptr;
    LocateForm = nullptr;
    FilterForm = nullptr;
    LocateProps.reset();
    FilterProps.reset();
    LocateFile.clear();
    FilterFile.clear();
    LocateDefs.clear();
    FilterDefs.clear();
    TTCBaseCustomForm::InitFields();
}

// The order matters: the bars put buttons on the actions and menus made before them, and the
// handlers are connected last because they reach into the grid and the sort line that CreateBody
// makes.
void TTCBaseTableForm::CreateForm() {
    TTCBaseCustomForm::CreateForm();
    // tableCds_ owns the cursor; TableCDSDataSet is a plain pointer to the same object. It exists
    // from here on, open or not, so it does not tell whether a table is shown.
    tableCds_ = std::make_unique<TClientDataSet>();
    TableCDSDataSet = tableCds_.get();
    TableDataSource = new TDataSource(this);
    TableDataSource->setObjectName(QStringLiteral("TableDataSource"));
    CreateActions();
    CreateBars();
    CreateBody();
    ConnectHandlers();
}

void TTCBaseTableForm::CreateActions() {
    ActionList_Table = new QObject(this);
    ActionList_Table->setObjectName(QStringLiteral("ActionList_Table"));
    const TTCBaseData* data = TCBaseData();
    // A key sequence is set only together with adding the action to the window, since a Qt
    // shortcut works through a widget that holds its action. An image of -1 means none, and
    // without the shared data module the actions simply have no pictures.
    auto make = [&](const char* name, const char* caption, const char* hint, QKeySequence key, int image) {
        TAction* action = MakeAction(ActionList_Table, name, caption, hint);
        if (!key.isEmpty()) {
            action->setShortcut(key);
            addAction(action);
        }
        if (image >= 0 && data) data->SetActionImage(action, image);
        return action;
    };
    acEscapeAction = make("acEscapeAction", "", "", QKeySequence(Qt::Key_Escape), -1);
    acRefreshTable = make("acRefreshTable", "Обновить таблицу", "Обновить таблицу", QKeySequence(Qt::Key_F5),
                          TTCBaseData::imgRefreshTable);
    acTableLocate =
        make("acTableLocate", "Поиск", "Поиск", QKeySequence(Qt::CTRL | Qt::Key_F), TTCBaseData::imgTableLocate);
    acTableLocateReset = make("acTableLocateReset", "Сброс", "Сброс", {}, -1);
    acTableFilter = make("acTableFilter", "Фильтр", "Фильтр", {}, TTCBaseData::imgTableFilter);
    acTableFilterReset = make("acTableFilterReset", "Сброс", "Сброс", {}, -1);
    acTableSort = make("acTableSort", "Сортировка", "Сортировка", {}, TTCBaseData::imgTableSort);
    acTableSortReset = make("acTableSortReset", "Сброс", "Сброс", {}, -1);
    acToggleEditPanel = make("acToggleEditPanel", "", "Вкл./Выкл. панель редактирования",
                             QKeySequence(Qt::CTRL | Qt::Key_E), TTCBaseData::imgEditPanel);
    acToggleEditPanel->setCheckable(true);
    acUpdateEditPanel = make("acUpdateEditPanel", "", "", {}, -1);
    acAssignSpisDataSet = make("acAssignSpisDataSet", "", "", {}, -1);
    acOpenDataSets = make("acOpenDataSets", "", "", {}, -1);
    acCloseDataSets = make("acCloseDataSets", "", "", {}, -1);
    // This action and the next have no handler in ConnectHandlers. OpenDataSets and CloseDataSets
    // trigger them at fixed points, so a handler connected to them runs once the table is
    // attached, or while it still is.
    acAfterOpenDataSets = make("acAfterOpenDataSets", "", "", {}, -1);
    acBeforeCloseDataSets = make("acBeforeCloseDataSets", "", "", {}, -1);
    acSetDBHints = make("acSetDBHints", "", "", {}, -1);
    acShowRecInfo = make("acShowRecInfo", "", "", QKeySequence(Qt::CTRL | Qt::Key_F3), -1);
    acRecView = make("acRecView", "Просмотр", "Просмотр", QKeySequence(Qt::Key_F3), -1);
    acGetGridColors = make("acGetGridColors", "", "", {}, -1);
    acSetDefColumns = make("acSetDefColumns", "Установки полей по умолчанию", "Установки полей по умолчанию", {}, -1);
    acSaveDefColumns = make("acSaveDefColumns", "Установки полей по умолчанию", "Установки полей по умолчанию", {}, -1);
    acAssignFieldEvents = make("acAssignFieldEvents", "", "", {}, -1);

    // Locate and filter only over a dataset that is browsing: not while a record is edited.
    auto browsing = [this](TAction* action) {
        const TClientDataSet* ds = TableDataSet();
        action->setEnabled(ds && ds->State() == dsBrowse);
    };
    acTableLocate->OnUpdate = browsing;
    acTableFilter->OnUpdate = browsing;
    // Stays disabled until the column backup has succeeded, because without a backup there are no
    // design columns to put back.
    acSaveDefColumns->OnUpdate = [this](TAction* action) { action->setEnabled(HasColumns); };

    pmRefreshTable = MakeMenu(this, "pmRefreshTable", {acRefreshTable});
    pmRefreshTable->setDefaultAction(acRefreshTable);
    pmTableLocate = MakeMenu(this, "pmTableLocate", {acTableLocate, nullptr, acTableLocateReset});
    pmTableLocate->setDefaultAction(acTableLocate);
    pmTableFilter = MakeMenu(this, "pmTableFilter", {acTableFilter, nullptr, acTableFilterReset});
    pmTableFilter->setDefaultAction(acTableFilter);
    pmTableSort = MakeMenu(this, "pmTableSort", {acTableSortReset});
    pmTable = MakeMenu(this, "pmTable", {nullptr, acSaveDefFormColors, acSaveDefColumns});
    pmSaveForm->addAction(acSaveDefColumns);
}

void TTCBaseTableForm::CreateBars() {
    // The navigator and the record counter head the cool bar.
    P_Navigator = MakePanel(CB_Table, "P_Navigator");
    auto* navLayout = new QHBoxLayout(P_Navigator);
    navLayout->setContentsMargins(0, 0, 0, 0);
    DBNavigator = new TmxDBNavigator(P_Navigator);
    DBNavigator->setObjectName(QStringLiteral("DBNavigator"));
    DBNavigator->SetVisibleButtons(TmxDBNavigator::Buttons(
        {TmxDBNavigator::nbFirst, TmxDBNavigator::nbPrior, TmxDBNavigator::nbNext, TmxDBNavigator::nbLast}));
    const char* hints[] = {"Первая запись", "Предыдущая запись", "Следующая запись", "Последняя запись"};
    // The enum value is the index into the hints, so their order must match the buttons from
    // nbFirst to nbLast.
    for (int b = TmxDBNavigator::nbFirst; b <= TmxDBNavigator::nbLast; ++b)
        DBNavigator->Button(static_cast<TmxDBNavigator::TNavigateBtn>(b))->setToolTip(QString::fromUtf8(hints[b]));
    navLayout->addWidget(DBNavigator);
    P_RecCount = MakePanel(P_Navigator, "P_RecCount");
    auto* countLayout = new QHBoxLayout(P_RecCount);
    countLayout->setContentsMargins(4, 0, 4, 0);
    L_RecCount = new QLabel(QStringLiteral("Кол-во записей:"), P_RecCount);
    L_RecCount->setObjectName(QStringLiteral("L_RecCount"));
    L_RecCountV = new QLabel(P_RecCount);
    L_RecCountV->setObjectName(QStringLiteral("L_RecCountV"));
    countLayout->addWidget(L_RecCount);
    countLayout->addWidget(L_RecCountV);
    navLayout->addWidget(P_RecCount);
    CB_Table->AddBand(P_Navigator, true);
    // The new band was appended last and moves to the front. The band that was first is now number
    // 1, and clearing its break lets it share the navigator's row.
    CB_Table->MoveBand(CB_Table->BandCount() - 1, 0);
    CB_Table->SetBandBreak(1, false);

    // The table's buttons around the shared ones of the tool bar.
    const TTCBaseData* data = TCBaseData();
    // Remembered before anything is added, because adding buttons changes which action is first.
    // The refresh buttons and their separator go before it, while the later buttons are appended
    // after the shared ones. On an empty tool bar it is null, and Qt then appends.
    QAction* shared = TB_Base->actions().value(0);
    BT_RefreshTable = AddBarButton(TB_Base, "BT_RefreshTable", acRefreshTable, pmRefreshTable, shared);
    BT_RefreshAllTables =
        AddBarButton(TB_Base, "BT_RefreshAllTables", data ? data->acRefreshAllTables : nullptr, nullptr, shared);
    TB_Base->insertSeparator(shared);
    TB_Base->addSeparator();
    BT_TableLocate = AddBarButton(TB_Base, "BT_TableLocate", acTableLocate, pmTableLocate);
    BT_TableFilter = AddBarButton(TB_Base, "BT_TableFilter", acTableFilter, pmTableFilter);
    BT_ToggleEditPanel = AddBarButton(TB_Base, "BT_ToggleEditPanel", acToggleEditPanel, nullptr);
    BT_ToggleEditPanel->setCheckable(true);
}

void TTCBaseTableForm::CreateBody() {
    // The cast is unchecked: the base window must have installed a QVBoxLayout already. The panels
    // are stacked in the order they are added here, with the sort line at the bottom.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    P_Actions = MakePanel(this, "P_Actions");
    new QHBoxLayout(P_Actions);
    layout->addWidget(P_Actions);

    P_TableBase = MakePanel(this, "P_TableBase");
    auto* baseLayout = new QVBoxLayout(P_TableBase);
    baseLayout->setContentsMargins(0, 0, 0, 0);
    Splitter = new QSplitter(Qt::Vertical, P_TableBase);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    // Dragging the handle cannot squeeze either pane down to nothing; the edit panel disappears
    // only by being hidden.
    Splitter->setChildrenCollapsible(false);
    P_Table = MakePanel(Splitter, "P_Table");
    auto* tableLayout = new QVBoxLayout(P_Table);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    DBGrid = new TmxDBGrid(P_Table);
    DBGrid->setObjectName(QStringLiteral("DBGrid"));
    DBGrid->SetOptions(dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgTabs | dgConfirmDelete |
                       dgCancelOnExit);
    DBGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    tableLayout->addWidget(DBGrid);
    P_Edit = MakePanel(Splitter, "P_Edit");
    P_Edit->hide();
    // The order of these two calls fixes the indexes: the table is pane 0 and the edit panel pane
    // 1. The code that reads or sets the splitter's sizes counts on that.
    Splitter->addWidget(P_Table);
    Splitter->addWidget(P_Edit);
    // Extra height goes to the table when the window grows, and the edit panel keeps its own.
    Splitter->setStretchFactor(0, 1);
    Splitter->setStretchFactor(1, 0);
    baseLayout->addWidget(Splitter);
    layout->addWidget(P_TableBase, 1);

    P_Sort = MakePanel(this, "P_Sort");
    auto* sortLayout = new QHBoxLayout(P_Sort);
    sortLayout->setContentsMargins(0, 0, 0, 0);
    ED_Sort = new QLineEdit(P_Sort);
    ED_Sort->setObjectName(QStringLiteral("ED_Sort"));
    ED_Sort->setReadOnly(true);
    ED_Sort->setToolTip(QStringLiteral("Сортировка"));
    ED_Sort->setContextMenuPolicy(Qt::CustomContextMenu);
    QPalette colours = ED_Sort->palette();
    colours.setColor(QPalette::Base, kCream);
    ED_Sort->setPalette(colours);
    sortLayout->addWidget(ED_Sort);
    layout->addWidget(P_Sort);
}

void TTCBaseTableForm::ConnectHandlers() {
    // Escape drops the sort order; it does not close the window.
    connect(acEscapeAction, &QAction::triggered, this, [this] { acTableSortReset->trigger(); });
    connect(acRefreshTable, &QAction::triggered, this, [this] { RefreshTable(); });
    connect(acTableLocate, &QAction::triggered, this, [this] {
        // The enabled state may date from before the last change of the dataset, so it is worked
        // out anew before it is tested. A locate asked for while a record is being edited is thus
        // dropped.
        acTableLocate->Update();
        if (acTableLocate->isEnabled()) ShowLocateDialog(this);
    });
    connect(acTableFilter, &QAction::triggered, this, [this] {
        acTableFilter->Update();
        if (acTableFilter->isEnabled()) ShowFilterDialog(this, false);
    });
    // Forgets the search conditions only. Resetting the filter, in contrast, also puts the base
    // filter back on the table.
    connect(acTableLocateReset, &QAction::triggered, this, [this] {
        if (LocateProps) LocateProps->Clear();
    });
    connect(acTableFilterReset, &QAction::triggered, this, [this] {
        if (FilterProps) FilterProps->Clear();
        ResetFilter();
        // ResetFilter returns early when no table is open, so the counter is brought up to date
        // here as well.
        UpdateRecCount();
    });
    connect(acTableSortReset, &QAction::triggered, this, [this] { DBGrid->ResetSort(); });
    connect(acToggleEditPanel, &QAction::triggered, this, [this] { ToggleEditPanel(); });
    connect(acRecView, &QAction::triggered, this, [this] { ToggleEditPanel(); });
    // The record inspector follows the table's dataset and closes with this window.
    connect(acShowRecInfo, &QAction::triggered, this, [this] { ShowRecordInfo(TableDataSet(), this); });
    connect(acOpenDataSets, &QAction::triggered, this, [this] { OpenDataSets(); });
    connect(acCloseDataSets, &QAction::triggered, this, [this] { CloseDataSets(); });
    connect(acSetDBHints, &QAction::triggered, this, [this] {
        SetFieldHints(this);
        for (QLineEdit* edit : findChildren<QLineEdit*>())
            if (edit->isReadOnly() && ControlDataField(edit)) edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    });
    connect(acSetDefColumns, &QAction::triggered, this, [this] { RestoreGridColumnsEx(DBGrid, ColumnsBackup.get()); });
    // The design columns are put back first, so that the form is saved with them and not with the
    // user's layout.
    connect(acSaveDefColumns, &QAction::triggered, this, [this] {
        acSetDefColumns->trigger();
        acSaveForm->trigger();
    });
    // Takes the copy of the columns that acSetDefColumns later restores. The answer decides
    // whether saving the default columns is offered.
    connect(acSetObjectProps, &QAction::triggered, this,
            [this] { HasColumns = BackupGridColumnsEx(DBGrid, ColumnsBackup); });
    connect(acLoadCFG, &QAction::triggered, this, [this] { LoadTableConfig(); });
    connect(acSaveCFG, &QAction::triggered, this, [this] { SaveTableConfig(); });
    connect(acAppFCApplyGrid, &QAction::triggered, this, [this] { DBGrid->viewport()->update(); });

    // The grid reports its sort order through this hook, so the sort line and the stored text
    // follow the grid and not the other way round.
    DBGrid->OnSortChanged = [this](const std::string& text) { SetSortText(text); };
    DBGrid->OnDrawColumnCell = [this](QObject*, const QRect& rect, int dataCol, TColumn* column, TGridDrawState state) {
        DrawGridCell(rect, dataCol, column, state);
    };
    // Qt delivers the mouse events of a scrolling view to its viewport, so the filter has to sit
    // there for eventFilter to see double clicks.
    DBGrid->viewport()->installEventFilter(this);
    connect(DBGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { pmTable->popup(DBGrid->viewport()->mapToGlobal(at)); });
    connect(ED_Sort, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { pmTableSort->popup(ED_Sort->mapToGlobal(at)); });
}

// The current field values serve as defaults, so a key missing from the file leaves its field as
// it was. For the panel switch, any stored text other than "1" means off.
void TTCBaseTableForm::LoadTableConfig() {
    SortText = CfgIni->ReadString(Section(), "Sort", SortText);
    FilterText = CfgIni->ReadString(Section(), "Filter", FilterText);
    EditPanelOn = CfgIni->ReadString(Section(), "EditPanel", EditPanelOn ? "1" : "0") == "1";
    EditPanelCY = CfgIni->ReadInteger(Section(), "EditPanelCY", EditPanelCY);
}

void TTCBaseTableForm::SaveTableConfig() {
    if (P_Edit) {
        EditPanelOn = !P_Edit->isHidden();
        // A height of 0 or 1 says that the splitter has not given the panel real room yet. The
        // last useful height is then kept: with 150 remembered and 0 reported, 150 is written.
        if (EditPanelOn && Splitter->sizes().value(1) >= 2) EditPanelCY = Splitter->sizes().value(1);
    }
    CfgIni->WriteString(Section(), "Sort", SortText);
    CfgIni->WriteString(Section(), "Filter", FilterText);
    CfgIni->WriteString(Section(), "EditPanel", EditPanelOn ? "1" : "0");
    CfgIni->WriteInteger(Section(), "EditPanelCY", EditPanelCY);
    CfgIni->UpdateFile();
}

// Turns the source given to the constructor and the loaded configuration into a working window. It
// runs before the datasets open, since OpenDataSets reads the table name, the source dataset and
// the base filter set here.
void TTCBaseTableForm::InitTableForm() {
    FormVar = source_.formVar;
    TableName = source_.tableName;
    SourceCDS = source_.dataSet;
    // Trimming makes a filter of blanks count as none, which the later tests with
    // BaseFilter.empty() depend on.
    BaseFilter = Trim(source_.baseFilter);
    // A configuration file may hold an unusable height; anything below 2 gives way to the default.
    if (EditPanelCY < 2) EditPanelCY = kDefaultEditPanelCY;
    L_RecCountV->clear();
    // A window that has put no widget on the actions panel does not show an empty strip.
    P_Actions->setVisible(!P_Actions->findChildren<QWidget*>().isEmpty());
    LoadSpisDataSet();
    SetDataSourceProps(this, TableDataSource);
    SetSpisDataSetProps(this, SpisDataSet);
    LocateProps = std::make_unique<TmxPropList>();
    FilterProps = std::make_unique<TmxPropList>();
    // The file name comes from the meta-object's class name, so windows of one class share their
    // files. For this class itself the first is CfgDir followed by "TTCBaseTableForm.Locate.ini".
    const std::string base = CfgDir + metaObject()->className();
    LocateFile = base + ".Locate.ini";
    FilterFile = base + ".Filter.ini";
    EnsureFileExists(LocateFile);
    EnsureFileExists(FilterFile);
    if (EditPanelOn)
        ShowEditPanel();
    else
        HideEditPanel();
}

// The window reads the reference list through a cursor of its own: ordering the stored table
// itself would reorder it under every other reader.
void TTCBaseTableForm::LoadSpisDataSet() {
    ReleaseSpisDataSet();
    Guarded("LoadSpisDataSet", [this] {
        const std::shared_ptr<Td_table_description> table = FindTradeTable(kSpisTable, false);
        if (!TableReady(table.get())) return;
        auto cursor = std::make_unique<TClientDataSet>();
        cursor->CloneCursor(*table->get_dataset(), true);
        // The order names the column dop, so it is set only when the table has that column;
        // otherwise the rows keep the table's order.
        if (cursor->FindField("dop")) cursor->SetIndexFieldNames(kSpisOrder);
        // Published only when complete: if cloning or ordering throws, SpisDataSet stays null and
        // no half-prepared cursor is seen.
        spis_ = std::move(cursor);
        SpisDataSet = spis_.get();
    });
}

void TTCBaseTableForm::ReleaseSpisDataSet() {
    // The plain pointer goes first, so that it does not point at a deleted cursor for even a
    // moment.
    SpisDataSet = nullptr;
    spis_.reset();
}

void TTCBaseTableForm::FormCreate() {
    InitTableForm();
    TTCBaseCustomForm::FormCreate();
    ResetScrollBoxes();
    ODMenusHook({pmRefreshTable, pmTableLocate, pmTableFilter, pmTableSort, pmTable});
    // Last, when the fields, menus and panels that opening works with are in place. Going through
    // the action lets other handlers connected to it run too.
    acOpenDataSets->trigger();
}

TClientDataSet* TTCBaseTableForm::TableDataSet() const {
    // Null whenever no table is attached, even though the window's own cursor object still exists.
    // Callers test this result, and usually Active() as well, before they touch the data.
    return TableDataSource ? TableDataSource->DataSet() : nullptr;
}

// Does nothing when already open, so opening anew needs CloseDataSets first. A failure to attach a
// table is logged and the window carries on without one; it counts as open all the same.
void TTCBaseTableForm::OpenDataSets() {
    if (DataSetsOpen) return;
    // The grid and the listener let go of the cursor before it is closed and filled again, so
    // neither follows the changes in between.
    TableDataSource->SetDataSet(nullptr);
    Listen(nullptr);
    TableCDSDataSet->Close();
    Guarded("OpenDataSets", [this] {
        // A dataset given directly takes precedence over a table name. Only the clone opened by
        // name is marked in openedClone_, because only that one has to be handed back through
        // CloseTradeTableClone.
        if (SourceCDS) {
            TableCDSDataSet->CloneCursor(*SourceCDS, true);
            TableDataSource->SetDataSet(TableCDSDataSet);
        } else if (!TableName.empty() && OpenTradeTableClone(TableName, TableCDSDataSet)) {
            openedClone_ = true;
            TableDataSource->SetDataSet(TableCDSDataSet);
        }
    });
    ApplyStoredFilter();
    DBGrid->SetSort(SortText);
    acAssignFieldEvents->trigger();
    // The first record depends on both the filter and the sort order, so the cursor moves there
    // after both are set. Listening starts afterwards, which keeps these first moves from reaching
    // DataSetChanged.
    if (TClientDataSet* ds = TableDataSet(); ds && ds->Active()) ds->First();
    Listen(TableDataSet());
    UpdateRecCount();
    DataSetsOpen = true;
    acSetDBHints->trigger();
    acAfterOpenDataSets->trigger();
    UpdateAllActions(this);
}

void TTCBaseTableForm::ApplyStoredFilter() {
    TClientDataSet* ds = TableDataSet();
    // Done before the test for an open table, so that FilterText holds the base filter even when
    // nothing could be opened.
    if (FilterText.empty()) FilterText = BaseFilter;
    if (!ds || !ds->Active()) return;
    DBGrid->setUpdatesEnabled(false);
    ds->DisableControls();
    Guarded("ApplyStoredFilter", [&] {
        // Filtering is off while the text is exchanged and goes on again once a text has been
        // accepted.
        ds->SetFiltered(false);
        try {
            ds->SetFilter(FilterText);
        } catch (const std::runtime_error& e) {
            // A stored filter the table now refuses (a field gone) must not keep the window
            // from opening: the base filter instead.
            LogException("TCBaseTableForm.TTCBaseTableForm.ApplyStoredFilter", e, true);
            FilterText = BaseFilter;
            ds->SetFilter(FilterText);
        }
        ds->SetFiltered(true);
    });
    // Outside the guarded step, so that a failure in it cannot leave the controls disabled or the
    // grid frozen.
    ds->EnableControls();
    DBGrid->setUpdatesEnabled(true);
}

void TTCBaseTableForm::CloseDataSets() {
    // Handlers connected to this action still find the table attached. After them the window stops
    // listening and detaches the data source before the cursor is closed.
    acBeforeCloseDataSets->trigger();
    DataSetsOpen = false;
    Listen(nullptr);
    TableDataSource->SetDataSet(nullptr);
    Guarded("CloseDataSets", [this] {
        if (openedClone_) CloseTradeTableClone(TableName, TableCDSDataSet);
        openedClone_ = false;
        // Covers the cursor cloned from SourceCDS, which is not marked in openedClone_.
        TableCDSDataSet->Close();
    });
    // With nothing attached the counter now shows 0.
    UpdateRecCount();
}

// Replaces the whole filter of the open table; callers must have worked the base filter into the
// text already. False means that no table is open or that the expression was refused, and in the
// latter case the base filter is what applies.
bool TTCBaseTableForm::SetFilterFrame(const std::string& filter) {
    TClientDataSet* ds = TableDataSet();
    if (!ds || !ds->Active()) return false;
    bool ok = false;
    DBGrid->setUpdatesEnabled(false);
    ds->DisableControls();
    Guarded("ApplyFilter", [&] {
        ds->SetFiltered(false);
        try {
            ds->SetFilter(filter);
            ok = true;
        } catch (const std::runtime_error&) {
            // A refused expression must not leave the table unfiltered: a selection window
            // over a base filter would offer every record.
            ds->SetFilter(BaseFilter);
        }
        ds->SetFiltered(true);
    });
    ds->EnableControls();
    DBGrid->setUpdatesEnabled(true);
    // Read back from the dataset, so that the text kept and saved is the one in force. After a
    // refused expression this is the base filter, and the refused text is not stored.
    FilterText = ds->Filter();
    UpdateRecCount();
    SaveConfig();
    return ok && ds->Filtered();
}

bool TTCBaseTableForm::ApplyFilter(const std::string& expression) {
    const std::string e = Trim(expression);
    if (e.empty()) return SetFilterFrame(BaseFilter);
    // The parentheses keep an OR in the user's part from reaching past the base filter: base "a =
    // 1" with "b = 2 OR c = 3" becomes "a = 1 AND (b = 2 OR c = 3)".
    return SetFilterFrame(BaseFilter.empty() ? e : BaseFilter + " AND (" + e + ")");
}

bool TTCBaseTableForm::ResetFilter() { return SetFilterFrame(BaseFilter); }

std::string TTCBaseTableForm::CurrentFilter() const {
    const TClientDataSet* ds = TableDataSet();
    // A filter text that is set but not switched on counts as no filter.
    return ds && ds->Filtered() ? ds->Filter() : std::string();
}

// False stands both for no match and for a search that failed; error tells the two apart. An empty
// expression or a closed table answers false without an error and leaves applied empty.
bool TTCBaseTableForm::LocateByFilter(const std::string& expression, std::string& applied, bool& error) {
    applied.clear();
    error = false;
    const std::string e = Trim(expression);
    if (e.empty()) return false;
    TClientDataSet* ds = TableDataSet();
    if (!ds || !ds->Active()) return false;
    const std::string old = Trim(ds->Filter());
    // This text only tells the caller which conditions held together; the search itself is given e
    // alone. With the filter "a = 1" on and e being "b = 2" it reads "(a = 1) AND (b = 2)".
    applied = ds->Filtered() && !old.empty() ? "(" + old + ") AND (" + e + ")" : e;
    // The engine searches the view in force: the filter stays, so the grid keeps its rows,
    // selection and scroll.
    bool found = false;
    DBGrid->setUpdatesEnabled(false);
    ds->DisableControls();
    try {
        found = ds->LocateFilter(e);
    } catch (const std::exception&) {
        error = true;
    }
    ds->EnableControls();
    DBGrid->setUpdatesEnabled(true);
    return found;
}

void TTCBaseTableForm::UpdateRecCount() {
    Guarded("UpdateRecCount", [this] {
        const TClientDataSet* ds = TableDataSet();
        const bool active = ds && ds->Active();
        const std::string count = std::to_string(active ? ds->RecordCount() : 0);
        const std::string filter = active ? ds->Filter() : std::string();
        // The star marks a restriction by the user beyond the base filter. With the base "a = 1",
        // 25 records under "A = 1" show as "25", since case is ignored, while under "a = 1 AND (b
        // = 2)" they show as "25 (*)" and the hint carries the filter.
        const bool userPart = active && ds->Filtered() && !Trim(filter).empty() &&
                              (BaseFilter.empty() || !SameTextIgnoringCase(filter, BaseFilter));
        const QString hint = QString::fromStdString(userPart ? count + "\r\nFilter: " + filter : count);
        L_RecCountV->setText(QString::fromStdString(userPart ? count + " (*)" : count));
        for (QWidget* w :
             {static_cast<QWidget*>(L_RecCountV), static_cast<QWidget*>(L_RecCount), static_cast<QWidget*>(P_RecCount)})
            w->setToolTip(hint);
    });
}

void TTCBaseTableForm::RefreshTable() {
    // A refresh may set off events that ask for another one; the flag drops such nested calls.
    // Guarded swallows standard exceptions, so the flag is cleared after a failed refresh as well.
    if (Refreshing) return;
    Refreshing = true;
    Guarded("RefreshTable", [this] {
        RefreshKeepPosition(TableDataSet());
        acSetDBHints->trigger();
    });
    UpdateRecCount();
    Refreshing = false;
}

void TTCBaseTableForm::SetSortText(const std::string& text) {
    SortText = Trim(text);
    // The leading blank is for display only; SortText is kept trimmed, which is the form passed to
    // the grid on the next opening.
    ED_Sort->setText(SortText.empty() ? QString() : QString::fromStdString(" " + SortText));
    SaveConfig();
}

void TTCBaseTableForm::ShowEditPanel() {
    // A disabled toggle action keeps the panel shut, even when the configuration asks for it.
    if (!acToggleEditPanel->isEnabled() || !P_Edit->isHidden()) return;
    P_Edit->show();
    const int total = Splitter->height();
    // In a splitter 600 high a panel of 150 leaves 450 for the table. Where the panel is higher
    // than the splitter, the table still asks for 1 and not for a negative size.
    Splitter->setSizes({std::max(1, total - EditPanelCY), EditPanelCY});
    // Setting the check mark in code does not emit triggered, so this does not lead back into
    // ToggleEditPanel.
    acToggleEditPanel->setChecked(true);
    BT_ToggleEditPanel->setChecked(true);
    acToggleEditPanel->setToolTip(QStringLiteral("Выкл. панель редактирования"));
    acUpdateEditPanel->trigger();
}

void TTCBaseTableForm::HideEditPanel() {
    if (!P_Edit->isHidden()) {
        // The height is noted while the panel is still showing, so that the next ShowEditPanel
        // brings it back at the size the user gave it.
        if (Splitter->sizes().value(1) >= 2) EditPanelCY = Splitter->sizes().value(1);
        P_Edit->hide();
    }
    // Done even when the panel was hidden already, as at the start, so that the action, the button
    // and the hint agree with it.
    acToggleEditPanel->setChecked(false);
    BT_ToggleEditPanel->setChecked(false);
    acToggleEditPanel->setToolTip(QStringLiteral("Вкл. панель редактирования"));
}

void TTCBaseTableForm::ToggleEditPanel() {
    // Goes by the panel itself and not by the action's check mark: a click has flipped the mark
    // before this runs, and acRecView, which has no mark, leads here too.
    if (P_Edit->isHidden())
        ShowEditPanel();
    else
        HideEditPanel();
    SaveConfig();
}

bool TTCBaseTableForm::DoExtraCheck(int) { return false; }

void TTCBaseTableForm::DrawGridCell(const QRect& rect, int dataCol, TColumn* column, std::uint8_t state) {
    // The colours are cleared before each cell, so that what a handler of acGetGridColors chose
    // for one cell does not carry over to the next. The grid then draws with whatever the handler
    // left in these fields.
    DBGrid->RowColor = 0;
    DBGrid->SelectedColor = 0;
    DBGrid->FocusedColor = 0;
    DBGrid->FocusFrameColor = 0;
    acGetGridColors->trigger();
    DBGrid->DrawColumnCell(DBGrid, rect, dataCol, column, state);
}

void TTCBaseTableForm::GridDoubleClick() {
    if (IsSelectMode()) {
        // In a window opened for choosing a record, the double click is the choice. The result is
        // set before close, so that it is in place while the closing code runs.
        ModalResult = mrOk;
        close();
        return;
    }
    // Brought up to date before the test, as with locating: outside selection mode the double
    // click folds the edit panel in or out if the action allows it.
    acRecView->Update();
    if (acRecView->isEnabled()) acRecView->trigger();
}

// A double click on a row of the grid, whether or not the view took the first click as a press
// on that row (the cursor's move may rebuild what the view knows of its rows).
bool TTCBaseTableForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick && watched == DBGrid->viewport()) {
        const auto* click = static_cast<QMouseEvent*>(event);
        // The event was sent to the viewport, so its position is already in the coordinates that
        // indexAt expects. A double click on the empty area below the rows gives no valid index
        // and goes on to the base class.
        if (click->button() == Qt::LeftButton && DBGrid->indexAt(click->position().toPoint()).isValid()) {
            GridDoubleClick();
            // Ends the event here, so the view does not handle the same double click a second
            // time.
            return true;
        }
    }
    return TTCBaseCustomForm::eventFilter(watched, event);
}

void TTCBaseTableForm::wheelEvent(QWheelEvent* event) {
    // The scroll box under the pointer is scrolled, whichever control has the focus. Where there
    // is none, the base class gets the event.
    QWidget* under = childAt(mapFromGlobal(event->globalPosition().toPoint()));
    if (QScrollArea* box = under ? FindChildScrollBox(under) : nullptr) {
        ScrollBoxScroll(box, event->angleDelta().y() > 0, kWheelLines);
        event->accept();
        return;
    }
    TTCBaseCustomForm::wheelEvent(event);
}

TTCTableLocateForm* TTCBaseTableForm::BoundLocateForm() const {
    // The pointer alone is not enough, since the dialog may have been bound to another window
    // since. Null means that this window has no dialog to unbind or close.
    return LocateForm && LocateForm->TableForm == this ? LocateForm.data() : nullptr;
}

TTCTableFilterForm* TTCBaseTableForm::BoundFilterForm() const {
    return FilterForm && FilterForm->TableForm == this ? FilterForm.data() : nullptr;
}

void TTCBaseTableForm::FormClose() {
    // Unbound first, so that closing a dialog copies nothing into a window that is going away;
    // a dialog that serves another window now is left alone.
    Guarded("FormClose", [this] {
        if (TTCTableLocateForm* locate = BoundLocateForm()) {
            locate->Unbind();
            locate->close();
        }
        if (TTCTableFilterForm* filter = BoundFilterForm()) {
            filter->Unbind();
            filter->close();
        }
    });
    // Dropped for dialogs that serve another window as well: this window has no more use for them,
    // and they stay open.
    LocateForm = nullptr;
    FilterForm = nullptr;
    TTCBaseCustomForm::FormClose();
    // A modal window must outlive its closing, because whoever ran it may still read ModalResult.
    if (isModal()) setAttribute(Qt::WA_DeleteOnClose, false);
}

void TTCBaseTableForm::FormDestroy() {
    TTCBaseCustomForm::FormDestroy();
    // Goes through the action, so that other handlers connected to it run as well. The cursors are
    // let go while the window's objects still exist.
    acCloseDataSets->trigger();
    ReleaseSpisDataSet();
    ColumnsBackup.reset();
    // The variable that pointed to this window is cleared, so that its owner does not follow a
    // pointer to a destroyed window.
    if (FormVar) *FormVar = nullptr;
}

// Keeps the window registered with at most one dataset: the old one is left before the new one is
// joined, and null just leaves. Asking for the same dataset again changes nothing, so it is not
// registered twice.
void TTCBaseTableForm::Listen(TClientDataSet* dataSet) {
    if (listened_ == dataSet) return;
    if (listened_) listened_->RemoveListener(this);
    listened_ = dataSet;
    if (listened_) {
        listened_->AddListener(this);
        listened_->AddEndListener(this);
    }
}

void TTCBaseTableForm::DataSetChanged(TClientDataSet&, TDataChange, int) {
    // A burst of changes leads to one update: of 100 changes in a row the first posts the timer
    // and the other 99 return here. ChangesSettled then runs when control is back in the event
    // loop.
    if (settlePosted_) return;
    settlePosted_ = true;
    // With this window as the timer's context, Qt drops the call if the window is destroyed first.
    QTimer::singleShot(0, this, [this] { ChangesSettled(); });
}

void TTCBaseTableForm::DataSetDestroying(TClientDataSet& sender) {
    // The dataset is going away, so the pointer is just forgotten; a later Listen would otherwise
    // call RemoveListener on a destroyed object.
    if (listened_ == &sender) listened_ = nullptr;
}

// The engine keeps the filtered view current by itself; refreshing it for each changed row
// would rescan the table at every trading message, so only the counter and the actions follow.
void TTCBaseTableForm::ChangesSettled() {
    // Cleared before the work, so that a change arriving during the update posts another one and
    // is not lost.
    settlePosted_ = false;
    UpdateRecCount();
    UpdateAllActions(this);
}
