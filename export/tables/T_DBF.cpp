/*
 * Writes dBASE tables with their memo files from client datasets, and reads the records back for
 * comparison or display. Field definitions are collected first, CreateTable puts them into an
 * empty file, and Open takes that file's header as the layout the rest works by. A record is then
 * built blank by Append, filled field by field in code page 866, and handed over by Post, which
 * holds records in memory until FlushRecords writes them in one piece. Reading flushes first, so
 * records held and records on disk look the same to callers. Close must come last, since it is
 * what stores the final record count and the next free memo block.
 */
#include "export/tables/T_DBF.h"

#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "foundation/mxDataset.h"
#include "platform/TextCodec.h"
#include "platform/dataset/ClientDataSet.h"

namespace {

// A field's text without the blanks that pad it on either side.
std::string_view Trim(std::string_view raw) {
    while (!raw.empty() && raw.back() == ' ') raw.remove_suffix(1);
    while (!raw.empty() && raw.front() == ' ') raw.remove_prefix(1);
    return raw;
}

constexpr int kHeaderSize = 32;
constexpr int kDescriptorSize = 32;
constexpr int kMemoBlock = 512;
constexpr std::uint8_t kVersionPlain = 0x03;
constexpr std::uint8_t kVersionMemo = 0x8B;
// Posted records gather in memory up to this size, one mebibyte, before they go to the file in a
// single write.
constexpr std::size_t kHeldBytes = 1 << 20;

// Low byte first, as the table header stores its numbers: 0x0141 becomes the bytes 0x41, 0x01. The
// caller must have sized the buffer to hold both bytes.
void PutU16(std::string& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}
void PutU32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
// Each byte passes through an unsigned type first; a plain char may be signed, and a byte of 0x80
// or more would then spread its sign over the high bits.
std::uint16_t GetU16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}
std::uint32_t GetU32(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(b[at + i]);
    return v;
}

bool IsDateType(TFieldType t) { return t == ftDate || t == ftTime || t == ftDateTime; }

// The decimal text of a count of 10^-decimals units, exact (no floating point on the way).
std::string ScaledText(std::int64_t units, int decimals) {
    const bool negative = units < 0;
    // Negating in unsigned arithmetic keeps the smallest 64-bit value valid; its positive
    // counterpart does not exist as a signed number.
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
    std::string digits = std::to_string(magnitude);
    if (decimals > 0) {
        // Zeros in front guarantee at least one digit before the point: 5 units with 4 decimals
        // become "00005" and then "0.0005".
        if (static_cast<int>(digits.size()) <= decimals)
            digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
        digits.insert(digits.size() - static_cast<std::size_t>(decimals), 1, '.');
    }
    return negative ? "-" + digits : digits;
}

// A double's text with at most decimals decimals, fewer when it would not fit width.
std::string FloatText(double v, int width, int decimals) {
    if (!std::isfinite(v)) throw std::runtime_error("T_DBF.SetFieldValue: значение не является числом");
    char buffer[400];
    // Decimals are given up one at a time, with rounding, before the number is refused: 123456.789
    // in width 8 with 3 decimals is tried as "123456.789" and "123456.79" and fits as "123456.8".
    for (int d = decimals; d >= 0; --d) {
        std::snprintf(buffer, sizeof buffer, "%.*f", d, v);
        if (static_cast<int>(std::strlen(buffer)) <= width) return buffer;
    }
    throw std::runtime_error(std::string("T_DBF.SetFieldValue: число ") + buffer + " не помещается в поле");
}

}  // namespace

