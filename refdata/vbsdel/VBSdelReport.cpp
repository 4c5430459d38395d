/*
 * Builds a window over the stored table of deal notifications, with a detail panel under the grid
 * and an action that leads to the deal in question. ShowVBSdelReport is the way in: it checks the
 * tables, creates the window on the first call and reuses it on later ones, moves to the wanted
 * row and then brings the window forward. During creation InitFields sets the search and filter
 * definitions and CreateForm adds columns, panel, action and colour handlers to what the base form
 * has made. The pointer gReports is the state shared by the functions outside the class.
 */
#include "refdata/vbsdel/VBSdelReport.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

#include "foundation/mxStrings.h"
#include "orders/lists/TradeListWindow.h"
#include "refdata/share/TableChooser.h"
#include "refdata/spis/mxSpisEdit.h"
#include "refdata/vbsdel/VBReport.h"
#include "refdata/vbsdel/VBSdelControls.h"
#include "refdata/vbsdel/VBSdelData.h"
#include "refdata/vbsdel/VBSdelList.h"
#include "ui/controls/DBEdits.h"
#include "ui/controls/VclColors.h"
#include "ui/grid/mxDBGrid.h"
#include "ui/layout/TAction.h"

namespace {

constexpr char kCaption[] = "Внебиржевые сделки. Уведомления";
constexpr char kTable[] = "tor_tab_vb_report";
// The notification types in the order of their layout colours.
constexpr char kTypes[] = "1nrmux";
// Colours are written blue, green, red from the high byte down, so red sits in the lowest byte:
// 0x0000FF.
constexpr TColor kLime = 0x00FF00;
constexpr TColor kRed = 0x0000FF;

// Must stay in step with kTypes: the entry at an index supplies the default colour of the letter
// at that index. For type "r", the third letter, the entry at index 2 gives lime.
const std::pair<TColor, const char*> kTypeColours[] = {
    {kLime, "Тип уведомления: 1\r\nПодтверждение регистрации заключения сделки"},
    {kRed, "Тип уведомления: n\r\nОтказ в регистрации заключения сделки"},
    {kLime, "Тип уведомления: r\r\nПодтверждение регистрации расторжения сделки"},
    {kRed, "Тип уведомления: m\r\nОтказ в регистрации расторжения сделки"},
    {kLime, "Тип уведомления: u\r\nПодтверждение редактирования сделки"},
    {kRed, "Тип уведомления: x\r\nОтказ в редактировании сделки"},
};

// Pairs of dataset field and grid heading. The two code columns, tip_d and status, are also handed
// to ShowVBSpisNames with their lists.
constexpr std::pair<const char*, const char*> kColumns[] = {
    {"rept", "Номер уведомления"},
    {"rdat", "Дата уведомления"},
    {"tip_d", "Тип"},
    {"sdel", "Номер отчёта"},
    {"sdat", "Дата отчёта"},
    {"status", "Состояние"},
    {"csale_name", "Лицо, отчуждающее товар"},
};

// Held as the base type because CreateForTable takes the address of a base-form pointer;
// VBSdelReportWindow casts it back.
TTCBaseTableForm* gReports = nullptr;

}  // namespace

TVBSdelReportForm::~TVBSdelReportForm() {
    // The flag keeps a window whose datasets were already closed from closing them a second time.
    if (DataSetsOpen) CloseDataSets();
}

void TVBSdelReportForm::InitFields() {
    TTCBaseTableForm::InitFields();
    // Assigned after the base call, so these definitions replace whatever the base has set up.
    LocateDefs.clear();
    FilterDefs = "Тип;tip_d;pkString";
}

