#include "shell/main/ExportWiring.h"

#include <QAction>

#include "export/tables/TExpTablesForm.h"
#include "export/tables/ZavExport.h"
#include "orders/OrderSlots.h"
#include "shell/main/MainWindowHooks.h"
#include "shell/main/TorgMainForm.h"
#include "ui/layout/TCBaseData.h"

void InstallExportWiring(Tfor_TorgClient_main& main) {
    // Taken at start, whether or not the window is ever made, as the other copies expect.
    ExportSynchroInit();
    TMainWindowHooks& hooks = MainWindowHooks();
    hooks.ExpTablesShow = [] { ExpTablesShow(); };
    hooks.CreateExpTablesForm = [] { CreateExpTablesForm(); };
    // The own-orders list exports through its slot.
    OrderSlots().ZavExportToTable = ZavExportToTable;
    QAction* action = main.MainActionList.Action("acExport");
    SetExportActionImage() = [action](int image) {
        if (TTCBaseData* images = TCBaseData(); images && action) images->SetActionImage(action, image);
    };
    SetExportActionImage()(kExportImageOff);
    // The export ends with the main window: its action goes with it.
    if (action) QObject::connect(action, &QObject::destroyed, [] { RemoveExportWiring(); });
}

void RemoveExportWiring() {
    TMainWindowHooks& hooks = MainWindowHooks();
    hooks.ExpTablesShow = nullptr;
    hooks.CreateExpTablesForm = nullptr;
    OrderSlots().ZavExportToTable = nullptr;
    FreeExpTablesForm();
    SetExportActionImage() = nullptr;
    ExportSynchroDone();
}
