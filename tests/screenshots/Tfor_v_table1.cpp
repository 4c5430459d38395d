// The plain table viewer over the demo day's instruments, with its bottom panel open.
#include <QCheckBox>
#include <QFontMetrics>

#include <stdexcept>

#include "session/store/d_server.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/controls/v_table1.h"

namespace {

const screenshots::TScreenshot kShot("Tfor_v_table1", [](const screenshots::TReplica& replica) -> QWidget* {
    Ttuz_database_xran* store = tuz_database_xran();
    if (!store) throw std::runtime_error("нет системы хранения");
    Tfor_v_table1* window = v_table1_start_new(store->find_table("tor_tab_share", replica.TradingSystem()));
    if (!window) throw std::runtime_error("просмотр tor_tab_share не открыт");
    // A click emits clicked as well as toggled, which setChecked would not, and it flips the box,
    // so the box has to start unchecked here.
    window->findChild<QCheckBox*>("ch_buttom_visible")->click();
    const QFontMetrics metrics = window->fontMetrics();
    // The size follows the window's font, 150 average characters by 30 line heights: metrics of 7
    // and 16 pixels give 1050 by 480.
    window->resize(metrics.averageCharWidth() * 150, metrics.height() * 30);
    return window;
});

}  // namespace
