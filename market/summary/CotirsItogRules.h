#pragma once
// The rules of the summary-quotes window "Итоговые котировки" that need none of its widgets:
// where the best bid and the best offer stand on the ladder, which row the window moves to,
// and which side an order opened from a column takes. User-interface thread only.

#include <string>
#include <vector>

// One price level of the ladder as the positioning reads it, in the view's order (highest
// price first).
struct TItogLevel {
    double buy = 0;
    double sale = 0;
};

// Row numbers of the view, from 1; -1 for none.
struct TItogBestRows {
    int bid = -1;
    int offer = -1;
};

// The best bid: from the first row down, the start of the first run of five rows with a buy
// quantity (a row without one ends a run), or of the last run when the ladder ends first, or,
// when the ladder ends just after a run was broken, the first row with a buy quantity. The best
// offer: the same walk up from the last row with the sale quantities.
TItogBestRows ItogBestRows(const std::vector<TItogLevel>& levels);

// The middle of the spread (both known), the one known, or -1.
int ItogTargetRow(const TItogBestRows& best);

// Whether the window moves from the current row to the target: only further than 6 rows.
bool ItogMovesToTarget(int target, int current);

// The grid's columns that carry a side.
inline constexpr char kItogBuyColumn[] = "VisBuyKolich";
inline constexpr char kItogSaleColumn[] = "VisSaleKolich";
inline constexpr char kItogOwnBuyColumn[] = "VisOwnBuyKolich";
inline constexpr char kItogOwnSaleColumn[] = "VisOwnSaleKolich";

// A new order from a column: 'b' from the two buy columns, 's' from any other or none.
char ItogNewZavSide(const std::string& column);
// A counter order from a column: 's' against the buy quantity, 'b' against the sale quantity,
// 0 from any other column (no order).
char ItogCounterZavSide(const std::string& column);
// The side of the user's own order behind an own-quantity column; 0 for any other column.
char ItogOwnZavSide(const std::string& column);
