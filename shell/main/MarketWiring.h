#pragma once
// The market windows' part of the main window: the per-share window store's hooks of the layout
// restore and the program's end, and the tables-state notifier. Installed after the main
// window is made and taken away before it goes. User-interface thread only.

// on: fills the hooks (and makes the store); off: empties them (and frees the store).
void InstallMarketWiring(bool on);
