// Money and quantity texts over a million amounts, beside snprintf("%.2f") of the same values:
// the grids make one for every visible cell. Goal: at least 10^6 texts a second on one core
// (items_per_second).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "foundation/FormatSettings.h"
#include "session/client/TTorgClientParams.h"
#include "session/client/TTorgSessionValues.h"
#include "session/client/money_format.h"

namespace {

// One pass of the timed loop makes this many texts, so the items counted are the passes times a
// million.
constexpr std::size_t kAmounts = 1'000'000;

// Amounts from a kopeck to ten million units, some negative, the same in every run.
const std::vector<std::int64_t>& Amounts() {
    // Raw values count ten-thousandths of a unit: 100 is 0.01 and 100'000'000'000 is 10,000,000.
    // The seed is fixed, about one amount in eight is negative, and zero never occurs.
    static const std::vector<std::int64_t> amounts = [] {
        std::mt19937_64 random(45);
        std::uniform_int_distribution<std::int64_t> size(100, 100'000'000'000);
        std::vector<std::int64_t> v(kAmounts);
        for (std::int64_t& a : v) a = random() % 8 == 0 ? -size(random) : size(random);
        return v;
    }();
    return amounts;
}

// These settings are process-wide and outlive a benchmark, so each case that formats money calls
// this before its loop. Assigning fresh parameters drops what an earlier case left.
void Setup(bool conventional) {
    SetFormatDecimalSeparator('.');
    SetFormatThousandSeparator("\u00A0");
    TorgClientParams = TTorgClientParams{};
    TorgClientParams.moneyshowusd = conventional;
    TorgSessionValues().SetCen(1.0);
    TorgSessionValues().cen_sdel = 4;
    TorgSessionValues().ue_curs = conventional ? 90.5 : 0;
}

template <class Text>
void Run(benchmark::State& state, const Text& text) {
    // Fetched before the loop, so that making the amounts on the first call is not timed.
    const std::vector<std::int64_t>& amounts = Amounts();
    for (auto _ : state) {
        for (const std::int64_t a : amounts) {
            std::string s = text(a);
            // Without this the compiler could drop a text that nobody reads.
            benchmark::DoNotOptimize(s);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * amounts.size()));
}

void BM_Snprintf2f(benchmark::State& state) {
    Run(state, [](std::int64_t a) {
        char buf[40];
        // The longest text, "-10000000.00", has 12 characters, so it fits the buffer and n is its
        // true length. For example, 12345 becomes 1.2345 and prints as "1.23".
        const int n = std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(a) / 10000);
        return std::string(buf, static_cast<std::size_t>(n));
    });
}

void BM_MoneyToStrKind1(benchmark::State& state) {
    Setup(false);
    Run(state, [](std::int64_t a) { return money_to_str_kind('1', false, a); });
}

void BM_MoneyToStrKind2(benchmark::State& state) {
    Setup(false);
    Run(state, [](std::int64_t a) { return money_to_str_kind('2', false, a); });
}

void BM_MoneyToStrConventionalOff(benchmark::State& state) {
    Setup(false);
    Run(state, [](std::int64_t a) { return money_to_str(true, a, 0); });
}

// The call is the same as in the case above; only the settings differ, so the two times compare
// directly.
void BM_MoneyToStrConventionalOn(benchmark::State& state) {
    Setup(true);
    Run(state, [](std::int64_t a) { return money_to_str(true, a, 0); });
}

void BM_SummWithUnitToStr(benchmark::State& state) {
    Setup(false);
    Run(state, [](std::int64_t a) { return summ_with_unit_to_str(false, true, true, a, 100000); });
}

// With no fixed iteration count the library may call a function several times while it settles on
// one, repeating its setup untimed.
BENCHMARK(BM_Snprintf2f)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoneyToStrKind1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoneyToStrKind2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoneyToStrConventionalOff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoneyToStrConventionalOn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummWithUnitToStr)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
