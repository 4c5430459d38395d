#pragma once
// Field types of the dataset engine. The numbers are those of the toolkit's field type
// enumeration, which the dataset packets on the wire carry as one byte.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum TFieldType : std::uint8_t {
    ftUnknown = 0,
    ftString = 1,  // UTF-8 text; Size is the most characters it holds
    ftSmallint = 2,
    ftInteger = 3,
    ftWord = 4,
    ftBoolean = 5,
    ftFloat = 6,
    ftCurrency = 7,  // 64-bit count of ten-thousandths
    ftBCD = 8,       // BCD(18,4): kept like a currency
    ftDate = 9,      // whole days
    ftTime = 10,     // milliseconds of the day
    ftDateTime = 11,
    ftAutoInc = 14,
    ftBlob = 15,
    ftMemo = 16,
    ftWideString = 24,
    ftLargeint = 25,
};

// How a value of a type is held in a cell and in a column.
enum class StorageClass : std::uint8_t { Int, Float, Text };

bool FieldTypeSupported(int type);
// Inline: the dataset asks it for every cell it reads, writes or compares.
inline StorageClass StorageOf(TFieldType type) {
    switch (type) {
        case ftString:
        case ftWideString:
        case ftMemo:
        case ftBlob: return StorageClass::Text;
        case ftFloat:
        case ftDateTime: return StorageClass::Float;
        default: return StorageClass::Int;
    }
}
// Bytes per value in a column: 1, 2, 4 or 8 (8 for the texts' references).
int ColumnWidth(TFieldType type);
// The size a value occupies in the toolkit's record buffer (a field's DataSize).
int NativeDataSize(TFieldType type, int size);
// memo and blob
bool IsBlobType(TFieldType type);
// Lower-case name without "ft": "string", "bcd", ... ("unknown" for others).
const char* FieldTypeName(TFieldType type);
std::optional<TFieldType> FieldTypeFromName(std::string_view name);

// One value of a field outside the columns: in edit buffers, keys and the change log.
// Int holds every integer-like type (booleans 0/1, dates as days, times as milliseconds,
// currency and BCD as ten-thousandths); Float holds float and date-time; Text the bytes.
struct Cell {
    bool null = true;
    std::int64_t i = 0;
    double d = 0;
    std::string s;

    bool operator==(const Cell&) const = default;
};