// Checks the header against itself before anything relies on it. On failure it returns false with
// the reason in why, and header may be partly filled. On success the field lengths add up to the
// record length, which is what lets the field offsets be used without further range checks.
bool ParseDbfHeader(std::string_view bytes, TDbfHeader& header, std::string& why) {
    header = TDbfHeader{};
    if (bytes.size() < kHeaderSize + 1) {
        why = "файл короче заголовка";
        return false;
    }
    header.version = static_cast<std::uint8_t>(bytes[0]);
    header.recordCount = GetU32(bytes, 4);
    header.headerLength = GetU16(bytes, 8);
    header.recordLength = GetU16(bytes, 10);
    header.language = static_cast<std::uint8_t>(bytes[29]);
    // Only the low three bits are compared, so both versions written here pass: 0x03 and 0x8B each
    // give 3.
    if ((header.version & 0x07) != 0x03) {
        why = "неизвестная версия таблицы";
        return false;
    }
    // The length must be the fixed part, whole descriptors and one end byte: 97 is 32 + 2 * 32 +
    // 1, a table of two fields.
    if (header.headerLength < kHeaderSize + 1 || header.headerLength > bytes.size() ||
        (header.headerLength - kHeaderSize - 1) % kDescriptorSize != 0) {
        why = "неверная длина заголовка";
        return false;
    }
    const int count = (header.headerLength - kHeaderSize - 1) / kDescriptorSize;
    if (static_cast<std::uint8_t>(bytes[header.headerLength - 1]) != 0x0D) {
        why = "нет конца описаний полей";
        return false;
    }
    // Starts at 1 because every record begins with a deletion mark that belongs to no field.
    int width = 1;
    for (int i = 0; i < count; ++i) {
        const std::string_view d =
            bytes.substr(kHeaderSize + static_cast<std::size_t>(i) * kDescriptorSize, kDescriptorSize);
        // The name needs its zero byte within the first 11 bytes, so at most 10 bytes of name are
        // accepted, and an empty name is refused.
        const std::size_t end = d.substr(0, 11).find('\0');
        if (end == std::string_view::npos || end == 0) {
            why = "неверное имя поля";
            return false;
        }
        TDbfFieldDef f;
        f.name = Cp866ToUtf8(d.substr(0, end));
        f.type = d[11];
        f.length = static_cast<std::uint8_t>(d[16]);
        f.decimals = static_cast<std::uint8_t>(d[17]);
        if (std::string_view("CNLDMF").find(f.type) == std::string_view::npos || f.length == 0) {
            why = "неизвестный тип поля " + f.name;
            return false;
        }
        width += f.length;
        header.fields.push_back(std::move(f));
    }
    if (width != header.recordLength) {
        why = "длина записи не равна сумме полей";
        return false;
    }
    return true;
}

T_DBF::T_DBF() { SetDateFormat(kDefaultDateFormat); }

T_DBF::~T_DBF() {
    try {
        // Close can throw on a write error, so a caller who must know about such errors has to
        // call it before the object goes away.
        Close();
    } catch (...) {
        // A destructor must not raise; a failed close has lost nothing posted before it.
    }
}

// The width set here decides the column that AddFieldDefFrom gives to dates, so the format must be
// set before the definitions are added. Double quotes are not counted, as they only enclose
// literal text: dd.mm.yyyy gives 10. An empty format gives 0, which selects a real date column
// instead of text.
void T_DBF::SetDateFormat(std::string format) {
    dateFormat_ = std::move(format);
    dateWidth_ =
        static_cast<int>(std::count_if(dateFormat_.begin(), dateFormat_.end(), [](char c) { return c != '"'; }));
}

// Maps one source field to a dBASE column and remembers the source name, which AppendFromTable
// later uses to find the field again. A source field that is already defined is skipped, so
// repeated calls do no harm.
void T_DBF::AddFieldDefFrom(const TFieldDef& def) {
    for (const TDbfFieldDef& d : defs_)
        if (SameText(d.sourceName, def.name)) return;
    TDbfFieldDef f;
    f.sourceName = def.name;
    const auto column = [&f](char type, int length, int decimals = 0) {
        f.type = type;
        f.length = length;
        f.decimals = decimals;
    };
    switch (def.dataType) {
        case ftDate:
        case ftTime:
        case ftDateTime:
            if (dateWidth_ > 0)
                column('C', std::min(dateWidth_, 254));
            else
                column('D', 8);
            break;
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
        // Twenty characters hold the longest 64-bit integer, -9223372036854775808, with its sign.
        case ftLargeint: column('N', 20); break;
        case ftCurrency:
        case ftBCD: column('N', 20, 4); break;
        case ftString:
        case ftWideString:
            // Up to 254 bytes fit a character column, and a declared size of 0 is raised to 1
            // because ParseDbfHeader refuses empty fields. Longer strings are either cut to 254 or
            // moved to the memo file, as LongStringLimit says.
            if (def.size < 255)
                column('C', std::max(def.size, 1));
            else if (LongStringLimit)
                column('C', 254);
            else
                column('M', 10);
            break;
        case ftBoolean: column('L', 1); break;
        case ftFloat: column('N', 20, 8); break;
        case ftMemo:
        case ftBlob: column('M', 10); break;
        case ftUnknown: throw std::runtime_error("T_DBF.AddFieldDefFrom: неизвестный тип поля " + def.name);
    }
    // dBASE names hold 10 bytes: a longer name is cut, and a cut that repeats another name gets
    // a number at its end.
    std::string name = Cp866ToUtf8(Utf8ToCp866(def.name).substr(0, 10));
    auto taken = [this](const std::string& n) {
        return std::any_of(defs_.begin(), defs_.end(), [&](const TDbfFieldDef& d) { return SameText(d.name, n); });
    };
    // The number takes its room from the name: with CUSTOMER_N already taken, CUSTOMER_NUMBER
    // becomes CUSTOMER~1, again 10 bytes.
    for (int n = 1; taken(name) && n < 1000; ++n) {
        const std::string suffix = "~" + std::to_string(n);
        name = Cp866ToUtf8(Utf8ToCp866(def.name).substr(0, 10 - suffix.size())) + suffix;
    }
    f.name = name;
    defs_.push_back(std::move(f));
}

