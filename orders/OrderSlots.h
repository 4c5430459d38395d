#pragma once
// What the order windows ask of windows that other libraries build: the per-share windows and
// the trading tables (market/), the instrument and account choosers, the commodity and messages
// windows (refdata/, market/), the own-order export (export/), and the order-template window's
// routines that the order form calls before the templates exist. The orders library cannot see
// those folders, so each slot is filled by the library that builds its routine when the
// program's objects are made; an action whose slot is empty is disabled (or hidden), never run.
// User-interface thread only.

#include <cstdint>
#include <functional>
#include <string>

#include "session/trading/TorgChar.h"

class QWidget;
class TClientDataSet;

struct TOrderSlots {
    // The per-share windows of an instrument, opened or brought up by the per-share window
    // store: the quotes, deals and price charts and the deal messages; each answers the window,
    // none when the instrument cannot have one.
    std::function<QWidget*(TTorgChar session, const std::string&share)> ShowShareCotirsChart, ShowShareSdelsChart,
        ShowShareCensChart, ShowShareMsgs;
    // The trading-tables window on its deals or prices tab for an instrument.
    std::function<void(TTorgChar session, const std::string&share)> ShowTorgTablesSdels, ShowTorgTablesCens;
    // The commodity-information window of an instrument, over the dataset of the window that
    // asked (its current row describes the instrument).
    std::function<void(TTorgChar session, const std::string& share, TClientDataSet* dataSet)> ShowCommInfo;
    // The messages window on its talk page, addressed to a participant and a trader (0: none).
    std::function<bool(std::int32_t participant, std::int32_t trader)> MessagesPanelLetter;

    // The trading-objects chooser: starts on the instrument given and answers the one chosen;
    // false, both untouched, when cancelled.
    std::function<bool(std::string& session, std::string& share)> SelectShareObject;
    // The clearing-account list, as a chooser when choose is set (only accounts outside
    // administrative control when uncontrolledOnly is set); the choice goes back to caller.
    std::function<void(bool choose, bool uncontrolledOnly, QWidget* caller)> ShowAccList;

    // The own-order export: the orders of one session (the empty character: all) into a file,
    // kind 0 a dBASE file, any other an Excel workbook.
    std::function<void(TTorgChar session, const std::string& fileName, int kind)> ZavExportToTable;

    // The order-template window and the templates taken from an order form (the form passed as
    // the window it is): add with the name dialog, update the template the form edits, and add
    // quietly under a name and an order count.
    std::function<void()> ShowZavTMain;
    std::function<bool(QWidget*form)> ZavTAddFromForm, ZavTUpdateFromForm;
    std::function<bool(const std::string& name, std::int32_t count, QWidget* form)> ZavTAddFromFormQuiet;
};

// The program's one set of slots.
TOrderSlots& OrderSlots();
