#pragma once
// The dataset files: a binary form of our own and an XML form.
//
// Binary (little-endian): the magic "TCDS\r\n\x1A\n", a 16-bit version (2) and 16 bits of
// flags (0); the field definitions (count; per field the name, type, size, precision and
// flags); the index definitions (count; per index name, fields, descending fields,
// case-insensitive fields, options); the row count; the rows column by column: for
// fixed-size values a bitmap of the values present and the values; for texts and blobs
// the size of their arena (64 bits), the bitmap of values present, the bitmap of values
// kept in place, eight bytes per row (a value kept in place, padded with zeros, or where
// its entry begins in the arena) and the arena, entries of a varint length and the bytes
// -- the column's own layout, so that loading copies blocks and only checks that each
// entry lies inside the arena (values of absent rows are zeros, and no overwritten or
// deleted text is kept); then for each index the rows in
// its order, so that loading checks the order instead of sorting; and the checksum of
// everything before it (see Checksum.h). Texts of the definitions are a 16-bit length and
// UTF-8 bytes. The change log is not kept: a file holds the rows as they are.
// Version 1 files are still read: they keep texts as a 32-bit length per row, the total
// and the bytes one after another, and end in zlib's CRC-32.
//
// XML: <DATAPACKET Version="1"> with <METADATA> (<FIELDS> of <FIELD attrname fieldtype
// WIDTH PRECISION required readonly>, <INDEXES> of <INDEX name fields descfields
// caseinsfields options>) and <ROWDATA> of <ROW>, whose attribute cN holds the text of
// field N (absent for null) or bN its bytes in base64 (blobs, and texts that XML
// cannot carry). Date-times that are whole milliseconds are written as ISO text,
// others as numbers, so that every value reads back exactly.
//
// Loading checks the version, every count and length against the size of the data, the
// checksum and the index orders, and refuses damaged data with std::runtime_error led
// by the caller's place; it never reads outside the data.

#include "platform/dataset/ClientDataSet.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class DataStore;

namespace datapacket {

// Takes the bytes of a file in pieces, in order; it throws to stop the writing.
using Sink = std::function<void(const char* data, std::size_t size)>;

// Where the bytes of a file come from.
class Input {
public:
    virtual ~Input() = default;
    virtual std::uint64_t Size() const = 0;
    // Copies size bytes from offset at (inside the file) into dst; throws when it cannot.
    virtual void Read(std::uint64_t at, void* dst, std::size_t size) const = 0;
};

// Bytes already in memory.
class BytesInput : public Input {
public:
    explicit BytesInput(std::string_view bytes) : bytes_(bytes) {}
    std::uint64_t Size() const override;
    void Read(std::uint64_t at, void* dst, std::size_t size) const override;

private:
    std::string_view bytes_;
};

void Save(const DataStore& store, TDataPacketFormat format, const Sink& out);
// The binary form of a dataset of fields, without indexes, holding rows (slots) of store in their
// order, as a copy of them made by posts would be saved: field i takes store's field from[i] (of
// its type and size; none when negative), floats made canonical and an auto-increment's nulls
// numbered, and where scaled[i] is set each value times factor as fieldvalue::Scaled makes it.
// A required field left null is refused before anything is written.
void SaveRows(const DataStore& store, const std::vector<std::uint32_t>& rows, const std::vector<TFieldDef>& fields,
              const std::vector<int>& from, const std::vector<bool>& scaled, double factor, const Sink& out);
// The binary form is read piece by piece, each block straight into the column that keeps
// it; the XML form is read whole first.
std::shared_ptr<DataStore> Load(const Input& in, const std::string& place);
// The field definitions of a file: of the binary form read from its head, the rest summed
// against the checksum (a damaged file raises), of the XML form from the whole file read.
std::vector<TFieldDef> LoadFieldDefs(const Input& in, const std::string& place);

}  // namespace datapacket
