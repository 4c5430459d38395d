// The trading tables window over the demo day's saved tables: the deals of the day and of the
// days before on the deals tab, the day prices per instrument on the prices tab, the index rows
// of the kinds on the indices tab, and the selection dialog of the deals tab.
#include <stdexcept>

#include "market/tables/TorgTablesForm.h"
#include "market/tables/TorgTablesPropsForm.h"
#include "session/store/d_server.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/grid/DBGrid.h"

namespace {

// The window on a tab, its table read from the files the store saves its tables to.
TTorgTablesForm* TablesOn(TTorgTableKind kind) {
    Ttuz_database_xran* store = tuz_database_xran();
    if (!store) throw std::runtime_error("нет системы хранения");
    store->save_tables();
    auto* form = new TTorgTablesForm();
    form->RegisterAndReadSettings();
    form->TorgTable = kind;
    form->ActivateTable();
    if (form->RecordCountOf(kind) == 0) {
        delete form;
        throw std::runtime_error("в сохранённой таблице нет строк");
    }
    form->resize(980, 360);
    return form;
}

const screenshots::TScreenshot kSdels("TTorgTablesForm", [](const screenshots::TReplica&) -> QWidget* {
    TTorgTablesForm* form = TablesOn(kTorgSdels);
    form->show();
    return form;
});

const screenshots::TScreenshot kCens("TTorgTablesForm.cens", [](const screenshots::TReplica&) -> QWidget* {
    TTorgTablesForm* form = TablesOn(kTorgCens);
    form->resize(form->width(), 300);
    form->show();
    // As wide as its columns, so that the instruments' codes at the right show whole.
    screenshots::FitColumns(form, *form->dbgrdCens);
    return form;
});

const screenshots::TScreenshot kIndex("TTorgTablesForm.index", [](const screenshots::TReplica&) -> QWidget* {
    TTorgTablesForm* form = TablesOn(kTorgIndex);
    form->show();
    return form;
});

const screenshots::TScreenshot kProps("TTorgTablesPropsForm", [](const screenshots::TReplica&) -> QWidget* {
    TTorgTablesForm* form = TablesOn(kTorgSdels);
    {
        TTorgTablesPropsForm dialog(form);
        dialog.exec();
    }
    delete form;
    return nullptr;
});

}  // namespace
