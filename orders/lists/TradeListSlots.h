#pragma once
// The order object's deletion and the order form as the trade lists call them (the per-instrument
// windows, the order templates and the export are orders/OrderSlots.h's). The order library and
// the order form fill the slots at start; an action whose slot is empty is disabled.
// User-interface thread only.

#include <functional>
#include <string>

// What the own-orders list presets in a new order.
struct TZavListPresets {
    std::string session;
    std::string share;
    char tip_op = 's';
    char tip_dop = '6';
    int account = 0;
};

struct TTradeListSlots {
    // Deletes the order (signed call and the wait for the local table); false with the error.
    std::function<bool(const std::string& zav, const std::string& summ, const std::string& kolich, std::string& error,
                       bool quiet, bool confirm)>
        DeleteZavByNum;
    // Opens the order form for the order (empty: a new order) with the presets (none: nullptr).
    std::function<bool(const std::string& zav, const TZavListPresets* presets)> ShowZavForm;
};

TTradeListSlots& TradeListSlots();
