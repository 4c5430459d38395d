// The deals chart over a saved file of 10^6 deals of one instrument (BENCH_ROWS overrides) in a
// window of 1280x800 on the offscreen platform: opening (the file read, the series built) to the
// first painted frame, a repaint, a rubber-band zoom to the middle tenth of the plot and its undo,
// each with its frame (grabbed, so that the paint runs whole); the repaint also without the point
// markers. Beside it, in the same run, Qt Charts' QLineSeries of the same points (the deal
// prices) in a QChartView of the same size, with the same steps. The peer runs in a child
// process of this program, stopped at 60 s: a step it has not finished by then is reported so.
// Goals: repaint under 100 ms, open to first paint under 1 s.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QElapsedTimer>
#include <QLineSeries>
#include <QProcess>
#include <QTemporaryDir>
#include <QValueAxis>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchShares.h"
#include "bench/BenchSpread.h"
#include "bench/SavedDeals.h"
#include "foundation/StartParams.h"
#include "foundation/mxCDSTable.h"
#include "market/charts/dated/ShareSdelsForm.h"
#include "market/charts/widget/ChartWidget.h"
#include "market/store/SharesStore.h"
#include "platform/Clock.h"

namespace {

using benchshares::Rows;

constexpr int kRepetitions = 5;
constexpr int kWidth = 1280, kHeight = 800;
constexpr int kPeerSeconds = 60;
const char* const kName = "TORG_COM_MAIN_tor_tab_sdel_all";
const char* const kShare = "KRD-FCA-PSH401-EL1-NAV";
const TTorgChar kSession = TTorgChar::Ascii('T');

// The program's folder (the settings files) and the file's, made once a process.
const QTemporaryDir& Folder() {
    static const QTemporaryDir folder;
    return folder;
}

std::string FilePath() { return Folder().filePath(QString::fromLatin1(kName) + ".CDS").toStdString(); }

// Deal i: its moment over today, its price and quantity.
double DealDat(int i, int rows) { return DateOf(ClockDateTime()) + 0.999 * i / rows; }
double DealPrice(int i) { return 10000 + (std::int64_t{i} * 7919 % 1000) + (i / 1000 % 200); }

// The deals of one instrument, oldest first.
void WriteDeals() {
    const int rows = Rows();
    benchdeals::WriteSavedDeals(FilePath(), rows, [rows](int i) {
        return benchdeals::Deal{DealDat(i, rows), kShare, kSession.str(), "1", static_cast<std::int64_t>(DealPrice(i)),
                                1 + i % 20};
    });
}

void ForgetSource() { benchdeals::ForgetSavedDeals(FilePath()); }

// ---- the program's chart ----

// A deals chart window shown at the size, its table on the file, the whole period.
std::unique_ptr<TShareSdelsForm> OpenChart() {
    auto form = std::make_unique<TShareSdelsForm>(kSession, kShare);
    form->resize(kWidth, kHeight);
    form->show();
    form->table.SetDirectory(Folder().path().toStdString());
    form->table.SetName(kName);
    form->table.ClearFileName();
    form->table.SetIndexName(benchdeals::kVdatIndex);
    form->SetDatePeriod(8);
    form->OpenDataSets(true);
    form->Chart->grab();
    return form;
}

// The chart of the steps after opening, made at first use.
std::unique_ptr<TShareSdelsForm>& Shown() {
    static std::unique_ptr<TShareSdelsForm> form;
    if (!form) form = OpenChart();
    return form;
}

// The middle tenth of the plot's width, its whole height.
QRect MiddleTenth(const QRect& plot) {
    return QRect(plot.left() + plot.width() * 9 / 20, plot.top(), plot.width() / 10, plot.height());
}

void BM_OwnOpen(benchmark::State& state) {
    Shown().reset();
    ForgetSource();
    int points = 0;
    for (auto _ : state) {
        std::unique_ptr<TShareSdelsForm> form = OpenChart();
        state.PauseTiming();
        points = form->Line1->Count();
        form.reset();
        ForgetSource();
        state.ResumeTiming();
    }
    state.counters["points"] = points;
    if (points != Rows()) state.SkipWithError("the chart does not show every deal");
}

void BM_OwnRepaint(benchmark::State& state) {
    TChartWidget* chart = Shown()->Chart;
    for (auto _ : state) chart->grab();
}

// The repaint without the point markers that the window shows by default, as the peer's line
// is drawn.
void BM_OwnRepaintLine(benchmark::State& state) {
    TShareSdelsForm& form = *Shown();
    form.SetShowPoints(false);
    for (auto _ : state) form.Chart->grab();
    form.SetShowPoints(true);
}

void BM_OwnZoom(benchmark::State& state) {
    TChartWidget* chart = Shown()->Chart;
    for (auto _ : state) {
        chart->ZoomRect(MiddleTenth(chart->PlotRect()));
        chart->grab();
        state.PauseTiming();
        const bool zoomed = chart->Zoomed();
        chart->UndoZoom();
        chart->grab();
        state.ResumeTiming();
        if (!zoomed) state.SkipWithError("the chart did not zoom");
    }
}

void BM_OwnUndo(benchmark::State& state) {
    TChartWidget* chart = Shown()->Chart;
    for (auto _ : state) {
        state.PauseTiming();
        chart->ZoomRect(MiddleTenth(chart->PlotRect()));
        chart->grab();
        state.ResumeTiming();
        chart->UndoZoom();
        chart->grab();
    }
}

#define STEP(f) BENCHMARK(f)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRepetitions)
STEP(BM_OwnOpen);
STEP(BM_OwnRepaint);
STEP(BM_OwnRepaintLine);
STEP(BM_OwnZoom);
STEP(BM_OwnUndo);

// ---- the peer, in the child process ----

// The steps of Qt Charts over the same points, each printed as "STEP ms" as soon as it ends,
// so that the parent has every step finished before it stops the child.
int RunPeer(const std::string& file) {
    const int rows = Rows();
    QElapsedTimer timer;
    const auto report = [&](const char* step) {
        std::printf("%s %.1f\n", step, static_cast<double>(timer.nsecsElapsed()) / 1e6);
        std::fflush(stdout);
    };
    timer.start();
    // The same points as the chart's deals line: the rows read from the file, oldest first.
    TClientDataSet ds;
    ds.LoadFromFile(file);
    ds.SetIndexName(benchdeals::kVdatIndex);
    QList<QPointF> points;
    points.reserve(rows);
    const TField& dat = ds.FieldByName("dat");
    const TField& summ = ds.FieldByName("summ");
    for (ds.Last(); !ds.Bof(); ds.Prior())
        points.append(QPointF((dat.AsDateTime() - 25569.0) * 86400000.0, summ.AsCurrency().raw / 10000.0));
    auto* series = new QLineSeries;
    series->replace(points);
    auto* chart = new QChart;
    chart->legend()->hide();
    chart->addSeries(series);
    auto* x = new QDateTimeAxis;
    x->setFormat(QStringLiteral("hh:mm:ss"));
    auto* y = new QValueAxis;
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    QChartView view(chart);
    view.resize(kWidth, kHeight);
    view.show();
    view.grab();
    report("open");
    for (int i = 0; i < 3; ++i) {
        timer.restart();
        view.grab();
        report("repaint");
    }
    const QRectF plot = chart->plotArea();
    for (int i = 0; i < 3; ++i) {
        timer.restart();
        chart->zoomIn(QRectF(plot.left() + plot.width() * 0.45, plot.top(), plot.width() * 0.1, plot.height()));
        view.grab();
        report("zoom");
        timer.restart();
        chart->zoomReset();
        view.grab();
        report("undo");
    }
    return 0;
}

// The peer's steps as the child printed them, in milliseconds; the child is stopped at the limit.
std::map<std::string, std::vector<double>> RunPeerChild(const char* self) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QString::fromLocal8Bit(self), {QStringLiteral("--peer"), QString::fromStdString(FilePath())});
    const bool ended = child.waitForFinished(kPeerSeconds * 1000);
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    std::map<std::string, std::vector<double>> steps;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() == 2) steps[parts[0].toStdString()].push_back(parts[1].toDouble());
    }
    return steps;
}

