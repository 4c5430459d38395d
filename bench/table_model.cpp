// The grids' table model against QSortFilterProxyModel, side by side in one run, on the same
// generated rows (code, Cyrillic name, price, quantity, date-time; 10^6 by default,
// BENCH_ROWS overrides) in a 1280x800 view on the offscreen platform:
//
//   first paint     the model set, to the first grab of the view (the set alone beside it:
//                   the view's row titles, one entry per row the grid shows it, in fresh
//                   memory; the rest mostly the grab's own image, as fresh)
//   sort            a click on the price title, to the next grab
//   filter          price range AND a LIKE on the name, to the next grab
//   changes         5 s of 10^4 changes a second (moving price edits, inserts and deletes
//                   every 10 ms, through another cursor of the table) under the sorted,
//                   filtered view: per tick the changes, the model's signals and a repaint;
//                   the longest tick and the 99th percentile
//   memory          heap the model adds (and the view's own row headers beside it)
//
// The proxy model runs over the same rows (our model in the table's natural order as its
// source, sorting by the price's value and filtering by the same condition) in a child
// process that is stopped after 120 s; what it did not finish by then is shown as such.
// The machine's load is printed at the start and the end: other work on it shows in the
// figures.

#include "bench/GeneratedRows.h"
#include "platform/dataset/BlockPool.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"
#include "ui/grid/DataSetTableModel.h"
#include "ui/grid/mxDBGrid.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace benchrows;

using Clock = std::chrono::steady_clock;

constexpr int kTickMs = 10;
constexpr int kChangesPerTick = 100;
constexpr double kChangeSeconds = 5;
constexpr int kProxyLimitSeconds = 120;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// The heap's bytes in use and the engine's pooled blocks held by their owners (which the
// heap's figures do not see).
std::size_t HeapInUse() {
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd + PooledBlock::BytesInUse();
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

double ThreadCpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// One tick's length on the clock, and the processor time this thread spent in it (which
// other work on the machine does not stretch).
struct Tick {
    double wall;
    double cpu;
};

// Ticks of 10 ms, each a hundred changes through the writer followed by what the view does
// about them: its model's signals and a repaint.
std::vector<Tick> RunChanges(TClientDataSet& writer, QWidget& view) {
    std::mt19937 rng(7);
    std::vector<Tick> ticks;
    const Clock::time_point start = Clock::now();
    Clock::time_point next = start;
    while (Seconds(start) < kChangeSeconds) {
        std::this_thread::sleep_until(next);
        const Clock::time_point t0 = Clock::now();
        const double cpu0 = ThreadCpu();
        for (int k = 0; k < kChangesPerTick; ++k) {
            const unsigned kind = rng() % 10;
            if (kind < 6 && !writer.IsEmpty()) {
                writer.SetRecNo(static_cast<int>(rng() % writer.RecordCount()) + 1);
                writer.Edit();
                writer.FieldByName("PRICE").SetAsCurrency(
                    Currency::FromRaw(static_cast<std::int64_t>(rng() % 10000000)));
                writer.Post();
            } else if (kind < 8) {
                writer.Append();
                FillRow(writer, rng);
                writer.Post();
            } else if (!writer.IsEmpty()) {
                writer.SetRecNo(static_cast<int>(rng() % writer.RecordCount()) + 1);
                writer.Delete();
            }
        }
        QCoreApplication::processEvents();
        view.repaint();
        ticks.push_back({Seconds(t0), ThreadCpu() - cpu0});
        next = std::max(next + std::chrono::milliseconds(kTickMs), t0);
    }
    return ticks;
}

// The ticks' figures under prefix: their count, the 99th percentile and the longest, on the
// clock and in processor time, and the longest after the first tick (the first change
// that is not an append gives the table's insertion order its tree nodes, once).
void TickFigures(const std::vector<Tick>& ticks, std::map<std::string, double>& out) {
    std::vector<double> wall, cpu, later;
    for (std::size_t k = 0; k < ticks.size(); ++k) {
        wall.push_back(ticks[k].wall * 1000);
        cpu.push_back(ticks[k].cpu * 1000);
        if (k > 0) later.push_back(ticks[k].wall * 1000);
    }
    auto p99 = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[std::min(v.size() - 1, v.size() * 99 / 100)];
    };
    auto max = [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
    out["changes_ticks"] = static_cast<double>(ticks.size());
    out["changes_p99_ms"] = p99(wall);
    out["changes_max_ms"] = max(wall);
    out["changes_max_later_ms"] = max(later);
    out["changes_cpu_p99_ms"] = p99(cpu);
    out["changes_cpu_max_ms"] = max(cpu);
}

// ---- the grid over the table model ----

std::map<std::string, double> RunModel(int rows) {
    std::map<std::string, double> out;
    TClientDataSet table;
    BuildTable(table, rows);
    TClientDataSet view, writer;
    view.CloneCursor(table, true);
    writer.CloneCursor(table, true);
    TDataSource source;
    source.SetDataSet(&view);

    const std::size_t heap0 = HeapInUse();
    {
        TDBGridColumns columns;
        DataSetTableModel model(columns);
        model.SetDataSource(&source);
        out["model_bytes"] = static_cast<double>(HeapInUse() - heap0);
    }
    TmxDBGrid grid;
    grid.resize(1280, 800);
    grid.show();
    QCoreApplication::processEvents();
    const std::size_t heap1 = HeapInUse();
    Clock::time_point t0 = Clock::now();
    double cpu0 = ThreadCpu();
    grid.SetDataSource(&source);
    out["first_paint_set_ms"] = Seconds(t0) * 1000;
    benchmark::DoNotOptimize(grid.grab());
    out["first_paint_ms"] = Seconds(t0) * 1000;
    out["first_paint_cpu_ms"] = (ThreadCpu() - cpu0) * 1000;
    out["grid_bytes"] = static_cast<double>(HeapInUse() - heap1);

    int price = 0;
    while (grid.Columns().Items(price)->FieldName() != "PRICE") ++price;
    t0 = Clock::now();
    cpu0 = ThreadCpu();
    emit grid.horizontalHeader()->sectionClicked(price);
    benchmark::DoNotOptimize(grid.grab());
    out["sort_ms"] = Seconds(t0) * 1000;
    out["sort_cpu_ms"] = (ThreadCpu() - cpu0) * 1000;

    t0 = Clock::now();
    cpu0 = ThreadCpu();
    view.SetFilter(FilterText());
    view.SetFiltered(true);
    benchmark::DoNotOptimize(grid.grab());
    out["filter_ms"] = Seconds(t0) * 1000;
    out["filter_cpu_ms"] = (ThreadCpu() - cpu0) * 1000;
    out["filtered_rows"] = view.RecordCount();

    TickFigures(RunChanges(writer, grid), out);
    out["rows_at_end"] = view.RecordCount();
    return out;
}

// ---- the proxy model, in the child ----

class PriceProxy : public QSortFilterProxyModel {
public:
    PriceProxy(int price, int name) : price_(price), name_(name) {}
    void SetFilterOn() {
        on_ = true;
        invalidateFilter();
    }

protected:
    bool lessThan(const QModelIndex& a, const QModelIndex& b) const override {
        if (a.column() != price_) return QSortFilterProxyModel::lessThan(a, b);
        return a.data().toString().toDouble() < b.data().toString().toDouble();
    }
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        if (!on_) return true;
        const double p = sourceModel()->index(row, price_, parent).data().toString().toDouble();
        if (p < kPriceLow || p > kPriceHigh) return false;
        return sourceModel()->index(row, name_, parent).data().toString().contains(QString::fromUtf8(kLike));
    }

private:
    int price_, name_;
    bool on_ = false;
};

