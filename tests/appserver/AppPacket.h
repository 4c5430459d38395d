#pragma once
// The test server's own reader and writer of dataset packets, the bodies of the link's "syst"
// records: a 26-byte header ("=UDSstruc=", text length, structure and rows section lengths,
// a 64-bit checksum), the text, the fields ("=UDS_meta=") and the rows ("=UDS_rset="). Written
// apart from the terminal's packet code, for the same reason as the record codec.
//
// Only the field kinds the handshake uses are known by name; other values travel as bytes. The
// declared size is written as given: 0 for the fixed-size kinds, the length of a string field.
// Every packet the server sends is written here (DatasetPacket.h builds its tables' on it).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace appserver {

enum PacketFieldType : std::uint8_t {
    kPacketString = 1,
    kPacketInteger = 3,
    kPacketBoolean = 5,
    kPacketDateTime = 11,
    kPacketBlob = 15,
    kPacketMemo = 16,
};

struct PacketField {
    std::string name;
    std::uint8_t type = kPacketString;
    std::uint16_t size = 0;
    bool required = false;
};

// Values as the packet carries them (strings in code page 1251 without their closing zero);
// nothing for a null value.
using PacketRow = std::vector<std::optional<std::string>>;

struct Packet {
    std::string text;
    std::vector<PacketField> fields;
    std::vector<PacketRow> rows;

    // One-row packets by name: each call adds a field and its value to the first row.
    Packet& Text(const std::string& name, std::string_view utf8, std::uint16_t size = 60);
    Packet& Int(const std::string& name, std::int32_t value);
    Packet& Bool(const std::string& name, bool value);
    Packet& Blob(const std::string& name, std::string_view bytes);

    // The first row's value of a field; the default when the field is missing or null.
    std::string TextOf(const std::string& name) const;  // UTF-8
    std::int32_t IntOf(const std::string& name, std::int32_t otherwise) const;
    bool BoolOf(const std::string& name) const;
    std::string BlobOf(const std::string& name) const;
    bool Has(const std::string& name) const;

private:
    const std::optional<std::string>* Find(const std::string& name) const;
    void Add(PacketField field, std::optional<std::string> value);
};

// The fields of the terminal's "tabl" request ("get1" asks for a table, "get2" calls a
// procedure) as the server reads them from its packet; texts in UTF-8.
struct RequestFields {
    int connection = 0;
    std::string tip;          // "get1" or "get2"
    std::string table;        // the table or procedure
    std::string wservis;      // its service group
    std::string param;        // "get2": the parameter text
    std::int32_t nomer = -1;  // "get2": the request's number
    std::string fault;        // why the packet could not be read; empty when it could
};

// The packet's bytes; raises for a text over 64000 bytes, a value over 32767 or a structure
// section longer than its length field can say. A string value is written without its trailing
// blanks and with a closing zero; other values as they are. Without fields the packet is its
// text alone.
std::string WritePacket(const Packet& packet);
// The checksum of a whole packet, its eight checksum bytes taken as zero: word 0 in the low half.
std::uint64_t PacketChecksum(std::string_view packet);
// Reads exactly the declared packet from bytes (more bytes are ignored); false, with the reason
// in fault, for anything that does not hold together. Never reads outside bytes.
bool ReadPacket(std::string_view bytes, Packet& packet, std::string& fault);
// A request's fields from its record's data (a packet); false, with fields.fault, when the data
// is no packet of one row.
bool ReadRequestFields(std::string_view tip, std::string_view data, RequestFields& fields);

}  // namespace appserver
