#pragma once
// The instrument charts' part of the main window: the per-share window store's makers of the
// quotes, deals and price charts (kinds 3 to 5) and the order slots that open them. Installed
// after the market wiring made the store and taken away before it goes. User-interface thread
// only.

// on: registers the three charts; off: takes them away (open charts stay until the store closes
// them).
void InstallChartsWiring(bool on);
