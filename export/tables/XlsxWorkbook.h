#pragma once
// Office Open XML workbooks (.xlsx) as the table export reads and writes them: the archive through
// libzip, the parts through Qt's XML stream reader and writer. A workbook read from a file keeps
// every part as it came; saving writes a new archive beside the file and renames it over, with
// only the parts that changed replaced (the sheets written, and the workbook's sheet list, its
// relations and content types when a sheet was added, the styles when they lacked a date style).
// Not thread-safe: one export run uses one workbook on the user-interface thread (saving
// compresses a long sheet on helper threads it waits for).

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One cell: empty, a number (a date when its style shows dates) or a text.
struct TXlsxCell {
    enum class Kind : std::uint8_t { Empty, Number, Text };
    Kind kind = Kind::Empty;
    bool date = false;
    double number = 0;
    std::string text;

    static TXlsxCell Num(double v, bool isDate = false) { return {Kind::Number, isDate, v, {}}; }
    static TXlsxCell Str(std::string v) { return {Kind::Text, false, 0, std::move(v)}; }
    bool Empty() const { return kind == Kind::Empty || (kind == Kind::Text && text.empty()); }
};

// The cells of one sheet by 1-based row and column.
class TXlsxSheet {
public:
    const TXlsxCell& Cell(int row, int col) const;
    void SetCell(int row, int col, TXlsxCell cell);
    void Clear();
    int RowCount() const { return static_cast<int>(rows_.size()); }
    // The cell's text as shown: a text as it is, a number in its shortest decimal form.
    std::string Text(int row, int col) const;

private:
    friend class TXlsxWorkbook;
    std::vector<std::vector<TXlsxCell>> rows_;
};

class TXlsxWorkbook {
public:
    TXlsxWorkbook();
    ~TXlsxWorkbook();
    TXlsxWorkbook(const TXlsxWorkbook&) = delete;
    TXlsxWorkbook& operator=(const TXlsxWorkbook&) = delete;

    // Limits of what is read: a part larger than this, or a sheet with more rows or columns,
    // is refused rather than read. A part may be as large as the sheet this program writes at
    // its row limit (a million rows of a deals table make a sheet of several hundred
    // megabytes), so that an export can always append to a book it wrote itself.
    static constexpr std::uint64_t kMaxPartBytes = 1ull << 31;
    static constexpr int kMaxRows = 1048576;
    static constexpr int kMaxColumns = 16384;
    // The cells' places a sheet's part may take when read, empty ones before a cell included:
    // at most this many for each byte of the part, and this many at least.
    static constexpr std::uint64_t kCellPlacesPerByte = 2;
    static constexpr std::uint64_t kMinCellPlaces = std::uint64_t{1} << 20;

    // A new workbook without sheets.
    void New();
    // Reads a workbook; false with why when it is no workbook or is damaged.
    bool LoadFromFile(const std::string& path, std::string& why);
    bool LoadFromBytes(std::string bytes, std::string& why);
    // Writes the workbook to path through a temporary file beside it renamed over it; raises
    // std::runtime_error when that fails (the old file then stays as it was).
    void SaveToFile(const std::string& path);

    int SheetCount() const { return static_cast<int>(sheets_.size()); }
    const std::string& SheetName(int i) const { return sheets_.at(i).name; }
    // Index of the first sheet of that name; -1 when none.
    int FindSheet(std::string_view name) const;
    // A new empty sheet after the last one; its index.
    int AddSheet(const std::string& name);
    // The sheet's cells, read from its part on first use (a damaged part raises).
    TXlsxSheet& Sheet(int i);
    // A sheet saved by this program keeps its rows after row 2 apart in its part, with a note
    // of the caller's beside them. Such a sheet can be opened for appending: only its rows 1
    // and 2 are read, its other rows stay as written, and rows set past KeptLastRow are
    // written after them. Null when the sheet has no such layout; Sheet still reads it whole
    // afterwards.
    TXlsxSheet* AppendSheet(int i);
    // The last row kept apart by AppendSheet.
    int KeptLastRow(int i) const;
    // The note saved with the sheet; empty when none, or when its part changed since.
    std::string SheetNote(int i) const;
    // The note saved with the sheet's rows on the next save (kept only while the part is not
    // changed by anyone else).
    void SetSheetNote(int i, std::string note);

    // A sheet's part as this program writes it: compressed, with the place of its pieces in
    // the compressed bytes.
    struct PackedRows;

private:
    struct SheetEntry {
        std::string name;
        std::string part;  // "xl/worksheets/sheet1.xml"
        std::string relId;
        std::unique_ptr<TXlsxSheet> cells;  // read or changed: written on save
        bool changed = false;
        bool appending = false;  // cells hold rows 1 and 2 and the rows after the kept ones
        std::string note;
    };
    void ReadSheet(SheetEntry& entry);
    void ReadSheetText(SheetEntry& entry, const std::string& text);
    // The part's text, inflated from its packed form when it was read so.
    const std::string& PartText(const std::string& part);
    // The part as written: the rows up to row 2, the rows after (those after keptLastRow,
    // whose rows before are kept as written), the end; body and tail empty for a sheet without
    // rows. The last row of the sheet.
    int SheetPieces(const TXlsxSheet& sheet, int keptLastRow, std::string& head, std::string& body,
                    std::string& tail) const;
    std::string WorkbookXml() const;
    std::string WorkbookRelsXml() const;
    std::string ContentTypesXml() const;
    // The index of a cell style that shows date and time, added to the styles when missing.
    void EnsureDateStyle();

    std::map<std::string, std::string> parts_;                   // every part's bytes by name, as read
    std::map<std::string, std::shared_ptr<PackedRows>> packed_;  // parts of that layout, by name
    std::vector<std::string> order_;                             // the parts' order in the archive
    std::vector<SheetEntry> sheets_;
    std::vector<std::string> sharedStrings_;
    std::vector<bool> dateStyles_;  // per cell style: shows a date
    int dateStyle_ = -1;
    bool structureChanged_ = false;
    bool stylesChanged_ = false;
    std::string workbookPart_ = "xl/workbook.xml";
};

// The column letters of a 1-based column ("A", "Z", "AA"), and back (0 for none).
std::string XlsxColumnName(int col);
int XlsxColumnNumber(std::string_view letters);
