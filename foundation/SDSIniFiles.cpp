/*
 * Holds a settings file in memory as a list of section names beside a list of line lists, where
 * one index serves both, so a section must enter and leave the two together. Loading decodes the
 * text, splits it into lines and lets SetStrings sort them into sections; saving joins them again
 * through GetStrings and GetText. The typed reads and writes convert between values and text and
 * go through ReadString and WriteString, which find the section by one hash look-up and the key by
 * a second. The hashes are filled at the first look-up after a change has marked them out of date.
 */
#include "foundation/SDSIniFiles.h"

#include "foundation/FileNameCase.h"
#include "foundation/FormatSettings.h"
#include "foundation/IntText.h"
#include "platform/TextCodec.h"
#include "foundation/mxDateText.h"
#include "foundation/mxDates.h"
#include "foundation/mxFiles.h"
#include "foundation/mxNumberText.h"
#include "foundation/mxStrings.h"
#include "foundation/mxUtils.h"

#include <QSaveFile>
#include <QString>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <optional>
#include <stdexcept>

namespace {

// The buckets of a list's hash: one a line, within these bounds. Most lists of a settings file
// are a few lines long, and each would otherwise take the whole table.
constexpr std::size_t kLeastHashSize = 16;
constexpr std::size_t kHashSize = 256;

// Text before the first "=", or nothing for a line without one.
bool NameOfLine(std::string_view line, std::string_view& name) {
    // The first "=" splits the line, so a value may hold more of them: "a=b=c" has the name "a". A
    // line "=x" counts as named, with an empty name. The name is a view into the line and lives no
    // longer than it.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    name = line.substr(0, eq);
    return true;
}

// Lines end at CR, LF or CR LF; a final line break opens no further line.
TStrArray SplitLines(const std::string& text) {
    TStrArray lines;
    std::size_t start = 0;
    const std::size_t n = text.size();
    // An empty line between two breaks is kept: "a", CR LF, CR LF, "b" gives "a", "" and "b".
    // Empty text gives no lines.
    while (start < n) {
        std::size_t end = start;
        while (end < n && text[end] != '\r' && text[end] != '\n') ++end;
        lines.emplace_back(text, start, end - start);
        // Steps onto the LF of a CR LF pair, so that the pair counts as one break and not as a
        // break plus an empty line.
        if (end < n && text[end] == '\r' && end + 1 < n && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
    return lines;
}

// An empty filter matches nothing here, so a caller for whom empty means no restriction has to
// test for that first.
bool InFilter(const TStrArray& filter, std::string_view word) {
    return std::any_of(filter.begin(), filter.end(), [&](const std::string& s) { return SameText(s, word); });
}

// The -1 for a character that is not a hex digit is what ReadBinaryStream stops at.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Digits and the given separators only: the lenient date and time parsers would read a
// number out of anything.
bool DigitsAnd(std::string_view text, std::string_view separators) {
    // Empty text needs its own test, since all_of answers true for an empty range.
    return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
        return (c >= '0' && c <= '9') || separators.find(c) != std::string_view::npos;
    });
}

bool ReadDateText(std::string_view text, TDateTime& date) { return DigitsAnd(text, ".-/") && ParseDate(text, date); }

// A time of day has at least hours and minutes.
bool ReadTimeText(std::string_view text, TDateTime& time) {
    // "12" is refused for want of a colon, while "12:30" goes on to ParseTime.
    return DigitsAnd(text, ":.") && text.find(':') != std::string_view::npos && ParseTime(text, time, 0);
}

// The program's short date format, as settings files written by earlier installations hold it.
constexpr const char* kDateFormat = "dd\".\"mm\".\"yyyy";

}  // namespace

// ---- TSDS_StringHash ----

TSDS_StringHash::TSDS_StringHash(std::size_t size) : buckets_(size == 0 ? 1 : size) {}

// Rotates the sum left by two bits and mixes in the next byte, so the order of the characters
// counts. For "AB": 65, then 65 * 4 = 260, which xor 66 gives 326; with 16 buckets that is bucket
// 6. The cast keeps bytes from 128 up, as in UTF-8 letters, from being sign-extended over the high
// bits where char is signed.
std::uint32_t TSDS_StringHash::HashKey(std::string_view key) const {
    std::uint32_t h = 0;
    for (const char c : key) h = ((h << 2) | (h >> 30)) ^ static_cast<unsigned char>(c);
    return h;
}

