// The trading objects window on the demo day's elevator, whose complex lot of an elevator and a
// berth shows in the edit panel, and the base goods window with its edit panel.
#include "refdata/share/BaseShareList.h"
#include "refdata/share/ShareObjects.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/grid/mxDBGrid.h"

#include <stdexcept>

namespace {

const screenshots::TScreenshot kShareObjects("TShareObjectsForm", [](const screenshots::TReplica&) -> QWidget* {
    ShowShareObjects("T", "RST-EXW-ELEV01-EL1-NAV");
    TShareObjectsForm* form = ShareObjectsWindow();
    if (!form) throw std::runtime_error("окно торговых объектов не открылось");
    form->ShowEditPanel();
    screenshots::FitColumns(form, *form->DBGrid);
    return form;
});

const screenshots::TScreenshot kBaseShareList("TBaseShareListForm", [](const screenshots::TReplica&) -> QWidget* {
    ShowBaseShareList();
    TBaseShareListForm* form = BaseShareListWindow();
    if (!form) throw std::runtime_error("окно базовых товаров не открылось");
    form->ShowEditPanel();
    screenshots::FitColumns(form, *form->DBGrid);
    return form;
});

}  // namespace
