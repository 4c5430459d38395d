// The clients' money limits over the demo day, the first client's limit below the list. The
// window is made as the launcher makes it.
#include "refdata/accounts/AdmLimits.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/grid/DBGrid.h"

namespace {

const screenshots::TScreenshot kShot("Tfor_AdmLimits", [](const screenshots::TReplica&) -> QWidget* {
    auto* form = new Tfor_AdmLimits;
    form->PostCreateForm("NORMAL");
    form->show();
    form->acTableRefreshExecute();
    form->ShowCurrentLimit();
    screenshots::FitColumns(form, *form->frame_List_1_1->DBGrid1);
    return form;
});

}  // namespace