// Equal keys are not merged: the older item stays in the chain, hidden behind the newer one. The
// number of buckets is fixed from construction on, so an item's bucket does not move.
void TSDS_StringHash::Insert(const std::string& key, std::int32_t value) {
    buckets_[HashKey(key) % buckets_.size()].push_back(TSDS_HashItem{key, value});
}

std::int32_t TSDS_StringHash::Lookup(std::string_view key) const {
    const auto& chain = buckets_[HashKey(key) % buckets_.size()];
    // Searching from the newest item is what makes the list look-ups answer the highest index, as
    // they fill the hash in rising order of index.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (it->key == key) return it->value;
    return -1;
}

// Keeps the buckets and the memory of their chains, so a refill of similar size needs few
// allocations.
void TSDS_StringHash::Reset() {
    for (auto& chain : buckets_) chain.clear();
}

// ---- TSDS_HashedStringList ----

std::int32_t TSDS_HashedStringList::Add(std::string line) {
    // Goes through Insert at the end position, so that appending shares its upkeep of the name
    // hash.
    Insert(Count(), std::move(line));
    return Count() - 1;
}

// A settings file is written key by key, each write after a look-up of its key: the name hash
// is kept up to date through the changes such a write makes, rather than built anew for each.
void TSDS_HashedStringList::Insert(std::int32_t index, std::string line) {
    // After every named line the new one is the last of its name, as a rebuild would find it;
    // before a named line it would move that line's index.
    const bool last = nameHashValid_ && std::none_of(lines_.begin() + index, lines_.end(), [](const std::string& l) {
                          std::string_view name;
                          return NameOfLine(l, name);
                      });
    // The index may run from 0 to Count(). At Count() there are no later lines to look at, so a
    // valid name hash survives an append.
    lines_.insert(lines_.begin() + index, std::move(line));
    // Marks both hashes out of date; for a line that came last of its name the name hash is
    // declared valid again below, once it holds the new entry.
    Changed();
    if (!last) return;
    std::string_view name;
    // The name is taken from the stored line, as the argument has been moved from. A line without
    // "=" gets no entry, just as in a rebuild. The hash exists here, because its valid flag is set
    // only after it has been built. It does not grow, so many added keys make longer chains until
    // the next rebuild.
    if (NameOfLine(lines_[static_cast<std::size_t>(index)], name)) nameHash_->Insert(HashKeyOf(name), index);
    nameHashValid_ = true;
}

void TSDS_HashedStringList::Put(std::int32_t index, std::string line) {
    std::string& old = lines_[static_cast<std::size_t>(index)];
    // Must be worked out before the old line is overwritten. Keys are compared as the hash stores
    // them, so replacing "Width=1" by "WIDTH=2" keeps the hash unless case matters. Two lines
    // without "=" also compare equal, since neither has an entry.
    const bool nameKept = nameHashValid_ && NameKeyOf(old) == NameKeyOf(line);
    old = std::move(line);
    Changed();
    // Comes after Changed, which clears the flag.
    nameHashValid_ = nameKept;
}

void TSDS_HashedStringList::Delete(std::int32_t index) {
    lines_.erase(lines_.begin() + index);
    // The lines behind the deleted one have moved down, so the indexes stored in both hashes no
    // longer hold.
    Changed();
}

void TSDS_HashedStringList::Clear() {
    lines_.clear();
    Changed();
}

void TSDS_HashedStringList::Assign(TStrArray lines) {
    lines_ = std::move(lines);
    Changed();
}

void TSDS_HashedStringList::SetCaseSensitive(bool value) {
    caseSensitive_ = value;
    // The stored keys were folded by the former setting and would not match look-ups made under
    // the new one.
    Changed();
}

// Only the flags are cleared; the tables stay allocated for EmptyHash to reuse.
void TSDS_HashedStringList::Changed() {
    valueHashValid_ = false;
    nameHashValid_ = false;
}

TSDS_StringHash& TSDS_HashedStringList::EmptyHash(std::unique_ptr<TSDS_StringHash>& hash, std::int32_t count) {
    // Rounds the line count up to a power of two and then clamps it: 5 lines give 8, raised to 16;
    // 40 give 64; 1000 give 1024, cut to 256.
    const std::size_t buckets =
        std::clamp(std::bit_ceil(static_cast<std::size_t>(std::max(count, 1))), kLeastHashSize, kHashSize);
    // A table larger than needed is kept, so a list that shrinks and grows again does not allocate
    // a new one each time.
    if (hash && hash->BucketCount() >= buckets)
        hash->Reset();
    else
        hash = std::make_unique<TSDS_StringHash>(buckets);
    return *hash;
}

