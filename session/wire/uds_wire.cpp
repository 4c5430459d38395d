/*
 * Turns packet headers, the checksum and single field values into little-endian bytes and back,
 * without keeping any state. For writing, the section lengths must stand in the buffer before
 * uds_checksum runs, because the sum covers them; its two words are stored afterwards. For
 * reading, uds_read_header first proves that the declared packet fits the bytes given, and only
 * then may uds_verify_checksum walk over it. The value converters that can fail return false and
 * leave their output untouched.
 */
#include "session/wire/uds_wire.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Day number of 1899-12-30 counted from 1 January of year 1 (that day being 1).
constexpr std::int64_t kDateDelta = 693594;
constexpr std::int64_t kMSecsPerDayInt = 86400000;

}  // namespace

// Shifting makes the bytes the same on every host and needs no alignment of p: 0x1234 is stored as
// 34 12.
void uds_put_u16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void uds_put_u32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void uds_put_u64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint16_t uds_get_u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t uds_get_u32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

std::uint64_t uds_get_u64(const std::uint8_t* p) {
    return std::uint64_t{uds_get_u32(p)} | (std::uint64_t{uds_get_u32(p + 4)} << 32);
}

std::size_t TUdsHeader::PacketLen() const {
    // Cast to size_t, a negative length would become a huge number. 0 cannot be mistaken for a
    // real size, as even an empty packet has 26 bytes.
    if (rowsLen < 0) return 0;
    return kUdsHeaderLen + textLen + structLen + static_cast<std::size_t>(rowsLen);
}

// c holds (i + 1) * 256, which leaves its low byte free for b, so a byte's square depends on where
// it stands. For a first byte 0x3D, u is 317, s is 18 and h becomes 317 * 317 = 100489.
void uds_checksum(const std::uint8_t* bytes, std::size_t size, std::uint32_t& word0, std::uint32_t& word1) {
    std::uint64_t h = 0;
    std::uint64_t c = 256;
    for (std::size_t i = 0; i < size; ++i) {
        // The checksum's own bytes are masked rather than skipped, so c still advances over them
        // and later bytes keep their positions in the sum.
        const std::uint8_t b = i >= kUdsChecksumAt && i < kUdsChecksumAt + 8 ? 0 : bytes[i];
        const std::uint64_t u = c | b;
        c += 256;
        const int s = static_cast<int>(((u >> 2) ^ u) & 31);
        h = std::rotl(h, s);
        h ^= u * u;
    }
    word1 = static_cast<std::uint32_t>(h >> 32);
    word0 = static_cast<std::uint32_t>(h) ^ word1;
}

void uds_put_header(std::uint8_t* packet, const TUdsHeader& header) {
    std::memcpy(packet, kUdsLabel.data(), kUdsLabel.size());
    uds_put_u16(packet + 10, header.textLen);
    uds_put_u16(packet + 12, header.structLen);
    uds_put_u32(packet + 14, static_cast<std::uint32_t>(header.rowsLen));
    uds_put_u32(packet + 18, header.checksum0);
    uds_put_u32(packet + 22, header.checksum1);
}

TUdsResult uds_read_header(const std::uint8_t* packet, std::size_t size, TUdsHeader& header) {
    if (!packet || size < kUdsHeaderLen) return UDS_SHORT;
    if (std::memcmp(packet, kUdsLabel.data(), kUdsLabel.size()) != 0) return UDS_BAD_LABEL;
    // The header is filled before its lengths are judged, so after UDS_TRUNCATED it holds declared
    // values that must not be used to read the buffer.
    header.textLen = uds_get_u16(packet + 10);
    header.structLen = uds_get_u16(packet + 12);
    header.rowsLen = static_cast<std::int32_t>(uds_get_u32(packet + 14));
    header.checksum0 = uds_get_u32(packet + 18);
    header.checksum1 = uds_get_u32(packet + 22);
    // A negative rows length declares no packet that the bytes could hold.
    if (header.rowsLen < 0 || header.PacketLen() > size) return UDS_TRUNCATED;
    return UDS_OK;
}

// Needs a header that uds_read_header accepted: the buffer's size is not passed, and PacketLen
// alone decides how far the bytes are read.
TUdsResult uds_verify_checksum(const std::uint8_t* packet, const TUdsHeader& header) {
    std::uint32_t w0 = 0, w1 = 0;
    uds_checksum(packet, header.PacketLen(), w0, w1);
    return w0 == header.checksum0 && w1 == header.checksum1 ? UDS_OK : UDS_CHECKSUM_BAD;
}

TUdsValueForm uds_value_form(std::uint8_t type) {
    switch (type) {
        case 1: return TUdsValueForm::String;
        case 15:
        case 16:
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
        case 30:
        case 31:
        case 39: return TUdsValueForm::Blob;
        // Without its own case, type 0 would pass the test below and count as Native.
        case 0: return TUdsValueForm::Unknown;
        default: return type <= 41 ? TUdsValueForm::Native : TUdsValueForm::Unknown;
    }
}