void T_DBF::AddFieldDefsFrom(TClientDataSet& source, bool clearFirst) {
    if (clearFirst) defs_.clear();
    for (const TFieldDef& def : source.FieldDefs().Items()) AddFieldDefFrom(def);
}

std::string T_DBF::MemoFileName() const { return std::filesystem::path(fileName_).replace_extension(".DBT").string(); }

// Writes an empty table over whatever file has this name and leaves it closed; Open has to follow
// before records can be added. The whole header is built and its record width checked in memory
// first, so a definition refused there leaves the existing file untouched.
void T_DBF::CreateTable() {
    Close();
    if (defs_.empty()) throw std::runtime_error("T_DBF.CreateTable: нет полей для таблицы " + fileName_);
    const bool hasMemo = std::any_of(defs_.begin(), defs_.end(), [](const TDbfFieldDef& d) { return d.type == 'M'; });
    std::string head(kHeaderSize + defs_.size() * kDescriptorSize + 1, '\0');
    head[0] = static_cast<char>(hasMemo ? kVersionMemo : kVersionPlain);
    int year, month, day;
    DecodeDate(Now(), year, month, day);
    head[1] = static_cast<char>(year - 1900);
    head[2] = static_cast<char>(month);
    head[3] = static_cast<char>(day);
    // Taken before the end-of-file byte is appended below, because the header length must not
    // count that byte: the first record overwrites it.
    PutU16(head, 8, static_cast<std::uint16_t>(head.size()));
    int width = 1;
    for (std::size_t i = 0; i < defs_.size(); ++i) {
        const TDbfFieldDef& f = defs_[i];
        const std::string name = Utf8ToCp866(f.name).substr(0, 10);
        const std::size_t at = kHeaderSize + i * kDescriptorSize;
        // At most 10 of the 11 name bytes are filled; the last stays zero and ends the name, as
        // ParseDbfHeader expects.
        std::memcpy(&head[at], name.data(), name.size());
        head[at + 11] = f.type;
        head[at + 16] = static_cast<char>(f.length);
        head[at + 17] = static_cast<char>(f.decimals);
        width += f.length;
    }
    if (width > 0xFFFF) throw std::runtime_error("T_DBF.CreateTable: запись длиннее 65535 байт");
    PutU16(head, 10, static_cast<std::uint16_t>(width));
    head[29] = static_cast<char>(LanguageID);
    head.back() = '\x0D';
    head.push_back('\x1A');

    std::FILE* out = std::fopen(fileName_.c_str(), "wb");
    if (!out) throw std::runtime_error("T_DBF.CreateTable: не удалось создать файл " + fileName_);
    const bool ok = std::fwrite(head.data(), 1, head.size(), out) == head.size();
    // The close result counts too, since buffered bytes may fail only when they are flushed. The
    // close stands first in the condition so that the file is closed even after a short write.
    if (std::fclose(out) != 0 || !ok) throw std::runtime_error("T_DBF.CreateTable: ошибка записи " + fileName_);

    const std::string memoName = MemoFileName();
    if (hasMemo) {
        std::string memo(kMemoBlock, '\0');
        // Block 0 is this header itself, so the first free block is 1.
        PutU32(memo, 0, 1);
        const std::string stem = Utf8ToCp866(std::filesystem::path(fileName_).stem().string()).substr(0, 8);
        std::memcpy(&memo[8], stem.data(), stem.size());
        PutU16(memo, 20, kMemoBlock);
        std::FILE* m = std::fopen(memoName.c_str(), "wb");
        if (!m) throw std::runtime_error("T_DBF.CreateTable: не удалось создать файл " + memoName);
        const bool written = std::fwrite(memo.data(), 1, memo.size(), m) == memo.size();
        if (std::fclose(m) != 0 || !written) throw std::runtime_error("T_DBF.CreateTable: ошибка записи " + memoName);
    } else {
        // A memo file left from an earlier table of the same name would no longer belong to this
        // one. That it does not exist is the usual case, so the error is ignored.
        std::error_code ec;
        std::filesystem::remove(memoName, ec);
    }
}

