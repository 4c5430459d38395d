/*
 * Shows the base goods table, either as a single window of its own or as a modal chooser, and
 * gives other code the name text of a good. The form loads the commodity groups before the
 * settings restore their ticks; the ticks become a filter expression through BaseShareGroupFilter,
 * and changes made in the group dialog are applied and saved together. The functions at the end
 * reach the table through the data module and give up when there is none. Name texts come from one
 * helper, so the chooser and the lookup by code word them alike.
 */
#include "refdata/share/BaseShareList.h"

#include <QFormLayout>
#include <QMenu>

#include "foundation/SDSIniFiles.h"
#include "foundation/mxStrings.h"
#include "orders/lists/TradeListWindow.h"
#include "platform/dataset/FilterExpr.h"
#include "refdata/share/TableChooser.h"
#include "refdata/spis/mxSpisEdit.h"
#include "session/datamodule/DatModTorgCli.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/DBEdits.h"
#include "ui/grid/DBGridColumns.h"
#include "ui/grid/mxDBGrid.h"
#include "ui/layout/TAction.h"

namespace {

constexpr const char* kCaption = "Базовые товары";
constexpr const char* kDefaultSort = "c_section, c_group, share";
// One field a line, as caption, field name and type separated by semicolons. The same text serves
// both the search and the filter.
constexpr const char* kFieldDefs = "Наименование;name;pkString\r\nКод товара;share;pkString";

constexpr std::pair<const char*, const char*> kColumns[] = {
    {"c_section", "Секция"},  {"c_group", "Группа"},   {"share", "Код товара"},
    {"name", "Наименование"}, {"c_descr", "Описание"},
};

// The window "NORMAL" while it lives; the window's going clears it.
TTCBaseTableForm* gBaseShares = nullptr;

// The data module's base goods when the tables are initialised.
TClientDataSet* BaseSharesDataSet() {
    // The result points into the data module, so callers must not free it and have to check it for
    // null.
    TdatmodTorgClient* module = ReferenceDataModule();
    return module ? &module->adoBaseShares : nullptr;
}

// Reads the row the dataset stands on and does not move it. With ", " as separator, a name "A "
// and a description " B" give "A, B"; a blank description adds no separator.
std::string NameDescrOf(TClientDataSet& ds, const std::string& separator) {
    std::string text = TrimEx(ListFieldText(ds, "name"));
    const std::string descr = TrimEx(ListFieldText(ds, "c_descr"));
    if (!descr.empty()) text += separator + descr;
    return text;
}

}  // namespace

// With A1 and B2 ticked out of three groups the result is ([c_group] LIKE '%A1%') OR ([c_group]
// LIKE '%B2%'). The percent signs make it a match anywhere in the field, not an exact one.
std::string BaseShareGroupFilter(const TSpisList& groups) {
    std::string filter;
    std::size_t ticked = 0;
    for (const auto& group : groups) {
        if (!group->ticked) continue;
        ++ticked;
        filter += (filter.empty() ? "([c_group] LIKE " : " OR ([c_group] LIKE ") +
                  QuotedFilterText("%" + group->code + "%") + ")";
    }
    // With all groups ticked the condition is dropped, so goods whose c_group matches none of the
    // listed codes are shown as well. With none ticked the text is empty anyway.
    return ticked == groups.size() ? std::string() : filter;
}

TBaseShareListForm::~TBaseShareListForm() { FreeSpisList(groups_); }

// The base class goes first so that the definitions set here are the ones that remain.
void TBaseShareListForm::InitFields() {
    TTCBaseTableForm::InitFields();
    LocateDefs = kFieldDefs;
    FilterDefs = kFieldDefs;
}

void TBaseShareListForm::CreateForm() {
    TTCBaseTableForm::CreateForm();
    AddTableColumns(*this, kCaption, kColumns);
    // The groups are there before the settings load their ticks.
    LoadSpisGroups(groups_);
    CreateEditPanel();
    acCGroupFilter =
        MakeAction(ActionList_Table, "acCGroupFilter", "Фильтр по группе товаров", "Фильтр по группе товаров");
    connect(acCGroupFilter, &QAction::triggered, this, [this] { acCGroupFilterExecute(); });
    // Placed before the menu's second entry. If there are fewer than two, value(1) gives null and
    // Qt appends the action at the end.
    pmTableFilter->insertAction(pmTableFilter->actions().value(1), acCGroupFilter);
    // All ticked is the state without a group filter, so the ticks follow the reset and are saved
    // that way.
    connect(acTableFilterReset, &QAction::triggered, this, [this] {
        SetSpisListChecked(groups_, true);
        SaveConfig();
    });
    connect(acLoadCFG, &QAction::triggered, this, [this] {
        // A group with no key in the settings yet counts as ticked, so a newly added group is not
        // hidden.
        for (auto& group : groups_) group->ticked = CfgIni->ReadBool(GroupSection(), group->code, true);
    });
    connect(acSaveCFG, &QAction::triggered, this, [this] {
        for (const auto& group : groups_) CfgIni->WriteBool(GroupSection(), group->code, group->ticked);
        CfgIni->UpdateFile();
    });
    // The lists of the section and group names come with the datasets.
    connect(acAfterOpenDataSets, &QAction::triggered, this, [this] {
        SE_Section->SetSpisDataSet(SpisDataSet);
        SE_Group->SetSpisDataSet(SpisDataSet);
    });
    resize(fontMetrics().averageCharWidth() * 110, fontMetrics().height() * 32);
}

