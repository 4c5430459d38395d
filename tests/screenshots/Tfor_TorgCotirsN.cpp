// The current-quotes window over the demo day's quote book: an ordinary instrument on its
// standard page, an instrument that takes addressed orders on its addressed page, an auction
// instrument with the countdown its timer notice starts, and the hint a click on a quote opens.
#include <QLabel>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "market/current/TorgCotirsN.h"
#include "platform/MessageLoop.h"
#include "shell/main/TorgMainForm.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/controls/ClientState.h"
#include "ui/grid/DBGrid.h"

namespace {

constexpr int kLoadMs = 30000;  // only ends a book that never loads
const TTorgChar kT = TTorgChar::Ascii('T');

// The window finds its tables through the program's main window: a core of the replica's
// trading system while no main window is there, going with the window (none while the program's
// own is there, whose registration a core's end would take).
std::unique_ptr<Tfor_TorgClient_main> Core(const screenshots::TReplica& replica) {
    if (MainFormExists()) return nullptr;
    auto core = std::make_unique<Tfor_TorgClient_main>();
    core->TorgSystem = replica.TradingSystem();
    core->SetAppState("Working_Init_Done");
    return core;
}

// The instrument's window as the launcher makes it, on its loaded book and the page, sized and
// shown only then: the run grabs it as it shows.
Tfor_TorgCotirsN* Opened(const screenshots::TReplica& replica, const std::string& share,
                         QAction* (*page)(Tfor_TorgCotirsN&)) {
    Tfor_TorgClient_main* core = Core(replica).release();
    auto* window = new Tfor_TorgCotirsN(kT, share);
    QObject::connect(window, &QObject::destroyed, [core] { delete core; });
    window->PostCreateForm("N" + kT.str() + share);
    if (!pumpFor(kLoadMs, [&] { return window->Book() != nullptr; })) {
        delete window;
        throw std::runtime_error("книга котировок " + share + " не загрузилась");
    }
    if (page) page(*window)->trigger();
    window->resize(std::max(window->width(), 560), std::max(window->height(), 360));
    return window;
}

QAction* Standard(Tfor_TorgCotirsN& w) { return w.PageNorm; }

const screenshots::TScreenshot kStandard("Tfor_TorgCotirsN", [](const screenshots::TReplica& replica) -> QWidget* {
    Tfor_TorgCotirsN* w = Opened(replica, "KRD-FCA-PSH401-EL1-NAV", Standard);
    w->show();
    return w;
});

const screenshots::TScreenshot kAddressed("Tfor_TorgCotirsN.addr",
                                          [](const screenshots::TReplica& replica) -> QWidget* {
                                              Tfor_TorgCotirsN* w = Opened(replica, "SRT-FCA-PODS01-EL1-NAV", nullptr);
                                              w->show();
                                              // Shown, the window takes its saved page, the standard one.
                                              w->PageAddr->trigger();
                                              // Wide enough for the sale grid's column of whom the order comes from.
                                              w->resize(std::max(w->width(), 900), w->height());
                                              return w;
                                          });

const screenshots::TScreenshot kAuction("Tfor_TorgCotirsN.auction",
                                        [](const screenshots::TReplica& replica) -> QWidget* {
                                            const std::string share = "RST-EXW-YACH01-EL1-MSH";
                                            Tfor_TorgCotirsN* w = Opened(replica, share, nullptr);
                                            w->show();
                                            // The data module's notices of an auction taking orders ('2') with an hour
                                            // and a half to go.
                                            w->CotirsNAucState(kT, share, "2", "");
                                            w->CotirsNAucTimer(kT, share, "+", 90.0 / (24 * 60));
                                            return w;
                                        });

// The hint is a window of its own: it is grabbed alone, over the window it belongs to.
const screenshots::TScreenshot kHint("HintWindow.Tfor_TorgCotirsN",
                                     [](const screenshots::TReplica& replica) -> QWidget* {
                                         Tfor_TorgCotirsN* w = Opened(replica, "KRD-FCA-PSH401-EL1-NAV", Standard);
                                         w->show();
                                         // The first bid chosen, and its hint shown as a click on it shows it.
                                         TDBGrid* grid = w->DBGridLeft;
                                         grid->setFocus();
                                         grid->setCurrentIndex(grid->Model().index(0, 1));
                                         w->ShowOrderHint(grid);
                                         if (!w->HintWindow()) throw std::runtime_error("подсказка не показана");
                                         return w;
                                     });

}  // namespace
