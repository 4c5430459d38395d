// The editor of the table-saving settings as the system monitor opens it (not modal), on the
// settings beside the program.
#include <QLineEdit>

#include "shell/settings/Tfor_param_sp.h"
#include "tests/screenshots/Screenshots.h"

namespace {

// The list shows two of the day's tables as typed in, not saved.
const screenshots::TScreenshot kShot("Tfor_param_sp", [](const screenshots::TReplica& replica) -> QWidget* {
    Tfor_param_sp* form = ShowParamSp();
    for (const char* table : {"tor_tab_sdel", "tor_tab_cotir"}) {
        form->ed_client_table->setText(QString::fromStdString(replica.TradingSystem() + "." + table));
        form->AddExecute();
    }
    form->ed_client_table->clear();
    return form;
});

}  // namespace
