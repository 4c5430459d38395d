#pragma once
// The generated rows of the grid benchmarks: code, Cyrillic name, price, quantity and date-time,
// from a fixed seed, and the filter they are measured with (a price range AND a LIKE on the name).

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "platform/dataset/ClientDataSet.h"

namespace benchrows {

inline constexpr double kPriceLow = 100, kPriceHigh = 600;
inline const char* const kLike = "ова";
inline const char* const kKinds[] = {"Товар", "Облигация", "Акция", "Пай", "Фьючерс", "Опцион"};

inline void FillRow(TClientDataSet& ds, std::mt19937& rng) {
    char code[16];
    std::snprintf(code, sizeof code, "S%07u", static_cast<unsigned>(rng() % 10000000));
    ds.FieldByName("CODE").SetAsString(code);
    ds.FieldByName("NAME").SetAsString(std::string(kKinds[rng() % 6]) + " " + std::to_string(rng() % 1000000));
    ds.FieldByName("PRICE").SetAsCurrency(Currency::FromRaw(static_cast<std::int64_t>(rng() % 10000000)));
    ds.FieldByName("QTY").SetAsInteger(static_cast<int>(rng() % 100000));
    ds.FieldByName("DT").SetAsDateTime(45000 + static_cast<double>(rng() % 86400000) / 86400000.0 * 365);
}

inline void BuildTable(TClientDataSet& ds, int rows) {
    ds.FieldDefs().Add("CODE", ftString, 12);
    ds.FieldDefs().Add("NAME", ftString, 40);
    ds.FieldDefs().Add("PRICE", ftCurrency);
    ds.FieldDefs().Add("QTY", ftInteger);
    ds.FieldDefs().Add("DT", ftDateTime);
    ds.SetLogChanges(false);  // as the local store keeps its tables
    ds.CreateDataSet();
    std::mt19937 rng(42);
    for (int i = 0; i < rows; ++i) {
        ds.Append();
        FillRow(ds, rng);
        ds.Post();
    }
}

inline std::string FilterText() {
    char buf[128];
    std::snprintf(buf, sizeof buf, "PRICE >= %g AND PRICE <= %g AND NAME LIKE '%%%s%%'", kPriceLow, kPriceHigh, kLike);
    return buf;
}

}  // namespace benchrows
