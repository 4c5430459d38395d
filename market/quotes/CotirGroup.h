#pragma once
// CotirGroup: a run of quotes of one side taken together, for the counter order on a group of
// quotes and for the information box "Информация о группе котировок". Values are currency
// amounts (integers scaled by 10000); a product of two is divided by 10000 and rounded.
// User-interface thread only (the views are the windows' cursors).

#include <cstdint>
#include <optional>
#include <string>

class TClientDataSet;

struct TCotirGroup {
    char side = 0;  // 'b' buy or 's' sale; set by the caller for a quote view
    std::int64_t lot = 0;
    std::int64_t kolich = 0;
    std::int64_t summ = 0;  // the chosen quote's price, or the amount of the group
    std::int64_t min_summ = 0;
    std::int64_t max_summ = 0;
    std::int64_t summ_cup = 0;
};

void CotirGroupInit(TCotirGroup& group);
// A quote view (best quote first) from its first row down to the current one; bookLot is the
// quote book's lot, none without a book. The view's position is kept.
void CotirGroupOfView(std::optional<std::int64_t> bookLot, TClientDataSet* view, bool forCounter, TCotirGroup& group);
// The summary ladder (highest price first) around its current row.
void CotirGroupOfItog(std::optional<std::int64_t> bookLot, TClientDataSet* view, TCotirGroup& group);
// The text of the information box: description, header and the six figures.
std::string CotirGroupInfoText(const std::string& description, const TCotirGroup& group, double cen);
// Shows that text with the caption "Информация о группе котировок", the price multiplier
// being cen_value.
void ShowCotirGroupInfo(const std::string& description, const TCotirGroup& group);
