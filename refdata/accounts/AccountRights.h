#pragma once
// The trader's right to every clearing account of the participant, granted and taken on the
// server, and what follows from it in the program: the main window's client-account action is
// usable only with the right, and the client-account window closes when the user's own trader
// loses it. User-interface thread only.

#include <cstdint>
#include <functional>

// Grants (grant) or takes the trader's right to every account: "art_sp_account_trader" with 'a'
// or 'd', the trader and -1 (every account), waited for, unsigned, its failure shown in the
// executor's box. After success the trader's account_all in the local table reads "y" or "n" at
// once. Nothing is sent while tor_tab_trader_br is not ready; once it was, AccDepoUpdateAccess
// runs last. Whether the call succeeded.
bool TraderSetAllAccounts(std::int32_t trader, bool grant);

// Whether the client-account action may be used: the tables initialised, the trading system not
// information-only and the current trader holding account_all; without the right every open
// client-account window is closed. The answer goes to the sink the program installed.
bool AccDepoUpdateAccess();

// Where AccDepoUpdateAccess sends its answer (the main window's action); none: nowhere.
void SetAccDepoAccessSink(std::function<void(bool enabled)> sink);
// Closes every client-account window; the client-account window installs it.
void SetAccDepoCloser(std::function<void()> closer);
