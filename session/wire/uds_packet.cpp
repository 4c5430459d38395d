/*
 * Turns a text and a dataset into one binary packet and back. A packet is a header, the text in
 * 1251, then by mode a labelled structure section describing the fields and a labelled rows
 * section holding their values. The header carries the three lengths and a checksum, so writing
 * fills it in last and reading checks it first. Rows hold no field names or types: values are
 * matched to the structure purely by position. Helpers report trouble by throwing, and the two
 * public routines turn that into a log line and a result code.
 */
#include "session/wire/uds_packet.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "foundation/DebugLog.h"
#include "platform/TextCodec.h"
#include "platform/dataset/ClientDataSet.h"

namespace {

constexpr const char* kWritePlace = "uds_packet_write";
constexpr const char* kReadPlace = "uds_packet_read";
// An integer, because the time writer takes a remainder by it.
constexpr std::int64_t kMSecsPerDayInt = 86400000;

// For use inside the try blocks of the public routines, where the exception ends as a log line and
// UDS_CONVERT. The place name is put in here, so the handlers log the message without adding it.
[[noreturn]] void Refuse(const char* place, const std::string& what) {
    throw std::runtime_error(std::string(place) + ": " + what);
}

// Only logs; the caller still has to return the same code itself.
void LogRefusal(const char* place, TUdsResult code, const std::string& what) {
    WriteLog(1, 1, std::string(place) + ": " + what + " (код " + std::to_string(code) + ")", "error");
}

// Most texts are plain ASCII, which reads the same in 1251 and in UTF-8: no conversion.
bool IsAscii(std::string_view s) {
    // The cast matters where char is signed: there a byte such as 0xC0 is negative and would pass
    // for ASCII.
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::string To1251(std::string s) { return IsAscii(s) ? s : Utf8ToCp1251(s); }

std::string FieldText(const TFieldDef& def) { return "поле '" + def.name + "'"; }

// ---- writing ------------------------------------------------------------------------------

void PutU16(std::string& out, std::uint16_t v) {
    // Low byte first by shifting, so the result does not depend on the host's byte order: 258
    // (0x0102) goes out as 02 01.
    const char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    out.append(b, 2);
}

void PutU32(std::string& out, std::uint32_t v) {
    char b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(v >> (8 * i));
    out.append(b, 4);
}

void PutU64(std::string& out, std::uint64_t v) {
    char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<char>(v >> (8 * i));
    out.append(b, 8);
}

void PutDouble(std::string& out, double v) {
    std::uint64_t bits;
    // Copies the bit pattern, not the numeric value; GetDouble does the reverse.
    std::memcpy(&bits, &v, 8);
    PutU64(out, bits);
}

// A value of v bytes; v must fit the signed 16-bit length.
void PutValue(std::string& out, const TFieldDef& def, std::string_view bytes) {
    // Checked before the cast below, which would silently drop high bits. A length from 0x8000 up
    // would also read back as negative, and 0xFFFF as a null.
    if (bytes.size() > kUdsMaxValue)
        Refuse(kWritePlace, FieldText(def) + ": значение длиной " + std::to_string(bytes.size()) + " байт больше " +
                                std::to_string(kUdsMaxValue));
    PutU16(out, static_cast<std::uint16_t>(bytes.size()));
    out.append(bytes);
}

// UTF-8 to UTF-16 code units, little endian.
std::string Utf16Bytes(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t c = Utf8Next(text, pos);
        if (c >= 0x10000) {
            // Code points above 0xFFFF take two units. For U+1F600 the remainder is 0xF600: its
            // upper bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
            c -= 0x10000;
            PutU16(out, static_cast<std::uint16_t>(0xD800 + (c >> 10)));
            PutU16(out, static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            PutU16(out, static_cast<std::uint16_t>(c));
        }
    }
    return out;
}

// Writes a non-null value of a fixed-width type as its length and then its bytes. ReadValue
// refuses a length other than the type's native size, so the lengths here must stay in step with
// uds_native_size.
void WriteFixed(std::string& out, const TField& field, const TFieldDef& def) {
    switch (def.dataType) {
        case ftSmallint:
        case ftWord:
            PutU16(out, 2);
            // Both types send the same low 16 bits; the reader tells them apart by type, so FF FF
            // is -1 for ftSmallint and 65535 for ftWord.
            PutU16(out, static_cast<std::uint16_t>(field.AsLargeInt()));
            return;
        case ftBoolean:
            PutU16(out, 2);
            PutU16(out, field.AsBoolean() ? 1 : 0);
            return;
        case ftInteger:
        case ftAutoInc:
            PutU16(out, 4);
            PutU32(out, static_cast<std::uint32_t>(field.AsLargeInt()));
            return;
        case ftLargeint:
            PutU16(out, 8);
            PutU64(out, static_cast<std::uint64_t>(field.AsLargeInt()));
            return;
        case ftDate: {
            std::int32_t native = 0;
            // Truncation drops the time of day, since only whole days are sent for a date.
            if (!uds_date_to_native(static_cast<std::int64_t>(std::trunc(field.AsDateTime())), native))
                Refuse(kWritePlace, FieldText(def) + ": дата вне допустимого диапазона");
            PutU16(out, 4);
            PutU32(out, static_cast<std::uint32_t>(native));
            return;
        }
        case ftTime: {
            const double v = field.AsDateTime();
            // Only the fraction of the day counts, and its sign is dropped: both 1.25 and -1.25
            // give 21600000 ms. A fraction just short of 1 can round up to 86400000, which the
            // reader refuses as outside the day, so the remainder turns it into 0.
            const std::int64_t ms = std::llround(std::fabs(v - std::trunc(v)) * kMSecsPerDay) % kMSecsPerDayInt;
            PutU16(out, 4);
            PutU32(out, static_cast<std::uint32_t>(ms));
            return;
        }
        case ftDateTime:
            PutU16(out, 8);
            PutDouble(out, uds_datetime_to_native(field.AsFloat()));
            return;
        case ftFloat:
            PutU16(out, 8);
            PutDouble(out, field.AsFloat());
            return;
        case ftCurrency:
            PutU16(out, 8);
            // Money travels as a floating-point number; the reader turns it back with
            // Currency::FromDouble and refuses what does not fit.
            PutDouble(out, field.AsCurrency().ToDouble());
            return;
        case ftBCD: {
            std::uint8_t bcd[34];
            // Works from the raw integer of the currency value, so no floating-point rounding
            // comes in. The result always has 34 bytes, whatever the number.
            uds_bcd_to_native(field.AsCurrency().raw, bcd);
            PutValue(out, def, std::string_view(reinterpret_cast<const char*>(bcd), sizeof bcd));
            return;
        }
        default: Refuse(kWritePlace, FieldText(def) + ": тип поля " + std::to_string(def.dataType) + " не передается");
    }
}

void WriteValue(std::string& out, const TField& field, const TFieldDef& def) {
    // Null is tested first because it has no bytes at all, only the length 0xFFFF, which the
    // reader sees as -1. An empty text is different: it has a length of its own.
    if (field.IsNull()) {
        PutU16(out, 0xFFFF);
        return;
    }
    switch (def.dataType) {
        case ftString: {
            std::string s = To1251(field.AsString());
            while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
            // The length counts this closing zero, so "AB" with trailing blanks goes out as length
            // 3 and the bytes 41 42 00, and an empty or blank text as length 1. The blanks are
            // lost for good. The zero is added after trimming, which would otherwise strip it.
            s.push_back('\0');
            PutValue(out, def, s);
            return;
        }
        case ftWideString: {
            std::string s = Utf16Bytes(field.AsString());
            // A wide text always fills its whole field plus a closing zero unit: with size 10 that
            // is 22 bytes, of which the text may take 20. The rest is zeros, and the reader stops
            // at the first zero unit.
            const std::size_t room = static_cast<std::size_t>(def.size + 1) * 2;
            if (s.size() + 2 > room) Refuse(kWritePlace, FieldText(def) + ": текст длиннее поля");
            s.resize(room, '\0');
            PutValue(out, def, s);
            return;
        }
        // Memos get no closing zero and no trimming, so their length is exactly that of the
        // converted text. Blobs are not even converted, as their bytes need not be text.
        case ftMemo: PutValue(out, def, To1251(field.AsString())); return;
        case ftBlob: PutValue(out, def, field.AsString()); return;
        default: WriteFixed(out, field, def);
    }
}

// The declared size on the wire: the size of texts, blobs and BCDs, 0 for fixed-size types.
int DeclaredSize(const TFieldDef& def) {
    switch (def.dataType) {
        case ftString:
        case ftWideString:
        case ftMemo:
        case ftBlob:
        case ftBCD: return def.size;
        default: return 0;
    }
}

// Describes each field by a type byte, a two-byte size, a required flag, a name length byte and
// the name, so a field named "nomer" takes 5 + 5 = 10 bytes. ReadStructure walks the same layout,
// and both must change together.
void WriteStructure(std::string& out, const std::vector<TFieldDef>& defs) {
    const std::size_t start = out.size();
    out.append(kUdsMetaLabel);
    for (const TFieldDef& def : defs) {
        const int size = DeclaredSize(def);
        if (size < 0 || size > 0xFFFF) Refuse(kWritePlace, FieldText(def) + ": размер " + std::to_string(size));
        std::string name = Utf8ToCp1251(def.name);
        // Cut after conversion, so the limit counts 1251 bytes, and with one byte per character no
        // letter is split.
        if (name.size() > kUdsMaxName) name.resize(kUdsMaxName);
        out.push_back(static_cast<char>(def.dataType));
        PutU16(out, static_cast<std::uint16_t>(size));
        out.push_back(def.required ? 1 : 0);
        out.push_back(static_cast<char>(name.size()));
        out.append(name);
    }
    // The header keeps this length in 16 bits; the check has to come before the caller's cast,
    // which would otherwise wrap it.
    if (out.size() - start > 0xFFFF)
        Refuse(kWritePlace, "раздел структуры длиной " + std::to_string(out.size() - start) + " больше 65535 байт");
}

// Room for a row as the field definitions bound it (memos and blobs guessed short), so that a
// large packet is not copied again and again while it grows.
std::size_t RowBound(const std::vector<TFieldDef>& defs) {
    std::size_t bound = 0;
    for (const TFieldDef& def : defs) {
        const int native = uds_native_size(static_cast<std::uint8_t>(def.dataType), def.size);
        // The 2 is the length prefix. An ftString of 60 counts as 2 + 61 = 63 with its closing
        // zero, and a type without a native size as 2 + 32. Being an estimate, it may fall short;
        // the string then simply grows.
        bound += 2 + static_cast<std::size_t>(def.dataType == ftString ? def.size + 1 : native > 0 ? native : 32);
    }
    return bound;
}

// Writes every record's values end to end, with no row count and no mark between rows. The
// dataset's cursor is moved and left at the end. Field i and definition i must describe the same
// column, as they are paired by index.
void WriteRows(std::string& out, TClientDataSet& ds, const std::vector<TFieldDef>& defs) {
    out.reserve(out.size() + kUdsRowsLabel.size() + RowBound(defs) * static_cast<std::size_t>(ds.RecordCount()));
    const std::size_t start = out.size();
    out.append(kUdsRowsLabel);
    std::vector<const TField*> fields;
    // Collected once for all rows: each field object gives the value of whichever record is
    // current.
    for (int i = 0; i < ds.FieldCount(); ++i) fields.push_back(&ds.Fields(i));
    ds.First();
    while (!ds.Eof()) {
        for (std::size_t f = 0; f < fields.size(); ++f) WriteValue(out, *fields[f], defs[f]);
        ds.Next();
    }
    if (out.size() - start > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        Refuse(kWritePlace, "раздел строк длиннее 2^31 байт");
}

// ---- reading ------------------------------------------------------------------------------

// Engine types for the packet's type bytes. The blob family keeps its bytes in a blob or a
// memo (a text in 1251, or in UTF-16 for the wide memo).
struct WireField {
    TFieldDef def;
    // Kept beside the engine type because several wire types share one: 39 and 16 both become
    // ftMemo, but only 39 is decoded as UTF-16.
    std::uint8_t wireType = 0;
};

bool EngineType(std::uint8_t wire, TFieldType& type) {
    switch (wire) {
        case 15:
        case 17:
        case 19:
        case 20:
        case 21:
        case 30: type = ftBlob; return true;
        case 16:
        case 18:
        case 31:
        case 39: type = ftMemo; return true;
        default:
            // This test guards the cast below, so that only type bytes the engine supports become
            // a TFieldType.
            if (!FieldTypeSupported(wire) || wire == ftUnknown) return false;
            type = static_cast<TFieldType>(wire);
            return true;
    }
}

std::vector<WireField> ReadStructure(const std::uint8_t* p, std::size_t size) {
    std::vector<WireField> fields;
    // Starts past the label, which the caller has already compared, so size is at least the
    // label's length.
    std::size_t pos = kUdsMetaLabel.size();
    while (pos < size) {
        // The fixed part of a description is 5 bytes. Comparing what is left, rather than adding
        // to pos, cannot overflow, as pos never passes size.
        if (size - pos < 5)
            Refuse(kReadPlace, "раздел структуры обрывается внутри описания поля " + std::to_string(fields.size() + 1));
        WireField f;
        f.wireType = p[pos];
        const int declared = uds_get_u16(p + pos + 1);
        f.def.required = p[pos + 3] != 0;
        const std::size_t n = p[pos + 4];
        pos += 5;
        if (size - pos < n)
            Refuse(kReadPlace, "имя поля " + std::to_string(fields.size() + 1) + " выходит за раздел структуры");
        f.def.name = Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(p + pos), n));
        pos += n;
        // Comes after the name is read so that the refusal can name the field.
        if (!EngineType(f.wireType, f.def.dataType))
            Refuse(kReadPlace, FieldText(f.def) + ": неподдерживаемый тип поля " + std::to_string(f.wireType));
        f.def.size = declared;
        fields.push_back(std::move(f));
    }
    return fields;
}

[[noreturn]] void BadSize(const WireField& f, int v) {
    Refuse(kReadPlace, FieldText(f.def) + ": неверная длина значения " + std::to_string(v));
}

double GetDouble(const std::uint8_t* p) {
    const std::uint64_t bits = uds_get_u64(p);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

std::string Utf16Text(const std::uint8_t* p, std::size_t bytes) {
    std::string out;
    // Takes two bytes at a time up to a zero unit or the end; an odd last byte is left out.
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        char32_t c = uds_get_u16(p + i);
        if (c == 0) break;
        // A high surrogate is joined only with a low one right behind it, which must lie within
        // the value: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. One without its
        // partner is passed on by itself.
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes) {
            const char32_t low = uds_get_u16(p + i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        Utf8Append(out, c);
    }
    return out;
}

// Stores v bytes (v > 0 for fixed-size types) as the field's value.
void ReadValue(TField& field, const WireField& f, const std::uint8_t* p, int v) {
    const TFieldDef& def = f.def;
    switch (def.dataType) {
        case ftString: {
            if (v == 0) {
                field.SetAsString("");
                return;
            }
            // The last byte is the closing zero and does not count: a field of size 60 accepts v
            // up to 61. The limit is applied to the 1251 bytes, before conversion to UTF-8 can
            // lengthen the text.
            if (v - 1 > field.Size()) BadSize(f, v);
            const std::string_view bytes(reinterpret_cast<const char*>(p), static_cast<std::size_t>(v - 1));
            if (IsAscii(bytes))
                field.SetAsString(bytes);
            else
                field.SetAsString(Cp1251ToUtf8(bytes));
            return;
        }
        case ftMemo: {
            const std::string_view bytes(reinterpret_cast<const char*>(p), static_cast<std::size_t>(v));
            if (f.wireType == 39)
                field.SetAsString(Utf16Text(p, bytes.size()));
            else if (IsAscii(bytes))
                field.SetAsString(bytes);
            else
                field.SetAsString(Cp1251ToUtf8(bytes));
            return;
        }
        case ftBlob:
            field.SetAsString(std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(v)));
            return;
        case ftWideString: {
            if (v == 0) return;
            // Whole units only, and no more than the field's size plus the closing zero unit: at
            // most 22 bytes for size 10. Shorter values are accepted, although the writer pads to
            // the full width.
            if (v % 2 != 0 || v > (field.Size() + 1) * 2) BadSize(f, v);
            field.SetAsString(Utf16Text(p, static_cast<std::size_t>(v)));
            return;
        }
        default: break;
    }
    if (v == 0) return;  // leaves the field as it is
    // The readers below take a fixed number of bytes from p without looking at v, so this check is
    // what keeps them within the value.
    if (v != uds_native_size(f.wireType, def.size)) BadSize(f, v);
    switch (def.dataType) {
        // The narrow signed cast restores the sign: FF FF becomes -1 here and stays 65535 on the
        // next line.
        case ftSmallint: field.SetAsLargeInt(static_cast<std::int16_t>(uds_get_u16(p))); return;
        case ftWord: field.SetAsLargeInt(uds_get_u16(p)); return;
        case ftBoolean: field.SetAsBoolean(uds_get_u16(p) != 0); return;
        case ftInteger:
        case ftAutoInc: field.SetAsLargeInt(static_cast<std::int32_t>(uds_get_u32(p))); return;
        case ftLargeint: field.SetAsLargeInt(static_cast<std::int64_t>(uds_get_u64(p))); return;
        case ftDate:
            field.SetAsDateTime(static_cast<double>(uds_native_to_date(static_cast<std::int32_t>(uds_get_u32(p)))));
            return;
        case ftTime: {
            const auto ms = static_cast<std::int32_t>(uds_get_u32(p));
            // A day runs from 0 to 86399999 ms. An accepted value becomes a fraction of the day,
            // so 43200000 gives 0.5.
            if (ms < 0 || ms >= kMSecsPerDayInt)
                Refuse(kReadPlace, FieldText(def) + ": время " + std::to_string(ms) + " мс вне суток");
            field.SetAsDateTime(static_cast<double>(ms) / kMSecsPerDay);
            return;
        }
        case ftDateTime: {
            TDateTime value = 0;
            if (!uds_native_to_datetime(GetDouble(p), value)) Refuse(kReadPlace, FieldText(def) + ": неверная дата");
            field.SetAsDateTime(value);
            return;
        }
        case ftFloat: field.SetAsFloat(GetDouble(p)); return;
        case ftCurrency: {
            const auto c = Currency::FromDouble(GetDouble(p));
            if (!c) Refuse(kReadPlace, FieldText(def) + ": денежное значение вне допустимого диапазона");
            field.SetAsCurrency(*c);
            return;
        }
        case ftBCD: {
            std::int64_t raw = 0;
            if (!uds_native_to_bcd(p, raw)) Refuse(kReadPlace, FieldText(def) + ": неверное значение BCD");
            field.SetAsCurrency(Currency::FromRaw(raw));
            return;
        }
        default: Refuse(kReadPlace, FieldText(def) + ": тип поля не читается");
    }
}

// Fills an open dataset whose fields were made from wire in the same order. The loop steps value
// by value, with f as the column; a row is begun at column 0 and posted after the last one. With
// three fields, the fourth value opens the second row.
void ReadRows(TClientDataSet& ds, const std::vector<WireField>& wire, const std::uint8_t* p, std::size_t size) {
    std::vector<TField*> fields;
    for (int i = 0; i < ds.FieldCount(); ++i) fields.push_back(&ds.Fields(i));
    std::size_t pos = kUdsRowsLabel.size();
    // Without fields there would be no column to index in the loop; a section that holds the label
    // alone is still accepted.
    if (fields.empty() && pos < size) Refuse(kReadPlace, "строки без полей");
    std::size_t f = 0;
    std::size_t row = 0;
    while (pos < size) {
        if (f == 0) {
            ds.Append();
            ++row;
        }
        if (size - pos < 2)
            Refuse(kReadPlace, "раздел строк обрывается в длине значения, строка " + std::to_string(row));
        // The signed reading makes 0xFFFF the null mark -1; lower values have no meaning and are
        // refused.
        const int v = static_cast<std::int16_t>(uds_get_u16(p + pos));
        pos += 2;
        if (v < -1) BadSize(wire[f], v);
        if (v == -1) {
            fields[f]->Clear();
        } else {
            // v is known not to be negative here, so the cast to an unsigned size keeps its value.
            if (static_cast<std::size_t>(v) > size - pos)
                Refuse(kReadPlace, FieldText(wire[f].def) + ": значение длиной " + std::to_string(v) +
                                       " выходит за раздел строк, строка " + std::to_string(row));
            ReadValue(*fields[f], wire[f], p + pos, v);
            pos += static_cast<std::size_t>(v);
        }
        if (++f == fields.size()) {
            ds.Post();
            f = 0;
        }
    }
    // The data ended between two values, with a row begun but not posted. The exception makes the
    // caller drop the whole dataset, earlier rows included.
    if (f != 0) Refuse(kReadPlace, "раздел строк обрывается внутри строки " + std::to_string(row));
    // Leaves the reader's caller at the first row, not at the last one appended.
    ds.First();
}

}  // namespace