// Filling and look-up must both pass their text through here, as the hash itself compares byte for
// byte.
std::string TSDS_HashedStringList::HashKeyOf(std::string_view text) const {
    return caseSensitive_ ? std::string(text) : AnsiUpperCase(text);
}

// No value and an empty key differ: "=x" has the empty name, a line without "=" has none.
std::optional<std::string> TSDS_HashedStringList::NameKeyOf(std::string_view line) const {
    std::string_view name;
    if (!NameOfLine(line, name)) return std::nullopt;
    return HashKeyOf(name);
}

std::int32_t TSDS_HashedStringList::IndexOf(std::string_view line) const {
    // Even a const look-up may rebuild the hash. The flag is set after the loop, so a build broken
    // off by an exception is started afresh at the next call.
    if (!valueHashValid_) {
        TSDS_StringHash& hash = EmptyHash(valueHash_, Count());
        for (std::int32_t i = 0; i < Count(); ++i) hash.Insert(HashKeyOf((*this)[i]), i);
        valueHashValid_ = true;
    }
    return valueHash_->Lookup(HashKeyOf(line));
}

std::int32_t TSDS_HashedStringList::IndexOfName(std::string_view name) const {
    if (!nameHashValid_) {
        TSDS_StringHash& hash = EmptyHash(nameHash_, Count());
        for (std::int32_t i = 0; i < Count(); ++i) {
            std::string_view lineName;
            // Comment lines are not set apart: ";a=1" is entered under ";a" and so does not answer
            // for "a". Of several lines with one name the last is found, and it hides the earlier
            // ones.
            if (NameOfLine((*this)[i], lineName)) hash.Insert(HashKeyOf(lineName), i);
        }
        nameHashValid_ = true;
    }
    return nameHash_->Lookup(HashKeyOf(name));
}

// ---- TSDS_CustomIniFile ----

std::string TSDS_CustomIniFile::ReadDir(const std::string& section, const std::string& key,
                                        const std::string& defaultValue) {
    const std::string d = TrimEx(defaultValue);
    std::string v = ReadString(section, key, d);
    // ReadString gives its default only for a missing key. A key that is present without a value
    // comes back empty and needs this second fallback.
    if (v.empty()) v = d;
    return v.empty() ? "." : StripTrailingSlash(v);
}

void TSDS_CustomIniFile::WriteDir(const std::string& section, const std::string& key, const std::string& value) {
    WriteString(section, key, value);
}

std::string TSDS_CustomIniFile::ReadDirSlash(const std::string& section, const std::string& key,
                                             const std::string& defaultValue) {
    const std::string d = TrimEx(defaultValue);
    std::string v = ReadString(section, key, d);
    if (v.empty()) v = d;
    return DirWithSlash(v);
}

void TSDS_CustomIniFile::WriteDirSlash(const std::string& section, const std::string& key, const std::string& value) {
    WriteString(section, key, value);
}

std::int32_t TSDS_CustomIniFile::ReadInteger(const std::string& section, const std::string& key,
                                             std::int32_t defaultValue) {
    std::string text = ReadString(section, key, std::string());
    // Turns "0x1F" into "$1F", the hex form StrToIntDef is given. A bare "0x" has no digits and is
    // left as it is.
    if (text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.replace(0, 2, "$");
    return StrToIntDef(text, defaultValue);
}

void TSDS_CustomIniFile::WriteInteger(const std::string& section, const std::string& key, std::int32_t value) {
    WriteString(section, key, std::to_string(value));
}

// A nonzero number counts as true. Text that is not a number, such as "yes", gives the default.
bool TSDS_CustomIniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TSDS_CustomIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

std::int32_t TSDS_CustomIniFile::ReadBinaryStream(const std::string& section, const std::string& key,
                                                  std::string& bytes) {
    const std::string text = ReadString(section, key, std::string());
    if (text.empty()) return 0;
    // The bytes go behind those the caller already has. An odd last digit is dropped: "41F" counts
    // as one byte.
    const std::size_t start = bytes.size(), count = text.size() / 2;
    bytes.resize(start + count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        const int high = HexDigitValue(text[2 * i]), low = HexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0) break;
        bytes[start + i] = static_cast<char>(high << 4 | low);
    }
    // Counts the bytes added, including those left zero after a bad pair: "41ZZ42" adds 41 00 00
    // and answers 3.
    return static_cast<std::int32_t>(count);
}

