#pragma once
// The own-order export: the trader's orders (stored table tor_tab_zav of the main window's
// trading system) written into a dBASE file or a workbook, with the share as a one-line
// description, the operation as a Cyrillic letter, money multiplied by the money factor, the
// order's sum computed and its state as a short word. User-interface thread only.

#include <string>

#include "session/trading/TorgChar.h"

class TClientDataSet;

// session: the orders of that trading session; the empty character: all. kind 0 writes a dBASE
// file, any other a workbook (sheet "table"). Nothing when the order table is not ready and
// fully loaded; the file is written even without orders.
void ZavExportToTable(TTorgChar session, const std::string& fileName, int kind);
// Fills the output's current record from the order's current record.
void ZavExportRow(TClientDataSet& order, TClientDataSet& output);
// The word written for an order's state letter.
std::string ZavStateWord(const std::string& state);
