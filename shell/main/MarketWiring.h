#pragma once
// The market windows' part of the main window: the per-share window store's hooks of the layout
// restore and the program's end, the tables-state notifier, the current-quotes window's maker
// and redraw step, and the data module's auction notices forwarded to the current-quotes
// windows. Installed after the main window is made and taken away before it goes.
// User-interface thread only.

#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "session/datamodule/TorgClientWindows.h"

// on: fills the hooks (and makes the store); off: empties them (and frees the store).
void InstallMarketWiring(bool on);

// The bound current-quotes windows (hidden ones too), in making order.
std::vector<TTradingFormRef> MarketTradingForms();
// The auction notices of a current-quotes window by its handle; nothing for another handle.
void MarketCotirsNAucNotify(WindowHandle form, TTorgChar session, const std::string& share, const std::string& zav);
void MarketCotirsNAucTimer(WindowHandle form, TTorgChar session, const std::string& share, const std::string& sign,
                           TDateTime time);
void MarketCotirsNAucState(WindowHandle form, TTorgChar session, const std::string& share, const std::string& locked,
                           const std::string& status);