TDateTime TSDS_CustomIniFile::ReadDate(const std::string& section, const std::string& key, TDateTime defaultValue) {
    TDateTime date;
    return ReadDateText(TrimEx(ReadString(section, key, std::string())), date) ? date : defaultValue;
}

TDateTime TSDS_CustomIniFile::ReadDateTime(const std::string& section, const std::string& key, TDateTime defaultValue) {
    const std::string text = TrimEx(ReadString(section, key, std::string()));
    const std::size_t blank = text.find(' ');
    TDateTime date, time = 0;
    // Without a blank the whole text is taken as the date and the time stays 0.
    if (!ReadDateText(text.substr(0, blank), date)) return defaultValue;
    // A time that cannot be read rejects the whole value; the date is not returned on its own.
    if (blank != std::string::npos && !ReadTimeText(TrimEx(text.substr(blank + 1)), time)) return defaultValue;
    // The whole part is the day and the fraction the time of day, whatever the sign. Day -2 at
    // 06:00 is therefore -2.25; adding would give -1.75, which is day -1 at 18:00.
    return date < 0 ? date - time : date + time;
}

double TSDS_CustomIniFile::ReadFloat(const std::string& section, const std::string& key, double defaultValue) {
    std::string text = ReadString(section, key, std::string());
    if (text.empty()) return defaultValue;
    int separatorPos, exponentPos;
    // Rewrites the text in place for TextToFloat; the two positions it reports are not needed
    // here.
    NormalizeNumberText(text, separatorPos, exponentPos);
    try {
        return TextToFloat(text);
    } catch (const std::runtime_error&) {
        return defaultValue;
    }
}

TDateTime TSDS_CustomIniFile::ReadTime(const std::string& section, const std::string& key, TDateTime defaultValue) {
    TDateTime time;
    return ReadTimeText(TrimEx(ReadString(section, key, std::string())), time) ? time : defaultValue;
}

void TSDS_CustomIniFile::WriteBinaryStream(const std::string& section, const std::string& key, std::string_view bytes) {
    WriteString(section, key, BinToHexText(bytes.data(), bytes.size()));
}

void TSDS_CustomIniFile::WriteDate(const std::string& section, const std::string& key, TDateTime value) {
    WriteString(section, key, FormatDateTime(kDateFormat, value));
}

void TSDS_CustomIniFile::WriteDateTime(const std::string& section, const std::string& key, TDateTime value) {
    std::string text = FormatDateTime(kDateFormat, value);
    // ReadDateTime takes a value without a time as midnight, so leaving it out loses nothing.
    if (TimeOf(value) != 0) text += " " + TimeToText(false, value);
    WriteString(section, key, text);
}

void TSDS_CustomIniFile::WriteFloat(const std::string& section, const std::string& key, double value) {
    char text[64];
    // Gives the shortest text that reads back exactly, which for a double fits well within 64
    // characters. No terminating zero is written, hence the string built from two pointers.
    const auto result = std::to_chars(text, text + sizeof text, value);
    std::string s(text, result.ptr);
    // to_chars writes a point whatever the locale: 2.5 becomes "2,5" where the program's separator
    // is a comma. ReadFloat takes both.
    std::replace(s.begin(), s.end(), '.', FormatDecimalSeparator());
    WriteString(section, key, s);
}

void TSDS_CustomIniFile::WriteTime(const std::string& section, const std::string& key, TDateTime value) {
    WriteString(section, key, TimeToText(false, value));
}

void TSDS_CustomIniFile::ReadSectionsWithPrefix(const std::string& prefix, TStrArray& names) {
    ReadSections(names);
    // The prefix is measured by Utf8Length and the names are cut by Utf8Left, not by bytes, so
    // that letters of several bytes are not split.
    const std::size_t chars = Utf8Length(prefix);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [&](const std::string& n) { return !SameText(Utf8Left(n, chars), prefix); }),
                names.end());
}

// Scans the names from ReadSection instead of asking a hash, so it works for a derived class
// without further support.
bool TSDS_CustomIniFile::ValueExists(const std::string& section, const std::string& key) {
    TStrArray names;
    ReadSection(section, names);
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, key); });
}

