#pragma once
// The table export's part of the program's start and end: the export lock opened, the main
// window's hooks ExpTablesShow and CreateExpTablesForm filled, and the export action's image
// set from the export window's state. User-interface thread only.

class Tfor_TorgClient_main;

// Undone by RemoveExportWiring when the main window's export action goes.
void InstallExportWiring(Tfor_TorgClient_main& main);
// The hooks emptied, the window freed and the lock closed.
void RemoveExportWiring();
