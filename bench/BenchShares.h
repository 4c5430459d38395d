#pragma once
// The instruments and row counts of the deal benchmarks: a thousand share codes of one shape
// and a million rows unless BENCH_ROWS says otherwise.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace benchshares {

inline constexpr int kShares = 1000;

inline int Rows() {
    const char* rows = std::getenv("BENCH_ROWS");
    return rows ? std::atoi(rows) : 1000000;
}

// The code of share i (modulo the thousand).
inline std::string ShareCode(int i) {
    char code[32];
    std::snprintf(code, sizeof code, "MSK-001-PSH%03d-Z01-U01", i % kShares);
    return code;
}

}  // namespace benchshares
