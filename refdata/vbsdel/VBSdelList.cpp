/*
 * Lists the off-exchange deals in a grid with a panel of fields for the current row, colours rows
 * by status and offers the actions that the status permits. The path of an action is the same
 * throughout: its state is checked again, CurrentDeal copies the row into a record, and the record
 * or its number goes to the edit, cancel or report window, or to the delete instruction. The
 * status letters tie the parts together, since they pick both the row colour and the enabled
 * actions. One window is shared through gList, and ShowVBSdelList creates it on first use.
 */
#include "refdata/vbsdel/VBSdelList.h"

#include <QFormLayout>
#include <QScrollArea>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include "foundation/mxStrings.h"
#include "orders/lists/TradeListWindow.h"
#include "orders/order/ServerInstruction.h"
#include "refdata/share/TableChooser.h"
#include "refdata/spis/mxSpisEdit.h"
#include "refdata/vbsdel/VBReport.h"
#include "refdata/vbsdel/VBSdelControls.h"
#include "refdata/vbsdel/VBSdelCancel.h"
#include "refdata/vbsdel/VBSdelData.h"
#include "refdata/vbsdel/VBSdelEdit.h"
#include "ui/controls/CBSLotsProcs.h"
#include "ui/controls/DBEdits.h"
#include "ui/controls/VclColors.h"
#include "ui/grid/mxDBGrid.h"
#include "ui/layout/TAction.h"

namespace {

constexpr char kCaption[] = "Внебиржевые сделки. Список";
constexpr char kTable[] = "tor_tab_vb_sdel";
constexpr char kDot[] = "  •  ";
// The statuses in the order of their layout colours.
constexpr char kStatuses[] = "o1nprmexd";

// Red sits in the lowest byte and blue in the highest: Rgb(255, 128, 64) is 255 + 32768 + 4194304
// = 0x4080FF.
constexpr TColor Rgb(int r, int g, int b) { return r | g << 8 | b << 16; }

struct TStatusColour {
    TColor colour;
    const char* name;
};
// Entry i belongs to letter i of kStatuses, so the two must be reordered or extended together.
// Letter 'm' is at place 5 and takes the sixth entry.
const TStatusColour kStatusColours[] = {
    {Rgb(128, 255, 255), "Статус сделки: o\r\nЗапрос на регистрацию заключения сделки"},
    {clWindow, "Статус сделки: 1\r\nПодтверждение регистрации заключения сделки"},
    {Rgb(0, 255, 255), "Статус сделки: n\r\nОтказ в регистрации заключения сделки"},
    {Rgb(255, 128, 128), "Статус сделки: p\r\nЗапрос на регистрацию расторжения сделки"},
    {Rgb(255, 0, 0), "Статус сделки: r\r\nПодтверждение регистрации расторжения сделки"},
    {Rgb(255, 128, 128), "Статус сделки: m\r\nОтказ в регистрации расторжения сделки"},
    {Rgb(128, 255, 128), "Статус сделки: e\r\nЗапрос на редактирование сделки"},
    {Rgb(128, 255, 128), "Статус сделки: x\r\nОтказ в редактировании сделки"},
    {Rgb(255, 128, 64), "Статус сделки: d\r\nСделка удалена"},
};

constexpr std::pair<const char*, const char*> kColumns[] = {
    {"sdel", "Номер"},
    {"sdat", "Дата"},
    {"status", "Статус"},
    {"sale_name", "Лицо, заключившее сделку"},
    {"csale_name", "Лицо, отчуждающее товар"},
    {"share", "Товар"},
    {"kolich", "Количество"},
    {"summ", "Цена"},
    {"c_dt_pos", "Дата исполнения"},
};

// Typed as the base form because its address is handed to CreateForTable. ShowVBSdelList creates a
// TVBSdelListForm here, which is what makes the downcast in VBSdelListWindow valid.
TTCBaseTableForm* gList = nullptr;

}  // namespace

// The place of the row's letter in letters is the index into FormColors: with "o1nprmexd" the
// status 'n' is at place 2 and takes FormColors[2]. An empty, longer or unknown value leaves the
// grid's colours as they were.
void ColourVBRow(TTCBaseTableForm& form, const char* field, std::string_view letters) {
    TClientDataSet* ds = form.TableDataSet();
    if (!ds || !ds->Active() || ds->IsEmpty()) return;
    const std::string letter = TrimEx(ListFieldText(*ds, field));
    const std::size_t place = letter.size() == 1 ? letters.find(letter[0]) : std::string_view::npos;
    // The colour array may be shorter than the letters, so the place is checked against it before
    // indexing.
    if (place == std::string_view::npos || place >= form.FormColors.size()) return;
    const TColor colour = form.FormColors[place];
    // An entry with no colour set leaves the row as it is instead of painting it.
    if (!ColorIsSet(colour)) return;
    form.DBGrid->RowColor = colour;
    form.DBGrid->SelectedColor = colour;
}

