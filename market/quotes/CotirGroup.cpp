/*
 * Totals a run of quotes, walked row by row from a view's current row, into one TCotirGroup and
 * lays the result out as the text of an information box. Both walks first reset the group and
 * leave it so when there is no book lot or no row to read; otherwise they move the view's own
 * cursor, which ViewWalk puts back at the end. Prices are gathered as stored, and only
 * CotirGroupInfoText divides them by the price unit.
 */
#include "market/quotes/CotirGroup.h"

#include <cmath>
#include <cstdio>

#include "foundation/CurrencyText.h"
#include "foundation/MessageDialogs.h"
#include "foundation/mxDataset.h"
#include "foundation/mxWordProcs.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/client/TTorgSessionValues.h"

namespace {

constexpr double kScale = 10000.0;

// Both factors carry the scale, so one is divided out: 12.5 by 3 is 125000 * 30000 / 10000 =
// 375000, that is 37.5. The product is formed in double, so it cannot overflow 64 bits before the
// division.
std::int64_t Product(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(std::llround(static_cast<double>(a) * static_cast<double>(b) / kScale));
}

// a / b in 1/10000 units, rounded; 0 for b = 0.
std::int64_t Quotient(std::int64_t a, std::int64_t b) {
    if (b == 0) return 0;
    return static_cast<std::int64_t>(std::llround(static_cast<double>(a) * kScale / static_cast<double>(b)));
}

std::int64_t Field(TClientDataSet* view, const char* name) { return FieldAsInt64Def(view, name, Currency{}).raw; }

// Zero means that no price was taken yet, as CotirGroupInit leaves it, so the first price becomes
// both the minimum and the maximum.
void TakePrice(TCotirGroup& group, std::int64_t price) {
    if (group.min_summ == 0 || price < group.min_summ) group.min_summ = price;
    if (group.max_summ == 0 || price > group.max_summ) group.max_summ = price;
}

std::string Format(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    std::string grouped;
    GroupDigits(buffer, grouped);
    return grouped;
}

// The view's controls off and its position kept while a walk runs.
class ViewWalk {
public:
    explicit ViewWalk(TClientDataSet* view) : view_(view) { SaveDataSetState(view_, state_); }
    ~ViewWalk() { EndDataSetUpdate(view_, state_, true); }
    ViewWalk(const ViewWalk&) = delete;
    ViewWalk& operator=(const ViewWalk&) = delete;

private:
    TClientDataSet* view_;
    TDataSetSavedState state_;
};

bool HasRows(TClientDataSet* view) { return view && view->Active() && !view->IsEmpty(); }

}  // namespace

void CotirGroupInit(TCotirGroup& group) { group = TCotirGroup{}; }

void CotirGroupOfView(std::optional<std::int64_t> bookLot, TClientDataSet* view, bool forCounter, TCotirGroup& group) {
    // The reset clears side as well, so a caller has to set it after this call.
    CotirGroupInit(group);
    if (!bookLot || !HasRows(view)) return;
    group.lot = *bookLot;
    ViewWalk walk(view);
    // For a counter order summ stays the chosen row's price instead of an amount, and the price
    // limits stay 0. It is read here because the loop moves off that row.
    if (forCounter) {
        group.summ = Field(view, "summ");
        group.summ_cup = Field(view, "summ_cup");
    }
    for (;;) {
        const std::int64_t kolich = Field(view, "kolich");
        group.kolich += kolich;
        if (!forCounter) {
            const std::int64_t price = Field(view, "summ");
            group.summ += Product(price, kolich);
            TakePrice(group, price);
        }
        // Tested after the row is added and before Prior, so the first row is counted and a
        // one-row view ends at once.
        if (view->RecNo() <= 1) break;
        view->Prior();
    }
}

void CotirGroupOfItog(std::optional<std::int64_t> bookLot, TClientDataSet* view, TCotirGroup& group) {
    CotirGroupInit(group);
    if (!bookLot || !HasRows(view)) return;
    group.lot = *bookLot;
    ViewWalk walk(view);
    // The current row alone decides the side. One with neither quantity counts as a sale, and the
    // loop then ends on its first pass with nothing added.
    group.side = Field(view, "BuyKolich") != 0 ? 'b' : 's';
    const bool buy = group.side == 'b';
    const char* field = buy ? "BuyKolich" : "SaleKolich";
    for (;;) {
        const std::int64_t kolich = Field(view, field);
        if (kolich > 0) {
            const std::int64_t price = Field(view, "summ");
            group.kolich += kolich;
            group.summ += Product(price, kolich);
            TakePrice(group, price);
        }
        // Only a zero quantity ends the run; a negative one is not added, but the walk goes on
        // past it.
        if (kolich == 0) break;
        if (buy) {
            if (view->RecNo() >= view->RecordCount()) break;
            view->Next();
        } else {
            if (view->RecNo() <= 1) break;
            view->Prior();
        }
    }
}

// Divides the stored sums by cen first and takes the average from the result. With lot 10,
// quantity 30, summ 300 and cen 2 it shows 3 lots, an amount of 150 and an average of 5. A zero
// lot, quantity or cen gives zeros through Quotient.
std::string CotirGroupInfoText(const std::string& description, const TCotirGroup& group, double cen) {
    const std::int64_t cenRaw = static_cast<std::int64_t>(std::llround(cen * kScale));
    const std::int64_t lots = Quotient(group.kolich, group.lot);
    const std::int64_t amount = Quotient(group.summ, cenRaw);
    const std::int64_t minPrice = Quotient(group.min_summ, cenRaw);
    const std::int64_t maxPrice = Quotient(group.max_summ, cenRaw);
    const std::int64_t average = Quotient(amount, group.kolich);
    std::string header = "ГРУППА КОТИРОВОК ";
    if (group.side == 'b' || group.side == 'B') header += "НА ПОКУПКУ";
    if (group.side == 's' || group.side == 'S') header += "НА ПРОДАЖУ";
    // Lots, quantities and amounts whole, to their last digit and decimal.
    const auto g = [](std::int64_t v) {
        std::string grouped;
        GroupDigits(CurrToStrNoSymbol2(v), grouped);
        return grouped;
    };
    const auto f = [](std::int64_t v) { return Format("%.4f", static_cast<double>(v) / kScale); };
    return description + "\r\n\r\n\r\n" + header + "\r\n\r\n     Кол-во лотов\t" + g(lots) + "\r\n     Кол-во\t\t" +
           g(group.kolich) + "\r\n     Мин. цена\t\t" + f(minPrice) + "\r\n     Макс. цена\t\t" + f(maxPrice) +
           "\r\n     Средняя цена\t" + f(average) + "\r\n     Сумма пакета\t" + g(amount) + "\r\n";
}

void ShowCotirGroupInfo(const std::string& description, const TCotirGroup& group) {
    MessageDlgQuiet(CotirGroupInfoText(description, group, cen_value()), "Информация о группе котировок",
                    TMsgDlgType::mtInformation, mbOK, 0);
}
