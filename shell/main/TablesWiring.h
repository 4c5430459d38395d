#pragma once
// The trading tables window's part of the main window: the main window's action and layout
// restore (hook ShowTorgTables), the order windows' slots that open its deals and prices tabs,
// and the commodity window's close at the program's end (hook CloseShareInfo). Installed after
// the market wiring and taken away before it. User-interface thread only.

// on: fills the hooks and slots; off: empties them and frees the window.
void InstallTablesWiring(bool on);
