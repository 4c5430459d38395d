// The clearing-account list as the chooser of the client-account window over the demo day: only
// the accounts free of the administrator's control, the account and payment-kind edits open,
// account 102 current.
#include "platform/Variant.h"
#include "refdata/accounts/AccList.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/grid/DBGrid.h"

namespace {

const screenshots::TScreenshot kShot("TAccListForm.Choose", [](const screenshots::TReplica&) -> QWidget* {
    auto* form = new TAccListForm;
    form->SetMode(true, true, nullptr);
    form->TablesNotify(1);
    form->setWindowTitle(QStringLiteral("Выбор клирингового счёта"));
    form->show();
    form->cdsAcc.Locate("account", Variant(102));
    screenshots::FitColumns(form, *form->dbgrdAcc);
    return form;
});

}  // namespace