// The datasets are closed while the members of this class still exist; by the time the base
// destructor runs, they are already destroyed.
TVBSdelListForm::~TVBSdelListForm() {
    if (DataSetsOpen) CloseDataSets();
}

void TVBSdelListForm::InitFields() {
    TTCBaseTableForm::InitFields();
    // A default is one text of three parts split by semicolons: caption, field and kind. The field
    // has to be one of the table's own.
    LocateDefs = "Код;sdel;pkString";
    FilterDefs = "Статус;status;pkString";
}

void TVBSdelListForm::CreateForm() {
    TTCBaseTableForm::CreateForm();
    AddTableColumns(*this, kCaption, kColumns);
    ShowVBSpisNames(*this, {{"status", "VBSS"}});
    CreateEditPanel();
    CreateDealActions();
    // The row colours follow the raw status letter, not the name displayed for it.
    connect(acGetGridColors, &QAction::triggered, this, [this] { ColourVBRow(*this, "status", kStatuses); });
    connect(acSetDefFormColors, &QAction::triggered, this, [this] {
        // Writes places 0 to 8 with no size check, so both base arrays must hold at least nine
        // entries.
        for (std::size_t i = 0; i < std::size(kStatusColours); ++i) {
            FormColors[i] = kStatusColours[i].colour;
            FormColorNames[i] = kStatusColours[i].name;
        }
        // Changing the arrays draws nothing by itself; the repaint makes the visible rows pick up
        // the new colours.
        DBGrid->viewport()->update();
    });
    acSaveDefFormColors->OnUpdate = [](TAction* a) { a->setEnabled(true); };
    // The update handler takes effect only when it is run, so the action is also enabled at once.
    acSaveDefFormColors->setEnabled(true);
    // The list fields get their dataset here, after opening, and not when the panel is built. The
    // search for them is recursive, because they sit inside the scroll area and some inside pairs.
    connect(acAfterOpenDataSets, &QAction::triggered, this, [this] {
        for (TmxSpisEdit* e : P_Edit->findChildren<TmxSpisEdit*>()) e->SetSpisDataSet(SpisDataSet);
        ShowShareDescr();
    });
    resize(fontMetrics().averageCharWidth() * 130, fontMetrics().height() * 36);
}

