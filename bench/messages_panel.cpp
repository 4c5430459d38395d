// 10^5 deal messages through AddMessage into the shown messages window (offscreen), beside
// appending the same lines to a plain QListWidget capped at 300 lines in the same run. The data
// module hands up to 5000 events to one 200 ms tick: goal at least 25,000 messages a second
// (items_per_second), within twice the bare list.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>

#include <string>
#include <vector>

#include "refdata/messages/MessagesPanel.h"

namespace {

constexpr int kMessages = 100'000;

// Deals of two instruments, rising and falling by turns, the same in every run.
const std::vector<std::string>& Deals() {
    static const std::vector<std::string> deals = [] {
        std::vector<std::string> v;
        for (int i = 0; i < kMessages; ++i)
            v.push_back(std::to_string(600000 + i) +
                        (i % 2 ? "~KRD-FCA-PSH401-EL1-NAV~T~ПШ4-КРД~" : "~VRN-FCA-YACH02-EL1-NAV~T~ЯЧМ-ВРН~") +
                        std::to_string(15000 + i % 700) + ".5~RUB~" + (i % 3 ? "+" : "-") + "~" +
                        std::to_string(1 + i % 50) + "~1~10:15:00.000~0~Z1~AGRO~Z2~ZERNO~");
        return v;
    }();
    return deals;
}

// The window is drawn on Qt's offscreen platform, so that the benchmark runs without a display.
QApplication& App() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_messages_panel";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

void BM_MessagesPanel(benchmark::State& state) {
    App();
    AddMessage(0, {});
    for (auto _ : state)
        for (const std::string& deal : Deals()) AddMessage('S', deal);
    state.SetItemsProcessed(state.iterations() * kMessages);
    MessagesPanelFree();
}

void BM_PlainCappedList(benchmark::State& state) {
    App();
    QListWidget list;
    // As the window's lists: one line height for all, so that a line added lays out nothing else.
    list.setUniformItemSizes(true);
    list.show();
    for (auto _ : state)
        for (const std::string& deal : Deals()) {
            list.addItem(QString::fromStdString(deal));
            while (list.count() > 300) delete list.takeItem(0);
            list.setCurrentRow(list.count() - 1);
        }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

BENCHMARK(BM_MessagesPanel)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainCappedList)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
