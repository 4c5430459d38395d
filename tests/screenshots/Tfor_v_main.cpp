// The local-table viewer with the demo day's tables, the first one's line in the status bar.
#include <QListWidget>

#include <stdexcept>

#include "session/datamodule/msg_proc.h"
#include "shell/monitor/Tfor_v_main.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/controls/mxVCL.h"

namespace {

const screenshots::TScreenshot kShot("Tfor_v_main", [](const screenshots::TReplica&) -> QWidget* {
    if (Ttuz_msg_storage* storage = tuz_msg_storage()) storage->MarkListsChanged();
    ShowVMain();
    auto* viewer = FindOpenForm<Tfor_v_main>();
    if (!viewer) throw std::runtime_error("основное окно просмотра не открыто");
    viewer->Timer1Timer();
    if (viewer->lb_Tables->count() == 0) throw std::runtime_error("список таблиц пуст");
    viewer->lb_Tables->setCurrentRow(0);
    return viewer;
});

}  // namespace
