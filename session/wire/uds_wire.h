#pragma once
// The byte level of the dataset packet, the body of every structured message: the 26-byte
// header with the section lengths and the 64-bit checksum, the field type bytes, and the
// native forms in which values of fixed-size types travel. Little endian throughout.
//
//   0  "=UDSstruc="   10  text length L (u16)   12  structure length M (u16)
//   14 rows length R (i32)   18 checksum word 0   22 checksum word 1   26 text, structure, rows

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/DateTime.h"

inline constexpr std::string_view kUdsLabel = "=UDSstruc=";
inline constexpr std::string_view kUdsMetaLabel = "=UDS_meta=";
inline constexpr std::string_view kUdsRowsLabel = "=UDS_rset=";
inline constexpr std::size_t kUdsHeaderLen = 26;
inline constexpr std::size_t kUdsChecksumAt = 18;
inline constexpr std::size_t kUdsMaxText = 64000;
inline constexpr std::size_t kUdsMaxValue = 32767;  // a value length is signed 16-bit
inline constexpr std::size_t kUdsMaxName = 255;

// Result codes of the writer and the reader.
enum TUdsResult : int {
    UDS_OK = 0,
    UDS_NO_DATASET = 1,        // writer: no dataset, or a text over 64000 bytes
    UDS_SHORT = 11,            // reader: 25 bytes or fewer
    UDS_BAD_LABEL = 12,        // reader: not "=UDSstruc="
    UDS_TRUNCATED = 13,        // reader: fewer bytes than the header declares
    UDS_CHECKSUM_FAILED = 14,  // reader: the checksum could not be computed
    UDS_CHECKSUM_BAD = 15,     // reader: the checksum does not match
    UDS_BAD_META = 21,         // reader: the structure section lacks "=UDS_meta="
    UDS_BAD_ROWS = 31,         // reader: the rows section lacks "=UDS_rset="
    UDS_CONVERT = 201,         // both: any other failure while converting
    UDS_WRITE_CHECKSUM = 202,  // writer: the checksum could not be computed
    UDS_NO_MEMORY = 210,       // writer: out of memory
};

// The section lengths of a header.
struct TUdsHeader {
    std::uint16_t textLen = 0;    // L
    std::uint16_t structLen = 0;  // M
    std::int32_t rowsLen = 0;     // R
    std::uint32_t checksum0 = 0;
    std::uint32_t checksum1 = 0;

    // 26 + L + M + R, the whole packet; 0 for a negative R.
    std::size_t PacketLen() const;
};

// The packet checksum over size bytes; the eight bytes at 18..25 count as zeros whatever the
// buffer holds there, so a received packet is checked without changing it. Word 0 is the low
// half of the 64-bit sum XOR its high half, word 1 the high half.
void uds_checksum(const std::uint8_t* bytes, std::size_t size, std::uint32_t& word0, std::uint32_t& word1);

// Writes the label, the lengths and the checksum words at the front of a packet of 26 bytes or more.
void uds_put_header(std::uint8_t* packet, const TUdsHeader& header);
// Steps 11, 12 and 13 of reading: length, label, declared size against the bytes given.
TUdsResult uds_read_header(const std::uint8_t* packet, std::size_t size, TUdsHeader& header);
// The stored checksum against the one computed over the declared packet (15 on a difference).
TUdsResult uds_verify_checksum(const std::uint8_t* packet, const TUdsHeader& header);

// How the values of a field type travel.
enum class TUdsValueForm : std::uint8_t {
    Unknown,  // a type the packets do not carry
    String,   // type 1: 1251 bytes without trailing blanks and a zero byte
    Blob,     // 15..21, 30, 31, 39: the bytes as they are
    Native,   // every other type: its fixed-size native form
};
TUdsValueForm uds_value_form(std::uint8_t type);
// Bytes of the native form of a type; 0 for the types without one (strings, blobs, unknown).
// size is the field's declared size (it matters to wide strings).
int uds_native_size(std::uint8_t type, int size);

// Native forms of dates and times: ftDate is the day number counted from 1 January of year 1
// (that day is 1), ftTime the milliseconds since midnight, ftDateTime the day number times
// 86,400,000 plus the milliseconds, as a double. Whole days here are TDateTime's (day 0 is
// 1899-12-30).
// False for a day the 32-bit form cannot hold.
bool uds_date_to_native(std::int64_t days, std::int32_t& native);
std::int64_t uds_native_to_date(std::int32_t native);
double uds_datetime_to_native(TDateTime value);
// False for a value that is not a finite number of milliseconds.
bool uds_native_to_datetime(double native, TDateTime& value);

// ftBCD travels as the toolkit's 34-byte BCD record (precision, sign and decimal places, 32
// bytes of packed digits); the engine holds it in ten-thousandths.
void uds_bcd_to_native(std::int64_t tenThousandths, std::uint8_t* out34);
// False for a malformed record or a value that does not fit; digits past the fourth decimal
// are rounded half away from zero.
bool uds_native_to_bcd(const std::uint8_t* in34, std::int64_t& tenThousandths);

// Little-endian numbers.
void uds_put_u16(std::uint8_t* p, std::uint16_t v);
void uds_put_u32(std::uint8_t* p, std::uint32_t v);
void uds_put_u64(std::uint8_t* p, std::uint64_t v);
std::uint16_t uds_get_u16(const std::uint8_t* p);
std::uint32_t uds_get_u32(const std::uint8_t* p);
std::uint64_t uds_get_u64(const std::uint8_t* p);
