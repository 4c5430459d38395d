#pragma once
// The dataset files: a binary form of our own and an XML form.
//
// Binary (little-endian): the magic "TCDS\r\n\x1A\n", a 16-bit version (2) and 16 bits of
// flags (0); the field definitions (count; per field the name, type, size, precision and
// flags); the index definitions (count; per index name, fields, descending fields,
// case-insensitive fields, options); the row count; the rows column by column (a
// bitmap of the values present, then fixed-size values, or for texts and blobs the
// lengths followed by the bytes); for each index the rows in its order, so that loading
// checks the order instead of sorting; and the checksum of everything before it (see
// Checksum.h; files of version 1, alike otherwise, end in zlib's CRC-32 instead and are
// still read). Texts of the definitions are a 16-bit length and UTF-8 bytes. The change log is not kept: a file holds the rows as
// they are.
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
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class DataStore;

namespace datapacket {

// Takes the bytes of a file in pieces, in order; it throws to stop the writing.
using Sink = std::function<void(const char* data, std::size_t size)>;

void Save(const DataStore& store, TDataPacketFormat format, const Sink& out);
std::shared_ptr<DataStore> Load(std::string_view bytes, const std::string& place);

}  // namespace datapacket
