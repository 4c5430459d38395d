#pragma once
// The clearing-account and trader-administration windows' place in the program: the main
// window's commands for the traders' access window, the money-limits window registered with the
// window launcher (and its redraw step), the informer's slot of the access window, and the
// client-account action's state as the accounts' rights answer it. Installed before the orders
// wiring looks at the launcher's makers and taken away after it went. User-interface thread only.

// on: registers the windows; off: takes them away again.
void InstallAccountsWiring(bool on);
