// The export window in the middle of a run: the controls disabled, the table being written
// selected with the status path naming it, the progress shown.
#include "export/tables/ExpTables.h"
#include "export/tables/TExpTablesForm.h"
#include "tests/screenshots/Screenshots.h"

namespace {

const screenshots::TScreenshot kShot("TExpTablesForm.Exporting", [](const screenshots::TReplica&) -> QWidget* {
    CreateExpTablesForm();
    TExpTablesForm* form = ExpTablesForm();
    form->TablesInit = true;
    form->FillControls();
    form->show();
    ExportWindowSteps().begin();
    ExportWindowSteps().showTable("tor_tab_sdel_all");
    form->ShowProgress(40);
    return form;
});

}  // namespace