std::uint32_t TSDS_CustomIniFile::ReadFlags(const std::string& section, const std::string& key,
                                            std::uint32_t defaultValue) {
    // The default travels as text through the same parser as a stored value: 5 has bits 0 and 2
    // set and is written as "101" followed by 29 zeros.
    return TextToFlags(ReadString(section, key, FlagsToText(defaultValue)));
}

void TSDS_CustomIniFile::WriteFlags(const std::string& section, const std::string& key, std::uint32_t value) {
    WriteString(section, key, FlagsToText(value));
}

bool TSDS_CustomIniFile::SectionExists(const std::string& section) {
    TStrArray names;
    ReadSection(section, names);
    // ReadSection gives one entry a line, with or without a name, so a header with no line at all
    // below it counts as not existing.
    return !names.empty();
}

std::int32_t TSDS_CustomIniFile::ReadHex(const std::string& section, const std::string& key,
                                         std::int32_t defaultValue) {
    char rendered[16];
    // The cast shows a negative number by its bit pattern: -1 becomes "0xFFFFFFFF". The ten
    // characters and the terminating zero fit the buffer.
    std::snprintf(rendered, sizeof rendered, "0x%08X", static_cast<std::uint32_t>(defaultValue));
    std::string text = ReadString(section, key, rendered);
    if (text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.replace(0, 2, "$");
    return StrToIntDef(text, defaultValue);
}

void TSDS_CustomIniFile::WriteHex(const std::string& section, const std::string& key, std::int32_t value) {
    char rendered[16];
    std::snprintf(rendered, sizeof rendered, "0x%08X", static_cast<std::uint32_t>(value));
    WriteString(section, key, rendered);
}

TDateTime TSDS_CustomIniFile::ReadISODateTime(const std::string& section, const std::string& key,
                                              TDateTime defaultValue) {
    const TDateTime v = ISOToDateTime(ReadString(section, key, DateTimeToISO(defaultValue)));
    return v > 0 ? v : defaultValue;
}

void TSDS_CustomIniFile::WriteISODateTime(const std::string& section, const std::string& key, TDateTime value) {
    WriteString(section, key, DateTimeToISO(value));
}

TDateTime TSDS_CustomIniFile::ReadISOTime(const std::string& section, const std::string& key, TDateTime defaultValue) {
    const TDateTime v = ISOToDateTime(ReadString(section, key, TimeToISO(defaultValue)));
    // Midnight is 0 as a time and so also gives the default.
    return v > 0 ? v : defaultValue;
}

void TSDS_CustomIniFile::WriteISOTime(const std::string& section, const std::string& key, TDateTime value) {
    WriteString(section, key, TimeToISO(value));
}

// ---- TSDS_MemIniFile ----

TSDS_MemIniFile::TSDS_MemIniFile(std::string fileName) : TSDS_MemIniFile(std::move(fileName), {}, {}) {}

TSDS_MemIniFile::TSDS_MemIniFile(std::string fileName, TStrArray loadOnly, TStrArray skip)
    : TSDS_CustomIniFile(MatchFileNameCase(fileName)), loadOnly_(std::move(loadOnly)), skip_(std::move(skip)) {
    // The filters have to be set before this call, because SetStrings reads them. They stay in
    // force for later SetStrings calls on the same instance.
    LoadValues();
}

std::unique_ptr<TSDS_MemIniFile> TSDS_MemIniFile::CreateFiltered(std::string fileName, TStrArray loadOnly,
                                                                 TStrArray skip) {
    // The filtering constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<TSDS_MemIniFile>(
        new TSDS_MemIniFile(std::move(fileName), std::move(loadOnly), std::move(skip)));
}

TSDS_MemIniFile::~TSDS_MemIniFile() = default;

void TSDS_MemIniFile::LoadValues() {
    // An instance without a file name starts empty and touches no file.
    if (FileName.empty()) {
        Clear();
        return;
    }
    SetStrings(SplitLines(Cp1251ToUtf8(LoadTextFile(FileName))));
}

// Empties both lists together to keep them parallel. The filters and the case setting remain.
void TSDS_MemIniFile::Clear() {
    sections_.clear();
    sectionNames_.Clear();
}

