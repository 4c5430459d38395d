// The clearing-account and administration windows over the demo day: the traders' access of
// trader 2, the clients' accounts with the account combo open on a session cell, and the
// clients' money limits with the first client's limit below the list. The windows are made as
// their openers make them, without the openers' rights checks: the screenshots' user is the
// demo trader, no administrator.
#include <QComboBox>

#include "platform/Variant.h"
#include "refdata/accounts/AccDepo.h"
#include "refdata/accounts/AccTrader.h"
#include "refdata/accounts/AdmLimits.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/grid/DBGrid.h"

namespace {

const screenshots::TScreenshot kAccTrader("TAccTraderForm", [](const screenshots::TReplica&) -> QWidget* {
    auto* form = new TAccTraderForm;
    form->SelectTrader(2);
    form->TablesNotify(1);
    form->show();
    if (form->cdsAccTrader.Active()) form->cdsAccTrader.Locate("account", Variant(102));
    return form;
});

const screenshots::TScreenshot kAccDepo("TAccDepoForm", [](const screenshots::TReplica&) -> QWidget* {
    auto* form = new TAccDepoForm;
    form->TablesNotify(1);
    form->show();
    form->cdsClientBr.Locate("client", Variant(std::string("K1")));
    TDBGrid* grid = form->dbgrdAccDepo;
    grid->setCurrentIndex(grid->model()->index(grid->currentIndex().row(), 1));
    form->ShowComboBox(false);
    form->cbAcc->showPopup();
    return form;
});

const screenshots::TScreenshot kAdmLimits("Tfor_AdmLimits", [](const screenshots::TReplica&) -> QWidget* {
    auto* form = new Tfor_AdmLimits;
    form->PostCreateForm("NORMAL");
    form->show();
    form->acTableRefreshExecute();
    form->ShowCurrentLimit();
    return form;
});

}  // namespace