// Mode 0 packs the text alone, mode 1 adds the structure and mode 2 the rows as well; a dataset is
// required in all three. The packet is cleared at the start and assigned only on success, so after
// a failure it is empty.
TUdsResult uds_packet_write(int mode, std::string_view text, TClientDataSet* dataset, std::string& packet) {
    packet.clear();
    if (!dataset) {
        LogRefusal(kWritePlace, UDS_NO_DATASET, "нет набора данных");
        return UDS_NO_DATASET;
    }
    try {
        const std::string text1251 = Utf8ToCp1251(text);
        if (text1251.size() > kUdsMaxText) {
            LogRefusal(
                kWritePlace, UDS_NO_DATASET,
                "текст длиной " + std::to_string(text1251.size()) + " байт больше " + std::to_string(kUdsMaxText));
            return UDS_NO_DATASET;
        }
        if (mode < 0 || mode > 2) Refuse(kWritePlace, "неизвестный режим " + std::to_string(mode));
        std::string out;
        out.reserve(kUdsHeaderLen + text1251.size() + 2048);
        // Holds the header's place with zeros, as the lengths are known only once the sections are
        // written.
        out.resize(kUdsHeaderLen);
        out.append(text1251);
        TUdsHeader header;
        header.textLen = static_cast<std::uint16_t>(text1251.size());
        if (mode >= 1) {
            const std::vector<TFieldDef> defs = dataset->FieldDefs().Items();
            const std::size_t start = out.size();
            WriteStructure(out, defs);
            header.structLen = static_cast<std::uint16_t>(out.size() - start);
            if (mode == 2) {
                const std::size_t rows = out.size();
                WriteRows(out, *dataset, defs);
                header.rowsLen = static_cast<std::int32_t>(out.size() - rows);
            }
        }
        // Taken only now, because appending may move the string's buffer.
        auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
        uds_put_header(bytes, header);
        // The checksum runs over the whole packet, so the header must already hold the lengths; it
        // is then written a second time to add the two checksum values.
        uds_checksum(bytes, out.size(), header.checksum0, header.checksum1);
        uds_put_header(bytes, header);
        // The room reserved for the rows may have been far more than they took.
        if (out.capacity() > 2 * out.size()) out.shrink_to_fit();
        packet = std::move(out);
        return UDS_OK;
    } catch (const std::bad_alloc&) {
        LogRefusal(kWritePlace, UDS_NO_MEMORY, "недостаточно памяти");
        return UDS_NO_MEMORY;
    } catch (const std::exception& e) {
        WriteLog(1, 1, std::string(e.what()) + " (код " + std::to_string(UDS_CONVERT) + ")", "error");
        return UDS_CONVERT;
    }
}

