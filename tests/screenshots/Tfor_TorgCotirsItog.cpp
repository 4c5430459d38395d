// The summary-quotes window over the demo day's quote book: the instrument's levels with the
// best bid and the best offer framed by the separator lines.
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "market/summary/TorgCotirsItog.h"
#include "platform/MessageLoop.h"
#include "shell/main/TorgMainForm.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/controls/ClientState.h"

namespace {

constexpr int kLoadMs = 30000;  // only ends a book that never loads
const TTorgChar kT = TTorgChar::Ascii('T');

// The window finds its tables through the program's main window: a core of the replica's
// trading system while no main window is there, going with the window.
std::unique_ptr<Tfor_TorgClient_main> Core(const screenshots::TReplica& replica) {
    if (MainFormExists()) return nullptr;
    auto core = std::make_unique<Tfor_TorgClient_main>();
    core->TorgSystem = replica.TradingSystem();
    core->SetAppState("Working_Init_Done");
    return core;
}

const screenshots::TScreenshot kItog("Tfor_TorgCotirsItog", [](const screenshots::TReplica& replica) -> QWidget* {
    Tfor_TorgClient_main* core = Core(replica).release();
    auto* window = new Tfor_TorgCotirsItog(kT, "KRD-FCA-PSH401-EL1-NAV");
    QObject::connect(window, &QObject::destroyed, [core] { delete core; });
    window->PostCreateForm("I" + kT.str() + "KRD-FCA-PSH401-EL1-NAV");
    if (!pumpFor(kLoadMs, [&] { return window->Book() != nullptr && window->View().Active(); })) {
        delete window;
        throw std::runtime_error("книга котировок KRD-FCA-PSH401-EL1-NAV не загрузилась");
    }
    window->resize(std::max(window->width(), 420), std::max(window->height(), 260));
    window->show();
    return window;
});

}  // namespace
