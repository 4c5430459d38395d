#pragma once
// The rows of one dataset into one named sheet of a workbook file. The spreadsheet application
// of the desktop is not driven here: TExportExcelApplication stands in for it and reads and
// writes the .xlsx files itself (XlsxWorkbook.h), so the export is always connected and never
// shows anything. The sheet carries a small header, the export time and the row count in row 1
// and the field names in row 2, that lets a later export replace its rows or append only newer
// ones. User-interface thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/DateTime.h"

class TClientDataSet;
class TXlsxWorkbook;

// Progress of an export in percent.
using TExportProgress = std::function<void(double percent)>;

// The spreadsheet application's stand-in: it opens and creates workbooks. There is no running
// instance to attach to, so it always starts its own (Started).
class TExportExcelApplication {
public:
    bool Started = true;
    // The workbook of an existing file; none (with why) when it cannot be read.
    std::unique_ptr<TXlsxWorkbook> OpenWorkbook(const std::string& fileName, std::string& why);
    // A new workbook from the worksheet template (no sheets yet).
    std::unique_ptr<TXlsxWorkbook> AddWorkbook();
};

// The name a workbook is written under: a name ending in ".xls" (any case) takes the Office Open
// XML extension ".xlsx" (".XLSX" after ".XLS"), since that is what the file holds and spreadsheet
// programs refuse an .xls name on it; any other name stays as it is.
std::string WorkbookFileName(const std::string& fileName);

class TExportToExcel {
public:
    // Create: the application object made and connected; show has nothing to show.
    explicit TExportToExcel(bool show);
    // Destroy.
    ~TExportToExcel();
    TExportToExcel(const TExportToExcel&) = delete;
    TExportToExcel& operator=(const TExportToExcel&) = delete;

    bool Connected() const { return connected_; }

    // Without date filters; an existing sheet is emptied first.
    bool ExportDataSet(const std::string& fileName, const std::string& sheetName, const TExportProgress& progress,
                       bool allRecords, const std::vector<bool>* flags, TClientDataSet* dataset);
    // With the date filters of dateField; an existing sheet is not emptied.
    bool ExportDataSetFiltered(const std::string& fileName, const std::string& sheetName,
                               const TExportProgress& progress, bool allRecords, TDateTime dateFrom, TDateTime dateUpto,
                               bool today, bool append, const std::vector<bool>* flags, const std::string& dateField,
                               TClientDataSet* dataset);
    // The union of both: dated is true for the filtered form. The file is WorkbookFileName's.
    // False when the export could not start (no file or sheet name, no dataset, a dataset that does not open).
    bool ExportToSheet(const std::string& fileName, const std::string& sheetName, const TExportProgress& progress,
                       bool allRecords, TDateTime dateFrom, TDateTime dateUpto, bool today, bool append,
                       const std::vector<bool>* flags, const std::string& dateField, TClientDataSet* dataset,
                       bool dated);

private:
    std::unique_ptr<TExportExcelApplication> application_;
    bool connected_ = false;
};
