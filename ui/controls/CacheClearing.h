#pragma once
// Clearing the local table cache: the local store's folders on disk, emptied at the client's
// start (the master folder always; both folders when the trader's preferences say so, after a
// question when they ask for one). User-interface thread only; nothing here raises.
//
// The store claims each folder by holding its PROTECT.TXT open under an exclusive flock. Linux
// would let that file be unlinked while held, and a second copy of the program would then make
// a fresh one and claim the same folder; so a regular file that another open description holds
// under flock counts as in use, as a file open without sharing does on the system the texts
// come from, and stays.

#include <string>

// Deletes everything inside the folder, subfolders included; the folder itself stays. Nothing
// happens when it does not exist. An empty path or the root folder is refused with a log line.
// Symbolic links are removed, never followed; a folder without owner permissions gets them
// first. A file in use stays without a log line; every other failing call leaves one line
// ("Windows.SetFileAttributes (", "Windows.RemoveDirectory (" or "Windows.DeleteFile (", the
// path, ") " and the system's message), and deletion goes on with the next entry.
void DeleteDirTree(const std::string& folder);

// Empties the store's work folder, then its master folder; false when there is no store.
bool ClearCacheData();
// Empties the store's master folder, where the saved client-dataset files lie; false when there
// is no store.
bool ClearCacheData_CDS();

// The start's question about the cache, asked only while the preference "clearcacheonstart" is
// set: Yes clears the cache; the check box ("delete at the next start") becomes the preference,
// saved when it changed. In service mode nothing is asked, cleared or changed.
void AskClearCache();
