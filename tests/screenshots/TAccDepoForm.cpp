// The clients' clearing accounts over the demo day, with the account combo open on a session
// cell of client K1. The window is made as its opener makes it.
#include <QComboBox>

#include <string>

#include "platform/Variant.h"
#include "refdata/accounts/AccDepo.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/grid/DBGrid.h"

namespace {

const screenshots::TScreenshot kShot("TAccDepoForm", [](const screenshots::TReplica&) -> QWidget* {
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

}  // namespace
