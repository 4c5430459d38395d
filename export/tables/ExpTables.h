#pragma once
// The table export engine: the 26 exportable tables of the local store, and one export run that
// writes a list of them into files of one kind (dBASE, workbook, client dataset, XML) in one
// folder per kind under "OwnDataExport/" beside the program, appending to earlier files, keeping
// only rows of a date range or of today, naming files by short names. The export window is its
// only caller; the engine tells it a run's start and end and the table it is on through
// ExportWindowSteps. User-interface thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "export/tables/TExportToExcel.h"
#include "platform/DateTime.h"

class TClientDataSet;

struct TExpTable {
    const char* table;
    const char* shortName;
    const char* caption;
    std::uint8_t isPublic;
    std::uint8_t selected;
    const char* dateField;  // empty: the table has none
};

constexpr int kExpTableCount = 26;
const std::array<TExpTable, kExpTableCount>& ExpTablesConst();

// The kinds: 0 dBASE, 1 Paradox (carried out as dBASE), 2 workbook, 3 client dataset, 4 XML.
// The folder name of a kind; empty for a kind outside 0 to 4.
std::string ExportKindFolder(int kind);
// The workbook's file name (its "с" is Cyrillic), with the extension of what it holds.
inline constexpr const char* kExportWorkbookName = "KVR_exсel.xlsx";

// Position among the 26 (letter case ignored); -1 when absent.
int ExpTableIndex(std::string_view table);
// The table's date field; empty when the local store does not exist or the table is not among
// the 26.
std::string ExpTableDateField(std::string_view table);
// The stem of a table's file or sheet name.
std::string ExportFileName(const std::string& table, bool shortNames, int position);

// The window's side of a run: whether it exists, the begin and end steps, the table being
// exported, and each table the run could not export with why (in words for the user). Set by
// the window while it exists.
struct TExportWindowSteps {
    std::function<void()> begin, end;
    std::function<void(const std::string& table)> showTable;
    std::function<void(const std::string& table, const std::string& why)> failed;
};
TExportWindowSteps& ExportWindowSteps();

// One export run; returns when it is over.
void ExportTables(const std::vector<std::string>& tables, int kind, bool append, bool shortNames, bool today,
                  TDateTime dateFrom, TDateTime dateUpto, bool beep, bool lockTables, const TExportProgress& progress);
// One table's step of the dBASE (0), client dataset (3) and XML (4) kinds, from a dataset into the
// file path: dateField names the field the date filters and the append go by (empty: none), flags
// mark the money fields, table names the table in the log.
void ExportDataSetToFile(TClientDataSet& source, int kind, const std::string& path, const std::string& table,
                         const std::string& dateField, const std::vector<bool>& flags, bool append, bool today,
                         TDateTime dateFrom, TDateTime dateUpto, const TExportProgress& progress);
void table_export(const std::string& folder, const std::vector<std::string>& tables, int kind, bool append,
                  bool shortNames, bool today, TDateTime dateFrom, TDateTime dateUpto, bool lockTables,
                  const TExportProgress& progress);
void excel_export(const std::string& folder, bool visible, const std::vector<std::string>& tables, bool append,
                  bool shortNames, bool today, TDateTime dateFrom, TDateTime dateUpto, bool lockTables,
                  const TExportProgress& progress);
void CDS_export(const std::string& folder, const std::vector<std::string>& tables, bool append, bool shortNames,
                bool today, TDateTime dateFrom, TDateTime dateUpto, bool lockTables, const TExportProgress& progress);
void MSXML_export(const std::string& folder, const std::vector<std::string>& tables, bool append, bool shortNames,
                  bool today, TDateTime dateFrom, TDateTime dateUpto, bool lockTables, const TExportProgress& progress);