int uds_native_size(std::uint8_t type, int size) {
    switch (type) {
        case 2:
        case 4:
        case 5:  // ftSmallint, ftWord, ftBoolean
            return 2;
        case 3:
        case 14:
        case 9:
        case 10:  // ftInteger, ftAutoInc, ftDate, ftTime
            return 4;
        case 6:
        case 7:
        case 11:
        case 25:  // ftFloat, ftCurrency, ftDateTime, ftLargeint
            return 8;
        case 8:  // ftBCD
            return 34;
        case 24:  // ftWideString: UTF-16 code units and a zero one
            return (size + 1) * 2;
        default: return 0;
    }
}

// The sum is made in 64 bits so that the range test sees the true value. Day 0 gives 693594, day
// -693593 gives 1.
bool uds_date_to_native(std::int64_t days, std::int32_t& native) {
    const std::int64_t n = days + kDateDelta;
    if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max()) return false;
    native = static_cast<std::int32_t>(n);
    return true;
}

std::int64_t uds_native_to_date(std::int32_t native) { return std::int64_t{native} - kDateDelta; }

double uds_datetime_to_native(TDateTime value) {
    // The whole part is the day and the absolute fraction the time, also before 1899-12-30.
    double day = std::trunc(value);
    std::int64_t ms = std::llround(std::fabs(value - day) * kMSecsPerDay);
    // Rounding can fill the day: 0.9999999999 gives 86400000 ms, which must become midnight of the
    // next day. The same step is right for negative values, whose fraction also runs forward in
    // time.
    if (ms >= kMSecsPerDayInt) {
        ms -= kMSecsPerDayInt;
        day += 1;
    }
    return (day + static_cast<double>(kDateDelta)) * kMSecsPerDay + static_cast<double>(ms);
}

bool uds_native_to_datetime(double native, TDateTime& value) {
    // Beyond 2^53 milliseconds a double no longer holds whole milliseconds: no date is there.
    if (!std::isfinite(native) || std::fabs(native) > 9.0e15) return false;
    const auto total = static_cast<std::int64_t>(std::llround(native));
    std::int64_t days = total / kMSecsPerDayInt;
    std::int64_t ms = total % kMSecsPerDayInt;
    // Division truncates toward zero, but ms must lie in 0..86399999: a total of -1 gives day 0
    // and -1 ms, corrected to day -1 and 86399999 ms.
    if (ms < 0) {
        ms += kMSecsPerDayInt;
        days -= 1;
    }
    const double day = static_cast<double>(days - kDateDelta);
    // Before day 0 the time is subtracted, so day -1 with 21600000 ms gives -1.25, which is 06:00
    // on 1899-12-29.
    value = day < 0 ? day - static_cast<double>(ms) / kMSecsPerDay : day + static_cast<double>(ms) / kMSecsPerDay;
    return true;
}

// -12345, that is -1.2345, gives precision 5, the byte 0x84 and the digits 12 34 50. The clearing
// comes first because the digits are ORed in.
void uds_bcd_to_native(std::int64_t tenThousandths, std::uint8_t* out34) {
    std::memset(out34, 0, 34);
    const bool negative = tenThousandths < 0;
    // The magnitude of the smallest int64 does not fit int64: work unsigned.
    const std::uint64_t magnitude =
        negative ? ~static_cast<std::uint64_t>(tenThousandths) + 1 : static_cast<std::uint64_t>(tenThousandths);
    std::string digits = std::to_string(magnitude);
    if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');  // at least "0" and four decimals
    out34[0] = static_cast<std::uint8_t>(digits.size());
    out34[1] = static_cast<std::uint8_t>((negative ? 0x80 : 0) | 4);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const auto nibble = static_cast<std::uint8_t>(digits[i] - '0');
        out34[2 + i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? nibble << 4 : nibble);
    }
}

bool uds_native_to_bcd(const std::uint8_t* in34, std::int64_t& tenThousandths) {
    const int precision = in34[0];
    const int places = in34[1] & 0x3F;
    const bool negative = in34[1] & 0x80;
    // 64 digits fill the 32 bytes exactly, so this bound keeps the loop inside the record.
    if (precision > 64 || places > precision || (in34[1] & 0x40)) return false;
    // Accumulate the digits up to the fourth decimal; the fifth decides the rounding.
    const int kept = precision - places + std::min(places, 4);
    // 1.234567 has precision 7 and 6 places, so kept is 5: 12345 goes into v and the following 6
    // rounds it to 12346. Later digits are still read, to refuse a nibble above 9.
    unsigned __int128 v = 0;
    for (int i = 0; i < precision; ++i) {
        const int nibble = i % 2 == 0 ? in34[2 + i / 2] >> 4 : in34[2 + i / 2] & 0x0F;
        if (nibble > 9) return false;
        if (i < kept) {
            v = v * 10 + static_cast<unsigned>(nibble);
            if (v > (static_cast<unsigned __int128>(1) << 63)) return false;
        } else if (i == kept && nibble >= 5) {
            v += 1;
        }
    }
    // Fewer than four places are scaled up: 1.50 arrives as 150 with 2 places and becomes 15000.
    for (int p = places; p < 4; ++p) {
        v *= 10;
        if (v > (static_cast<unsigned __int128>(1) << 63)) return false;
    }
    const auto limit = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (v > limit + 1) return false;
        // 2^63 does not fit a positive int64, so it cannot be cast and then negated like the other
        // magnitudes.
        tenThousandths = v == limit + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(v);
    } else {
        if (v > limit) return false;
        tenThousandths = static_cast<std::int64_t>(v);
    }
    return true;
}
