#pragma once
// The openers of the table windows: each brings up the window of its table under the instance
// name "NORMAL" (made by the launcher when none is open) and lets the queued messages through.
// Without initialised tables the user is told and nothing opens. User-interface thread only.

#include <string>

// The instance name of the ordinary (not choosing) table windows.
inline constexpr const char* kNormalInstance = "NORMAL";

void ShowShareList();   // tor_tab_share
void ShowZavList();     // tor_tab_zav
void ShowSdelsList();   // tor_tab_sdel
void ShowPozList();     // tor_tab_mpoz
void ShowAdmClients();  // tor_tab_trader_client
void ShowAdmLimits();   // tor_tab_mpoz_client

// The quote window of an instrument: kind 'N' current or 'I' summary quotes, its instance name
// the kind, the session letter and the share code. Not opened for an instrument hidden from
// participants (show_broc '6', or not found).
void OpenCotirsWindow(char kind, const std::string& session, const std::string& share);