// Opens an existing table for reading and appending, and does nothing when it is already open.
// Every failure throws and leaves the table closed.
void T_DBF::Open() {
    if (Active()) return;
    std::FILE* f = std::fopen(fileName_.c_str(), "r+b");
    if (!f) throw std::runtime_error("T_DBF.Open: не удалось открыть " + fileName_);
    // Exclusive for the table's life: another copy of the program writing the same file would
    // interleave records.
    if (flock(fileno(f), LOCK_EX | LOCK_NB) != 0) {
        std::fclose(f);
        throw std::runtime_error("T_DBF.Open: файл занят другим процессом " + fileName_);
    }
    std::string head(kHeaderSize, '\0');
    std::string why;
    bool ok = std::fread(head.data(), 1, head.size(), f) == head.size();
    if (ok) {
        const std::uint16_t length = GetU16(head, 8);
        // A stated length below 32 keeps the buffer at 32 bytes, which ParseDbfHeader then refuses
        // as too short.
        head.resize(std::max<std::size_t>(length, kHeaderSize));
        ok = std::fread(head.data() + kHeaderSize, 1, head.size() - kHeaderSize, f) == head.size() - kHeaderSize;
    }
    if (!ok || !ParseDbfHeader(head, header_, why)) {
        std::fclose(f);
        throw std::runtime_error("T_DBF.Open: повреждён файл " + fileName_ + ": " +
                                 (ok ? why : "файл короче заголовка"));
    }
    // Records the head counts but the file does not hold are not there: the count is cut.
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    // Whole records only: a header of 97 bytes and records of 21 in a file of 161 bytes give room
    // for 3, and the end-of-file byte falls away in the division.
    const long room = (size - header_.headerLength) / std::max<int>(header_.recordLength, 1);
    if (room < static_cast<long>(header_.recordCount))
        header_.recordCount = static_cast<std::uint32_t>(std::max(room, 0L));
    offsets_.clear();
    // Offset 0 is the deletion mark, so fields of 10 and 20 bytes start at 1 and 11.
    int at = 1;
    for (const TDbfFieldDef& d : header_.fields) {
        offsets_.push_back(at);
        at += d.length;
    }
    // Set before the memo file is tried, so that Close on the failure path below finds the table
    // and closes it.
    file_ = f;
    const bool hasMemo =
        std::any_of(header_.fields.begin(), header_.fields.end(), [](const TDbfFieldDef& d) { return d.type == 'M'; });
    if (hasMemo) {
        memo_ = std::fopen(MemoFileName().c_str(), "r+b");
        if (!memo_) {
            Close();
            throw std::runtime_error("T_DBF.Open: нет файла примечаний " + MemoFileName());
        }
        std::fseek(memo_, 0, SEEK_END);
        const long memoSize = std::ftell(memo_);
        // The next free block comes from the real file size, rounded up, not from the number
        // stored in block 0: 700 bytes occupy two blocks, so writing goes on at block 2.
        memoNext_ = static_cast<std::uint32_t>(std::max<long>((memoSize + kMemoBlock - 1) / kMemoBlock, 1));
    }
    dirty_ = false;
}

void T_DBF::WriteHeaderCount() {
    std::string count(4, '\0');
    PutU32(count, 0, header_.recordCount);
    std::fseek(file_, 4, SEEK_SET);
    std::fwrite(count.data(), 1, 4, file_);
}

// Drops a record that was not posted, then finishes both files. A second call finds both pointers
// empty and does nothing.
void T_DBF::Close() {
    editing_ = false;
    if (memo_) {
        std::string next(4, '\0');
        // The memos of posted records were already written by Post, so the memo file can be
        // finished before the held records go out.
        PutU32(next, 0, memoNext_);
        std::fseek(memo_, 0, SEEK_SET);
        std::fwrite(next.data(), 1, 4, memo_);
        std::fclose(memo_);
        memo_ = nullptr;
    }
    if (!file_) return;
    std::FILE* f = file_;
    try {
        // Records go out before the count, so after a failed write the header still has its
        // earlier count. The table is closed in that case as well, and the error passes on to the
        // caller.
        FlushRecords();
    } catch (...) {
        file_ = nullptr;
        std::fclose(f);
        throw;
    }
    if (dirty_) WriteHeaderCount();
    file_ = nullptr;
    if (std::fclose(f) != 0) throw std::runtime_error("T_DBF.Close: ошибка записи " + fileName_);
}

