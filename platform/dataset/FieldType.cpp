/*
 * Answers questions about field types: whether one is supported, its name, and the bytes a value
 * takes in a column or in the toolkit's record buffer. Support and names come from one table
 * searched linearly, while the two sizes come from switches of their own, so a new type has to be
 * considered in each place.
 */
#include "platform/dataset/FieldType.h"

namespace {

struct TypeInfo {
    TFieldType type;
    const char* name;
    StorageClass storage;
    int width;
};

constexpr TypeInfo kTypes[] = {
    {ftString, "string", StorageClass::Text, 8},
    {ftSmallint, "smallint", StorageClass::Int, 2},
    {ftInteger, "integer", StorageClass::Int, 4},
    {ftWord, "word", StorageClass::Int, 2},
    {ftBoolean, "boolean", StorageClass::Int, 1},
    {ftFloat, "float", StorageClass::Float, 8},
    {ftCurrency, "currency", StorageClass::Int, 8},
    {ftBCD, "bcd", StorageClass::Int, 8},
    {ftDate, "date", StorageClass::Int, 4},
    {ftTime, "time", StorageClass::Int, 4},
    {ftDateTime, "datetime", StorageClass::Float, 8},
    {ftAutoInc, "autoinc", StorageClass::Int, 4},
    {ftBlob, "blob", StorageClass::Text, 8},
    {ftMemo, "memo", StorageClass::Text, 8},
    {ftWideString, "widestring", StorageClass::Text, 8},
    {ftLargeint, "largeint", StorageClass::Int, 8},
};

// Takes an int so that a number outside the enumeration can be looked up as well; ftUnknown has no
// row and gives null.
const TypeInfo* Find(int type) {
    for (const TypeInfo& t : kTypes)
        if (t.type == type) return &t;
    return nullptr;
}

}  // namespace

bool FieldTypeSupported(int type) { return Find(type) != nullptr; }

int ColumnWidth(TFieldType type) {
    switch (type) {
        case ftBoolean: return 1;
        case ftSmallint:
        case ftWord: return 2;
        case ftInteger:
        case ftAutoInc:
        case ftDate:
        case ftTime: return 4;
        // Floats, date-times, money, 64-bit integers and text references.
        default: return 8;
    }
}

int NativeDataSize(TFieldType type, int size) {
    switch (type) {
        // Room for a terminator: 20 characters take 21 bytes here, and 42 as a wide string.
        case ftString: return size + 1;
        case ftWideString: return (size + 1) * 2;
        case ftSmallint:
        case ftWord:
        case ftBoolean: return 2;
        case ftInteger:
        case ftAutoInc:
        case ftDate:
        case ftTime: return 4;
        case ftFloat:
        case ftCurrency:
        case ftDateTime:
        case ftLargeint: return 8;
        case ftBCD: return 34;  // the toolkit's BCD record
        // Memos and blobs have no fixed size in the record.
        default: return 0;
    }
}

bool IsBlobType(TFieldType type) { return type == ftBlob || type == ftMemo; }

const char* FieldTypeName(TFieldType type) {
    const TypeInfo* t = Find(type);
    return t ? t->name : "unknown";
}

std::optional<TFieldType> FieldTypeFromName(std::string_view name) {
    // The match is exact, so "String" finds nothing.
    for (const TypeInfo& t : kTypes)
        if (name == t.name) return t.type;
    return std::nullopt;
}
