#pragma once
// Copies of client datasets by field name: a dataset's structure into another, rows matched by
// name, and the test whether two datasets have the same structure position by position. The
// local store uses them when the server's data for a table arrives with another structure than
// the table has.
//
// Each routine logs its failure under "error", led by its own name, and answers false or none;
// none raises.

#include <memory>
#include <vector>

class TClientDataSet;

// True when both datasets have the same number of fields, at least one, and the fields at
// each position have the same data type and size.
bool CopyDSEquals(TClientDataSet* a, TClientDataSet* b);

// Closes target and gives it the field definitions of source and its index definitions (none
// kept of its own), then creates and opens it empty.
bool CopyDS(TClientDataSet* source, TClientDataSet* target);

// Appends every row of source to target, each field of target taking the source's field of the
// same name (left empty where source has none), from source's first row; source is left at its
// end. Every row is posted; a row whose copy fails is cancelled, and the copy stops there with
// the target browsing the rows copied before it.
bool Cook_CopyDS(TClientDataSet* source, TClientDataSet* target);

// Appends one row to target: field i takes source's field map[i] of the current row, none where
// the entry is negative. The row is left in insert state for the caller to post.
bool CopyOneRow(TClientDataSet* source, TClientDataSet* target, const std::vector<int>& map);

// A new dataset with the fields and index definitions of structureSource and the rows of
// dataSource copied into it by name. Also answered when the rows could not all be copied (with
// those copied, logged); none when the structure could not be made.
std::unique_ptr<TClientDataSet> Cook_DataSetOnStructureAndData(TClientDataSet* structureSource,
                                                               TClientDataSet* dataSource);
