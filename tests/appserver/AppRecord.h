#pragma once
// The test server's own reader and writer of the link's message records. It is written apart
// from the terminal's record code on purpose: a fault in one must not be mirrored in the other.
//
// A record: a 15-byte header (ver, flags, hlen, len, N, clas, tip), an address block whose shape
// depends on the format version (1 to 6), and the data part. Little-endian; the short strings of
// the address block are a length byte and up to 17 characters of code page 1251.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace appserver {

constexpr std::size_t kHeaderLength = 15;
constexpr std::size_t kMaxRecordLength = 65535;
// Sequence numbers run 1..64000 and then start again at 1.
constexpr std::uint16_t kLastSequenceNumber = 64000;

constexpr std::uint8_t kFlagAddressPlain = 0x01;
constexpr std::uint8_t kFlagBodyEnciphered = 0x10;
constexpr std::uint8_t kFlagDataEnciphered = 0x40;
constexpr std::uint8_t kFlagWholeEnciphered = 0x80;

// What the writer builds. Fields that a version does not carry are ignored. The overrides write
// impossible values on purpose, for records that test the terminal's checks.
struct RecordSpec {
    std::uint8_t ver = 1;
    std::uint8_t flags = 0;
    std::string clas;  // cut or blank-padded to four characters
    std::string tip;   // the same; versions 4 and 5 carry the two codes below instead
    std::uint16_t typeCode = 0;
    std::uint16_t serviceCode = 0;
    std::string wservis;    // versions 2, 3, 6 (UTF-8, written in code page 1251)
    std::string server;     // versions 2, 3, 4, 6
    std::int32_t clN = -1;  // versions 3, 6
    std::int32_t clA = -1;
    std::string sour;
    std::int32_t sourN = -1;  // -1, -1: the source is a server
    std::int32_t sourA = -1;
    std::int32_t threadN = 0;  // version 4
    std::int32_t threadA = 0;
    std::uint8_t dtip = 0;  // version 6; 1 = the data is text
    std::string data;       // bytes as they go on the wire
    // The data instead of `data` when set: parts a server keeps and sends again are shared by
    // every record that carries them, not copied into each.
    std::shared_ptr<const std::string> shared;
    std::optional<std::uint16_t> n;    // sequence number; the sender's next one when absent
    std::optional<std::uint16_t> len;  // written in place of the true total length
    std::optional<std::uint8_t> hlen;  // written in place of 15
    std::optional<std::int32_t> l;     // written in place of the data length (versions 2, 3, 6)
    // Written in place of the length bytes of the short strings (up to 255, above 17 is past
    // the field); the characters written stay the true ones.
    std::optional<std::uint8_t> wservisLength;
    std::optional<std::uint8_t> serverLength;
    std::optional<std::uint8_t> sourLength;
    // Enciphered last, as the link's test cipher deciphers (TestCipher.h): the whole-record
    // flag is added to `flags` and every byte after the header flipped.
    bool enciphered = false;
    // With a handshake (AppHandshake.h): sent as it is even once the session enciphers whole
    // records; and zero bytes that only the enciphered form carries after the data, so that the
    // record deciphers to more than its `len` can say.
    bool plain = false;
    std::size_t sealedPadding = 0;

    std::string_view Data() const { return shared ? std::string_view(*shared) : std::string_view(data); }
};

// What the reader found in one record. The texts of the address block are UTF-8.
struct Record {
    std::string bytes;  // the record exactly as it arrived
    std::uint8_t ver = 0;
    std::uint8_t flags = 0;
    std::uint8_t hlen = 0;
    std::uint16_t len = 0;
    std::uint16_t n = 0;
    std::string clas;  // four characters, blanks kept
    std::string tip;   // four bytes as they are (the two codes in versions 4 and 5)
    std::uint16_t typeCode = 0;
    std::uint16_t serviceCode = 0;
    std::string wservis;
    std::string server;
    std::int32_t clN = 0;
    std::int32_t clA = 0;
    std::string sour;
    std::int32_t sourN = 0;
    std::int32_t sourA = 0;
    std::int32_t threadN = 0;
    std::int32_t threadA = 0;
    std::int32_t l = 0;
    std::uint8_t dtip = 0;
    std::string data;
    // Empty when the record is well formed; otherwise what is wrong with it, for the tests.
    std::string fault;

    bool Is(std::string_view kind, std::string_view code) const;
};

// Text cut or blank-padded to the four characters of `clas` and `tip`.
std::string Field4(std::string_view text);

// The number that follows n: 64000 and 0 are followed by 1.
std::uint16_t NextSequenceNumber(std::uint16_t n);

// The record's bytes; `n` is written unless `rs.n` is set. A record longer than 65535
// bytes cannot be written and raises.
std::string EncodeRecord(const RecordSpec& rs, std::uint16_t n);

// Reads one record from exactly the bytes the cutter gave; never reads outside them. Faults are
// reported in Record::fault, never raised.
Record ReadRecord(std::string_view bytes);

// One line about a record for the server's log.
std::string RecordText(const Record& record);

}  // namespace appserver
