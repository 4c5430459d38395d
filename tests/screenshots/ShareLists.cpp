// The instruments window over the demo day with its description panel, its chooser of section
// 'z', its options dialog and its filter dialog with a region and a section chosen; the commodity
// groups' list with two groups unticked and a row chosen.
#include "refdata/share/ShareList.h"
#include "refdata/share/ShareListOptions.h"
#include "refdata/share/ShareSelect.h"
#include "refdata/spis/SpisList.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/controls/mxSpisComboBox.h"
#include "ui/grid/DBGrid.h"

#include <QCheckBox>
#include <QTreeWidget>

namespace {

const screenshots::TScreenshot kShareList("Tfor_ShareList", [](const screenshots::TReplica&) -> QWidget* {
    auto* list = new Tfor_ShareList;
    list->PostCreateForm("NORMAL");
    list->show();
    list->acTableRefreshExecute();
    list->frame_List_1_1->clidsCL1.Locate("share", {Variant("KRD-FCA-PSH301-EL1-NAV")});
    list->ShareListShowDescr();
    return list;
});

// The chooser of section 'z' as the order form's picker opens it, on the day's one instrument of
// the section.
const screenshots::TScreenshot kShareListZ("Tfor_ShareList.SELECTZ", [](const screenshots::TReplica&) -> QWidget* {
    auto* list = new Tfor_ShareList;
    list->PostCreateForm("SELECTZ");
    list->show();
    list->acTableRefreshExecute();
    list->ShareListShowDescr();
    return list;
});

const screenshots::TScreenshot kShareListOptions("Tfor_ShareListOptions", [](const screenshots::TReplica&) -> QWidget* {
    Tfor_ShareList list;
    list.PostCreateForm("NORMAL");
    list.FilterSession = "T";
    list.FilterMnem = "ПШ";
    Tfor_ShareListOptions dialog(list);
    dialog.exec();
    return nullptr;  // modal: grabbed and closed inside its loop
});

const screenshots::TScreenshot kShareSelect("TShareSelectForm", [](const screenshots::TReplica&) -> QWidget* {
    TShareSelectForm form;
    form.Data.active = true;
    form.Data.session = {true, "T"};
    form.Data.all[scRegion] = {true, "KRD"};
    form.Data.all[scCSection] = {true, "1"};
    form.DataToControls();
    form.exec();
    return nullptr;
});

const screenshots::TScreenshot kSpisList("TSpisListForm", [](const screenshots::TReplica&) -> QWidget* {
    TSpisList groups;
    LoadSpisGroups(groups);
    for (std::size_t i = 1; i < groups.size() && i < 4; i += 2) groups[i]->ticked = false;
    TSpisListForm form("SELECT");
    form.setWindowTitle(QStringLiteral("Выбор групп товаров"));
    form.ShowList(groups);
    // The user's row, whose section the label under the list names.
    form.LV_Spis->setCurrentItem(form.LV_Spis->topLevelItem(2));
    form.exec();
    return nullptr;
});

}  // namespace
