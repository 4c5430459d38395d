/*
 * Writes a dataset into one sheet of an .xlsx workbook, creating the file or the sheet when
 * absent. Both public exports end in ExportToSheet, which loads the book, finds the start row,
 * passes each record through the date and duplicate filters, writes its cells and saves once at
 * the end. The sheet itself carries the state between runs: row 1 holds the export time and the
 * row count, row 2 the field names, and data starts at row 3. A dated append also uses a note
 * stored with the sheet, and falls back to reading the whole sheet when the note does not fit.
 */
#include "export/tables/TExportToExcel.h"

#include <QCursor>
#include <QGuiApplication>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "export/tables/ExportFieldValue.h"
#include "export/tables/XlsxWorkbook.h"
#include "foundation/DebugLog.h"
#include "foundation/MessageDialogs.h"
#include "foundation/mxDateText.h"
#include "foundation/mxDates.h"
#include "platform/Clock.h"
#include "platform/TextCodec.h"
#include "platform/dataset/ClientDataSet.h"

namespace {

// Milliseconds that must pass in the record loop before window messages are handled again.
constexpr int kPumpMs = 200;

// The busy cursor while an export runs, put back on every way out.
class BusyCursor {
public:
    // Stays off in a process without a GUI application, where there is no cursor to override;
    // qobject_cast also gives null for a null instance.
    BusyCursor() : on_(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        if (on_) QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    }
    ~BusyCursor() {
        if (on_) QGuiApplication::restoreOverrideCursor();
    }
    // Qt stacks override cursors, so each one set needs exactly one restore; a copy would restore
    // twice.
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool on_;
};

std::string Trim(const std::string& s) {
    const std::size_t b = s.find_first_not_of(" \t\r\n");
    // A text of blanks only ends here, so the search for the last character below always finds
    // one.
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// A cell's date-time: a number as it stands, a text by the date parsers; nothing otherwise.
bool CellDateTime(const TXlsxCell& cell, TDateTime& value) {
    if (cell.kind == TXlsxCell::Kind::Number) {
        value = cell.number;
        return true;
    }
    if (cell.kind != TXlsxCell::Kind::Text) return false;
    const std::string text = Trim(cell.text);
    // The first parser that accepts the text decides; when both refuse, NewestRows::Add passes the
    // row over.
    return ParseDateTimeNumbers(text, value) || ParseDate(text, value);
}

// The cell a field's value becomes: text through SetExportFieldValue when flags are given,
// otherwise numbers as numbers and date-times as dates.
TXlsxCell FieldCell(TClientDataSet& ds, int index, const std::vector<bool>* flags) {
    TField& f = ds.Fields(index);
    // With flags even numbers and dates are stored as text, and an empty text leaves the cell
    // empty.
    if (flags) {
        std::string text;
        SetExportFieldValue(ds, index, flags, text, ExportMoneyFactor());
        return text.empty() ? TXlsxCell{} : TXlsxCell::Str(std::move(text));
    }
    if (f.IsNull()) return {};
    switch (f.DataType()) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
        case ftLargeint:
        case ftFloat: return TXlsxCell::Num(f.AsFloat());
        case ftCurrency:
        case ftBCD: return TXlsxCell::Num(f.AsCurrency().ToDouble());
        case ftDate:
        case ftTime:
        case ftDateTime: return TXlsxCell::Num(f.AsDateTime(), true);
        default: return TXlsxCell::Str(f.AsString());
    }
}

// A row's cells as one text, to tell an equal row.
std::string RowKey(const TXlsxSheet& sheet, int row, int columns) {
    // The separator after each cell keeps the column borders in the key: "ab", "c" and "a", "bc"
    // give different keys.
    std::string key;
    for (int col = 1; col <= columns; ++col) key += sheet.Text(row, col) + '\x1F';
    return key;
}

std::string CellsKey(const std::vector<TXlsxCell>& cells) {
    // The cells go through a scratch sheet so that their texts come from the same Text() as those
    // of stored rows; keys made in two ways could miss an equal row.
    TXlsxSheet one;
    for (std::size_t i = 0; i < cells.size(); ++i) one.SetCell(1, static_cast<int>(i) + 1, cells[i]);
    return RowKey(one, 1, static_cast<int>(cells.size()));
}

// The previous row count of row 1, column 2; 0 when it is not a number, and at most a sheet's
// rows (the rows after the count are emptied one by one).
int PreviousCount(const TXlsxSheet& sheet) {
    try {
        // stoi reads the leading digits, so "12 x" gives 12; "-4" is clamped to 0, and an empty or
        // overflowing text throws and gives 0.
        return std::clamp(std::stoi(Trim(sheet.Text(1, 2))), 0, TXlsxWorkbook::kMaxRows);
    } catch (const std::exception&) {
        return 0;
    }
}

// The column whose row-2 caption is the date field's name; 0 when none.
int DateColumn(const TXlsxSheet& sheet, int fields, const std::string& dateField) {
    for (int col = 1; col <= fields; ++col)
        if (SameText(Trim(sheet.Text(2, col)), dateField)) return col;
    return 0;
}

// The note kept with a sheet: for each date-time column, the newest date-time over the rows an
// append looks through and the texts of the rows of its second, so that an append finds them
// without reading the sheet's rows. It holds for the row count and field count it was made
// with.
struct NewestRows {
    int column = 0;
    TDateTime latest = 0;
    std::vector<std::vector<std::string>> rows;  // texts of columns 1 to the field count

