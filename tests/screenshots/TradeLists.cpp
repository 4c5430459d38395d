// The trade lists over the demo day: the own orders with their options dialog and the mass
// deletion's window, the deals on their deals and clients pages, the positions and the clients
// list as a chooser.
#include <QTabWidget>

#include <memory>
#include <string>

#include "orders/lists/ClientsList.h"
#include "orders/lists/PozList.h"
#include "orders/lists/SdelsList.h"
#include "orders/lists/TCZavDelete.h"
#include "orders/lists/ZavList.h"
#include "orders/lists/ZavListOptions.h"
#include "shell/main/TorgMainForm.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/controls/ClientState.h"
#include "ui/grid/DBGrid.h"

namespace {

// The lists find their tables through the program's main window. The main window's and the order
// form's pictures each make a core of their own, whose end leaves the program without one: a list
// shot after them gets a core at work on the replica's trading system that goes when the list
// goes (none while the program's own is there, whose registration a core's end would take).
std::unique_ptr<Tfor_TorgClient_main> Core(const screenshots::TReplica& replica) {
    if (MainFormExists()) return nullptr;
    auto core = std::make_unique<Tfor_TorgClient_main>();
    core->TorgSystem = replica.TradingSystem();
    core->SetAppState("Working_Init_Done");
    return core;
}

template <class List>
List* Shown(const screenshots::TReplica& replica, const std::string& instance) {
    Tfor_TorgClient_main* core = Core(replica).release();
    auto* list = new List;
    QObject::connect(list, &QObject::destroyed, [core] { delete core; });
    list->PostCreateForm(instance);
    list->show();
    list->acTableRefreshExecute();
    return list;
}

const screenshots::TScreenshot kZav("Tfor_ZavList", [](const screenshots::TReplica& replica) -> QWidget* {
    auto* list = Shown<Tfor_ZavList>(replica, "NORMAL");
    list->ZState = {true, true, true, true, true, true};
    list->frame_List_1_1->HardRefreshExecute();
    list->UpdateDetailPanel();
    screenshots::FitColumns(list, *list->frame_List_1_1->DBGrid1);
    return list;
});

const screenshots::TScreenshot kZavOptions("Tfor_ZavListOptions", [](const screenshots::TReplica& replica) -> QWidget* {
    const std::unique_ptr<Tfor_TorgClient_main> core = Core(replica);
    Tfor_ZavList list;
    list.PostCreateForm("NORMAL");
    Tfor_ZavListOptions dialog(list);
    dialog.exec();
    return nullptr;  // modal: grabbed and closed inside its loop
});

const screenshots::TScreenshot kZavDelete("TTCZavDeleteForm", [](const screenshots::TReplica& replica) -> QWidget* {
    const std::unique_ptr<Tfor_TorgClient_main> core = Core(replica);
    Tfor_ZavList list;
    list.PostCreateForm("NORMAL");
    ZavDeleteShow(&list.frame_List_1_1->clidsCL1);
    return ZavDeleteForm();
});

const screenshots::TScreenshot kSdels("Tfor_SdelsList", [](const screenshots::TReplica& replica) -> QWidget* {
    auto* list = Shown<Tfor_SdelsList>(replica, "NORMAL");
    screenshots::FitColumns(list, *list->frame_List_11->DBGrid1);
    return list;
});

const screenshots::TScreenshot kSdelsClients("Tfor_SdelsList.clients",
                                             [](const screenshots::TReplica& replica) -> QWidget* {
                                                 auto* list = Shown<Tfor_SdelsList>(replica, "NORMAL");
                                                 list->PageControl1->setCurrentIndex(1);
                                                 return list;
                                             });

const screenshots::TScreenshot kPoz("Tfor_PozList", [](const screenshots::TReplica& replica) -> QWidget* {
    auto* list = Shown<Tfor_PozList>(replica, "NORMAL");
    screenshots::FitColumns(list, *list->frame_ListMoney->DBGrid1);
    return list;
});

const screenshots::TScreenshot kClients("Tfor_ClientsList", [](const screenshots::TReplica& replica) -> QWidget* {
    return Shown<Tfor_ClientsList>(replica, "SELECT");
});

}  // namespace
