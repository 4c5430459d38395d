/*
 * Computes what the window shows during an auction, without touching any control. The countdown is
 * started and stopped by notices and moved on by timer steps between them; the next price is a
 * pure calculation from the share's totals. Marking expected deals spends the single quote's
 * quantity down the other list, writing only the mark field. The order watch keeps a number
 * pending until it turns up among the user's own orders.
 */
#include "market/quotes/CotirsNAuction.h"

#include <array>
#include <cmath>

#include "foundation/CurrencyText.h"
#include "foundation/mxDataset.h"
#include "foundation/mxDateText.h"
#include "platform/Clock.h"
#include "platform/TextCodec.h"
#include "platform/dataset/ClientDataSet.h"

bool TAucCountdown::Notice(const std::string& mark, char state, TDateTime remaining) {
    // An unknown mark changes nothing and reports the present state, so the caller's timer carries
    // on as it was.
    if (mark != "+" && mark != "-") return running_;
    // A "+" in a state other than '2' or '3' stops and clears the countdown just as "-" does.
    const bool run = mark == "+" && (state == '2' || state == '3');
    if (!run) {
        running_ = false;
        panel_ = Panel{};
        remaining_ = 0;
        lastMs_ = 0;
        return false;
    }
    // The text is otherwise written only by Step, so without this the old time would stay in sight
    // until the next step.
    if (remaining == 0) panel_.text.clear();
    remaining_ = remaining < 0 ? 0 : remaining;
    if (!running_) {
        lastMs_ = ClockMs();
        running_ = true;
    }
    // The colour is chosen only when the panel appears; while it is visible, a change of state
    // reaches it through SetState.
    if (!panel_.visible) {
        panel_.red = state == '2';
        panel_.visible = true;
    }
    return true;
}

// Takes off the time measured since the last reading, not a fixed interval, so a late timer event
// loses nothing. TDateTime counts days: 1500 ms is 1.5 / 86400 of a day. Notice must have started
// the countdown, as it sets the first reading.
void TAucCountdown::Step() {
    const std::int64_t now = ClockMs();
    const double elapsed = static_cast<double>(now - lastMs_) / 1000.0;
    remaining_ -= elapsed / 86400.0;
    lastMs_ = now;
    if (remaining_ < 0) remaining_ = 0;
    panel_.text = TimeToTextL(false, remaining_);
}

namespace {

// Has no guard of its own against a zero cen; NextPrice returns before calling it in that case.
std::int64_t DivRound(double value, double cen) { return static_cast<std::int64_t>(std::llround(value / cen)); }

}  // namespace

// Section 'u' goes one step above cot_b_sum, 'v' one step below cot_s_sum; when the step would
// pass the limit, the present price is shown with " (m)". With c_chag 0.5, cot_b_sum 1000000,
// max_sum 1003000 and cen 1 the step is 5000, and 1005000 exceeds the limit, so 1000000 is shown.
TNextPrice NextPrice(char section, bool customer, bool found, const TShareTotals& t, double cen) {
    TNextPrice next;
    if (customer || !found || cen == 0) return next;
    const double step = t.c_chag * 10000.0;
    if (section == 'u') {
        const std::int64_t price = DivRound(step + static_cast<double>(t.cot_b_sum), cen);
        if (static_cast<double>(price) > static_cast<double>(t.max_sum) / cen) {
            next.text = CurrToStrNoSymbol(Currency::FromRaw(DivRound(static_cast<double>(t.cot_b_sum), cen))) + " (m)";
            next.hint = "Следующая цена на покупку (max)";
        } else {
            next.text = CurrToStrNoSymbol(Currency::FromRaw(price));
            next.hint = "Следующая цена на покупку";
        }
    } else if (section == 'v') {
        const std::int64_t price = DivRound(static_cast<double>(t.cot_s_sum) - step, cen);
        if (static_cast<double>(price) >= static_cast<double>(t.min_sum) / cen) {
            next.text = CurrToStrNoSymbol(Currency::FromRaw(price));
            next.hint = "Следующая цена на продажу";
        } else {
            next.text = CurrToStrNoSymbol(Currency::FromRaw(DivRound(static_cast<double>(t.cot_s_sum), cen))) + " (m)";
            next.hint = "Следующая цена на продажу (min)";
        }
    }
    return next;
}