// Starts a record of blanks, which means not deleted and all fields empty; a field that is never
// set therefore reads back as empty. An earlier record that was not posted is lost.
void T_DBF::Append() {
    if (!Active()) throw std::runtime_error("T_DBF.Append: таблица не открыта");
    record_.assign(header_.recordLength, ' ');
    pendingMemos_.clear();
    editing_ = true;
}

void T_DBF::Cancel() {
    editing_ = false;
    pendingMemos_.clear();
}

// Only blanks go into the record for now. The block number is known when Post writes the memo, and
// is put in there.
void T_DBF::PutMemo(int field, std::string bytes) {
    PutRaw(field, "", true);
    pendingMemos_.emplace_back(field, std::move(bytes));
}

// A record as compared with stored ones: its bytes, each memo field's number replaced by the
// memo's own bytes, since equal memos written twice get different numbers.
std::string T_DBF::KeyOf(const std::string& bytes, const std::function<std::string(int field)>& memo) const {
    std::string key = bytes;
    // Goes from the last field to the first, because a replacement changes the length of the key
    // and would shift the offsets of the fields behind it.
    for (std::size_t i = header_.fields.size(); i-- > 0;) {
        if (header_.fields[i].type != 'M') continue;
        const int at = FieldOffset(static_cast<int>(i));
        key.replace(at, header_.fields[i].length, "\x1F" + memo(static_cast<int>(i)) + "\x1F");
    }
    return key;
}

// Meaningful between Append and Post only: Post clears the pending memos from which this key takes
// its text.
std::string T_DBF::RecordKey() const {
    return KeyOf(record_, [this](int field) {
        for (const auto& [f, bytes] : pendingMemos_)
            if (f == field) return bytes;
        return std::string();
    });
}

// Comparable with RecordKey for a record already in the table, including one still held in memory,
// as the read flushes first.
std::string T_DBF::StoredRecordKey(int record) {
    return KeyOf(ReadRecordBytes(record), [&](int field) { return MemoBytes(record, field); });
}

void T_DBF::Post() {
    if (!editing_) throw std::runtime_error("T_DBF.Post: нет новой записи");
    // Cleared first, so a record whose memo cannot be written is given up and a new Append is
    // needed.
    editing_ = false;
    // The memos go out with their record, so a cancelled record leaves none behind.
    for (const auto& [field, bytes] : pendingMemos_) PutRaw(field, std::to_string(WriteMemo(bytes)), true);
    pendingMemos_.clear();
    held_ += record_;
    ++heldCount_;
    // The count includes held records at once; FlushRecords relies on this to work out where they
    // belong.
    ++header_.recordCount;
    dirty_ = true;
    if (held_.size() >= kHeldBytes) FlushRecords();
}

void T_DBF::FlushRecords() {
    if (heldCount_ == 0 || !file_) return;
    // The held records are the last ones counted, so they start behind the others: with a header
    // of 97, records of 21 and 2 held out of 5, at 97 + 3 * 21 = 160. That is where the old
    // end-of-file byte stands; it is overwritten and a new one follows the block.
    const long at = static_cast<long>(header_.headerLength) +
                    static_cast<long>(header_.recordCount - heldCount_) * header_.recordLength;
    held_ += '\x1A';
    std::fseek(file_, at, SEEK_SET);
    const bool ok = std::fwrite(held_.data(), 1, held_.size(), file_) == held_.size();
    held_.clear();
    heldCount_ = 0;
    if (!ok) throw std::runtime_error("T_DBF.Post: ошибка записи " + fileName_);
}

// Puts bytes into the current record, padded with blanks: "42" aligned right in a field of 5
// becomes three blanks and 42. Anything too long is cut without notice, so numbers must be checked
// for width beforehand, as PutNumber does.
void T_DBF::PutRaw(int field, std::string_view bytes, bool rightAlign) {
    const int length = header_.fields.at(field).length;
    if (static_cast<int>(bytes.size()) > length) bytes = bytes.substr(0, length);
    const std::size_t at = static_cast<std::size_t>(FieldOffset(field));
    std::memset(&record_[at], ' ', length);
    std::memcpy(&record_[at + (rightAlign ? length - bytes.size() : 0)], bytes.data(), bytes.size());
}