void TVBSdelReportForm::CreateForm() {
    TTCBaseTableForm::CreateForm();
    AddTableColumns(*this, kCaption, kColumns);
    // The list names must match those of the edits for the same fields in CreateEditPanel, or grid
    // and panel would explain a code differently.
    ShowVBSpisNames(*this, {{"tip_d", "VBTD"}, {"status", "VBSS"}});
    CreateEditPanel();
    acShowSdelList = MakeAction(ActionList_Table, "acShowSdelList", "Показать сделку", "Показать сделку");
    // Without an open table holding at least one row there is no deal number to pass on, so the
    // action is greyed out.
    acShowSdelList->OnUpdate = [this](TAction* a) {
        TClientDataSet* ds = TableDataSet();
        a->setEnabled(ds && ds->Active() && !ds->IsEmpty());
    };
    connect(acShowSdelList, &QAction::triggered, this, [this] {
        // The state may be stale since the last refresh, so it is worked out again at the moment
        // of the click. The dereference of TableDataSet() below relies on this: an enabled action
        // implies a dataset that exists, is open and has a row.
        acShowSdelList->Update();
        if (acShowSdelList->isEnabled()) ShowVBSdelList(ListFieldText(*TableDataSet(), "sdel"));
    });
    auto* button = new QToolButton(P_Actions);
    button->setObjectName(QStringLiteral("BT_ShowSdelList"));
    button->setDefaultAction(acShowSdelList);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    P_Actions->layout()->addWidget(button);
    // The action goes to the top of the menu. For an empty menu value(0) gives null, and
    // insertAction then appends.
    pmTable->insertAction(pmTable->actions().value(0), acShowSdelList);
    connect(acGetGridColors, &QAction::triggered, this, [this] { ColourVBRow(*this, "tip_d", kTypes); });
    // Default colours fill the slots from 0 in the order of kTypeColours, each with its
    // explanatory text; the repaint makes them visible at once.
    connect(acSetDefFormColors, &QAction::triggered, this, [this] {
        for (std::size_t i = 0; i < std::size(kTypeColours); ++i) {
            FormColors[i] = kTypeColours[i].first;
            FormColorNames[i] = kTypeColours[i].second;
        }
        DBGrid->viewport()->update();
    });
    // The list edits are created before the datasets are opened, so they get their lookup dataset
    // here. They are searched for at each trigger, which covers any further TmxSpisEdit added
    // under P_Edit.
    connect(acAfterOpenDataSets, &QAction::triggered, this, [this] {
        for (TmxSpisEdit* e : P_Edit->findChildren<TmxSpisEdit*>()) e->SetSpisDataSet(SpisDataSet);
    });
    // Sized in characters and text lines, so the window grows with the font: 120 average
    // characters wide and 32 lines high.
    resize(fontMetrics().averageCharWidth() * 120, fontMetrics().height() * 32);
}

void TVBSdelReportForm::CreateEditPanel() {
    auto* fields = new QFormLayout(P_Edit);
    // Both helpers bind an edit to TableDataSource, so the panel shows the fields of the grid's
    // current row.
    auto edit = [this](const char* field) { return MakeVBFieldEdit(P_Edit, TableDataSource, field); };
    auto spis = [this](const char* field, const char* list) {
        return MakeVBSpisEdit(P_Edit, TableDataSource, field, list);
    };
    fields->addRow(QStringLiteral("– Номер отчёта"), edit("sdel"));
    fields->addRow(QStringLiteral("– Дата отчёта"), edit("sdat"));
    fields->addRow(QStringLiteral("– Состояние"), spis("status", "VBSS"));
    fields->addRow(QStringLiteral("Лицо, отчуждающее товар"), edit("csale_name"));
    fields->addRow(QStringLiteral("ИНН отчуждающего товар"), edit("csale_inn"));
    fields->addRow(QStringLiteral("Тип уведомления"), spis("tip_d", "VBTD"));
    auto* report = new TDBMemo(P_Edit);
    report->setObjectName(QStringLiteral("DBM_report"));
    // The notification text is for reading; the memo must not let the user change the stored row.
    report->setReadOnly(true);
    report->SetDataSource(TableDataSource);
    report->SetDataField("report");
    fields->addRow(QStringLiteral("Текст уведомления"), report);
    // Number and date of one protocol share a form row; the "_o" fields belong to registration of
    // the deal, the "_p" fields to its termination.
    fields->addRow(QStringLiteral("Протокол> Запрос на регистрацию заключения сделки:"),
                   VBPair(edit("prot_o"), edit("pdat_o")));
    fields->addRow(QStringLiteral("Протокол> Запрос на регистрацию расторжения сделки:"),
                   VBPair(edit("prot_p"), edit("pdat_p")));
    EditPanelCY = fontMetrics().height() * 14;
}

void TVBSdelReportForm::LocateLastReport(const std::string& sdel) {
    TClientDataSet* ds = TableDataSet();
    if (!ds || !ds->Active()) return;
    // Taken before the scan, which works on the window's own dataset and may move its cursor.
    const TBookmark here = ds->GetBookmark();
    TBookmark found;
    const bool any = ScanLastVBReport(*ds, sdel, found);
    // A bookmark is checked before each jump. If the scan found nothing usable, the user returns
    // to the row held in here; if that is invalid too, the cursor stays where the scan left it.
    if (any && ds->BookmarkValid(found))
        ds->GotoBookmark(found);
    else if (ds->BookmarkValid(here))
        ds->GotoBookmark(here);
}

// The downcast holds because ShowVBSdelReport creates the form as TVBSdelReportForm. Null while no
// window has been made.
TVBSdelReportForm* VBSdelReportWindow() { return static_cast<TVBSdelReportForm*>(gReports); }

void ShowVBSdelReport(const std::string& sdel) {
    // Checked before anything is created, so a failed check leaves no half-made window behind.
    if (!VBTablesReady()) return;
    if (!gReports)
        gReports =
            TTCBaseTableForm::CreateForTable<TVBSdelReportForm>(nullptr, kCaption, "NORMAL", kTable, "", &gReports);
    // A blank number shows the window without moving its current row. Trimming serves this test
    // alone; the number is passed on as given.
    if (!TrimEx(sdel).empty()) VBSdelReportWindow()->LocateLastReport(sdel);
    gReports->show();
    gReports->raise();
    gReports->activateWindow();
}
