#pragma once
// The reference-data windows' place in the program: the instruments window registered with the
// window launcher (so that the main window's instruments action, the instrument pickers and the
// options dialogs' instrument choice open it) and its redraw step; the main window's commands
// (and the client layout's restore by class name) for the base goods and trading objects
// windows; the order form's trading-objects chooser. Installed before the orders wiring looks at
// the launcher's makers and taken away after it went. User-interface thread only.

// on: registers the windows; off: takes them away again.
void InstallRefdataWiring(bool on);
