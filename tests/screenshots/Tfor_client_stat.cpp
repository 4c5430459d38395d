// The traffic statistics of the screenshot program's demo-day session, in each of its three
// views: records in, records out and table data.
#include <QRadioButton>

#include "shell/main/client_main.h"
#include "shell/monitor/Tfor_client_stat.h"
#include "tests/screenshots/Screenshots.h"

namespace {

QWidget* Make(QRadioButton* Tfor_client_stat::*view) {
    auto* window = new Tfor_client_stat(client_stats);
    (window->*view)->setChecked(true);
    window->Open();
    return window;
}

const screenshots::TScreenshot kInput("Tfor_client_stat.input",
                                      [](const screenshots::TReplica&) { return Make(&Tfor_client_stat::rb_Input); });
const screenshots::TScreenshot kOutput("Tfor_client_stat.output",
                                       [](const screenshots::TReplica&) { return Make(&Tfor_client_stat::rb_Output); });
const screenshots::TScreenshot kTable("Tfor_client_stat.table",
                                      [](const screenshots::TReplica&) { return Make(&Tfor_client_stat::rb_Table); });

}  // namespace