void T_DBF::PutText(int field, std::string_view utf8) {
    // ASCII is the same in code page 866: most codes and numbers go in without a converted copy.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return PutRaw(field, utf8, false);
    PutRaw(field, Utf8ToCp866(utf8), false);
}

// The column type decides the form: formatted text, eight digits of year, month and day, or the
// date's own numeric value.
void T_DBF::PutDateTime(int field, TDateTime value) {
    const TDbfFieldDef& f = header_.fields.at(field);
    if (f.type == 'C') return PutText(field, FormatDateTime(dateFormat_, value));
    if (f.type == 'D') return PutRaw(field, FormatDateTime("yyyymmdd", value), false);
    if (f.type == 'N') return PutRaw(field, FloatText(value, f.length, f.decimals), true);
    PutText(field, FormatDateTime(dateFormat_, value));
}

// Whole numbers and money that are not scaled go through 64-bit integers, so large values keep all
// their digits; the rest goes through double. The record is touched only at the end, so a throw
// leaves the field as it was.
void T_DBF::PutNumber(int field, const TField& source, double factor, bool scaled) {
    const TDbfFieldDef& f = header_.fields.at(field);
    const TFieldType t = source.DataType();
    const bool money = t == ftCurrency || t == ftBCD;
    std::string text;
    if (!scaled && (money || t == ftSmallint || t == ftInteger || t == ftWord || t == ftAutoInc || t == ftLargeint)) {
        // Exact from the 64-bit value, scaled to the field's decimals.
        std::int64_t units = money ? source.AsCurrency().raw : source.AsLargeInt();
        int decimals = money ? 4 : 0;
        // Brings the units to the column's decimals: 15 in a column with 2 decimals becomes 1500
        // units and the text "15.00".
        while (decimals < f.decimals) {
            units *= 10;
            ++decimals;
        }
        text = ScaledText(units, decimals);
        // The column has fewer decimals than money carries, so the value must be rounded: 12.3456
        // with 2 decimals becomes "12.35".
        if (decimals > f.decimals) text = FloatText(source.AsFloat(), f.length, f.decimals);
    } else {
        double v = money ? source.AsCurrency().ToDouble() : source.AsFloat();
        if (scaled) {
            v *= factor;
            // Money stays exact to its four decimals after the multiplication.
            if (money || f.decimals == 4) {
                // For example 10.25 times 1.5 is 15.375, held as 153750 units and written as
                // "15.3750". When the product has no currency value, text stays empty and the
                // plain double below is used.
                if (const std::optional<Currency> c = Currency::FromDouble(v)) {
                    text = ScaledText(c->raw, 4);
                    if (f.decimals != 4) text = FloatText(c->ToDouble(), f.length, f.decimals);
                }
            }
        }
        if (text.empty()) text = FloatText(v, f.length, f.decimals);
    }
    // Refused here because PutRaw would cut the last digits and store a different number.
    if (static_cast<int>(text.size()) > f.length)
        throw std::runtime_error("T_DBF.SetFieldValue: число " + text + " не помещается в поле " + f.name);
    PutRaw(field, text, true);
}

// Appends one memo and returns its first block. The stored length includes the 8 bytes of the
// memo's head, and the entry is filled up to whole blocks: 600 bytes make 608, which take two
// blocks, so the next memo starts two further on.
std::uint32_t T_DBF::WriteMemo(std::string_view bytes) {
    if (!memo_) throw std::runtime_error("T_DBF.SetFieldValue: нет файла примечаний " + MemoFileName());
    const std::uint32_t block = memoNext_;
    std::string entry(8, '\0');
    entry[0] = '\xFF';
    entry[1] = '\xFF';
    entry[2] = '\x08';
    PutU32(entry, 4, static_cast<std::uint32_t>(bytes.size() + 8));
    entry.append(bytes);
    entry.resize((entry.size() + kMemoBlock - 1) / kMemoBlock * kMemoBlock, '\0');
    std::fseek(memo_, static_cast<long>(block) * kMemoBlock, SEEK_SET);
    if (std::fwrite(entry.data(), 1, entry.size(), memo_) != entry.size())
        throw std::runtime_error("T_DBF.SetFieldValue: ошибка записи " + MemoFileName());
    memoNext_ += static_cast<std::uint32_t>(entry.size() / kMemoBlock);
    return block;
}