int RunProxyChild(int rows) {
    TClientDataSet table;
    BuildTable(table, rows);
    TClientDataSet view, writer;
    view.CloneCursor(table, true);
    writer.CloneCursor(table, true);
    TDataSource source;
    source.SetDataSet(&view);
    TDBGridColumns columns;
    for (const char* f : {"CODE", "NAME", "PRICE", "QTY", "DT"}) columns.Add().SetFieldName(f);
    DataSetTableModel model(columns);
    model.SetDataSource(&source);
    QTableView table_view;
    table_view.resize(1280, 800);
    table_view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_view.show();
    QCoreApplication::processEvents();

    const std::size_t heap0 = HeapInUse();
    Clock::time_point t0 = Clock::now();
    double cpu0 = ThreadCpu();
    PriceProxy proxy(2, 1);
    proxy.setSourceModel(&model);
    table_view.setModel(&proxy);
    benchmark::DoNotOptimize(table_view.grab());
    std::printf("proxy first_paint_ms %.2f\nproxy first_paint_cpu_ms %.2f\n", Seconds(t0) * 1000,
                (ThreadCpu() - cpu0) * 1000);
    std::fflush(stdout);

    t0 = Clock::now();
    cpu0 = ThreadCpu();
    table_view.sortByColumn(2, Qt::AscendingOrder);
    benchmark::DoNotOptimize(table_view.grab());
    std::printf("proxy sort_ms %.2f\nproxy sort_cpu_ms %.2f\n", Seconds(t0) * 1000, (ThreadCpu() - cpu0) * 1000);
    std::fflush(stdout);

    t0 = Clock::now();
    cpu0 = ThreadCpu();
    proxy.SetFilterOn();
    benchmark::DoNotOptimize(table_view.grab());
    std::printf("proxy filter_ms %.2f\nproxy filter_cpu_ms %.2f\nproxy filtered_rows %d\nproxy proxy_bytes %zu\n",
                Seconds(t0) * 1000, (ThreadCpu() - cpu0) * 1000, proxy.rowCount(), HeapInUse() - heap0);
    std::fflush(stdout);

    std::map<std::string, double> figures;
    TickFigures(RunChanges(writer, table_view), figures);
    figures["rows_at_end"] = proxy.rowCount();
    for (const auto& [key, value] : figures) std::printf("proxy %s %.2f\n", key.c_str(), value);
    std::fflush(stdout);
    return 0;
}

