#pragma once
// The trading tables: three saved server tables of the current trading system — all deals
// (tor_tab_sdel_all), the day's prices per instrument (tor_tab_cen_day) and the indices
// (tor_tab_index) — as the tables window shows them, and the routines that open that window
// on a tab. Also the money text the window draws its amounts with.
//
// User-interface thread only.

#include <string>
#include <vector>

#include "session/trading/TorgChar.h"

class TCDSTable;

// ---- the saved tables ----

// The folder and file name (without extension) of the saved file of a table of the current
// trading system: the trading system's code made a valid file name, "_" and the table's name.
// False, both empty, when the trading system has no such table or the store no folder for it.
bool TorgTableFile(const std::string& table, std::string& directory, std::string& name);
// The table over that saved file: folder and name set, the index definitions of the stored
// table copied (Ttuz_database_xran::copy_table); not opened. False as TorgTableFile.
bool PrepareTorgTable(TCDSTable& table, const std::string& name);
// Opens the table prepared by PrepareTorgTable over the rows the terminal holds now of the
// trading table `name`: a table the store keeps in memory is read through a clone of it (its
// saved file is a copy of the moment of its last save, and a run writes it only at its end), in
// its index "<name>_vdat" and keeping the table's filter text, filter callback and filtering;
// any other from its saved file. `clonedSystem` takes the trading system of a clone, which
// CloseTorgTableRows needs. False when there is neither.
bool OpenTorgTableRows(TCDSTable& table, const std::string& name, std::string& clonedSystem);
// Closes what OpenTorgTableRows opened, and the store forgets the clone; nothing when closed.
void CloseTorgTableRows(TCDSTable& table, const std::string& name, std::string& clonedSystem);
// The distinct days of the field "dat" in the rows the terminal holds of the table
// (OpenTorgTableRows): day 0 first, then the others from the newest; empty when it holds none.
std::vector<int> TorgTableDays(const std::string& table);

// ---- opening the window ----

// Opens (or brings up) the tables window: tab 0 keeps the tab last shown, 1 deals, 2 prices,
// 3 indices. For tabs 1 and 2 the session and share become the tab's share filter's (switched
// on only when it already was and both are set), for tab 3 the index kind the kind filter's.
// Without initialised tables the user is told and no window opens.
void OpenTorgTables(int tab, const std::string& session, const std::string& share, const std::string& indexKind);
void ShowTorgTables();
void ShowTorgTablesSdels(TTorgChar session, const std::string& share);
void ShowTorgTablesCens(TTorgChar session, const std::string& share);
void ShowTorgTablesIndex(const std::string& kind);
// Reopens the open window's active table with its filter as it stands (the data module calls
// it after a change of the three tables); nothing when no window is open.
void TorgTablesRefresh();

// ---- texts ----

// a / b; 0 when either is infinite or not a number, or b is 0.
double SafeDivide(double a, double b);
// value / divisor (a divisor of 0 counts as 1) with thousands separators and that many decimals
// (none below 1); "очень много" when the amount is beyond what can be shown.
std::string FormatMoney(double divisor, int decimals, double value);
// An instrument code that stands for every instrument: empty or "*" once trimmed.
bool IsAllMark(const std::string& share);
// "КВР" for kind "1", "RUX" for "2"; empty for any other kind.
std::string IndexKindName(const std::string& kind);