// Needs P_Edit and TableDataSource, so it runs after the base class's CreateForm. The two list
// editors get their codes here but their list dataset only once the datasets are open.
void TBaseShareListForm::CreateEditPanel() {
    auto* fields = new QFormLayout(P_Edit);
    SE_Section = new TmxSpisEdit(P_Edit);
    SE_Section->setObjectName(QStringLiteral("SE_Section"));
    SE_Section->SetSpis("CDEP");
    SE_Section->SetDataSource(TableDataSource);
    SE_Section->SetDataField("c_section");
    fields->addRow(QStringLiteral("Секция"), SE_Section);
    SE_Group = new TmxSpisEdit(P_Edit);
    SE_Group->setObjectName(QStringLiteral("SE_Group"));
    SE_Group->SetSpis("CGRP");
    SE_Group->SetDataSource(TableDataSource);
    SE_Group->SetDataField("c_group");
    fields->addRow(QStringLiteral("Группа"), SE_Group);
    DBE_Name = new TDBEdit(P_Edit);
    DBE_Name->setObjectName(QStringLiteral("DBE_Name"));
    DBE_Name->SetDataSource(TableDataSource);
    DBE_Name->SetDataField("name");
    fields->addRow(QStringLiteral("Наименование"), DBE_Name);
    DBM_Descr = new TDBMemo(P_Edit);
    DBM_Descr->setObjectName(QStringLiteral("DBM_Descr"));
    DBM_Descr->SetDataSource(TableDataSource);
    DBM_Descr->SetDataField("c_descr");
    fields->addRow(QStringLiteral("Описание"), DBM_Descr);
    EditPanelCY = fontMetrics().height() * 10;
}

void TBaseShareListForm::FormCreate() {
    // The default fills in only where no sort is set, and before the base class's FormCreate runs.
    if (SortText.empty()) SortText = kDefaultSort;
    TTCBaseTableForm::FormCreate();
}

void TBaseShareListForm::ApplyGroupFilter() { ApplyFilter(BaseShareGroupFilter(groups_)); }

void TBaseShareListForm::acCGroupFilterExecute() {
    // A cancelled dialog leaves both the filter in force and the saved settings alone.
    if (!SelectSpisList("Выбор групп товаров", groups_, this)) return;
    ApplyGroupFilter();
    SaveConfig();
}

// Gives an empty string when there is no dataset, or it is closed or has no rows, so callers need
// not check first.
std::string TBaseShareListForm::NameDescr(const std::string& separator) {
    TClientDataSet* ds = TableDataSet();
    return ds && ds->Active() && !ds->IsEmpty() ? NameDescrOf(*ds, separator) : std::string();
}

// The downcast holds because the pointer is handed for filling only to ShowTableWindowOnce with
// this very form type. Null stays null.
TBaseShareListForm* BaseShareListWindow() { return static_cast<TBaseShareListForm*>(gBaseShares); }

void ShowBaseShareList() {
    if (TClientDataSet* bases = BaseSharesDataSet())
        ShowTableWindowOnce<TBaseShareListForm>(gBaseShares, kCaption, bases, "");
}

bool SelectBaseShare(std::string& share, std::string& nameText, const std::string& separator) {
    TClientDataSet* bases = BaseSharesDataSet();
    if (!bases) return false;
    auto* form = TTCBaseTableForm::CreateForDataSet<TBaseShareListForm>(nullptr, kCaption, "SELECT", bases, "");
    // An unknown code is no error: the result of Locate is ignored and the chooser opens all the
    // same.
    if (TClientDataSet* ds = form->TableDataSet(); ds && ds->Active() && !share.empty()) ds->Locate("share", share);
    // The lambda reads the row from the form, so it has to run while the form still exists. It
    // overwrites share, which is why the starting row is located before.
    return RunTableChooser(form, [&] {
        share = ListFieldText(*form->TableDataSet(), "share");
        nameText = form->NameDescr(separator);
    });
}

bool BaseShareNameDescr(const std::string& share, std::string& nameText, const std::string& separator) {
    // Checked ahead of BaseSharesDataSet, so without initialised tables the data module is not
    // asked at all.
    if (!TablesInitialized()) return false;
    TClientDataSet* source = BaseSharesDataSet();
    if (!source || !source->Active()) return false;
    // The clone has a position of its own, so the search does not move the row in the shared
    // dataset. When the code is not found, nameText stays untouched.
    TClientDataSet clone;
    clone.CloneCursor(*source, true);
    if (!clone.Locate("share", share)) return false;
    nameText = NameDescrOf(clone, separator);
    return true;
}