// Reads a packet in the order its parts can be relied on: header, checksum, text, labels, then
// fields and rows. Mode 0 stops after the text with no dataset, mode 2 loads the rows, and other
// modes give an empty dataset with the packet's fields.
TUdsResult uds_packet_read(int mode, const void* buffer, std::size_t length, std::unique_ptr<TClientDataSet>& dataset,
                           std::string& text) {
    dataset.reset();
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    TUdsHeader header;
    TUdsResult code = uds_read_header(p, length, header);
    if (code != UDS_OK) {
        LogRefusal(kReadPlace, code,
                   code == UDS_SHORT ? "пакет короче заголовка: " + std::to_string(length) + " байт"
                   : code == UDS_BAD_LABEL ? "нет метки =UDSstruc="
                                           : "пакет короче заявленной длины: " + std::to_string(length) + " байт");
        return code;
    }
    code = uds_verify_checksum(p, header);
    if (code != UDS_OK) {
        LogRefusal(kReadPlace, code, "контрольная сумма не совпадает");
        return code;
    }
    // Set before the sections are looked at, so the caller has the text even when the structure or
    // the rows are then refused.
    text = Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(p) + kUdsHeaderLen, header.textLen));
    if (mode == 0) return UDS_OK;

    const std::uint8_t* structure = p + kUdsHeaderLen + header.textLen;
    // The length is compared first, so that memcmp does not run past a section shorter than its
    // label.
    if (header.structLen < kUdsMetaLabel.size() ||
        std::memcmp(structure, kUdsMetaLabel.data(), kUdsMetaLabel.size()) != 0) {
        LogRefusal(kReadPlace, UDS_BAD_META, "нет метки =UDS_meta=");
        return UDS_BAD_META;
    }
    const std::uint8_t* rows = structure + header.structLen;
    if (mode == 2 && (static_cast<std::size_t>(header.rowsLen) < kUdsRowsLabel.size() ||
                      std::memcmp(rows, kUdsRowsLabel.data(), kUdsRowsLabel.size()) != 0)) {
        LogRefusal(kReadPlace, UDS_BAD_ROWS, "нет метки =UDS_rset=");
        return UDS_BAD_ROWS;
    }
    try {
        const std::vector<WireField> wire = ReadStructure(structure, header.structLen);
        auto ds = std::make_unique<TClientDataSet>();
        for (const WireField& f : wire) ds->FieldDefs().Add(f.def.name, f.def.dataType, f.def.size, f.def.required);
        ds->SetLogChanges(false);
        ds->CreateDataSet();
        if (mode == 2) ReadRows(*ds, wire, rows, static_cast<std::size_t>(header.rowsLen));
        // Handed over only when complete: on an exception the half-filled dataset is freed and the
        // caller's pointer stays null.
        dataset = std::move(ds);
        return UDS_OK;
    } catch (const std::bad_alloc&) {
        // Both handlers go on to the same UDS_CONVERT below; only the log tells lack of memory
        // from bad data.
        LogRefusal(kReadPlace, UDS_CONVERT, "недостаточно памяти");
    } catch (const std::exception& e) {
        WriteLog(1, 1, std::string(e.what()) + " (код " + std::to_string(UDS_CONVERT) + ")", "error");
    }
    return UDS_CONVERT;
}
