#pragma once
// The auction panels of the current trading system in the main window's auction area: made
// after each connection from the table "tor_tab_share_aucs" and refreshed after the layout
// restore. The main window runs them through its hooks, which InstallAucsPanelHooks fills.
// User-interface thread only.

class QWidget;

// Makes the panel of every qualifying record of the table in the area, from the last record to
// the first, then lets the window fit its height to them. Nothing while the table is not ready.
void CreateAucsPanels(QWidget* area);

// The hooks CreateAucsPanels (over the window's auction area, AucsPanelHost) and
// RefreshAucsPanels of the main window.
void InstallAucsPanelHooks();
