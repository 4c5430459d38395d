// The trading-system viewer of the screenshot program's demo-day session with the lines of the
// profile's trading system.
#include <QListWidget>

#include "shell/monitor/Tfor_ApServ_view_cl.h"
#include "tests/screenshots/Screenshots.h"

namespace {

const screenshots::TScreenshot kShot("Tfor_ApServ_view_cl", [](const screenshots::TReplica& replica) {
    ShowApServView();
    Tfor_ApServ_view_cl* view = For_ApServ_view_cl();
    const QList<QListWidgetItem*> found =
        view->lb_Torg->findItems(QString::fromStdString(replica.TradingSystem()), Qt::MatchExactly);
    if (!found.isEmpty()) view->lb_Torg->setCurrentItem(found.first());
    view->ShowDetails();
    return view;
});

}  // namespace
