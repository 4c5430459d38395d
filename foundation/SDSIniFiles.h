#pragma once
// Settings files: the whole file is loaded at once, read and changed in memory, and
// written back whole only by UpdateFile (never by the destructor). Files are code page
// 1251 on disk and UTF-8 in memory. An instance belongs to the thread that created it.

#include "foundation/mxTypes.h"
#include "platform/DateTime.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Chained hash from strings to indexes, behind the hashed string list.
class TSDS_StringHash {
public:
    explicit TSDS_StringHash(std::size_t size);
    virtual ~TSDS_StringHash() = default;

    // Later insertions of an equal key are found first.
    void Insert(const std::string& key, std::int32_t value);
    // The value of the latest item whose key equals key byte for byte; -1 when none.
    std::int32_t Lookup(std::string_view key) const;
    void Reset();
    std::size_t BucketCount() const { return buckets_.size(); }
    virtual std::uint32_t HashKey(std::string_view key) const;

private:
    struct TSDS_HashItem {
        std::string key;
        std::int32_t value;
    };
    // Each chain is kept newest last and searched from its end.
    std::vector<std::vector<TSDS_HashItem>> buckets_;
};

// String list with hashed IndexOf/IndexOfName, rebuilt lazily after a change; the name hash
// follows a line added after every named one and a line replaced by one of the same name.
// Not case-sensitive unless switched: keys are then compared upper-cased.
class TSDS_HashedStringList {
public:
    TSDS_HashedStringList() = default;
    virtual ~TSDS_HashedStringList() = default;

    std::int32_t Count() const { return static_cast<std::int32_t>(lines_.size()); }
    const std::string& operator[](std::int32_t index) const { return lines_[static_cast<std::size_t>(index)]; }
    const TStrArray& Lines() const { return lines_; }

    std::int32_t Add(std::string line);
    void Insert(std::int32_t index, std::string line);
    void Put(std::int32_t index, std::string line);
    void Delete(std::int32_t index);
    void Clear();
    void Assign(TStrArray lines);

    bool CaseSensitive() const { return caseSensitive_; }
    void SetCaseSensitive(bool value);

    // Highest index of an equal line (or of a line with that name before its first "="); -1 when none.
    std::int32_t IndexOf(std::string_view line) const;
    std::int32_t IndexOfName(std::string_view name) const;

protected:
    virtual void Changed();

private:
    std::string HashKeyOf(std::string_view text) const;
    // The hash key of the line's name; none for a line without "=".
    std::optional<std::string> NameKeyOf(std::string_view line) const;
    // The hash emptied for a rebuild over count lines; made anew when missing or too small.
    static TSDS_StringHash& EmptyHash(std::unique_ptr<TSDS_StringHash>& hash, std::int32_t count);

    TStrArray lines_;
    bool caseSensitive_ = false;
    mutable std::unique_ptr<TSDS_StringHash> valueHash_;
    mutable std::unique_ptr<TSDS_StringHash> nameHash_;
    mutable bool valueHashValid_ = false;
    mutable bool nameHashValid_ = false;
};

// Typed reads and writes expressed through a few abstract operations.
class TSDS_CustomIniFile {
public:
    explicit TSDS_CustomIniFile(std::string fileName) : FileName(std::move(fileName)) {}
    virtual ~TSDS_CustomIniFile() = default;
    TSDS_CustomIniFile(const TSDS_CustomIniFile&) = delete;
    TSDS_CustomIniFile& operator=(const TSDS_CustomIniFile&) = delete;

    virtual std::string ReadString(const std::string& section, const std::string& key,
                                   const std::string& defaultValue) = 0;
    virtual std::string ReadValue(const std::string& section, const std::string& key,
                                  const std::string& defaultValue) = 0;
    virtual void WriteString(const std::string& section, const std::string& key, const std::string& value) = 0;
    virtual std::int32_t AddLine(const std::string& section, const std::string& line) = 0;
    virtual void WriteValue(const std::string& section, const std::string& key, const std::string& value) = 0;
    virtual std::int32_t AddLine2(const std::string& section, const std::string& line) = 0;
    // A directory without trailing delimiters ("." when empty), and with one ("./" when empty).
    virtual std::string ReadDir(const std::string& section, const std::string& key, const std::string& defaultValue);
    virtual void WriteDir(const std::string& section, const std::string& key, const std::string& value);
    virtual std::string ReadDirSlash(const std::string& section, const std::string& key,
                                     const std::string& defaultValue);
    virtual void WriteDirSlash(const std::string& section, const std::string& key, const std::string& value);
    // Decimal, "$" hex or "0x" hex; the default when absent or not a number.
    virtual std::int32_t ReadInteger(const std::string& section, const std::string& key, std::int32_t defaultValue);
    virtual void WriteInteger(const std::string& section, const std::string& key, std::int32_t value);
    virtual bool ReadBool(const std::string& section, const std::string& key, bool defaultValue);
    virtual void WriteBool(const std::string& section, const std::string& key, bool value);
    // Hex text (two digits a byte, either case) appended to bytes; answers the bytes added,
    // 0 for an empty value. Decoding stops at the first pair that is not hex, the rest
    // staying zero.
    virtual std::int32_t ReadBinaryStream(const std::string& section, const std::string& key, std::string& bytes);
    // Dates "dd.mm.yyyy" (or "yyyy-mm-dd"), times "hh:nn:ss" (hours and minutes at least),
    // date-times "dd.mm.yyyy hh:nn:ss" (the time left out at midnight); the default for an
    // empty or unreadable value.
    virtual TDateTime ReadDate(const std::string& section, const std::string& key, TDateTime defaultValue);
    virtual TDateTime ReadDateTime(const std::string& section, const std::string& key, TDateTime defaultValue);
    // Either decimal separator, blanks ignored; the default for an empty or unreadable value.
    virtual double ReadFloat(const std::string& section, const std::string& key, double defaultValue);
    virtual TDateTime ReadTime(const std::string& section, const std::string& key, TDateTime defaultValue);
    // Upper-case hex text of the bytes, also when there are none.
    virtual void WriteBinaryStream(const std::string& section, const std::string& key, std::string_view bytes);
    virtual void WriteDate(const std::string& section, const std::string& key, TDateTime value);
    virtual void WriteDateTime(const std::string& section, const std::string& key, TDateTime value);
    // Shortest text that reads back to the same value, with the program's decimal separator.
    virtual void WriteFloat(const std::string& section, const std::string& key, double value);
    virtual void WriteTime(const std::string& section, const std::string& key, TDateTime value);