void PrintRow(const char* step, const SpreadReporter& reporter, const char* own,
              const std::map<std::string, std::vector<double>>& peer, double goal) {
    if (!reporter.Has(own)) return;
    const double median = reporter.Median(own).real * 1e3, best = reporter.Best(own).real * 1e3;
    std::printf("  %-8s %9.1f ms (%.1f)", step, median, best);
    const auto found = peer.find(step);
    if (found == peer.end())
        std::printf("  against Qt Charts: not done in %d s", kPeerSeconds);
    else
        std::printf("  against Qt Charts %9.1f ms (%.1f)", MedianOf(found->second), LeastOf(found->second));
    if (goal > 0) std::printf("  (goal: under %.0f ms)%s", goal, median < goal ? "" : "  not met");
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The peer's child reads the parent's file.
    if (argc > 2 && std::string(argv[1]) == "--peer") return RunPeer(argv[2]);
    SetProgramPath(Folder().path().toStdString() + "/torgclient");
    WriteDeals();
    // The chart opens its table only while the per-share window store runs.
    SharesStoreInit();
    SpreadReporter reporter;
    RunInterleaved(argc, argv, reporter);
    Shown().reset();
    ReleaseAllCDSTableSources();
    SharesStoreDone();
    const std::map<std::string, std::vector<double>> peer = RunPeerChild(argv[0]);
    std::printf("\n%d deals at %dx%d; median of %d runs (fastest in brackets), the peer's of 3 (1 for open):\n", Rows(),
                kWidth, kHeight, kRepetitions);
    PrintRow("open", reporter, "BM_OwnOpen", peer, 1000);
    PrintRow("repaint", reporter, "BM_OwnRepaint", peer, 100);
    std::printf("  (without the point markers:)\n");
    PrintRow("repaint", reporter, "BM_OwnRepaintLine", peer, 100);
    PrintRow("zoom", reporter, "BM_OwnZoom", peer, 0);
    PrintRow("undo", reporter, "BM_OwnUndo", peer, 0);
    benchmark::Shutdown();
    return 0;
}
