// The request viewer with the answer of the trader's parameters over the demo day's link. The
// request goes out and is answered before the viewer shows (the run grabs a window as soon as
// the message loop runs after its showing); the viewer then takes the answer as pending.
#include <QListWidget>
#include <QPushButton>

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/MessageLoop.h"
#include "session/store/d_server.h"
#include "shell/monitor/Tfor_DB_zapros_view.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/controls/mxVCL.h"

namespace {

constexpr int kAnswerLimitMs = 20000;

bool Answered(Ttuz_database_xran& store, std::int32_t nomer) {
    T_CS_Guard hold(store.lock);
    const std::shared_ptr<Td_zapros_description> z = store.find_zapros(nomer, false);
    return z && z->state == TZaprosState::Answered;
}

const screenshots::TScreenshot kShot("Tfor_DB_zapros_view", [](const screenshots::TReplica& replica) -> QWidget* {
    Ttuz_database_xran* store = tuz_database_xran();
    if (!store) throw std::runtime_error("нет системы хранения");
    const std::string procedure = "art_sp_torg_param";
    std::unique_ptr<TClientDataSet> none;
    const std::int32_t nomer = d_server_zapros_get(-1, store->find_table(procedure, replica.TradingSystem()), "", none);
    if (nomer <= 0) throw std::runtime_error("запрос " + procedure + " не отправлен: " + std::to_string(nomer));
    if (!pumpFor(kAnswerLimitMs, [&] { return Answered(*store, nomer); }))
        throw std::runtime_error("нет ответа на " + procedure);
    ShowDBZaprosView();
    auto* viewer = FindOpenForm<Tfor_DB_zapros_view>();
    if (!viewer) throw std::runtime_error("просмотр запросов не открыт");
    const auto procedures = viewer->lb_Procs->findItems(
        QString::fromStdString(replica.TradingSystem() + "/" + procedure), Qt::MatchExactly);
    const auto requests = viewer->lb_Zapros->findItems(
        QString::fromStdString(std::to_string(nomer) + "; " + replica.TradingSystem() + "/" + procedure),
        Qt::MatchExactly);
    if (procedures.isEmpty() || requests.isEmpty()) throw std::runtime_error("в списках нет " + procedure);
    viewer->lb_Procs->setCurrentItem(procedures.front());
    viewer->lb_Zapros->setCurrentItem(requests.front());
    viewer->bt_Show->click();
    if (!viewer->Answer()) throw std::runtime_error("ответ на " + procedure + " не показан");
    return viewer;
});

}  // namespace
