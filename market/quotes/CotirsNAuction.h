#pragma once
// The auction indicators of the current-quotes window, apart from the window: the countdown to
// the end of order entry, the next admissible price of the participants who are not the
// auction's customer, and the marks of the quotes expected to trade against the customer's
// single quote. User-interface thread only.

#include <cstdint>
#include <string>

#include "platform/DateTime.h"

class TClientDataSet;

// The countdown of pnAucTimeout, read from the process clock's steady milliseconds (never the
// wall clock, which the user or a time service may move).
class TAucCountdown {
public:
    struct Panel {
        bool visible = false;
        bool red = false;
        std::string text;
    };

    // A timer notice: mark "+" or "-" (others are not taken), the auction state letter and the
    // remaining time. Answers whether the timer (tmAuction) runs afterwards.
    bool Notice(const std::string& mark, char state, TDateTime remaining);
    // A timer step: the time gone since the last reading is taken off, never below zero.
    void Step();
    // The state letter changed: the panel turns red for '2', grey otherwise.
    void SetState(char state) { panel_.red = state == '2'; }

    bool Running() const { return running_; }
    TDateTime Remaining() const { return remaining_; }
    const Panel& GetPanel() const { return panel_; }

private:
    bool running_ = false;
    TDateTime remaining_ = 0;
    std::int64_t lastMs_ = 0;
    Panel panel_;
};

// The watch for the auction order named by the last auction notice among the user's own orders.
// It looks once per notice and again on each change of the own orders while the number is
// pending, never on a timer: other participants' auctions never bring their order into the
// user's table, and polling it would lock that table for the rest of the day.
class TAucOrderWatch {
public:
    // A notice named this order: it is pending until found. Answers whether it is found now.
    bool Notice(const std::string& number, TClientDataSet* ownOrders);
    // The own orders changed: answers whether the pending order is among them now; nothing
    // pending answers false without reading the table.
    bool OrdersChanged(TClientDataSet* ownOrders);

    bool Pending() const { return !pending_.empty(); }
    const std::string& Number() const { return number_; }

private:
    bool Look(TClientDataSet* ownOrders);

    std::string number_;
    std::string pending_;
};

// The next-price panel: text and hint, empty for the customer, an unknown share or a section
// other than 'u' and 'v'. Prices are integers scaled by 10000, the step c_chag a decimal, cen
// the price unit.
struct TNextPrice {
    std::string text;
    std::string hint;
};
struct TShareTotals {
    double c_chag = 0;
    std::int64_t min_sum = 0, max_sum = 0, cot_b_sum = 0, cot_s_sum = 0;
};
TNextPrice NextPrice(char section, bool customer, bool found, const TShareTotals& totals, double cen);

// Marks VisSDEL "1" on the rows of the many list (best first) that would trade against the one
// quote of the single list; empty on the others. Sections 'u' and 'v' only.
void MarkExpectedDealsOf(TClientDataSet* single, TClientDataSet* many, char section, bool aucVzNodrob,
                         const std::string& aucComode);
