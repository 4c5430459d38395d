#include "market/summary/CotirsItogRules.h"

#include <cstdlib>

namespace {

// The walk of one side over the rows in the order given (row numbers of the view).
template <typename Quantity>
int BestRun(const std::vector<TItogLevel>& levels, bool downwards, Quantity quantity) {
    // Five rows in a row with a quantity are taken as the market's real edge; a thinner run
    // above them is a stray quote.
    constexpr int kRun = 5;
    int n = 0, first = -1, start = -1;
    const int count = static_cast<int>(levels.size());
    for (int i = 0; i < count; ++i) {
        const int row = downwards ? i + 1 : count - i;
        const double q = quantity(levels[row - 1]);
        if (n > 0 && q == 0) {
            n = 0;
            start = -1;
        }
        if (q > 0) {
            ++n;
            if (first < 0) first = row;
            if (start < 0) start = row;
        }
        if (n >= kRun) break;
    }
    return start >= 0 ? start : first;
}

}  // namespace

TItogBestRows ItogBestRows(const std::vector<TItogLevel>& levels) {
    TItogBestRows best;
    best.bid = BestRun(levels, true, [](const TItogLevel& l) { return l.buy; });
    best.offer = BestRun(levels, false, [](const TItogLevel& l) { return l.sale; });
    return best;
}

int ItogTargetRow(const TItogBestRows& best) {
    if (best.bid > 0 && best.offer > 0) return (best.bid + best.offer) / 2;
    if (best.bid > 0) return best.bid;
    if (best.offer > 0) return best.offer;
    return -1;
}

bool ItogMovesToTarget(int target, int current) { return target > 0 && std::abs(target - current) > 6; }

char ItogNewZavSide(const std::string& column) {
    return column == kItogBuyColumn || column == kItogOwnBuyColumn ? 'b' : 's';
}

char ItogCounterZavSide(const std::string& column) {
    if (column == kItogBuyColumn) return 's';
    if (column == kItogSaleColumn) return 'b';
    return 0;
}

char ItogOwnZavSide(const std::string& column) {
    if (column == kItogOwnBuyColumn) return 'b';
    if (column == kItogOwnSaleColumn) return 's';
    return 0;
}