// Sections already loaded keep their own setting for keys. As the constructor loads the file, its
// sections take on a new setting only when SetStrings builds them again.
void TSDS_MemIniFile::SetCaseSensitive(bool value) { sectionNames_.SetCaseSensitive(value); }

// Does not look for an existing section of that name: a second one gets its own lines and is the
// one found by name from then on. The returned reference outlasts further additions, because the
// list lives on the heap, but ends when the section is erased or the content cleared.
TSDS_HashedStringList& TSDS_MemIniFile::AddSection(const std::string& name) {
    auto lines = std::make_unique<TSDS_HashedStringList>();
    lines->SetCaseSensitive(sectionNames_.CaseSensitive());
    sections_.push_back(std::move(lines));
    sectionNames_.Add(name);
    return *sections_.back();
}

TSDS_HashedStringList* TSDS_MemIniFile::FindSection(const std::string& section) const {
    const std::int32_t i = sectionNames_.IndexOf(section);
    return i < 0 ? nullptr : sections_[static_cast<std::size_t>(i)].get();
}

void TSDS_MemIniFile::SetStrings(const TStrArray& lines) {
    Clear();
    TSDS_HashedStringList* current = nullptr;
    bool include = true;
    for (const std::string& line : lines) {
        const std::string t = TrimEx(line);
        const bool plain = t.empty() || t[0] == ';';
        if (!plain && t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            const std::string name = TrimEx(std::string_view(t).substr(1, t.size() - 2));
            // Filters go by the first word, so "[Plot 3]" is matched as "Plot".
            const std::string word = TrimEx(name.substr(0, name.find(' ')));
            // A word in both filters is skipped.
            include = (loadOnly_.empty() || InFilter(loadOnly_, word)) && !(!skip_.empty() && InFilter(skip_, word));
            // A section that is filtered out is added too, so that saving writes it back.
            current = &AddSection(name);
        } else if (current == nullptr) {
            continue;  // lines before the first section are not kept
        } else if (plain || !include) {
            // Stores the line untrimmed. In a section that is filtered out, " a = 1" thus keeps
            // its blanks, and a look-up of "a" does not find it.
            current->Add(line);
        } else {
            // Blanks around the name and the value are removed, " Width = 10 " becoming
            // "Width=10", because look-ups compare the name exactly up to its "=".
            const std::size_t eq = t.find('=');
            if (eq == std::string::npos)
                current->Add(t);
            else
                current->Add(TrimEx(std::string_view(t).substr(0, eq)) + "=" +
                             TrimEx(std::string_view(t).substr(eq + 1)));
        }
    }
}

void TSDS_MemIniFile::GetStrings(TStrArray& lines) const {
    lines.clear();
    for (std::int32_t s = 0; s < sectionNames_.Count(); ++s) {
        lines.push_back("[" + sectionNames_[s] + "]");
        const TStrArray& body = sections_[static_cast<std::size_t>(s)]->Lines();
        std::size_t last = body.size();
        while (last > 0 && body[last - 1].empty()) --last;  // trailing empty lines are not written
        lines.insert(lines.end(), body.begin(), body.begin() + static_cast<std::ptrdiff_t>(last));
        // One empty line closes the section. With the trailing ones dropped above, repeated
        // loading and saving does not pile up empty lines.
        lines.emplace_back();
    }
}

std::string TSDS_MemIniFile::GetText() const {
    TStrArray lines;
    GetStrings(lines);
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

std::string TSDS_MemIniFile::ReadString(const std::string& section, const std::string& key,
                                        const std::string& defaultValue) {
    const TSDS_HashedStringList* lines = FindSection(section);
    if (lines == nullptr) return defaultValue;
    const std::int32_t i = lines->IndexOfName(key);
    if (i < 0) return defaultValue;
    const std::string& line = (*lines)[i];
    // The line was found by its name, so it has an "=". A key without a value gives an empty
    // string, not the default.
    return line.substr(line.find('=') + 1);
}

std::string TSDS_MemIniFile::ReadValue(const std::string& section, const std::string& key,
                                       const std::string& defaultValue) {
    return ReadString(section, key, defaultValue);
}

void TSDS_MemIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    TSDS_HashedStringList* lines = FindSection(section);
    if (lines == nullptr) lines = &AddSection(section);
    std::string line = key + "=" + value;
    const std::int32_t i = lines->IndexOfName(key);
    if (i >= 0) {
        // Keeps the line's place in the section and leaves the name hash valid, but the key takes
        // the caller's spelling.
        lines->Put(i, std::move(line));
        return;
    }
    // Finds the last line that is not blank. With "a=1", "", "" it stops at 0 and the new key goes
    // in at 1; with blank lines only it ends at -1 and the key goes in at 0. Blank lines have no
    // name, so the name hash stays valid.
    std::int32_t k = lines->Count() - 1;
    while (k >= 0 && TrimEx((*lines)[k]).empty()) --k;
    if (k == lines->Count() - 1)
        lines->Add(std::move(line));
    else
        lines->Insert(k + 1, std::move(line));  // before the trailing blank lines
}