    // A row met after those of the note, as the append's look through the rows takes it.
    void Add(const TXlsxSheet& sheet, int row, int fields) {
        TDateTime v = 0;
        if (!CellDateTime(sheet.Cell(row, column), v)) return;
        // Older rows are ignored, a newer one discards those collected, an equal one joins them.
        // Rows at 10:00:05, 10:00:07, 10:00:07 and 10:00:06 leave the two of 10:00:07.
        const int order = CompareDateTimes(v, latest);
        if (order < 0) return;
        if (order > 0) {
            latest = v;
            rows.clear();
        }
        std::vector<std::string>& texts = rows.emplace_back();
        for (int col = 1; col <= fields; ++col) texts.push_back(sheet.Text(row, col));
    }
};

struct SheetNote {
    int fields = 0;
    int count = 0;
    std::vector<NewestRows> columns;

    // Whole notes only: a longer one is not kept.
    static constexpr std::size_t kMaxBytes = 32768;

    // Null for 0, DateColumn's answer for no match, since notes are made with columns counted from
    // 1. The pointer goes into the vector, so it holds only while columns does not grow.
    NewestRows* Column(int column) {
        for (NewestRows& c : columns)
            if (c.column == column) return &c;
        return nullptr;
    }
    // Two fields, five rows and a date in column 2 may give "2 5 1 2 45000.5 1 3:a b 7:45000.5":
    // fields, rows, date columns, then per column its number, newest time, row count and texts.
    // Each text follows its length in bytes, so it may itself hold blanks or colons.
    std::string Text() const {
        std::string out = std::to_string(fields) + ' ' + std::to_string(count) + ' ' + std::to_string(columns.size());
        char digits[64];
        for (const NewestRows& c : columns) {
            // to_chars without a precision writes digits that read back as exactly the same
            // double, so the newest time survives being stored.
            const auto r = std::to_chars(digits, digits + sizeof digits, c.latest);
            out +=
                ' ' + std::to_string(c.column) + ' ' + std::string(digits, r.ptr) + ' ' + std::to_string(c.rows.size());
            for (const auto& texts : c.rows)
                for (const std::string& t : texts) {
                    out += ' ' + std::to_string(t.size()) + ':' + t;
                    // Parse refuses an empty note, so the next append reads the whole sheet
                    // instead.
                    if (out.size() > kMaxBytes) return {};
                }
        }
        return out;
    }
    bool Parse(std::string_view text) {
        std::size_t at = 0;
        // from_chars does not skip leading blanks, so this does, and then moves `at` past the
        // number read.
        const auto number = [&](auto& value) {
            while (at < text.size() && text[at] == ' ') ++at;
            const auto r = std::from_chars(text.data() + at, text.data() + text.size(), value);
            at = static_cast<std::size_t>(r.ptr - text.data());
            return r.ec == std::errc();
        };
        std::size_t columnCount = 0;
        if (text.empty() || !number(fields) || !number(count) || !number(columnCount) || fields < 1) return false;
        for (std::size_t k = 0; k < columnCount; ++k) {
            NewestRows c;
            std::size_t rowCount = 0;
            if (!number(c.column) || !number(c.latest) || !number(rowCount)) return false;
            for (std::size_t r = 0; r < rowCount; ++r) {
                std::vector<std::string>& texts = c.rows.emplace_back();
                for (int col = 0; col < fields; ++col) {
                    std::size_t length = 0;
                    // The order of the tests matters: `at` must be known to lie inside the text
                    // before it is indexed and before the unsigned subtraction, which would
                    // otherwise wrap round.
                    if (!number(length) || at >= text.size() || text[at] != ':' || text.size() - at - 1 < length)
                        return false;
                    texts.emplace_back(text.substr(at + 1, length));
                    at += 1 + length;
                }
            }
            columns.push_back(std::move(c));
        }
        // Text left over also refuses the note. After false the members may be half filled;
        // ExportToSheet then builds a new note rather than use them.
        return at == text.size();
    }
};

}  // namespace