namespace {

constexpr std::array<const char*, 6> kTerms{"c_reg", "c_st_pos", "c_st_opl", "c_sr_pos", "c_sr_opl", "c_dop"};

// A missing field leaves an empty text, so two lists that both lack it still agree on that term.
std::array<std::string, 6> Terms(TClientDataSet* ds) {
    std::array<std::string, 6> terms;
    for (std::size_t i = 0; i < kTerms.size(); ++i)
        if (const TField* f = ds->FindField(kTerms[i])) terms[i] = f->AsString();
    return terms;
}

}  // namespace

void MarkExpectedDealsOf(TClientDataSet* single, TClientDataSet* many, char section, bool aucVzNodrob,
                         const std::string& aucComode) {
    if (section != 'u' && section != 'v') return;
    if (!single || !many || !many->Active() || many->IsEmpty() || !many->FindField("VisSDEL")) return;
    // A negative rest lets no row trade, so unless the single list holds exactly one quote, the
    // loop below only clears old marks.
    std::int64_t price = -10000, rest = -10000;
    std::array<std::string, 6> terms;
    const bool one = single->Active() && single->RecordCount() == 1;
    if (one) {
        TDataSetSavedState at;
        SaveDataSetState(single, at);
        single->First();
        price = FieldAsInt64Def(single, "summ", Currency{}).raw;
        rest = FieldAsInt64Def(single, "kolich", Currency{}).raw;
        terms = Terms(single);
        EndDataSetUpdate(single, at, true);
    }
    TDataSetSavedState state;
    SaveDataSetState(many, state);
    try {
        for (many->First(); !many->Eof(); many->Next()) {
            bool trades = false;
            if (rest > 0) {
                const std::int64_t p = FieldAsInt64Def(many, "summ", Currency{}).raw;
                const std::int64_t k = FieldAsInt64Def(many, "kolich", Currency{}).raw;
                const bool priceMatches = section == 'u' ? !(price > p) : !(price < p);
                if (priceMatches && Terms(many) == terms) {
                    // With 100 left and rows of 60, 60 and 40, the first row leaves 40. The second
                    // is larger: without aucVzNodrob it is marked and uses up the rest. With it
                    // the row stays unmarked, and the search ends there unless aucComode is "1",
                    // when the 40 is kept and the third row is marked.
                    if (rest >= k) {
                        rest -= k;
                        trades = true;
                    } else if (!aucVzNodrob) {
                        trades = true;
                        rest = 0;
                    } else if (aucComode != "1") {
                        rest = 0;
                    }
                }
            }
            const std::string mark = trades ? "1" : "";
            // Rows whose mark is already right are not edited, so a repeated call posts nothing.
            if (many->FieldByName("VisSDEL").AsString() != mark) {
                many->Edit();
                many->FieldByName("VisSDEL").SetAsString(mark);
                many->Post();
            }
        }
    } catch (...) {
        // Drops an edit left open by the failure before the position is restored, then lets the
        // caller see the exception.
        SafeCancel(many);
        EndDataSetUpdate(many, state, true);
        throw;
    }
    SafeCancel(many);
    EndDataSetUpdate(many, state, true);
}

// A new notice replaces an order still being waited for. Number keeps the last name even after the
// order is found, while an empty number leaves nothing pending.
bool TAucOrderWatch::Notice(const std::string& number, TClientDataSet* ownOrders) {
    number_ = number;
    pending_ = number;
    return Look(ownOrders);
}

bool TAucOrderWatch::OrdersChanged(TClientDataSet* ownOrders) { return Pending() && Look(ownOrders); }

bool TAucOrderWatch::Look(TClientDataSet* ownOrders) {
    if (pending_.empty() || !ownOrders || !ownOrders->Active() || ownOrders->IsEmpty() || !ownOrders->FindField("zav"))
        return false;
    // The table is shared with its own window: its position and controls come back as they were.
    TDataSetSavedState state;
    SaveDataSetState(ownOrders, state);
    bool found = false;
    for (ownOrders->First(); !found && !ownOrders->Eof(); ownOrders->Next())
        found = SameText(ownOrders->FieldByName("zav").AsString(), pending_);
    EndDataSetUpdate(ownOrders, state, true);
    // Clearing it makes a find reported once per notice; later changes of the orders then return
    // at Pending without a search.
    if (found) pending_.clear();
    return found;
}
