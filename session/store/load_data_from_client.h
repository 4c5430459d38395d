#pragma once
// The saved data of a stored table. Storage kind 1: the memory table's copy in the master folder,
// saved by the store, loaded back at the next start so that only the changes since must be asked
// of the server. Kinds 2 and 3: the local table, the ".CDS" file of the work folder named after
// its service group and table name, shared with the other copies of the program; five tables
// the client may create empty when their file is missing, any other table without a file stays
// without local table.

#include <string>

class Td_table_description;
class Ttuz_database_xran;

// The file of a table in its folder: service group, "_", table name, ".CDS", each name with the
// characters that file names cannot hold replaced by "_" (so that no name of the server leads
// out of the folder).
std::string local_table_file_name(const Td_table_description& t);

// Loads a memory table (kind 1) from the store's master folder. A missing file (or no master
// folder): with requestIfMissing the whole table is asked of the server, else the error "не найден
// сохраненный файл". A file the engine refuses (cut, altered, of another version) is logged,
// nothing of it kept, and the whole table asked for; that is no error. Loaded: the table opens
// without its old rows. lockTable: under the table's lock. error: why nothing could be tried
// (no description, another storage kind, a memory table already there), led by
// "load_data_from_client: " and the table.
void load_data_from_client(Ttuz_database_xran& store, Td_table_description* t, bool lockTable, std::string& error,
                           bool& loaded, bool requestIfMissing);

// Opens the table's local table from workDir, creating the file first when it is one of the
// five; then drops its old rows. Without a work folder nothing is opened (logged). lockTable: under the table's lock.
// loaded: a local table was opened. error: why nothing could be tried (no description, another storage kind, a local
// table already there), led by "load_data_from_client: " and the table.
void load_data_from_client(const std::string& workDir, Td_table_description* t, bool lockTable, std::string& error,
                           bool& loaded);