// Appends without looking for the key, even behind trailing blank lines. Adding "a=2" after "a=1"
// leaves both, and reads then find the new one.
std::int32_t TSDS_MemIniFile::AddLine(const std::string& section, const std::string& line) {
    TSDS_HashedStringList* lines = FindSection(section);
    if (lines == nullptr) lines = &AddSection(section);
    return lines->Add(line);
}

void TSDS_MemIniFile::WriteValue(const std::string& section, const std::string& key, const std::string& value) {
    WriteString(section, key, value);
}

std::int32_t TSDS_MemIniFile::AddLine2(const std::string& section, const std::string& line) {
    return AddLine(section, line);
}

void TSDS_MemIniFile::ReadSection(const std::string& section, TStrArray& names) {
    names.clear();
    const TSDS_HashedStringList* lines = FindSection(section);
    if (lines == nullptr) return;
    for (const std::string& line : lines->Lines()) {
        std::string_view name;
        // Lines without "=" give an empty name, so that names[i] belongs to line i of the section.
        names.emplace_back(NameOfLine(line, name) ? name : std::string_view());
    }
}

void TSDS_MemIniFile::ReadSections(TStrArray& names) { names = sectionNames_.Lines(); }

void TSDS_MemIniFile::GetSectionLines(const std::string& section, TStrArray& lines) {
    const TSDS_HashedStringList* found = FindSection(section);
    if (found == nullptr)
        lines.clear();
    else
        lines = found->Lines();
}

// Goes by file order and so also reaches a section hidden by a later one of the same name.
void TSDS_MemIniFile::GetSectionLinesAt(std::int32_t index, TStrArray& lines) {
    if (index < 0 || index >= sectionNames_.Count())
        lines.clear();
    else
        lines = sections_[static_cast<std::size_t>(index)]->Lines();
}

std::int32_t TSDS_MemIniFile::SetSectionLines(const std::string& section, const TStrArray& lines) {
    const std::int32_t i = sectionNames_.IndexOf(section);
    // Takes the lines as given, without the trimming SetStrings does. A missing section is not
    // created and gives -1.
    if (i >= 0) sections_[static_cast<std::size_t>(i)]->Assign(lines);
    return i;
}

std::int32_t TSDS_MemIniFile::EraseSection(const std::string& section) {
    const std::int32_t i = sectionNames_.IndexOf(section);
    if (i >= 0) {
        // Both lists lose the same index to stay parallel, and the sections behind it move down by
        // one.
        sections_.erase(sections_.begin() + i);
        sectionNames_.Delete(i);
    }
    return i;
}

// Removes the last line with that key; an earlier one of the same name, if there is one, then
// becomes the one that is read. Gives -1 when the section or the key is missing.
std::int32_t TSDS_MemIniFile::DeleteKey(const std::string& section, const std::string& key) {
    TSDS_HashedStringList* lines = FindSection(section);
    if (lines == nullptr) return -1;
    const std::int32_t i = lines->IndexOfName(key);
    if (i >= 0) lines->Delete(i);
    return i;
}

bool TSDS_MemIniFile::UpdateFile() {
    try {
        // Converted before the file is opened, so a failure here has not touched the disk.
        const std::string bytes = Utf8ToCp1251(GetText());
        QSaveFile file(QString::fromStdString(FileName));
        if (!file.open(QIODevice::WriteOnly)) return false;
        // The write is buffered: a failure (disk full, file size limit) may show only when the
        // buffer is flushed, and commit would rename the cut file over the old one regardless.
        if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
            !file.flush()) {
            file.cancelWriting();
            return false;
        }
        // Only here does the new file take the old one's place. The content in memory is unchanged
        // either way, so a failed save can be tried again.
        return file.commit();
    } catch (...) {
        return false;
    }
}
