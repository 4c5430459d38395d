#pragma once
// What the benchmarks that print a summary share: the runs of all cases interleaved at random,
// so that a change of the machine's load falls on both sides alike, and a reporter that keeps
// every repetition of every case, so that the summary gives the median beside the fastest. The
// fastest tells the work from the waiting on a loaded machine; the median tells what a run
// usually costs, and the two apart show runs that fall in groups.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// The median of a list of figures (the mean of the middle two for an even count); 0 when empty.
inline double MedianOf(std::vector<double> values) {
    if (values.empty()) return 0;
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
    const double upper = values[middle];
    if (values.size() % 2 != 0) return upper;
    return (*std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle)) + upper) / 2;
}

// The smallest of a list of figures; 0 when empty.
inline double LeastOf(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

// The largest of a list of figures; 0 when empty.
inline double MostOf(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// Real and processor time of a run in seconds.
struct RunTimes {
    double real = 0;
    double cpu = 0;
};

// Keeps the real and processor time of every repetition of every case, in seconds, and the
// values of its counters. A case is
// named by its function, and by its arguments after a slash when it has some ("BM_Load/1000").
class SpreadReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            const std::string& args = r.run_name.args;
            Samples& s = samples_[r.run_name.function_name + (args.empty() ? "" : "/" + args)];
            s.real.push_back(r.GetAdjustedRealTime() * Seconds(r.time_unit));
            s.cpu.push_back(r.GetAdjustedCPUTime() * Seconds(r.time_unit));
            for (const auto& [counter, value] : r.counters) s.counters[counter].push_back(value.value);
        }
    }
    bool Has(const std::string& name) const { return samples_.contains(name); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& [name, s] : samples_) names.push_back(name);
        return names;
    }
    // The fastest repetition's times (each of real and processor time on its own).
    RunTimes Best(const std::string& name) const {
        const Samples& s = Of(name);
        return {LeastOf(s.real), LeastOf(s.cpu)};
    }
    RunTimes Median(const std::string& name) const {
        const Samples& s = Of(name);
        return {MedianOf(s.real), MedianOf(s.cpu)};
    }
    // The values that the repetitions of a case gave one of its counters.
    std::vector<double> Counter(const std::string& name, const std::string& counter) const {
        const Samples& s = Of(name);
        const auto found = s.counters.find(counter);
        return found == s.counters.end() ? std::vector<double>{} : found->second;
    }
    int Count(const std::string& name) const { return static_cast<int>(Of(name).real.size()); }
    static double Seconds(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kNanosecond: return 1e-9;
            case benchmark::kMicrosecond: return 1e-6;
            case benchmark::kMillisecond: return 1e-3;
            case benchmark::kSecond: return 1;
        }
        return 1;
    }

private:
    struct Samples {
        std::vector<double> real;
        std::vector<double> cpu;
        std::map<std::string, std::vector<double>> counters;
    };
    const Samples& Of(const std::string& name) const {
        static const Samples kNone;
        const auto found = samples_.find(name);
        return found == samples_.end() ? kNone : found->second;
    }
    std::map<std::string, Samples> samples_;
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
