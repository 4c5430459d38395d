// A traced lock's enter-and-leave pair with its trace category switched off, against the same
// pair on a plain recursive mutex. Tracing that is off must cost next to nothing: the goal is
// a ratio of at most 1.5.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "bench/BenchSpread.h"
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

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SpreadReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* plain = "BM_PlainRecursiveMutex";
    const char* traced = "BM_TracedLockEIPOff";
    if (reporter.Has(plain) && reporter.Has(traced) && reporter.Best(plain).real > 0)
        std::printf("traced/plain enter-leave ratio = %.3f, median of %d runs (best %.3f) (goal <= 1.5)\n",
                    reporter.Median(traced).real / reporter.Median(plain).real, reporter.Count(traced),
                    reporter.Best(traced).real / reporter.Best(plain).real);
    benchmark::Shutdown();
    return 0;
}
