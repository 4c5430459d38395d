#pragma once
// Whether a summary-quotes ladder shows the levels of its quote book: for every price of the
// book's standard quotes, the buy and sale quantities summed and the user's own parts of them
// (the quotes marked "+"), and no other level. A limit row left with nothing is no level. Zero
// prices have no level. Compares the book's own ladder, or a window's view of it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "platform/Currency.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/trading/ApServ_umas_cotir.h"

namespace quotebook {

// A level: buy, sale, own buy, own sale, in ten-thousandths.
struct LadderLevel {
    std::int64_t buy = 0, sale = 0, ownBuy = 0, ownSale = 0;
    bool operator==(const LadderLevel&) const = default;
};
// Keyed by (price, coupon sum) in ten-thousandths.
using LadderLevels = std::map<std::pair<std::int64_t, std::int64_t>, LadderLevel>;

inline std::int64_t LadderUnits(const TField& f) { return std::llround(f.AsFloat() * Currency::kScale); }

// The levels the book's standard quotes make.
inline LadderLevels BookLevels(TCotirWindow_abstract& book) {
    LadderLevels levels;
    for (const bool sale : {true, false}) {
        TClientDataSet quotes;
        quotes.CloneCursor(sale ? *book.sale_std : *book.buy_std, true, true);
        for (quotes.First(); !quotes.Eof(); quotes.Next()) {
            const std::int64_t price = quotes.FieldByName("summ").AsCurrency().raw;
            if (price == 0) continue;
            LadderLevel& level = levels[{price, quotes.FieldByName("summ_cup").AsCurrency().raw}];
            const std::int64_t kolich = LadderUnits(quotes.FieldByName("kolich"));
            const bool own = quotes.FieldByName("VisFlags").AsString().find('+') != std::string::npos;
            (sale ? level.sale : level.buy) += kolich;
            if (own) (sale ? level.ownSale : level.ownBuy) += kolich;
        }
    }
    std::erase_if(levels, [](const auto& l) { return l.second == LadderLevel{}; });
    return levels;
}

// The levels a ladder shows (the book's `itog` or a window's view of it).
inline LadderLevels ShownLevels(TClientDataSet& ladder) {
    LadderLevels levels;
    if (!ladder.Active()) return levels;
    TClientDataSet rows;
    rows.CloneCursor(ladder, true, true);
    for (rows.First(); !rows.Eof(); rows.Next()) {
        const LadderLevel level{LadderUnits(rows.FieldByName("BuyKolich")), LadderUnits(rows.FieldByName("SaleKolich")),
                                LadderUnits(rows.FieldByName("OwnBuyKolich")),
                                LadderUnits(rows.FieldByName("OwnSaleKolich"))};
        if (level == LadderLevel{}) continue;
        const auto key =
            std::pair{rows.FieldByName("summ").AsCurrency().raw, rows.FieldByName("summ_cup").AsCurrency().raw};
        if (!levels.emplace(key, level).second) levels[{key.first, -1}] = level;  // a price shown twice
    }
    return levels;
}

inline std::string LadderText(const LadderLevels& levels) {
    std::ostringstream out;
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
        const auto& [key, l] = *it;
        out << "  " << key.first / Currency::kScale << "/" << key.second / Currency::kScale << ": buy " << l.buy
            << " sale " << l.sale << " own " << l.ownBuy << "/" << l.ownSale << "\n";
    }
    return out.str();
}

// The ladder (the book's own when none is given) equals the book's levels; the failure lists
// both.
inline ::testing::AssertionResult LadderEqualsBook(TCotirWindow_abstract& book, TClientDataSet* ladder = nullptr) {
    const LadderLevels expected = BookLevels(book);
    const LadderLevels shown = ShownLevels(ladder ? *ladder : *book.itog);
    if (shown == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the ladder shows\n"
                                         << LadderText(shown) << "the book's quotes make\n"
                                         << LadderText(expected);
}

}  // namespace quotebook
