#pragma once
// Opening the local table of a stored table of storage kind 2 or 3: the ".CDS" file of the work
// folder named after its service group and table name, shared with the other copies of the
// program. Five tables the client may create empty when their file is missing; any other
// table without a file stays without local table.

#include <string>

class Td_table_description;

// The file of a kind-2/3 table in the work folder: service group, "_", table name, ".CDS",
// each name with the characters that file names cannot hold replaced by "_" (so that no name
// of the server leads out of the folder).
std::string local_table_file_name(const Td_table_description& t);

// Opens the table's local table from workDir, creating the file first when it is one of the
// five; then drops its old rows. lockTable: under the table's lock. loaded: a local table was
// opened. error: why nothing could be tried (no description, another storage kind, a local
// table already there), led by "load_data_from_client: " and the table.
void load_data_from_client(const std::string& workDir, Td_table_description* t, bool lockTable, std::string& error,
                           bool& loaded);
