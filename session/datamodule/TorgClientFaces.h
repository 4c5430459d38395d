#pragma once
// What the session's event handling and the central data module ask of the windows above
// them: the main window's state and settings, and the data module as the store's events reach
// it. The session cannot see the windows, so each registers its implementation here while it
// lives; nothing registered means there is no such window (yet), and callers skip the step.
// User-interface thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/DateTime.h"

class Tlist_window_show_item;

// The main window of the trading client as the session sees it (shell/main/TorgMainForm.h
// implements it).
class TTorgClientMainFace {
public:
    virtual ~TTorgClientMainFace() = default;

    // One of the state names ("Working_Conn", "Working_Disc", "Working_Init_Done", ...).
    virtual void SetAppState(const std::string& state) = 0;
    virtual std::string AppState() const = 0;
    // Waits, pumping messages, until the link is up again or the program ends.
    virtual void WaitForConnect() = 0;
    // Lets the system-monitor button of the tool bar up again (the monitor closed).
    virtual void ReleaseSysMonitorButton() = 0;

    // Panels of the status bar: 0 the link ("Conn"/"DisC"), 1 the clock.
    virtual std::string StatusPanelText(int panel) const = 0;
    virtual void SetStatusPanelText(int panel, const std::string& text) = 0;
    // Redraws the status bar (its owner-drawn panel counts down to the session's end), or
    // clears that countdown's colour.
    virtual void InvalidateStatusBar() = 0;
    virtual void ClearStatusBarCountdown() = 0;
    // End of the trading session as announced by the server; 0 while unknown.
    virtual TDateTime SessionEndTime() const = 0;
    virtual void SetSessionEndTime(TDateTime end) = 0;

    // The tables the windows bind to, in the main window's order.
    virtual std::vector<std::string> BindingTables() const = 0;
    // The user's participant code and trader number.
    virtual void GetMainTorgSystem(std::string& brocer, std::int32_t& trader) const = 0;
    virtual bool IsInformMode() const = 0;
    // Node text of the current trading system (prefix of base-instrument codes).
    virtual std::string GetCurTorgVyzel() const = 0;
    // Rate of the currency the trader chose for display (from spr_tab_valut), and the trading
    // system's price multiplier.
    virtual double DisplayCurrencyRate() const = 0;
    virtual double PriceMultiplier() const = 0;
    // Trader preferences of the day-deal export: on, and its period in seconds.
    virtual bool basdelsexp() const = 0;
    virtual std::int32_t cashwriteperiod() const = 0;
};

// The central data module as the store's event handler reaches it.
class TTorgDataModule {
public:
    virtual ~TTorgDataModule() = default;

    // 'P' appends an event of five texts, 'G' takes the oldest out; false when nothing was done.
    virtual bool PutGetEvent(char op, std::string& kind, std::string& code, std::string& f3, std::string& f4,
                             std::string& f5) = 0;
    // Binds the module's datasets to the store's tables again (reinit) or for the first time.
    virtual bool InitTables(bool reinit) = 0;
    // Re-binds an instruments or orders window after the store reloaded.
    virtual void RebindTableWindow(const Tlist_window_show_item& entry) = 0;
    // Closes both deal mirrors (a reload begins).
    virtual void CloseDealMirrors() = 0;
    // Forgets the instrument it looked up last (the money texts' preferences changed).
    virtual void ResetShareCache() = 0;
    // Stops the one-second timer: the program is closing, and no tick may change its state.
    virtual void StopMainTimer() = 0;
    // Writes the module's state to the log under the sections' letters, with a caption.
    virtual void DebugDump(const std::string& sections, const std::string& caption) = 0;
};

// Registration; pass nullptr before the object goes.
void set_torg_client_main(TTorgClientMainFace* mainWindow);
TTorgClientMainFace* torg_client_main();
void set_torg_data_module(TTorgDataModule* module);
TTorgDataModule* torg_data_module();