std::string WorkbookFileName(const std::string& fileName) {
    const std::string ext = std::filesystem::path(fileName).extension().string();
    const auto sameLetter = [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; };
    // "a.xls" becomes "a.xlsx" and "A.XLS" becomes "A.XLSX", the added letter following the case
    // of the last one; other extensions stay as they are.
    if (ext.size() != 4 || !std::equal(ext.begin(), ext.end(), ".xls", sameLetter)) return fileName;
    return fileName + (ext.back() == 'S' ? "X" : "x");
}

std::unique_ptr<TXlsxWorkbook> TExportExcelApplication::OpenWorkbook(const std::string& fileName, std::string& why) {
    auto book = std::make_unique<TXlsxWorkbook>();
    if (!book->LoadFromFile(fileName, why)) return nullptr;
    return book;
}

std::unique_ptr<TXlsxWorkbook> TExportExcelApplication::AddWorkbook() {
    auto book = std::make_unique<TXlsxWorkbook>();
    book->New();
    return book;
}

// The argument has no effect. connected_ is set at once, as ExportToSheet refuses to run without
// it.
TExportToExcel::TExportToExcel(bool /*show*/) : application_(std::make_unique<TExportExcelApplication>()) {
    connected_ = true;
}

TExportToExcel::~TExportToExcel() = default;

bool TExportToExcel::ExportDataSet(const std::string& fileName, const std::string& sheetName,
                                   const TExportProgress& progress, bool allRecords, const std::vector<bool>* flags,
                                   TClientDataSet* dataset) {
    // No date field and dated false: no record is filtered out, and an existing sheet is replaced.
    return ExportToSheet(fileName, sheetName, progress, allRecords, 0, 0, false, false, flags, {}, dataset, false);
}

bool TExportToExcel::ExportDataSetFiltered(const std::string& fileName, const std::string& sheetName,
                                           const TExportProgress& progress, bool allRecords, TDateTime dateFrom,
                                           TDateTime dateUpto, bool today, bool append, const std::vector<bool>* flags,
                                           const std::string& dateField, TClientDataSet* dataset) {
    return ExportToSheet(fileName, sheetName, progress, allRecords, dateFrom, dateUpto, today, append, flags, dateField,
                         dataset, true);
}

