// The request viewer with the answer of the trader's parameters, called with a wait over the
// demo day's link.
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>

#include <stdexcept>

#include "shell/monitor/Tfor_DB_zapros_view.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/controls/mxVCL.h"

namespace {

const screenshots::TScreenshot kShot("Tfor_DB_zapros_view", [](const screenshots::TReplica& replica) -> QWidget* {
    ShowDBZaprosView();
    auto* viewer = FindOpenForm<Tfor_DB_zapros_view>();
    if (!viewer) throw std::runtime_error("просмотр запросов не открыт");
    const auto found = viewer->lb_Procs->findItems(
        QString::fromStdString(replica.TradingSystem() + "/art_sp_torg_param"), Qt::MatchExactly);
    if (found.isEmpty()) throw std::runtime_error("в списке нет art_sp_torg_param");
    viewer->lb_Procs->setCurrentItem(found.front());
    viewer->ch_Sync->setChecked(true);
    viewer->bt_Zapros->click();
    if (!viewer->Answer()) throw std::runtime_error("нет ответа на art_sp_torg_param");
    return viewer;
});

}  // namespace
