#pragma once
// The routines of other parts of the program that the trade lists call: the order object's
// deletion, the order form, the order-template window, the own-order export and the
// per-instrument windows. Those parts fill the slots at start; an action whose slot is empty is
// disabled (or hidden, where a menu must not offer it). User-interface thread only.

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
    std::function<void()> ShowZavTMain;
    // Writes the whole local order table to the file, as dBASE ('D') or Excel ('X').
    std::function<void(const std::string& fileName, char kind)> ZavExportToTable;
    // The per-instrument windows of a session letter and a share code.
    using TShareOpener = std::function<void(const std::string& session, const std::string& share)>;
    TShareOpener ShowShareCotirsChart, ShowShareSdelsChart, ShowShareCensChart, ShowShareMsgs, ShowTorgTablesSdels,
        ShowTorgTablesCens;
};

TTradeListSlots& TradeListSlots();
