// The traders' access to the clearing accounts over the demo day: trader 2's accounts with the
// participant's traders in the combo. The window is made as its opener makes it.
#include "platform/Variant.h"
#include "refdata/accounts/AccTrader.h"
#include "tests/screenshots/Screenshots.h"

namespace {

const screenshots::TScreenshot kShot("TAccTraderForm", [](const screenshots::TReplica&) -> QWidget* {
    auto* form = new TAccTraderForm;
    form->SelectTrader(2);
    form->TablesNotify(1);
    form->show();
    if (form->cdsAccTrader.Active()) form->cdsAccTrader.Locate("account", Variant(102));
    return form;
});

}  // namespace
