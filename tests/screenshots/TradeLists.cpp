// The trade lists over the demo day: the own orders with their options dialog and the mass
// deletion's window, the deals on their deals and clients pages, the positions and the clients
// list as a chooser.
#include <QTabWidget>

#include "orders/lists/ClientsList.h"
#include "orders/lists/PozList.h"
#include "orders/lists/SdelsList.h"
#include "orders/lists/TCZavDelete.h"
#include "orders/lists/ZavList.h"
#include "orders/lists/ZavListOptions.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/grid/DBGrid.h"

namespace {

template <class List>
List* Shown(const std::string& instance) {
    auto* list = new List;
    list->PostCreateForm(instance);
    list->show();
    list->acTableRefreshExecute();
    return list;
}

const screenshots::TScreenshot kZav("Tfor_ZavList", [](const screenshots::TReplica&) -> QWidget* {
    auto* list = Shown<Tfor_ZavList>("NORMAL");
    list->ZState = {true, true, true, true, true, true};
    list->frame_List_1_1->HardRefreshExecute();
    list->UpdateDetailPanel();
    screenshots::FitColumns(list, *list->frame_List_1_1->DBGrid1);
    return list;
});

const screenshots::TScreenshot kZavOptions("Tfor_ZavListOptions", [](const screenshots::TReplica&) -> QWidget* {
    Tfor_ZavList list;
    list.PostCreateForm("NORMAL");
    Tfor_ZavListOptions dialog(list);
    dialog.exec();
    return nullptr;  // modal: grabbed and closed inside its loop
});

const screenshots::TScreenshot kZavDelete("TTCZavDeleteForm", [](const screenshots::TReplica&) -> QWidget* {
    Tfor_ZavList list;
    list.PostCreateForm("NORMAL");
    ZavDeleteShow(&list.frame_List_1_1->clidsCL1);
    return ZavDeleteForm();
});

const screenshots::TScreenshot kSdels("Tfor_SdelsList", [](const screenshots::TReplica&) -> QWidget* {
    auto* list = Shown<Tfor_SdelsList>("NORMAL");
    screenshots::FitColumns(list, *list->frame_List_11->DBGrid1);
    return list;
});

const screenshots::TScreenshot kSdelsClients("Tfor_SdelsList.clients", [](const screenshots::TReplica&) -> QWidget* {
    auto* list = Shown<Tfor_SdelsList>("NORMAL");
    list->PageControl1->setCurrentIndex(1);
    return list;
});

const screenshots::TScreenshot kPoz("Tfor_PozList", [](const screenshots::TReplica&) -> QWidget* {
    auto* list = Shown<Tfor_PozList>("NORMAL");
    screenshots::FitColumns(list, *list->frame_ListMoney->DBGrid1);
    return list;
});

const screenshots::TScreenshot kClients("Tfor_ClientsList", [](const screenshots::TReplica&) -> QWidget* {
    return Shown<Tfor_ClientsList>("SELECT");
});

}  // namespace
