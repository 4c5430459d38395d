#pragma once
// Office Open XML workbooks (.xlsx) as the table export reads and writes them: the archive through
// libzip, the parts through Qt's XML stream reader and writer. A workbook read from a file keeps
// every part as it came, compressed, and reads a sheet's or the shared strings' XML as it
// inflates (see the limits below); saving writes a new archive beside the file and renames it
// over, with only the parts that changed replaced (the sheets written, and the workbook's sheet
// list, its relations and content types when a sheet was added, the styles when they lacked a
// date style).
// Not thread-safe: one export run uses one workbook on the user-interface thread (saving
// compresses a long sheet on helper threads it waits for).

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QIODevice;
class QString;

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

// The cells of one sheet by 1-based row and column. Only the rows and cells set are kept, in
// order, so that a cell in a far row or column takes no room for the places before it.
class TXlsxSheet {
public:
    const TXlsxCell& Cell(int row, int col) const;
    void SetCell(int row, int col, TXlsxCell cell);
    void Clear();
    // The last row that holds a cell or held one.
    int RowCount() const { return rows_.empty() ? 0 : rows_.back().number; }
    // The cell's text as shown: a text as it is, a number in its shortest decimal form.
    std::string Text(int row, int col) const;

private:
    friend class TXlsxWorkbook;
    struct Row {
        int number = 0;
        std::vector<std::pair<int, TXlsxCell>> cells;  // by column
    };
    const Row* FindRow(int row) const;
    std::vector<Row> rows_;  // by number
};

class TXlsxWorkbook {
public:
    TXlsxWorkbook();
    ~TXlsxWorkbook();
    TXlsxWorkbook(const TXlsxWorkbook&) = delete;
    TXlsxWorkbook& operator=(const TXlsxWorkbook&) = delete;

    // Limits of what is read. A part may be as large as the sheet this program writes at its
    // row limit (a million rows of a deals table make a sheet of several hundred megabytes), so
    // that an export can always append to a book it wrote itself; such a sheet is read only as
    // its first rows (AppendSheet). What a read keeps is bounded by what the book holds, not by
    // what its parts state or unzip to: the parts stay compressed and their XML is read as it
    // inflates; the cells and shared strings read in the whole book are at most kMaxCells, their
    // texts at most kMaxTextBytes; a part the book's structure is read from (its lists of parts,
    // sheets and styles) at most kMaxListBytes. A book beyond them is refused with the limit named.
    static constexpr std::uint64_t kMaxPartBytes = 1ull << 31;
    static constexpr int kMaxRows = 1048576;
    static constexpr int kMaxColumns = 16384;
    static constexpr std::uint64_t kMaxCells = std::uint64_t{1} << 21;
    static constexpr std::uint64_t kMaxTextBytes = std::uint64_t{1} << 26;
    static constexpr std::uint64_t kMaxListBytes = std::uint64_t{1} << 24;
    static constexpr int kMaxSheets = 4096;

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
    // The sheet's cells, read from its part on first use (a damaged part, or one beyond the
    // limits, raises).
    TXlsxSheet& Sheet(int i);
    // The sheet emptied, its part not read: it is written anew on save.
    TXlsxSheet& ClearedSheet(int i);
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

    // A part kept compressed: as read, or a sheet as this program writes it, with the place of
    // its pieces in the compressed bytes.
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
    // Reads a sheet's XML as it comes from the device into the entry's cells.
    void ReadSheetXml(SheetEntry& entry, QIODevice& device);
    // A cell of the type and style read, from its value's text.
    TXlsxCell CellOf(const QString& type, int style, std::string value) const;
    void ReadSharedStrings(const std::string& part);
    // A part that the book's structure is read from as its text, inflated once and kept as text
    // (the lists a new sheet joins, the styles a date style joins); raises beyond kMaxListBytes.
    std::string& ListText(const std::string& part);
    // Takes room for cells and text from what the whole book may hold; raises beyond it.
    void Charge(std::uint64_t cells, std::uint64_t bytes, const std::string& place);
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

    // Every part by name: its text when it was stored uncompressed, read as a list or written
    // here; empty when it is kept compressed in packed_ (every other part read, and the sheets
    // this program wrote).
    std::map<std::string, std::string> parts_;
    std::map<std::string, std::shared_ptr<PackedRows>> packed_;
    std::vector<std::string> order_;  // the parts' order in the archive
    std::vector<SheetEntry> sheets_;
    // The shared strings one after another, and where each ends.
    std::string sharedText_;
    std::vector<std::uint64_t> sharedEnds_;
    std::uint64_t cellsRead_ = 0, textRead_ = 0;  // taken so far of kMaxCells and kMaxTextBytes
    std::vector<bool> dateStyles_;                // per cell style: shows a date
    int dateStyle_ = -1;
    bool structureChanged_ = false;
    bool stylesChanged_ = false;
    std::string workbookPart_ = "xl/workbook.xml";
};

// The column letters of a 1-based column ("A", "Z", "AA"), and back (0 for none).
std::string XlsxColumnName(int col);
int XlsxColumnNumber(std::string_view letters);
