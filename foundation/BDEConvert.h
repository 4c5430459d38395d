#pragma once
// The old-table converter. Earlier installations kept their local tables as Paradox tables
// ("*.DB" with companion files of the same base name). Each store that keeps client-dataset
// files runs the converter over its folder when it opens it (the layout store over "WIND", the
// client start over the local store's folder, the key store over its own with ".CDSP"): each
// old table read by the outside Paradox reader is written as a client-dataset file next to
// it, and then every old file is moved into a time-stamped folder below the backup folder.
//
// The reader was a Windows library ("BDEDB.DLL") that cannot be loaded on this system, and no
// other reader of Paradox tables exists here: LoadBDEDB answers false, no table is converted,
// and the old files are only backed up, so the stores start empty and the old data survives in
// the backup folder. Names are matched without regard to case, as on the system the old files
// come from. No routine raises.

#include <string>

#include "platform/dataset/ClientDataSet.h"

// Binds the reader library of that name; false when it cannot be bound (always, here).
bool LoadBDEDB(const std::string& name);
// Unbinds the reader.
void UnloadBDEDB();
// Prepares the reader before the first table; -1 when none is bound.
int BDEDBInit();
// Ends the reader's work after the last table; nothing when none is bound.
void BDEDBExit();
// Reads the Paradox table of the file into dataSet in the reader's mode (0 or 1); the two
// values are the reader's own. False when none is bound or the table cannot be read.
bool BDEDBLoadTable(const std::string& fileName, int mode, int& value1, int& value2, TClientDataSet& dataSet);

// Converts the old tables of folder that match mask (none: "*.DB"; without an extension ".DB"
// is appended; an extension equal to newExt does nothing) into files of extension newExt (empty:
// ".CDS") in the format, then copies every file of each table's base name whose extension is
// not newExt into folder/backupName/<stamp> (the clock's local time as yyyy_dd_mm__hh_nn_ss,
// with "__%.8X" of 0, 1, ... appended when that folder exists) and, with deleteOld, deletes the
// files that were copied. A file that cannot be copied stays. Answers the tables converted; 0
// and nothing done when the folder does not exist or holds no matching file.
int ConvertDBTablesToCDS(const std::string& folder, const std::string& backupName, const std::string& mask,
                         const std::string& newExt, bool deleteOld, TDataPacketFormat format);
