// The own-orders list over 10^6 orders (BENCH_ROWS overrides): HardRefresh of the window's clone
// with the list's default settings (the participant's unprocessed orders) and with a period of
// ten days in force, beside a bare filter callback over the same rows that tests the participant
// and the state only, in one run with the cases interleaved. Each HardRefresh evaluates the
// filter over every row anew. The summary line gives each list figure beside the bare one.

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "bench/BareFilter.h"
#include "bench/BenchSpread.h"
#include "foundation/DebugLog.h"
#include "orders/lists/ZavList.h"
#include "platform/DateTime.h"
#include "platform/MessageLoop.h"
#include "session/store/d_server.h"
#include "session/trading/TApserv_internal_data.h"
#include "tests/session/TradingSystemFixtures.h"
#include "ui/controls/ClientState.h"

namespace {

const char* const kGroup = "TORG_COM/MAIN";
const char* const kBrocer = "B1";
// A quarter of the orders are the participant's; the others belong to three more participants.
const char* const kBrocers[] = {kBrocer, "B2", "B3", "B4"};
// The state letters of the list's settings and a type of every kind, '2' among them.
constexpr char kStates[] = "y1c2vn";
constexpr char kTypes[] = "1acd6n2";
// The orders' dates spread over a hundred days from here; the period takes ten of them.
const TDateTime kFirstDay = EncodeDate(2026, 9, 1);

int Rows() {
    const char* rows = std::getenv("BENCH_ROWS");
    const int n = rows ? std::atoi(rows) : 0;
    return n > 0 ? n : 1000000;
}

// The main window as the list's table look-up asks for it: live, its tables initialised.
class TBenchMainWindow : public MessageTarget, public TMainWindowState {
public:
    TBenchMainWindow() {
        CreateHandle();
        SetMainWindowState(this);
    }
    ~TBenchMainWindow() override {
        SetMainWindowState(nullptr);
        DestroyHandle();
    }
    WindowHandle MainWindowHandle() const override { return Handle(); }
    std::string AppState() const override { return "Working_Init_Done"; }
    bool TablesInitDone() const override { return true; }
    bool AfterConnectDone() const override { return true; }

protected:
    LResult HandleMessage(MessageId, WParam, LParam) override { return 0; }
};

// The store with the trading system and its order table, and the own-orders list bound to it,
// made once.
struct TWorld {
    TWorld() {
        InstallLogState(std::make_unique<TTuz_global_var>([](int, int, const std::string&, const std::string&) {}));
        SetLogReady();
        xran_create([](const TStoreEvent&) {}, nullptr);
        TApserv_internal_data_item* torg = torgfixtures::MakeTradingSystem(kGroup);
        if (!torg) std::abort();
        torg->brocer = kBrocer;
        set_cur_torg_system_source([] { return std::string(kGroup); });
        zavs = torgfixtures::GroupTable(kGroup, "tor_tab_zav", torgfixtures::kOrderFields, "");
        TClientDataSet& ds = *zavs->memoryTable;
        TField& zav = ds.FieldByName("zav");
        TField& dat = ds.FieldByName("dat");
        TField& summ = ds.FieldByName("summ");
        TField& kolich = ds.FieldByName("kolich");
        TField& share = ds.FieldByName("share");
        TField& session = ds.FieldByName("session");
        TField& tipOp = ds.FieldByName("tip_op");
        TField& tipDop = ds.FieldByName("tip_dop");
        TField& brocer = ds.FieldByName("brocer");
        TField& state = ds.FieldByName("state");
        TField& shlot = ds.FieldByName("shlot_num");
        std::mt19937 rng(42);
        const int rows = Rows();
        for (int i = 0; i < rows; ++i) {
            char number[24];
            std::snprintf(number, sizeof number, "KVR/001/%8.8d", i + 1);
            ds.Append();
            zav.SetAsString(number);
            dat.SetAsDateTime(kFirstDay + static_cast<double>(rng() % 8640000) / 86400.0);
            summ.SetAsCurrency(Currency::FromInt(static_cast<int>(100 + rng() % 1000)));
            kolich.SetAsCurrency(Currency::FromInt(static_cast<int>(1 + rng() % 100)));
            share.SetAsString("PSH" + std::to_string(rng() % 1000));
            session.SetAsString(rng() % 2 ? "T" : "A");
            tipOp.SetAsString(rng() % 2 ? "s" : "b");
            tipDop.SetAsString(std::string(1, kTypes[rng() % (sizeof kTypes - 1)]));
            brocer.SetAsString(kBrocers[rng() % 4]);
            state.SetAsString(std::string(1, kStates[rng() % (sizeof kStates - 1)]));
            shlot.SetAsInteger(0);
            ds.Post();
        }
        tuz_database_xran()->AddTable(zavs);
        mainWindow = std::make_unique<TBenchMainWindow>();
        list = std::make_unique<Tfor_ZavList>();
        list->PostCreateForm("NORMAL");
    }
    ~TWorld() {
        list.reset();
        zavs.reset();
        mainWindow.reset();
        set_cur_torg_system_source(nullptr);
        apserv_internal_data_free();
        xran_free();
    }
    std::unique_ptr<TBenchMainWindow> mainWindow;
    std::shared_ptr<Td_table_description> zavs;
    std::unique_ptr<Tfor_ZavList> list;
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

void HardRefresh(benchmark::State& state, bool period) {
    Tfor_ZavList& list = *World().list;
    list.BegDTcheck = list.EndDTcheck = period;
    list.BegDT = kFirstDay + 40;
    list.EndDT = kFirstDay + 50;
    int rows = 0;
    for (auto _ : state) {
        list.frame_List_1_1->HardRefreshExecute();
        rows = list.frame_List_1_1->clidsCL1.RecordCount();
    }
    state.counters["rows_passing"] = rows;
}

void BM_ZavList_HardRefresh_Defaults(benchmark::State& state) { HardRefresh(state, false); }
void BM_ZavList_HardRefresh_Period(benchmark::State& state) { HardRefresh(state, true); }

void BM_BareFilterCallback(benchmark::State& state) {
    RunBareFilter(state, *World().zavs->memoryTable, [](TClientDataSet& ds) {
        return ds.FieldByName("brocer").AsString() == kBrocer && ds.FieldByName("state").AsString() == "1";
    });
}

constexpr int kRepetitions = 3;
constexpr double kGoalMs = 1000;  // each HardRefresh over the rows

#define HEAVY(f) BENCHMARK(f)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRepetitions)
HEAVY(BM_ZavList_HardRefresh_Defaults);
HEAVY(BM_ZavList_HardRefresh_Period);
HEAVY(BM_BareFilterCallback);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SpreadReporter reporter;
    RunInterleaved(argc, argv, reporter);
    // Processor time beside real time: on a loaded machine the real time is mostly the wait for a core.
    std::printf(
        "\n%d orders; median of %d runs, real time (fastest in brackets) and processor time, beside the bare "
        "filter callback:\n",
        Rows(), kRepetitions);
    if (reporter.Has("BM_BareFilterCallback")) {
        const RunTimes bare = reporter.Median("BM_BareFilterCallback"),
                       bareBest = reporter.Best("BM_BareFilterCallback");
        for (const char* name : {"BM_ZavList_HardRefresh_Defaults", "BM_ZavList_HardRefresh_Period"}) {
            if (!reporter.Has(name)) continue;
            const RunTimes m = reporter.Median(name), best = reporter.Best(name);
            std::printf(
                "  %-32s %7.1f ms (%.1f), cpu %6.1f ms, %.0f rows shown; bare %6.1f ms (%.1f), cpu %5.1f ms: "
                "%.2f times the bare cpu (goal: under %.0f ms)%s\n",
                name, m.real * 1e3, best.real * 1e3, m.cpu * 1e3, MedianOf(reporter.Counter(name, "rows_passing")),
                bare.real * 1e3, bareBest.real * 1e3, bare.cpu * 1e3, m.cpu / bare.cpu, kGoalMs,
                m.real * 1e3 < kGoalMs ? "" : "  not met");
        }
    }
    WorldSlot().reset();
    benchmark::Shutdown();
    return 0;
}
