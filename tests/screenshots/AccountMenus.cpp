// The pop-up menus of the clearing-account windows over the demo day: the client accounts' grid
// menu on client K1's cell of the first session, the traders' access grid menu and its
// all-accounts box menu for trader 2, and the money list's menu of the account chooser. Each
// window is made as its opener makes it.
#include <QCheckBox>
#include <QMenu>
#include <QTreeWidget>

#include <string>

#include "platform/Variant.h"
#include "refdata/accounts/AccDepo.h"
#include "refdata/accounts/AccList.h"
#include "refdata/accounts/AccTrader.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/grid/DBGrid.h"

namespace {

// The window laid out, as showing it would, so that a point of a control is measured where the
// control will stand (before, the controls stood at their parents' top left, and a menu aimed at
// the money list opened over the account edit above it).
template <class Window>
Window* LaidOut(Window* window) {
    window->grab();
    return window;
}

// The middle of the grid's current cell, in the window's coordinates.
QPoint CurrentCell(QWidget* window, TDBGrid* grid) {
    return grid->viewport()->mapTo(window, grid->visualRect(grid->currentIndex()).center());
}

const screenshots::TScreenshot kDepo("TAccDepoForm.pmMain", [](const screenshots::TReplica&) -> QWidget* {
    auto* form = new TAccDepoForm;
    form->TablesNotify(1);
    form->cdsClientBr.Locate("client", Variant(std::string("K1")));
    TDBGrid* grid = form->dbgrdAccDepo;
    grid->setCurrentIndex(grid->model()->index(form->cdsClientBr.RecNo() - 1, 1));
    return screenshots::WithPopupMenu(form, form->pmMain, CurrentCell(LaidOut(form), grid));
});

TAccTraderForm* Trader2() {
    auto* form = new TAccTraderForm;
    form->SelectTrader(2);
    form->TablesNotify(1);
    if (form->cdsAccTrader.Active()) form->cdsAccTrader.Locate("account", Variant(102));
    return LaidOut(form);
}

const screenshots::TScreenshot kTrader("TAccTraderForm.pmMain", [](const screenshots::TReplica&) -> QWidget* {
    TAccTraderForm* form = Trader2();
    return screenshots::WithPopupMenu(form, form->pmMain, CurrentCell(form, form->dbgrdAccTrader));
});

const screenshots::TScreenshot kAll("TAccTraderForm.pmAccountAll", [](const screenshots::TReplica&) -> QWidget* {
    TAccTraderForm* form = Trader2();
    QCheckBox* box = form->cbAccountAll;
    return screenshots::WithPopupMenu(form, form->pmAccountAll, box->mapTo(form, box->rect().center()));
});

const screenshots::TScreenshot kMpoz("TAccListForm.pmMpoz", [](const screenshots::TReplica&) -> QWidget* {
    auto* form = new TAccListForm;
    form->SetMode(true, false, nullptr);
    form->TablesNotify(1);
    form->cdsAcc.Locate("account", Variant(101));
    LaidOut(form);
    QTreeWidget* money = form->lvMpoz;
    QTreeWidgetItem* first = money->topLevelItem(0);
    const QPoint at = first ? money->visualItemRect(first).center() : QPoint(20, 10);
    return screenshots::WithPopupMenu(form, form->pmMpoz, money->viewport()->mapTo(form, at));
});

}  // namespace