void TVBSdelListForm::CreateEditPanel() {
    // The fields scroll inside the panel: laid out whole they are taller than most windows,
    // and the grid above would be left a row or two.
    auto* panelLayout = new QVBoxLayout(P_Edit);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(P_Edit);
    scroll->setObjectName(QStringLiteral("SB_Edit"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the inner panel follow the width of the scroll area, so the fields stretch with the
    // window and only the height scrolls when space is short.
    scroll->setWidgetResizable(true);
    auto* fieldsPanel = new QWidget(scroll);
    scroll->setWidget(fieldsPanel);
    panelLayout->addWidget(scroll);
    auto* fields = new QFormLayout(fieldsPanel);
    auto edit = [this](const char* field) { return MakeVBFieldEdit(P_Edit, TableDataSource, field); };
    auto spis = [this](const char* field, const char* list) {
        return MakeVBSpisEdit(P_Edit, TableDataSource, field, list);
    };
    auto caption = [](const char* text) { return QString::fromUtf8(text); };
    fields->addRow(caption("Состояние"), spis("status", "VBSS"));
    fields->addRow(caption("Документ"), spis("vdoc", "VDOC"));
    fields->addRow(caption("Лицо, заключившее сделку"), edit("sale_name"));
    fields->addRow(caption("Лицо, отчуждающее товар"), edit("csale_name"));
    fields->addRow(caption("ИНН отчуждающего товар"), edit("csale_inn"));
    fields->addRow(caption("Посредник (брокер)"), edit("bsale_name"));
    fields->addRow(caption("ИНН посредника (брокера)"), edit("bsale_inn"));
    fields->addRow(caption("Товар"), edit("share"));
    ED_ShareDescr = new QLineEdit(P_Edit);
    ED_ShareDescr->setObjectName(QStringLiteral("ED_ShareDescr"));
    ED_ShareDescr->setReadOnly(true);
    ED_ShareGroup = new QLineEdit(P_Edit);
    ED_ShareGroup->setObjectName(QStringLiteral("ED_ShareGroup"));
    ED_ShareGroup->setReadOnly(true);
    fields->addRow(QString(), ED_ShareDescr);
    fields->addRow(QString(), ED_ShareGroup);
    fields->addRow(caption("Базис поставки"), edit("c_bazz"));
    fields->addRow(caption("Место производства"), edit("c_zavz"));
    fields->addRow(caption("Место отгрузки"), edit("c_gruz"));
    fields->addRow(caption("Количество товара"), VBPair(edit("kolich"), spis("c_unit", "CUNT")));
    fields->addRow(caption("Цена сделки"), VBPair(edit("summ"), spis("valut", "VALT")));
    // A heading row with no field. The cast is needed because addRow takes either a widget or a
    // layout, and a bare nullptr would be ambiguous.
    fields->addRow(caption("Стоимость транспортировки:"), static_cast<QWidget*>(nullptr));
    fields->addRow(caption("– от места отгрузки до базиса поставки"), edit("summ_gb"));
    fields->addRow(caption("– от места производства до места отгрузки"), edit("summ_zg"));
    fields->addRow(caption("Дата исполнения (поставки) по сделке"), edit("c_dt_pos"));
    // Each document gives three rows: a heading, then its number and its date.
    for (auto [title, number, date] :
         {std::tuple{"Договор о совершении внебиржевой сделки:", "num_dog", "dat_dog"},
          std::tuple{"Дополнительное соглашение, приложение:", "num_dop", "dat_dop"},
          std::tuple{"Соглашение о расторжении внебиржевой сделки:", "num_can", "dat_can"}}) {
        fields->addRow(caption(title), static_cast<QWidget*>(nullptr));
        fields->addRow(caption("– Номер документа"), edit(number));
        fields->addRow(caption("– Дата заключения"), edit(date));
    }
    // This link shows nothing itself; it only reports changes of the share field, such as a move
    // to another row. It is wired after both description fields exist, since ShowShareDescr writes
    // to them unchecked.
    shareLink_.SetReadOnly(true);
    shareLink_.SetDataSource(TableDataSource);
    shareLink_.SetFieldName("share");
    shareLink_.OnDataChange = [this] { ShowShareDescr(); };
    EditPanelCY = fontMetrics().height() * 16;
}

void TVBSdelListForm::CreateDealActions() {
    acSdelCreate = MakeAction(ActionList_Table, "acSdelCreate", "Новая", "Новая сделка по текущей");
    acSdelEdit = MakeAction(ActionList_Table, "acSdelEdit", "Изменить", "Изменить сделку");
    acSdelCancel = MakeAction(ActionList_Table, "acSdelCancel", "Расторгнуть", "Расторгнуть сделку");
    acSdelDelete = MakeAction(ActionList_Table, "acSdelDelete", "Удалить", "Удалить сделку");
    acSdelLastReport =
        MakeAction(ActionList_Table, "acSdelLastReport", "Последнее уведомление", "Последнее уведомление по сделке");
    // The returned handler keeps the pointer, not a copy of the letters, so pass string literals.
    // With "1nox" and "1m", status 'n' allows editing but not cancelling; no current row gives an
    // empty status and disables both.
    auto byStatus = [this](const char* statuses) {
        return [this, statuses](TAction* a) {
            const std::string status = CurrentStatus();
            a->setEnabled(status.size() == 1 && std::string_view(statuses).find(status[0]) != std::string_view::npos);
        };
    };
    // Creating needs no current row, so it is never switched off.
    acSdelCreate->OnUpdate = [](TAction* a) { a->setEnabled(true); };
    acSdelEdit->OnUpdate = byStatus("1nox");
    acSdelCancel->OnUpdate = byStatus("1m");
    acSdelDelete->OnUpdate = byStatus("o");
    acSdelLastReport->OnUpdate = [this](TAction* a) {
        TClientDataSet* ds = TableDataSet();
        a->setEnabled(ds && ds->Active() && !ds->IsEmpty());
    };
    // Each action runs only when its state, checked anew, allows it.
    auto run = [this](TAction* action, auto body) {
        connect(action, &QAction::triggered, this, [action, body] {
            action->Update();
            if (action->isEnabled()) body();
        });
    };
    run(acSdelCreate, [this] {
        TVBSdelData data;
        // The result is ignored on purpose: with no row the record is still initialised and a
        // blank registration opens; with a row its fields become the starting values.
        CurrentDeal(data);
        ShowVBSdelEditRec(data, 'i');
    });
    run(acSdelEdit, [this] {
        TVBSdelData data;
        if (CurrentDeal(data)) ShowVBSdelEditRec(data, 'e');
    });
    run(acSdelCancel, [this] {
        TVBSdelData data;
        if (CurrentDeal(data)) ShowVBSdelCancel(data);
    });
    run(acSdelDelete, [this] { acSdelDeleteExecute(); });
    run(acSdelLastReport, [this] {
        TVBSdelData data;
        if (CurrentDeal(data)) ShowVBReport(data.sdel);
    });
    // The panel's layout is taken to be a horizontal box without a check, so P_Actions must
    // already have one.
    auto* buttons = static_cast<QHBoxLayout*>(P_Actions->layout());
    for (TAction* a : {acSdelCreate, acSdelEdit, acSdelCancel, acSdelDelete, acSdelLastReport}) {
        auto* button = new QToolButton(P_Actions);
        // The two-letter prefix is dropped: "acSdelEdit" gives "BT_SdelEdit".
        button->setObjectName(QString("BT_") + a->objectName().mid(2));
        button->setDefaultAction(a);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        buttons->addWidget(button);
        // Each action goes in front of the current first item, so the five end up in reverse: the
        // last report on top and creation lowest. In an empty menu value(0) is null and the action
        // is appended.
        pmTable->insertAction(pmTable->actions().value(0), a);
    }
}

std::string TVBSdelListForm::CurrentStatus() {
    TClientDataSet* ds = TableDataSet();
    return ds && ds->Active() && !ds->IsEmpty() ? TrimEx(ListFieldText(*ds, "status")) : std::string();
}

// The record is initialised before the row is looked for, so a false result still leaves a usable
// blank record, which creation relies on.
bool TVBSdelListForm::CurrentDeal(TVBSdelData& data) {
    VBSdelDataInit(data);
    TClientDataSet* ds = TableDataSet();
    if (!ds || !ds->Active() || ds->IsEmpty()) return false;
    FillVBSdelData(*ds, data);
    return true;
}

// Takes the number from the current row when it runs; with no row or an empty number nothing is
// sent.
void TVBSdelListForm::acSdelDeleteExecute() {
    TVBSdelData data;
    // Only a deal still waiting for registration is offered for deletion: it goes at once.
    if (!CurrentDeal(data) || data.sdel.empty()) return;
    ExecInstr("art_sp_vb_sdel_delete", {data.sdel}, 0, true, true);
}

void TVBSdelListForm::ShowShareDescr() {
    TClientDataSet* ds = TableDataSet();
    TBaseShareDescr descr;
    std::string text;
    std::string group;
    // With no row, or no description found for the share, both texts stay empty and clear what the
    // previous row showed.
    if (ds && ds->Active() && !ds->IsEmpty() && BaseShareDescr(TrimEx(ListFieldText(*ds, "share")), descr)) {
        text = descr.name;
        // Empty parts are skipped with their separator: a name and a unit without a description
        // read "name  •  unit".
        if (!descr.descr.empty()) text += kDot + descr.descr;
        if (!descr.unit.empty()) text += kDot + descr.unit;
        group = descr.section + kDot + descr.group;
    }
    ED_ShareDescr->setText(QString::fromStdString(text));
    ED_ShareDescr->setToolTip(QString::fromStdString(text));
    // Setting the text leaves the cursor at its end, so a long description would show its tail;
    // moving it to 0 shows the beginning.
    ED_ShareDescr->setCursorPosition(0);
    ED_ShareGroup->setText(QString::fromStdString(group));
    ED_ShareGroup->setToolTip(QString::fromStdString(group));
    ED_ShareGroup->setCursorPosition(0);
}

TVBSdelListForm* VBSdelListWindow() { return static_cast<TVBSdelListForm*>(gList); }

// Does nothing until the tables are ready. An empty number keeps the current row and just brings
// the window up.
void ShowVBSdelList(const std::string& sdel) {
    if (!VBTablesReady()) return;
    if (!gList)
        gList = TTCBaseTableForm::CreateForTable<TVBSdelListForm>(nullptr, kCaption, "NORMAL", kTable, "", &gList);
    const std::string number = TrimEx(sdel);
    if (TClientDataSet* ds = gList->TableDataSet(); ds && ds->Active() && !number.empty()) {
        // The grid and panel do not follow the search while controls are disabled. The enabling
        // call must be reached, so no return may come between the two.
        ds->DisableControls();
        // The result is not looked at: the window comes up even when no deal has this number.
        ds->Locate("sdel", Variant(number));
        ds->EnableControls();
    }
    gList->show();
    gList->raise();
    gList->activateWindow();
}
