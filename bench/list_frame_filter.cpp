// The list frame's filter over 10^6 deal rows (BENCH_ROWS overrides): HardRefresh in the mode
// "own instruments" (an own list of 100 of the 1000 instruments) and in the mode "one
// instrument", beside a bare filter callback over the same rows that compares session and
// share only, in one run. Each HardRefresh evaluates the filter over every row anew.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QVBoxLayout>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/BareFilter.h"
#include "bench/BenchShares.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/store/d_server.h"
#include "session/store/d_table1.h"
#include "ui/properties/ListFrame1.h"

namespace {

constexpr int kOwnShares = 100;

using benchshares::kShares;
using benchshares::Rows;
using benchshares::ShareCode;

// The widget is its own frame's owner: it passes itself to the frame, which gets its class name,
// selection and window back through the TListFrameOwner overrides. A benchmark changes what the
// filter sees by writing to the public selection.
class TBenchList : public QWidget, public TListFrameOwner {
public:
    TBenchList() {
        auto* column = new QVBoxLayout(this);
        frame = new Tframe_List_1(this);
        column->addWidget(frame);
    }
    std::string ListClassName() const override { return "Tfor_SdelsList"; }
    TListSelection& ListSelection() override { return selection; }
    QWidget* ListWindow() override { return this; }
    TListSelection selection;
    Tframe_List_1* frame = nullptr;
};

// The store with the deals table and the data module with the own list, made once.
struct TWorld {
    // The order matters: the store must exist before tuz_database_xran() is asked to take the
    // table, and the table and the data module must be in place before the frame is opened on them
    // at the end.
    TWorld() {
        xran_create([](const TStoreEvent&) {}, nullptr);
        deals = std::make_shared<Td_table_description>("tor_tab_sdel", "TOR", "W");
        deals->tip_xran = 1;
        deals->memoryTable = std::make_unique<TClientDataSet>();
        TClientDataSet& ds = *deals->memoryTable;
        ds.FieldDefs().Add("nom", ftInteger, 0);
        ds.FieldDefs().Add("session", ftString, 1);
        ds.FieldDefs().Add("share", ftString, 30);
        ds.FieldDefs().Add("kolich", ftCurrency, 0);
        // Switched off before the rows go in, so that the dataset does not keep a change record
        // for each of a million appends.
        ds.SetLogChanges(false);
        ds.CreateDataSet();
        const int rows = Rows();
        for (int i = 0; i < rows; ++i) {
            ds.Append();
            ds.Fields(0).SetAsInteger(i);
            // Odd rows belong to session A and even rows to B; the own list and the selection
            // below rely on this pairing.
            ds.Fields(1).SetAsString(i % 2 ? "A" : "B");
            ds.Fields(2).SetAsString(ShareCode(i));
            ds.Fields(3).SetAsCurrency(Currency::FromInt(i % 100));
            ds.Post();
        }
        deals->state.store(TTableState::Active);
        tuz_database_xran()->AddTable(deals);
        module.cdsOwnShareList.FieldDefs().Add("Session", ftString, 1);
        module.cdsOwnShareList.FieldDefs().Add("Share", ftString, 30);
        module.cdsOwnShareList.CreateDataSet();
        for (int i = 0; i < kOwnShares; ++i) {
            module.cdsOwnShareList.Append();
            module.cdsOwnShareList.Fields(0).SetAsString(i % 2 ? "A" : "B");
            // With 1000 instruments the step is 10, and i % 2 keeps the number's parity in line
            // with the session: i = 2 gives B with 20, i = 3 gives A with 31. Without it, session
            // A would be paired with even numbers, which the deal rows hold under B.
            module.cdsOwnShareList.Fields(1).SetAsString(ShareCode(i * (kShares / kOwnShares) + i % 2));
            module.cdsOwnShareList.Post();
        }
        module.cdsOwnShareList.AddIndex("own", "Session;Share");
        module.cdsOwnShareList.SetIndexName("own");
        set_torg_data_module(&module);
        list.frame->PostCreateForm("NORMAL", "tor_tab_sdel", "W");
    }
    // Members are destroyed in reverse order, so the list goes first, while the module and the
    // table still exist.
    std::shared_ptr<Td_table_description> deals;
    TdatmodTorgClient module;
    TBenchList list;
};

// Made at first use and freed before the application goes, as its widgets must be.
std::unique_ptr<TWorld>& WorldSlot() {
    static std::unique_ptr<TWorld> world;
    return world;
}

TWorld& World() {
    if (!WorldSlot()) WorldSlot() = std::make_unique<TWorld>();
    return *WorldSlot();
}

void HardRefreshMode(benchmark::State& state, std::uint8_t mode) {
    // Called ahead of the timed loop, so the first case to run does not count the filling of the
    // rows.
    TWorld& w = World();
    w.list.selection.mode = mode;
    w.list.selection.session.assign(1, 'A');
    // Number 7 is odd, so it occurs with session A: row 7 already matches. An even number would
    // let nothing through.
    w.list.selection.share = ShareCode(7);
    int rows = 0;
    for (auto _ : state) {
        w.list.frame->HardRefreshExecute();
        rows = w.list.frame->clidsCL1.RecordCount();
    }
    state.counters["rows_passing"] = rows;
}

void BM_HardRefresh_OwnShares(benchmark::State& state) { HardRefreshMode(state, 1); }
void BM_HardRefresh_OneShare(benchmark::State& state) { HardRefreshMode(state, 2); }

// Tests the same session and share as the one-instrument mode, so the two times can be compared.
void BM_BareFilterCallback(benchmark::State& state) {
    const std::string share = ShareCode(7);
    RunBareFilter(state, *World().deals->memoryTable, [&share](TClientDataSet& ds) {
        return ds.FieldByName("session").AsString() == "A" && ds.FieldByName("share").AsString() == share;
    });
}

BENCHMARK(BM_HardRefresh_OwnShares)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HardRefresh_OneShare)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareFilterCallback)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // Must precede the QApplication, which picks its platform plugin while it is constructed; no
    // display is then needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The global pointer is cleared before the module it points to is freed with the world; the
    // store goes last.
    set_torg_data_module(nullptr);
    WorldSlot().reset();
    xran_free();
    benchmark::Shutdown();
    return 0;
}
