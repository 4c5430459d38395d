#pragma once
// Creating, loading, closing, freeing and committing client datasets with the failures
// swallowed where the callers want a quiet answer.
//
// Datasets of the external database (ADO) come with the export subsystem: until then these
// routines know the client dataset only, and the branches for the other kind are absent.
//
// User-interface thread only (or one thread per dataset, as the engine allows).

#include <cstdint>
#include <memory>

class TClientDataSet;

// Creates the empty table from the field definitions and opens it; nothing for none.
void CreateDataSetAny(TClientDataSet* dataSet);
// Loads a data packet (the engine's binary or XML file form) held in memory. False for no
// dataset, no data or a length of 0 or less, and when the packet is refused (the dataset then
// stays as it was).
bool LoadClientDataSetFromMemory(TClientDataSet* dataSet, const char* data, std::int64_t length);
// Closes an open dataset; errors are swallowed.
void SafeCloseDataSet(TClientDataSet* dataSet);
// Closes the dataset and frees it; the variable is left empty. Errors are swallowed.
void SafeFreeDataSet(std::unique_ptr<TClientDataSet>& dataSet);
// Merges the change log of an open dataset into its data; nothing for none or a closed one.
void CommitDataSet(TClientDataSet* dataSet);
