// The list of the participant's clearing accounts over the demo day, account 101 current with its
// money positions below. The list is made as its opener makes it for the main window.
#include "platform/Variant.h"
#include "refdata/accounts/AccList.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/grid/DBGrid.h"

namespace {

const screenshots::TScreenshot kShot("TAccListForm", [](const screenshots::TReplica&) -> QWidget* {
    auto* form = new TAccListForm;
    form->SetMode(false, false, nullptr);
    form->TablesNotify(1);
    form->setWindowTitle(QStringLiteral("Список клиринговых счетов"));
    form->show();
    form->cdsAcc.Locate("account", Variant(101));
    screenshots::FitColumns(form, *form->dbgrdAcc);
    return form;
});

}  // namespace