    virtual void ReadSection(const std::string& section, TStrArray& names) = 0;
    virtual void ReadSections(TStrArray& names) = 0;
    // Section names that begin with prefix, compared without regard to case.
    virtual void ReadSectionsWithPrefix(const std::string& prefix, TStrArray& names);
    virtual void GetSectionLines(const std::string& section, TStrArray& lines) = 0;
    virtual void GetSectionLinesAt(std::int32_t index, TStrArray& lines) = 0;
    virtual std::int32_t SetSectionLines(const std::string& section, const TStrArray& lines) = 0;
    virtual std::int32_t EraseSection(const std::string& section) = 0;
    virtual std::int32_t DeleteKey(const std::string& section, const std::string& key) = 0;
    virtual bool UpdateFile() = 0;
    virtual bool ValueExists(const std::string& section, const std::string& key);
    // 32 characters "0"/"1", bit 0 first.
    virtual std::uint32_t ReadFlags(const std::string& section, const std::string& key, std::uint32_t defaultValue);
    virtual void WriteFlags(const std::string& section, const std::string& key, std::uint32_t value);

    // A section with only comment or blank lines exists too.
    bool SectionExists(const std::string& section);
    // "0x" and eight upper-case hex digits.
    std::int32_t ReadHex(const std::string& section, const std::string& key, std::int32_t defaultValue);
    void WriteHex(const std::string& section, const std::string& key, std::int32_t value);
    // ISO texts yyyy-mm-ddThh:nn:ss.zzz and hh:nn:ss.zzz; a value that reads as 0 or less
    // gives the default.
    TDateTime ReadISODateTime(const std::string& section, const std::string& key, TDateTime defaultValue);
    void WriteISODateTime(const std::string& section, const std::string& key, TDateTime value);
    TDateTime ReadISOTime(const std::string& section, const std::string& key, TDateTime defaultValue);
    void WriteISOTime(const std::string& section, const std::string& key, TDateTime value);

    std::string FileName;
};

class TSDS_MemIniFile : public TSDS_CustomIniFile {
public:
    // Loads the whole file; a missing or unreadable file gives an empty instance. A name
    // that does not exist as written names the file that matches it without regard to
    // case (FileName then holds that file's name), so that settings copied from a system
    // that ignores case are read and rewritten in place.
    explicit TSDS_MemIniFile(std::string fileName);
    // Loads only the sections whose header's first word is in loadOnly (all when empty)
    // and not in skip; the other sections are kept as read, unparsed.
    static std::unique_ptr<TSDS_MemIniFile> CreateFiltered(std::string fileName, TStrArray loadOnly, TStrArray skip);
    ~TSDS_MemIniFile() override;

    void Clear();
    TSDS_HashedStringList& AddSection(const std::string& name);
    // The whole text as UpdateFile writes it (UTF-8), and the same as lines.
    std::string GetText() const;
    void GetStrings(TStrArray& lines) const;
    // Replaces the whole content by parsing lines.
    void SetStrings(const TStrArray& lines);
    // The section list is not case-sensitive unless switched; new sections follow it.
    void SetCaseSensitive(bool value);

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) override;
    std::string ReadValue(const std::string& section, const std::string& key, const std::string& defaultValue) override;
    void WriteString(const std::string& section, const std::string& key, const std::string& value) override;
    std::int32_t AddLine(const std::string& section, const std::string& line) override;
    void WriteValue(const std::string& section, const std::string& key, const std::string& value) override;
    std::int32_t AddLine2(const std::string& section, const std::string& line) override;
    void ReadSection(const std::string& section, TStrArray& names) override;
    void ReadSections(TStrArray& names) override;
    void GetSectionLines(const std::string& section, TStrArray& lines) override;
    void GetSectionLinesAt(std::int32_t index, TStrArray& lines) override;
    std::int32_t SetSectionLines(const std::string& section, const TStrArray& lines) override;
    std::int32_t EraseSection(const std::string& section) override;
    std::int32_t DeleteKey(const std::string& section, const std::string& key) override;
    // Writes a temporary file beside FileName and renames it over the old one, so that a
    // failure never leaves a half-written file; false on any failure.
    bool UpdateFile() override;

private:
    TSDS_MemIniFile(std::string fileName, TStrArray loadOnly, TStrArray skip);
    void LoadValues();
    TSDS_HashedStringList* FindSection(const std::string& section) const;

    TSDS_HashedStringList sectionNames_;  // section names in file order
    std::vector<std::unique_ptr<TSDS_HashedStringList>>
        sections_;  // the lines of each section, parallel to sectionNames_
    TStrArray loadOnly_;
    TStrArray skip_;
};