// Takes the source field at the same position as the table field, so both must have the same
// order; AppendFromTable maps by name instead. A null value leaves the blanks from Append. The
// factor applies only to numeric fields whose flag is set; a missing or short flags list means no
// scaling.
void T_DBF::SetFieldValue(TClientDataSet& source, int index, double factor, const std::vector<bool>* flags) {
    if (!editing_) throw std::runtime_error("T_DBF.SetFieldValue: нет новой записи");
    if (index < 0 || index >= static_cast<int>(header_.fields.size()))
        throw std::runtime_error("T_DBF.SetFieldValue: нет поля с номером " + std::to_string(index));
    TField& src = source.Fields(index);
    if (src.IsNull()) return;
    const TDbfFieldDef& f = header_.fields[index];
    const TFieldType t = src.DataType();
    const bool numeric = StorageOf(t) != StorageClass::Text && t != ftBoolean && !IsDateType(t);
    const bool scaled = flags && index < static_cast<int>(flags->size()) && (*flags)[index] && numeric;
    switch (f.type) {
        case 'N':
        case 'F':
            if (IsDateType(t)) return PutDateTime(index, src.AsDateTime());
            if (t == ftBoolean) return PutRaw(index, src.AsBoolean() ? "1" : "0", true);
            if (StorageOf(t) == StorageClass::Text) return PutRaw(index, src.AsString(), true);
            try {
                return PutNumber(index, src, factor, scaled);
            } catch (const std::exception&) {
                // The multiplication failed: the plain value.
                if (!scaled) throw;
                return PutNumber(index, src, factor, false);
            }
        case 'L': return PutRaw(index, src.AsBoolean() ? "T" : "F", false);
        case 'D': return PutRaw(index, FormatDateTime("yyyymmdd", src.AsDateTime()), false);
        case 'M': {
            const std::string bytes = t == ftBlob ? src.AsString() : Utf8ToCp866(src.AsString());
            // An empty memo keeps its field blank, which MemoBytes reads as no memo, and uses no
            // block.
            if (bytes.empty()) return;
            return PutMemo(index, bytes);
        }
        default:
            if (IsDateType(t)) return PutDateTime(index, src.AsDateTime());
            if (scaled) {
                const double v = src.DataType() == ftCurrency || src.DataType() == ftBCD ? src.AsCurrency().ToDouble()
                                                                                         : src.AsFloat();
                return PutText(index, FloatText(v * factor, f.length, 4));
            }
            return PutText(index, src.AsString());
    }
}

// Adds all records of source, moving its cursor to the end. A table that was closed is opened and
// closed again; one already open stays open. When a record fails, it is cancelled and the error
// passes on, while the records posted before it remain.
void T_DBF::AppendFromTable(TClientDataSet& source) {
    if (SafeRecordCount(&source) == 0) return;
    const bool wasOpen = Active();
    Open();
    try {
        // The DBF field of each position reads the source field it was mapped from.
        std::vector<int> map;
        for (const TDbfFieldDef& f : header_.fields) {
            int found = -1;
            for (const TDbfFieldDef& d : defs_)
                if (SameText(d.name, f.name)) found = source.FieldDefs().IndexOf(d.sourceName);
            // Without a matching definition, as when the table was not defined through this
            // object, the column's own name is looked up in the source. A column found in neither
            // way stays blank.
            if (found < 0) found = source.FieldDefs().IndexOf(f.name);
            map.push_back(found);
        }
        for (source.First(); !source.Eof(); source.Next()) {
            Append();
            try {
                for (std::size_t i = 0; i < map.size(); ++i) {
                    if (map[i] < 0) continue;
                    TField& src = source.Fields(map[i]);
                    if (FieldValueEmpty(&src)) continue;
                    if (IsDateType(src.DataType())) {
                        PutDateTime(static_cast<int>(i), src.AsDateTime());
                        continue;
                    }
                    // SetFieldValue reads the field at the DBF position: go through a one-field
                    // view of the mapping.
                    const TDbfFieldDef& f = header_.fields[i];
                    if (f.type == 'N') {
                        if (src.DataType() == ftBoolean)
                            PutRaw(static_cast<int>(i), src.AsBoolean() ? "1" : "0", true);
                        else if (StorageOf(src.DataType()) == StorageClass::Text)
                            PutRaw(static_cast<int>(i), src.AsString(), true);
                        else
                            PutNumber(static_cast<int>(i), src, 1.0, false);
                    } else if (f.type == 'L') {
                        PutRaw(static_cast<int>(i), src.AsBoolean() ? "T" : "F", false);
                    } else if (f.type == 'M') {
                        const std::string bytes =
                            src.DataType() == ftBlob ? src.AsString() : Utf8ToCp866(src.AsString());
                        PutMemo(static_cast<int>(i), bytes);
                    } else {
                        PutText(static_cast<int>(i), src.AsString());
                    }
                }
                Post();
            } catch (...) {
                Cancel();
                throw;
            }
        }
    } catch (...) {
        if (!wasOpen) Close();
        throw;
    }
    if (!wasOpen) Close();
}