// Runs the child and collects what it printed before it ended or was stopped.
std::map<std::string, double> RunProxy(const char* self, int rows) {
    std::map<std::string, double> out;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return out;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const std::string rowsText = std::to_string(rows);
    char* argv[] = {const_cast<char*>(self), const_cast<char*>("--proxy"), const_cast<char*>(rowsText.c_str()),
                    nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return out;
    }
    std::string text;
    const Clock::time_point start = Clock::now();
    bool stopped = false;
    for (;;) {
        const double left = kProxyLimitSeconds - Seconds(start);
        if (left <= 0) {
            ::kill(child, SIGKILL);
            stopped = true;
            break;
        }
        pollfd p{pipeFds[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
        char buf[4096];
        const ssize_t got = ::read(pipeFds[0], buf, sizeof buf);
        if (got <= 0) break;
        text.append(buf, static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    out["stopped"] = stopped ? 1 : 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        char who[16], key[64];
        double value = 0;
        if (std::sscanf(text.substr(at, end - at).c_str(), "%15s %63s %lf", who, key, &value) == 3) out[key] = value;
        at = end + 1;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const char* envRows = std::getenv("BENCH_ROWS");
    int rows = envRows ? std::max(1000, std::atoi(envRows)) : 1000000;
    const bool child = argc >= 3 && std::strcmp(argv[1], "--proxy") == 0;
    if (child) rows = std::atoi(argv[2]);
    QApplication app(argc, argv);
    if (child) return RunProxyChild(rows);

    const std::string loadBefore = LoadAverage();
    const std::map<std::string, double> ours = RunModel(rows);
    std::map<std::string, double> proxy = RunProxy("/proc/self/exe", rows);
    const std::string loadAfter = LoadAverage();

    std::printf("Table model against QSortFilterProxyModel: %d rows, 1280x800 view, offscreen\n", rows);
    std::printf("machine: %u processors, load average %s at the start, %s at the end\n",
                std::thread::hardware_concurrency(), loadBefore.c_str(), loadAfter.c_str());
    std::printf("%-34s %14s %14s %10s\n", "", "table model", "proxy model", "goal");
    auto line = [&](const char* what, const char* key, const char* goal) {
        const auto p = proxy.find(key);
        char theirs[32];
        if (p == proxy.end())
            std::snprintf(theirs, sizeof theirs, "%s", proxy.count("stopped") && proxy["stopped"] ? "> 120 s" : "-");
        else
            std::snprintf(theirs, sizeof theirs, "%.1f", p->second);
        std::printf("%-34s %14.1f %14s %10s\n", what, ours.at(key), theirs, goal);
    };
    line("first paint, ms", "first_paint_ms", "50");
    line("first paint, cpu ms", "first_paint_cpu_ms", "");
    std::printf("%-34s %14.1f %14s %10s\n", "  of it the model set", ours.at("first_paint_set_ms"), "", "");
    line("title-click sort, ms", "sort_ms", "350");
    line("title-click sort, cpu ms", "sort_cpu_ms", "");
    line("filter (price range AND LIKE), ms", "filter_ms", "125");
    line("filter, cpu ms", "filter_cpu_ms", "");
    line("rows after the filter", "filtered_rows", "");
    line("changes: ticks of 10 ms in 5 s", "changes_ticks", "");
    line("changes: 99th percentile tick, ms", "changes_p99_ms", "16");
    line("changes: longest tick, ms", "changes_max_ms", "16");
    line("changes: longest after the first, ms", "changes_max_later_ms", "16");
    line("changes: 99th percentile, cpu ms", "changes_cpu_p99_ms", "");
    line("changes: longest, cpu ms", "changes_cpu_max_ms", "");
    line("rows shown at the end", "rows_at_end", "");
    std::printf(
        "memory: the table model adds %.0f bytes; the grid with its view adds %.1f MB; the proxy\n"
        "model with its view adds %s MB (one row header per row)\n",
        ours.at("model_bytes"), ours.at("grid_bytes") / 1048576.0,
        proxy.count("proxy_bytes") ? std::to_string(proxy["proxy_bytes"] / 1048576.0).c_str() : "-");
    return 0;
}
