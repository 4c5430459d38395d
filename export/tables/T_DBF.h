#pragma once
// dBASE tables of the table export: a writer and reader of our own for dBASE IV files (table
// level 4, language driver byte 0x26, texts in code page 866) with their ".DBT" memo files, and
// T_DBF over it, which maps a dataset's field definitions to dBASE fields by fixed rules, writes
// date-times as text of a fixed format and copies records. No packaged library writes level-4
// memo files, hence the own format code. User-interface thread only.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DateTime.h"
#include "platform/dataset/FieldDefs.h"

class TClientDataSet;
class TField;

// One dBASE field: its name in the file (at most 10 characters), its type letter ('C', 'N', 'L',
// 'D', 'M'), its width in bytes and decimals, and the source field it was mapped from.
struct TDbfFieldDef {
    std::string name;
    char type = 'C';
    int length = 0;
    int decimals = 0;
    std::string sourceName;
    bool operator==(const TDbfFieldDef& o) const {
        return name == o.name && type == o.type && length == o.length && decimals == o.decimals;
    }
};

// The parsed head of a dBASE file: version byte, language byte, record count and layout.
struct TDbfHeader {
    std::uint8_t version = 0;
    std::uint8_t language = 0;
    std::uint32_t recordCount = 0;
    std::uint16_t headerLength = 0;
    std::uint16_t recordLength = 0;
    std::vector<TDbfFieldDef> fields;
};

// Reads the head of a dBASE file from its bytes; false (with why) for anything malformed: short
// data, a header or record length that the fields do not fill exactly, a field name without a
// terminator, a type letter not written here.
bool ParseDbfHeader(std::string_view bytes, TDbfHeader& header, std::string& why);

class T_DBF {
public:
    // Create: the long-string limit on and the default date-time format.
    T_DBF();
    ~T_DBF();
    T_DBF(const T_DBF&) = delete;
    T_DBF& operator=(const T_DBF&) = delete;

    static constexpr const char* kDefaultDateFormat = R"(dd"."mm"."yyyy hh":"nn":"ss"."zzz)";

    // A text field of 255 characters or more becomes C(254) when on, a memo when off.
    bool LongStringLimit = true;
    int TableLevel = 4;
    std::uint8_t LanguageID = 0x26;

    // The format and its width: its characters other than '"'.
    void SetDateFormat(std::string format);
    const std::string& DateFormat() const { return dateFormat_; }
    int DateWidth() const { return dateWidth_; }

    // The table's file, with its ".DBF" extension; the memo file is beside it with ".DBT".
    void SetFileName(std::string fileName) { fileName_ = std::move(fileName); }
    const std::string& FileName() const { return fileName_; }

    std::vector<TDbfFieldDef>& FieldDefs() { return defs_; }
    const std::vector<TDbfFieldDef>& FieldDefs() const { return defs_; }
    // One mapped definition; a name already present (ignoring case) is skipped. Names over 10
    // characters are cut and made unique.
    void AddFieldDefFrom(const TFieldDef& def);
    void AddFieldDefsFrom(TClientDataSet& source, bool clearFirst);

    // Writes a new empty table (and memo file) with the definitions, replacing any file.
    void CreateTable();
    // Opens the file for reading and appending (exclusively: an flock); raises when it cannot.
    void Open();
    void Close();
    bool Active() const { return file_ != nullptr; }
    // The definitions of the open file.
    const std::vector<TDbfFieldDef>& OpenFields() const { return header_.fields; }
    int RecordCount() const { return static_cast<int>(header_.recordCount); }

    // A new record in the buffer, all blank; Post writes it at the end; Cancel drops it.
    void Append();
    void Post();
    void Cancel();
    bool Editing() const { return editing_; }
    // A record's bytes with its memos' contents in place of their numbers: equal for equal
    // records, the buffer's (RecordKey) or a stored one's.
    std::string RecordKey() const;
    std::string StoredRecordKey(int record);
    // Sets field i of the buffer from the source field at the same index; null leaves it blank;
    // with flags and the field's flag set the value is multiplied by factor.
    void SetFieldValue(TClientDataSet& source, int index, double factor, const std::vector<bool>* flags);
    // Every source record appended; fields found by their source names.
    void AppendFromTable(TClientDataSet& source);

    // Reading the open file: a record's bytes, a field's text (code page converted, blanks
    // trimmed; a memo's text from the memo file).
    std::string ReadRecordBytes(int record);
    std::string FieldText(int record, int field);

private:
    void PutText(int field, std::string_view utf8);
    void PutRaw(int field, std::string_view bytes, bool rightAlign);
    void PutNumber(int field, const TField& source, double factor, bool scaled);
    void PutDateTime(int field, TDateTime value);
    // A memo's bytes wait in the buffer until the record is posted.
    void PutMemo(int field, std::string bytes);
    std::uint32_t WriteMemo(std::string_view bytes);
    std::string MemoBytes(int record, int field);
    std::string KeyOf(const std::string& bytes, const std::function<std::string(int field)>& memo) const;
    void WriteHeaderCount();
    // Writes the posted records still held in memory, then the end-of-file mark after them.
    void FlushRecords();
    std::string MemoFileName() const;
    int FieldOffset(int field) const { return offsets_.at(field); }

    std::string dateFormat_;
    int dateWidth_ = 0;
    std::string fileName_;
    std::vector<TDbfFieldDef> defs_;

    TDbfHeader header_;
    std::vector<int> offsets_;
    std::FILE* file_ = nullptr;
    std::FILE* memo_ = nullptr;
    std::uint32_t memoNext_ = 1;
    bool dirty_ = false;
    bool editing_ = false;
    std::string record_;
    // Posted records not yet in the file, in order after the first `recordCount - heldCount_`:
    // one write per megabyte instead of a seek and two writes per record.
    std::string held_;
    std::uint32_t heldCount_ = 0;
    std::vector<std::pair<int, std::string>> pendingMemos_;
};

// Writes the source into a new dBASE IV file: fields whose name begins with skip are left out
// (0 skips nothing); an empty source writes nothing unless evenEmpty.
void ExportTableToDbf(TClientDataSet& source, const std::string& fileName, char skip, bool evenEmpty);
