#include "shell/main/ExportWiring.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QStyle>

#include "export/tables/TExpTablesForm.h"
#include "export/tables/ZavExport.h"
#include "orders/OrderSlots.h"
#include "shell/main/MainWindowHooks.h"
#include "shell/main/TorgMainForm.h"
#include "ui/layout/TCBaseData.h"

namespace {

// The picture of each state of the export: stopped, exporting now, on its timer.
QIcon ExportStateIcon(int image) {
    QStyle::StandardPixmap pixmap = QStyle::SP_DriveHDIcon;
    if (image == kExportImageExporting) pixmap = QStyle::SP_BrowserReload;
    if (image == kExportImageOn) pixmap = QStyle::SP_DialogSaveButton;
    return QApplication::style()->standardIcon(pixmap);
}

}  // namespace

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
        // The shared images hold none for the export's states: without a picture the tool bar's
        // button would show its long text and push the bar's last buttons out of the window.
        if (action && action->icon().isNull()) action->setIcon(ExportStateIcon(image));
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