// Reads one record, counted from 0. Held records must be written first, since the record asked for
// may be among them.
std::string T_DBF::ReadRecordBytes(int record) {
    if (!Active() || record < 0 || record >= RecordCount())
        throw std::runtime_error("T_DBF.ReadRecordBytes: нет записи " + std::to_string(record));
    FlushRecords();
    std::string bytes(header_.recordLength, '\0');
    std::fseek(file_, static_cast<long>(header_.headerLength) + static_cast<long>(record) * header_.recordLength,
               SEEK_SET);
    if (std::fread(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        throw std::runtime_error("T_DBF.ReadRecordBytes: файл короче записи " + std::to_string(record));
    return bytes;
}

// Number columns are padded on the left, so blanks are removed on both sides; a memo is returned
// with its blanks.
std::string T_DBF::FieldText(int record, int field) {
    const TDbfFieldDef& f = header_.fields.at(field);
    if (f.type == 'M') return Cp866ToUtf8(MemoBytes(record, field));
    const std::string bytes = ReadRecordBytes(record);
    return Cp866ToUtf8(Trim(std::string_view(bytes).substr(FieldOffset(field), f.length)));
}

std::string T_DBF::MemoBytes(int record, int field) {
    const std::string bytes = ReadRecordBytes(record);
    const std::string_view raw =
        Trim(std::string_view(bytes).substr(FieldOffset(field), header_.fields.at(field).length));
    if (raw.empty() || !memo_) return {};
    const std::uint32_t block = static_cast<std::uint32_t>(std::strtoul(std::string(raw).c_str(), nullptr, 10));
    std::string head(8, '\0');
    std::fseek(memo_, static_cast<long>(block) * kMemoBlock, SEEK_SET);
    // Block 0 is the memo file's header and never a memo; the four fixed bytes must be those
    // WriteMemo puts at the start of an entry.
    if (block == 0 || std::fread(head.data(), 1, 8, memo_) != 8 || head.compare(0, 4, "\xFF\xFF\x08\x00", 4) != 0)
        throw std::runtime_error("T_DBF.FieldText: повреждено примечание " + std::to_string(block));
    const std::uint32_t length = GetU32(head, 4);
    // The memo must lie inside the memo file: a damaged length never makes a huge buffer.
    const long memoAt = static_cast<long>(block) * kMemoBlock + 8;
    std::fseek(memo_, 0, SEEK_END);
    const long memoSize = std::ftell(memo_);
    // The test for less than 8 has to stand first: the subtraction is unsigned and would wrap
    // round to a huge length.
    if (length < 8 || static_cast<long>(length - 8) > memoSize - memoAt)
        throw std::runtime_error("T_DBF.FieldText: неверная длина примечания");
    std::fseek(memo_, memoAt, SEEK_SET);
    std::string text(length - 8, '\0');
    if (std::fread(text.data(), 1, text.size(), memo_) != text.size())
        throw std::runtime_error("T_DBF.FieldText: файл примечаний короче примечания");
    return text;
}

// Exports a whole dataset into a new table. Fields whose name starts with skip are left out, and a
// skip of 0 keeps all. An empty source writes nothing unless evenEmpty is set, and then gives a
// table with fields but no records.
void ExportTableToDbf(TClientDataSet& source, const std::string& fileName, char skip, bool evenEmpty) {
    if (SafeRecordCount(&source) == 0 && !evenEmpty) return;
    T_DBF dbf;
    dbf.TableLevel = 4;
    dbf.SetFileName(fileName);
    dbf.FieldDefs().clear();
    for (const TFieldDef& def : source.FieldDefs().Items())
        if (skip == 0 || def.name.empty() || def.name[0] != skip) dbf.AddFieldDefFrom(def);
    // Has to be set before CreateTable, which writes it into the header.
    dbf.LanguageID = 0x26;
    dbf.CreateTable();
    // Opens and closes the table itself, so an error on closing reaches the caller instead of
    // being swallowed by the destructor.
    dbf.AppendFromTable(source);
}
