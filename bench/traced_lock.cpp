// A traced lock's enter-and-leave pair with its trace category switched off, against the same
// pair on a plain recursive mutex. Tracing that is off must cost next to nothing: the goal is
// a ratio of at most 1.5.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "foundation/DebugLog.h"
#include "foundation/TracedCriticalSection.h"

namespace {

void BM_PlainRecursiveMutex(benchmark::State& state) {
    std::recursive_mutex m;
    for (auto _ : state) {
        m.lock();
        m.unlock();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainRecursiveMutex);

void BM_TracedLockEIPOff(benchmark::State& state) {
    SetLogKindOutput('V', false, false);  // "EIP" neither shown nor written to the file
    T_CRITICAL_SECTION lock;
    // Reached through a pointer the compiler cannot see through, as a lock owned by another
    // object is, so the virtual acquire and release are really dispatched.
    T_CRITICAL_SECTION* cs = &lock;
    benchmark::DoNotOptimize(cs);
    for (auto _ : state) {
        cs->Enter();
        cs->Leave();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TracedLockEIPOff);

// Keeps the time per iteration of every run, to print the ratio after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs)
            if (r.iterations > 0) perIteration[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    std::map<std::string, double> perIteration;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto plain = reporter.perIteration.find("BM_PlainRecursiveMutex");
    const auto traced = reporter.perIteration.find("BM_TracedLockEIPOff");
    if (plain != reporter.perIteration.end() && traced != reporter.perIteration.end() && plain->second > 0)
        std::printf("traced/plain enter-leave ratio = %.3f (goal <= 1.5)\n", traced->second / plain->second);
    benchmark::Shutdown();
    return 0;
}
