// The instrument charts of the demo day and their settings dialogs, of the wheat whose market
// moves: its quotes chart on the book the day's market keeps (both sides, smoothed, with the info
// panel), the deals its market made today (also zoomed into the first of them) and its closing
// prices of the days the terminal holds.
#include <QPointer>

#include <memory>
#include <string>

#include "market/charts/dated/ShareCensForm.h"
#include "market/charts/dated/ShareSdelsForm.h"
#include "market/charts/props/ShareChartPropsForm.h"
#include "market/charts/quotes/ShareCotirsForm.h"
#include "market/charts/widget/ChartWidget.h"
#include "shell/main/TorgMainForm.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/controls/ClientState.h"

namespace {

const TTorgChar kT = TTorgChar::Ascii('T');
const std::string kWheat = "KRD-FCA-PSH401-EL1-NAV";

// The charts find their tables through the program's main window: a core of the replica's
// trading system while no main window is there, going with the window.
std::unique_ptr<Tfor_TorgClient_main> Core(const screenshots::TReplica& replica) {
    if (MainFormExists()) return nullptr;
    auto core = std::make_unique<Tfor_TorgClient_main>();
    core->TorgSystem = replica.TradingSystem();
    core->SetAppState("Working_Init_Done");
    return core;
}

TShareCotirsForm* MakeCotirs() {
    auto* window = new TShareCotirsForm(kT, kWheat);
    window->SetShow(TShareCotirsForm::kSmooth, true);
    return window;
}
TShareSdelsForm* MakeSdels() {
    auto* window = new TShareSdelsForm(kT, kWheat);
    window->SetShow(TShareDatedChartForm::kLine2, true);
    return window;
}
TShareCensForm* MakeCens() {
    auto* window = new TShareCensForm(kT, kWheat);
    window->SetShow(TShareDatedChartForm::kLine2, true);
    return window;
}

const screenshots::TScreenshot kCotirs("TShareCotirsForm", [](const screenshots::TReplica& replica) -> QWidget* {
    // The wheat's book as the day's market keeps it.
    Tfor_TorgClient_main* core = Core(replica).release();
    TShareCotirsForm* window = MakeCotirs();
    QObject::connect(window, &QObject::destroyed, [core] { delete core; });
    window->show();
    window->RefreshChart();
    return window;
});

const screenshots::TScreenshot kSdels("TShareSdelsForm", [](const screenshots::TReplica& replica) -> QWidget* {
    Tfor_TorgClient_main* core = Core(replica).release();
    TShareSdelsForm* window = MakeSdels();
    QObject::connect(window, &QObject::destroyed, [core] { delete core; });
    window->show();
    return window;
});

// The deals chart zoomed into its first third.
QWidget* MakeSdelsZoomed(const screenshots::TReplica& replica) {
    Tfor_TorgClient_main* core = Core(replica).release();
    TShareSdelsForm* window = MakeSdels();
    QObject::connect(window, &QObject::destroyed, [core] { delete core; });
    window->show();
    const QRect plot = window->Chart->PlotRect();
    window->Chart->ZoomRect(QRect(plot.left(), plot.top(), plot.width() / 3, plot.height()));
    return window;
}

const screenshots::TScreenshot kSdelsZoomed("TShareSdelsForm.zoomed", MakeSdelsZoomed);

const screenshots::TScreenshot kCens("TShareCensForm", [](const screenshots::TReplica& replica) -> QWidget* {
    Tfor_TorgClient_main* core = Core(replica).release();
    TShareCensForm* window = MakeCens();
    QObject::connect(window, &QObject::destroyed, [core] { delete core; });
    window->show();
    return window;
});

// A dialog over its chart, which goes with the dialog.
template <class Dialog, class Window>
void ShowDialog(Window* window) {
    {
        Dialog dialog(window);
        dialog.exec();
    }
    delete window;
}

const screenshots::TScreenshot kCotirsProps("TShareCotirsPropsForm",
                                            [](const screenshots::TReplica& replica) -> QWidget* {
                                                std::unique_ptr<Tfor_TorgClient_main> core = Core(replica);
                                                ShowDialog<TShareCotirsPropsForm>(MakeCotirs());
                                                return nullptr;
                                            });

const screenshots::TScreenshot kSdelsProps("TShareSdelsPropsForm",
                                           [](const screenshots::TReplica& replica) -> QWidget* {
                                               std::unique_ptr<Tfor_TorgClient_main> core = Core(replica);
                                               ShowDialog<TShareSdelsPropsForm>(MakeSdels());
                                               return nullptr;
                                           });

const screenshots::TScreenshot kCensProps("TShareCensPropsForm", [](const screenshots::TReplica& replica) -> QWidget* {
    std::unique_ptr<Tfor_TorgClient_main> core = Core(replica);
    ShowDialog<TShareCensPropsForm>(MakeCens());
    return nullptr;
});

}  // namespace
