// The export window over the demo day's tables: the list filled, the auto-export on with the next
// time in the caption.
#include <QCheckBox>

#include "export/tables/TExpTablesForm.h"
#include "tests/screenshots/Screenshots.h"

namespace {

const screenshots::TScreenshot kShot("TExpTablesForm", [](const screenshots::TReplica&) -> QWidget* {
    CreateExpTablesForm();
    TExpTablesForm* form = ExpTablesForm();
    form->TablesInit = true;
    form->FillControls();
    form->findChild<QCheckBox*>("cbAutoExport")->setChecked(true);
    form->ApplySettings();
    form->show();
    return form;
});

}  // namespace
