#pragma once
// The dataset packet: a free text, the structure of a dataset and its rows behind the header
// of uds_wire.h; the body of every structured message between the terminal and the
// application server.
//
//   structure section: "=UDS_meta=", then per field: type byte, size (u16), required byte,
//                      name length byte, name (1251)
//   rows section:      "=UDS_rset=", then per row and field: value length v (i16; -1 = null)
//                      and v bytes: strings in 1251 without trailing blanks plus a zero byte,
//                      memos in 1251, blobs as they are, other types in their native form
//
// Modes: 0 the text only, 1 the text and the structure, 2 the text, the structure and the rows.
// Every refusal is logged under "error" with its reason.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "session/wire/uds_wire.h"

class TClientDataSet;

// Writes a packet of the text (at most 64000 bytes in 1251) and, by mode, the structure and
// the rows of the dataset, whose cursor then stands after its last row. On success packet holds
// exactly the packet's bytes; on failure it is empty. A missing dataset is refused even in
// mode 0; so are values longer than 32767 bytes and sections longer than their length fields
// can say (UDS_CONVERT), rather than written with lengths that wrapped.
TUdsResult uds_packet_write(int mode, std::string_view text, TClientDataSet* dataset, std::string& packet);

// Reads a packet of length bytes (bytes after the declared packet are ignored). The text is
// set once the header and the checksum passed. Mode 1 gives a new, open and empty dataset with
// the packet's fields (change log off), mode 2 that dataset filled with its rows and on the
// first row; mode 0 gives no dataset. On failure dataset is empty. Every length, count and
// value size is checked against the section that holds it; a field type the engine cannot
// hold, a value that does not fit its field or a rows section that ends inside a row is
// refused with UDS_CONVERT.
TUdsResult uds_packet_read(int mode, const void* buffer, std::size_t length, std::unique_ptr<TClientDataSet>& dataset,
                           std::string& text);
