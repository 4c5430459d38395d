// The storage viewer over the demo day's replica, the instruments' description shown.
#include <QListWidget>

#include <stdexcept>

#include "shell/monitor/Tfor_DB_view.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/controls/mxVCL.h"

namespace {

const screenshots::TScreenshot kShot("Tfor_DB_view", [](const screenshots::TReplica& replica) -> QWidget* {
    ShowDBView();
    // ShowDBView hands nothing back here, so the viewer is looked up among the open forms by its
    // class.
    auto* view = FindOpenForm<Tfor_DB_view>();
    if (!view) throw std::runtime_error("просмотр системы хранения не открыт");
    // Lines are matched whole, as trading system, slash, table name, so a longer name containing
    // this one is not taken.
    const auto found = view->lb_Tables->findItems(QString::fromStdString(replica.TradingSystem() + "/tor_tab_share"),
                                                  Qt::MatchExactly);
    // front() needs a non-empty list.
    if (found.isEmpty()) throw std::runtime_error("в списке нет tor_tab_share");
    view->lb_Tables->setCurrentItem(found.front());
    return view;
});

}  // namespace
