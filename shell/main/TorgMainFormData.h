#pragma once
// The main window's start after the connection and its shutdown: the pair of messages after
// which the second stage runs, the trading actions switched by the trader's rights, the close
// question and the final step. User-interface thread only.

#include <optional>
#include <string>
#include <vector>

class Tfor_TorgClient_main;

// The start sequence, at the main window's first showing: logon and client start, the
// preferences' trading system, the main window and monitor shown, the heartbeat, the connect and
// the wait for the trader's tables. WM_APP_START_DONE is posted exactly once and the hourglass
// ended, whatever happens; a start that ends short leaves the trading actions off.
void StartApplication(Tfor_TorgClient_main& main);
// The logon dialog's host: 'F' (the user confirmed) takes the start tick again, so the load time
// told at the end of the start leaves out the dialog; 'I' (its "Настройки" button) runs the
// Options command; every code answers true.
bool LogonDialogHostCallback(char code);
// The wait cursor over the whole program, with the queued messages handled so that it shows;
// EndHourglass puts the earlier cursor back. They pair up.
void BeginHourglass();
void EndHourglass();

// The trading system to work with among the offered codes: the current code when offered (in
// the offered spelling, since the lookup of a system is exact), else the first one in service
// mode, else the user's answer to "Выберите торговую систему", asked until it names an
// offered code (again in the offered spelling); nothing when the user gives up.
std::optional<std::string> ChooseTorgSystem(const std::vector<std::string>& codes, const std::string& current,
                                            bool serviceMode);
// Chooses the trading system, checks the quote rights and waits, pumping, for the system's
// tables and the trader's; "Working_Conn" when they are in. Every stop is logged with its
// reason and the client description.
void WaitForConnect(Tfor_TorgClient_main& main);

// WM_APP_START_DONE and WM_APP_TORG_SYSTEMS_READY, in either order: once both have come,
// AfterConnectInit runs and both are forgotten.
void StartDoneArrived(Tfor_TorgClient_main& main);
void TorgSystemsArrived(Tfor_TorgClient_main& main);
// The second stage: the data module's tables, "Working_Conn", the time synchronisation and the
// sign-key check, time-sync and finish messages; a failed InitTables is shown and ends it.
void AfterConnectInit(Tfor_TorgClient_main& main);
// Whether AfterConnectInit has run in this program.
bool AfterConnectDone();
// The server list to the log, then the automatic disconnect's schedule.
void InitFinish(Tfor_TorgClient_main& main);

// The trading actions off (before a connection), and on by the current system's rights.
void DisableTradeActions(Tfor_TorgClient_main& main);
void EnableActionsByRights(Tfor_TorgClient_main& main);

// The Options command: the preferences dialog at the page the action's tag selects; a change of
// the money texts' preferences refreshes the rates, quote books and trading windows.
void ShowTorgClientParams(Tfor_TorgClient_main& main);

// The close question: false when the trader answered No. A close of a program already ending
// only allows it; the first one runs the shutdown.
bool CloseQueryApplication(Tfor_TorgClient_main& main);
// The final step, once: "ProgTerminated".
void CloseApplication(Tfor_TorgClient_main& main);
// CloseApplication has run.
bool CloseApplicationDone();

// The identifier of the key that signs orders.
std::string zavdsignkeyident_get();

// Forgets the flags of this unit (a new main window starts from scratch).
void ResetTorgMainFormData();
