#pragma once
// What the benchmarks that compare two ways of doing the same work share: the runs of all
// cases interleaved at random, so that a change of the machine's load falls on both sides
// alike, and a reporter that keeps the fastest run of every case, which tells the work from
// the waiting on a loaded machine.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <vector>

// Keeps the fastest run of every case, real and processor time in seconds, for the summary.
class BestReporter : public benchmark::ConsoleReporter {
public:
    struct Best {
        double real = std::numeric_limits<double>::max();
        double cpu = std::numeric_limits<double>::max();
    };
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            Best& b = best[r.run_name.function_name];
            b.real = std::min(b.real, r.GetAdjustedRealTime() * Seconds(r.time_unit));
            b.cpu = std::min(b.cpu, r.GetAdjustedCPUTime() * Seconds(r.time_unit));
        }
    }
    static double Seconds(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kNanosecond: return 1e-9;
            case benchmark::kMicrosecond: return 1e-6;
            case benchmark::kMillisecond: return 1e-3;
            case benchmark::kSecond: return 1;
        }
        return 1;
    }
    std::map<std::string, Best> best;
};

// Runs the benchmarks of the program with their runs interleaved at random (a later flag on
// the command line can switch it off).
inline void RunInterleaved(int argc, char** argv, benchmark::BenchmarkReporter& reporter) {
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args(argv, argv + argc);
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks(&reporter);
}
