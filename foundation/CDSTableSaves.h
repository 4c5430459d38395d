#pragma once
// Saves of the table files (mxCDSTable) off the saving thread. The saves of the files of a folder
// handed over here go to the save worker: the change log is merged and the data packet made on
// the saving thread, and the worker, a thread of its own, writes the files one at a time in the
// order the saves were made, each replacing its file whole. A table source counts a file whose
// write is on its way as its own, and takes over the written file's stamp once it has landed;
// reads and replacements of table files on disk wait for the writes before them.
//
// The folders are set and the saves made on the user-interface thread, as every table's.

#include <string>

// From now on (on) the saves of the table files in the folder go to the save worker; off: they
// are written on the saving thread again, after the ones on their way.
void SetCDSFolderSavesInBackground(const std::string& folder, bool on);
// Waits until every save handed to the save worker has reached its file (never on the worker).
// At program end the worker writes what is left before it ends.
void FlushCDSTableSaves();