// False means the export could not start: an empty name, no dataset, or one that does not open.
// True does not promise a saved file, as failures to load or save the workbook are reported and
// logged but also return true.
bool TExportToExcel::ExportToSheet(const std::string& requestedName, const std::string& sheetName,
                                   const TExportProgress& progress, bool allRecords, TDateTime dateFrom,
                                   TDateTime dateUpto, bool today, bool append, const std::vector<bool>* flags,
                                   const std::string& dateField, TClientDataSet* dataset, bool dated) {
    // Done before the file is looked for, so that the existence test, the load and the save use
    // the same name.
    const std::string fileName = WorkbookFileName(requestedName);
    BusyCursor cursor;
    auto report = [&](double percent) {
        if (progress) progress(percent);
    };
    report(0);
    if (!connected_ || fileName.empty() || sheetName.empty() || !dataset) return false;
    const bool wasOpen = dataset->Active();
    if (!wasOpen) {
        try {
            dataset->Open();
        } catch (const std::exception&) {
            return false;
        }
    }
    if (!dataset->Active()) return false;
    // A dataset opened here is closed on each return below; one the caller had open stays open.
    struct CloseAfter {
        TClientDataSet* ds;
        bool keep;
        ~CloseAfter() {
            if (!keep) ds->Close();
        }
    } closeAfter{dataset, wasOpen};

    std::unique_ptr<TXlsxWorkbook> book;
    if (std::filesystem::exists(fileName)) {
        std::string why;
        book = application_->OpenWorkbook(fileName, why);
        if (!book) {
            WriteLog(1, 1, "TExportToExcel.ExportToSheet: " + fileName + ": " + why, "error");
            MessageDlgQuiet("Ошибка доступа к файлу " + fileName, "Ошибка доступа", TMsgDlgType::mtError, mbOK, 0);
            report(100);
            return true;
        }
    } else {
        book = application_->AddWorkbook();
    }
    int index = book->FindSheet(sheetName);
    const bool found = index >= 0;
    if (!found) index = book->AddSheet(sheetName);

    const int fields = dataset->FieldCount();
    TField* dateFieldPtr = dateField.empty() ? nullptr : dataset->FindField(dateField);
    // Only an ftDateTime field turns on the date filters and the append by date; an ftDate field
    // does not.
    const bool hasDate = dateFieldPtr && dateFieldPtr->DataType() == ftDateTime;
    // An append to a sheet this export wrote, whose note still holds, reads only its rows 1
    // and 2: the note tells the newest stored date-time and its second's rows, and the rows
    // after row 2 are kept as written.
    SheetNote note;
    NewestRows* noted = nullptr;
    TXlsxSheet* head = nullptr;
    if (found && dated && hasDate && append && note.Parse(book->SheetNote(index)) && note.fields == fields) {
        head = book->AppendSheet(index);
        if (head) noted = note.Column(DateColumn(*head, fields, dateField));
        // With count 5 the data ends at row 7. A kept row beyond that would take part in the full
        // look through the rows but is not in the note, so the note is dropped, as it is when the
        // counts differ or the first caption is empty.
        if (head && (!noted || PreviousCount(*head) != note.count || book->KeptLastRow(index) > note.count + 2 ||
                     Trim(head->Text(2, 1)).empty()))
            head = nullptr;
    }
    // A sheet the undated export replaces is not read: all its rows go.
    TXlsxSheet& sheet = head ? *head : found && !dated ? book->ClearedSheet(index) : book->Sheet(index);

    // Has to be read before the count cell is overwritten just below.
    const int previous = PreviousCount(sheet);
    sheet.SetCell(1, 1, TXlsxCell::Str(FormatDateTime("dd.mm.yyyy hh:nn:ss", ClockDateTime())));
    sheet.SetCell(1, 2, TXlsxCell::Str("0"));
    int row = previous + 3;
    // An empty first caption means a sheet without this layout, so the captions are written and
    // data starts at row 3; otherwise the stored captions stay.
    if (Trim(sheet.Text(2, 1)).empty()) {
        row = 3;
        for (int i = 0; i < fields; ++i) sheet.SetCell(2, i + 1, TXlsxCell::Str(dataset->Fields(i).FieldName()));
    }

    bool filterAppend = false, filterToday = false, range = false;
    TDateTime latest = 0;
    std::set<std::string> latestRows;  // rows of the latest stored second, to tell an equal row
    // Without a usable date field each record is kept, and writing starts after the counted rows
    // whatever `append` says.
    if (hasDate) {
        filterAppend = append;
        filterToday = today;
        // Both limits must be set and in order, otherwise the range is ignored.
        range = dateFrom > 0 && dateUpto > 0 && dateUpto >= dateFrom;
        if (!append) row = 3;
    }
    const int firstRow = row;
    // Counts the stored rows that stay too, so row equals written + 3 throughout: with 5 stored
    // rows an append starts at row 8 with written 5.
    int written = row - 3;
    if (head) {
        latest = noted->latest;
        for (const auto& texts : noted->rows) {
            // Must be built just as RowKey builds it, or equal rows would not be recognised.
            std::string key;
            for (const std::string& t : texts) key += t + '\x1F';
            latestRows.insert(std::move(key));
        }
    } else if (hasDate && filterAppend) {
        // When no caption matches, latest stays 0 and no dated record counts as already stored.
        if (const int column = DateColumn(sheet, fields, dateField)) {
            NewestRows newest;
            newest.column = column;
            for (int r = 3; r <= row; ++r) newest.Add(sheet, r, fields);
            latest = newest.latest;
            for (const auto& texts : newest.rows) {
                std::string key;
                for (const std::string& t : texts) key += t + '\x1F';
                latestRows.insert(std::move(key));
            }
        }
    }

    // Taken once, so a run that passes midnight keeps to one day.
    const TDateTime todayDate = DateOf(ClockDateTime());
    // At least 1, as the progress divides by it.
    const int total = std::max(1, dataset->RecordCount());
    int processed = 0;
    std::int64_t lastPump = ClockMs();
    bool fullLogged = false;
    auto writeRecord = [&] {
        bool keep = true;
        if (hasDate && (filterToday || range || filterAppend)) {
            // A null date counts as 0: it falls outside any range, and an append drops it once a
            // later date is stored.
            const TDateTime when = dateFieldPtr->IsNull() ? 0 : dateFieldPtr->AsDateTime();
            // Whole days are compared, so a record at 45000.75 still falls within an upper limit
            // of 45000.
            const TDateTime day = std::floor(when);
            // Today and the range widen each other: a record passes when either accepts it.
            if (filterToday || range)
                keep = (filterToday && day == todayDate) || (range && day >= dateFrom && day <= dateUpto);
            if (keep && filterAppend) {
                // A record older than the newest stored one is taken as exported already. latest
                // does not move during the run, so the order of the dataset's records does not
                // matter.
                const int order = CompareDateTimes(when, latest);
                if (order < 0)
                    keep = false;
                else if (order == 0 && latest > 0) {
                    std::vector<TXlsxCell> cells;
                    for (int i = 0; i < fields; ++i) cells.push_back(FieldCell(*dataset, i, flags));
                    // insert tells whether the key is new, so a repeat within this run is dropped
                    // as well as one already in the sheet.
                    keep = latestRows.insert(CellsKey(cells)).second;
                }
            }
        }
        if (!keep) return;
        // Further records are passed over and the loop goes on, with the log entry made only once;
        // written then stays at the rows really stored.
        if (row > TXlsxWorkbook::kMaxRows) {
            if (!fullLogged)
                WriteLog(1, 1,
                         "TExportToExcel.ExportToSheet: лист " + sheetName + " заполнен, строки после " +
                             std::to_string(TXlsxWorkbook::kMaxRows) + " не записаны",
                         "error");
            fullLogged = true;
            return;
        }
        for (int i = 0; i < fields; ++i) sheet.SetCell(row, i + 1, FieldCell(*dataset, i, flags));
        sheet.SetCell(row, fields + 1, {});
        ++written;
        ++row;
    };
    // Otherwise only the dataset's current record is written.
    if (allRecords) {
        for (dataset->First(); !dataset->Eof(); dataset->Next()) {
            writeRecord();
            report(100.0 * ++processed / total);
            if (ClockMs() - lastPump > kPumpMs) {
                ProcessMessagesTraced();
                // Read again after the pump, so time spent handling messages does not count
                // towards the next interval.
                lastPump = ClockMs();
            }
        }
    } else {
        writeRecord();
        report(100);
    }

    sheet.SetCell(1, 2, TXlsxCell::Str(std::to_string(written)));
    // Empties what a longer earlier export left: with 10 rows before and 4 now, rows 7 to 12. An
    // append never has fewer rows than before, so nothing is emptied then.
    for (int r = 3 + written; r <= 2 + previous; ++r)
        for (int col = 1; col <= fields; ++col) sheet.SetCell(r, col, {});

    // The note for the next append: the rows it will look through are rows 3 to written + 3.
    if (head) {
        // The stored rows are in the note already, so only this run's rows are added, for each
        // noted date column.
        for (NewestRows& c : note.columns)
            for (int r = firstRow; r < row; ++r) c.Add(sheet, r, fields);
    } else {
        note = SheetNote{};
        note.fields = fields;
        // Each date-time column gets an entry, not just the one filtered by, so a later append may
        // go by another date field.
        for (int i = 0; i < fields; ++i) {
            if (dataset->Fields(i).DataType() != ftDateTime) continue;
            NewestRows& c = note.columns.emplace_back();
            c.column = i + 1;
            for (int r = 3; r <= written + 3; ++r) c.Add(sheet, r, fields);
        }
    }
    note.count = written;
    book->SetSheetNote(index, note.Text());
    try {
        book->SaveToFile(fileName);
    } catch (const std::exception& e) {
        WriteLog(1, 1, std::string("TExportToExcel.ExportToSheet: ") + e.what(), "error");
    }
    report(100);
    return true;
}
