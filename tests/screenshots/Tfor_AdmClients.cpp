// The traders' client rights over the demo day: the participant's traders with their two "all"
// rights above the clients assigned to them one by one, trader 2's row current. The window is
// made as the launcher makes it.
#include "platform/Variant.h"
#include "refdata/accounts/AdmClients.h"
#include "tests/screenshots/Screenshots.h"

namespace {

const screenshots::TScreenshot kShot("Tfor_AdmClients", [](const screenshots::TReplica&) -> QWidget* {
    auto* form = new Tfor_AdmClients;
    form->PostCreateForm("NORMAL");
    form->show();
    form->acTableRefreshExecute();
    if (form->cdsTraders.Active()) form->cdsTraders.Locate("trader", Variant(2));
    return form;
});

}  // namespace
