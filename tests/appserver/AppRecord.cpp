/*
 * Converts between the structured form of a record and its bytes on the wire, with one set of
 * offsets per format version serving both directions. The writer starts from a zero-filled string
 * of the final length and puts each field at its fixed place; enciphering has to be the last step.
 * The reader keeps the raw bytes first, then takes the header, the address block and the data, and
 * gathers what is wrong in one fault text, going on as long as the remaining bytes allow it.
 */
#include "tests/appserver/AppRecord.h"

#include "platform/TextCodec.h"
#include "tests/appserver/TestCipher.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace appserver {

namespace {

// With its length byte a short string takes 18 bytes, which is the distance between two
// neighbouring ones: 15, 33, 51.
constexpr std::size_t kShortStringMax = 17;

// Offsets of the fields of the address blocks.
constexpr std::size_t kV2Wservis = 15, kV2Server = 33, kV2L = 51, kV2Data = 55;
// Two short strings (15 + 18 = 33, 33 + 18 = 51), two numbers of four bytes, a third string at 59,
// then three numbers from 59 + 18 = 77. The data follows the length at 85.
constexpr std::size_t kV3Wservis = 15, kV3Server = 33, kV3ClN = 51, kV3ClA = 55, kV3Sour = 59, kV3SourN = 77,
                      kV3SourA = 81, kV3L = 85, kV3Data = 89;
// Version 6 is version 3's block with one more byte at 89, so its data begins at 90 and all the
// other version 3 offsets are used for it too.
constexpr std::size_t kV6Dtip = 89, kV6Data = 90;
constexpr std::size_t kV4Server = 15, kV4ThreadN = 33, kV4ThreadA = 37, kV4Data = 41;

// Versions 1 and 5 have no address block, so their data follows the header directly. An unknown
// version is treated the same way, which lets the reader still hand out its bytes as data.
std::size_t DataOffset(std::uint8_t ver) {
    switch (ver) {
        case 2: return kV2Data;
        case 3: return kV3Data;
        case 4: return kV4Data;
        case 6: return kV6Data;
        default: return kHeaderLength;
    }
}

// Overwrites two bytes in place, so `out` must already reach past at + 1. 1000 (0x03E8) is written
// as E8 03.
void Put16(std::string& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>(v >> 8);
}

// The value is shifted as unsigned so that negative numbers keep their bit pattern: -1 becomes
// four bytes FF.
void Put32(std::string& out, std::size_t at, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The text is converted before it is cut, so the limit counts characters of the code page: ten
// Cyrillic letters are 20 bytes in UTF-8 but 10 here, and fit. A shorter text leaves the buffer's
// zeros behind it. An overriding length byte changes nothing else in the field.
void PutShortString(std::string& out, std::size_t at, std::string_view text,
                    std::optional<std::uint8_t> lengthByte = std::nullopt) {
    std::string bytes = Utf8ToCp1251(text);
    if (bytes.size() > kShortStringMax) bytes.resize(kShortStringMax);
    out[at] = static_cast<char>(lengthByte.value_or(static_cast<std::uint8_t>(bytes.size())));
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at + 1));
}

// The bytes pass through unsigned char because a plain char may be signed: E8 would then widen to
// a negative number and spoil the high half. The caller has checked that both bytes exist.
std::uint16_t Get16(std::string_view in, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(in[at]) |
                                      (static_cast<unsigned char>(in[at + 1]) << 8));
}

std::int32_t Get32(std::string_view in, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[at + i]);
    return static_cast<std::int32_t>(v);
}

void AddFault(Record& r, const std::string& fault) {
    if (!r.fault.empty()) r.fault += "; ";
    r.fault += fault;
}

// A length above 17 is reported and then lowered to 17, so the read stays inside the field: a
// length byte of 200 gives a fault and 17 characters.
std::string GetShortString(Record& r, std::string_view in, std::size_t at, const char* name) {
    std::size_t length = static_cast<unsigned char>(in[at]);
    if (length > kShortStringMax) {
        AddFault(r, std::string("длина ") + name + " " + std::to_string(length) + " больше 17");
        length = kShortStringMax;
    }
    return Cp1251ToUtf8(in.substr(at + 1, length));
}

// The data part of a version that carries its own length `l` at offset lAt.
void TakeCountedData(Record& r, std::string_view in, std::size_t lAt, std::size_t dataAt) {
    // ReadRecord has made sure that the record reaches dataAt; without that the subtraction below
    // would wrap around.
    r.l = Get32(in, lAt);
    const std::size_t room = in.size() - dataAt;
    if (r.l < 0) {
        AddFault(r, "l=" + std::to_string(r.l) + " отрицательна");
        return;
    }
    // Data that disagrees with `l` is still returned as far as it goes. With 5 bytes behind the
    // address block, l=8 gives those 5 and a fault, and l=3 gives 3 and a fault naming 2 extra
    // bytes.
    const auto length = static_cast<std::size_t>(r.l);
    if (length > room)
        AddFault(r, "l=" + std::to_string(r.l) + " выходит за конец записи");
    else if (length < room)
        AddFault(r, "после данных лишние байты: " + std::to_string(room - length));
    r.data = std::string(in.substr(dataAt, std::min(length, room)));
}

// Bytes outside printable ASCII become \xNN, so a line break inside `clas` or `tip` cannot split a
// log line.
std::string Printable(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace

// Both arguments are padded before they are compared, so Is("tcp", "1") matches the stored "tcp "
// and "1   ".
bool Record::Is(std::string_view kind, std::string_view code) const {
    return clas == Field4(kind) && tip == Field4(code);
}

std::string Field4(std::string_view text) {
    std::string out(text.substr(0, 4));
    out.resize(4, ' ');
    return out;
}

std::uint16_t NextSequenceNumber(std::uint16_t n) {
    // Counted in int: a number past 64000 (never sent, but it can arrive) is followed by 1 too.
    const int next = n + 1;
    return next > kLastSequenceNumber ? 1 : static_cast<std::uint16_t>(next);
}

std::string EncodeRecord(const RecordSpec& rs, std::uint16_t n) {
    const std::size_t dataAt = DataOffset(rs.ver);
    const std::string_view data = rs.Data();
    const std::size_t total = dataAt + data.size();
    // Checked before anything is allocated; it also guarantees that the total fits the 16-bit
    // length field below.
    if (total > kMaxRecordLength)
        throw std::runtime_error("EncodeRecord: запись длиной " + std::to_string(total) + " байт длиннее 65535");

    std::string out(total, '\0');
    out[0] = static_cast<char>(rs.ver);
    out[1] = static_cast<char>(rs.flags);
    out[2] = static_cast<char>(rs.hlen.value_or(kHeaderLength));
    Put16(out, 3, rs.len.value_or(static_cast<std::uint16_t>(total)));
    Put16(out, 5, rs.n.value_or(n));
    out.replace(7, 4, Field4(rs.clas));
    // Versions 4 and 5 put two 16-bit codes into the four bytes of `tip`, so the header keeps its
    // 15 bytes.
    if (rs.ver == 4 || rs.ver == 5) {
        Put16(out, 11, rs.typeCode);
        Put16(out, 13, rs.serviceCode);
    } else {
        out.replace(11, 4, Field4(rs.tip));
    }

    const auto l = rs.l.value_or(static_cast<std::int32_t>(data.size()));
    switch (rs.ver) {
        case 2:
            PutShortString(out, kV2Wservis, rs.wservis, rs.wservisLength);
            PutShortString(out, kV2Server, rs.server, rs.serverLength);
            Put32(out, kV2L, l);
            break;
        case 3:
        case 6:
            PutShortString(out, kV3Wservis, rs.wservis, rs.wservisLength);
            PutShortString(out, kV3Server, rs.server, rs.serverLength);
            Put32(out, kV3ClN, rs.clN);
            Put32(out, kV3ClA, rs.clA);
            PutShortString(out, kV3Sour, rs.sour, rs.sourLength);
            Put32(out, kV3SourN, rs.sourN);
            Put32(out, kV3SourA, rs.sourA);
            Put32(out, kV3L, l);
            if (rs.ver == 6) out[kV6Dtip] = static_cast<char>(rs.dtip);
            break;
        case 4:
            PutShortString(out, kV4Server, rs.server, rs.serverLength);
            Put32(out, kV4ThreadN, rs.threadN);
            Put32(out, kV4ThreadA, rs.threadA);
            break;
        default: break;
    }
    std::copy(data.begin(), data.end(), out.begin() + static_cast<std::ptrdiff_t>(dataAt));
    // Anything written after this step would go out plain. The header is left readable, so a
    // receiver can still find the length and the number.
    if (rs.enciphered) {
        out[1] = static_cast<char>(rs.flags | testcipher::kWholeFlag);
        testcipher::FlipAfterHeader(out.data(), out.size());
    }
    return out;
}

Record ReadRecord(std::string_view in) {
    Record r;
    r.bytes = std::string(in);
    // Without a whole header no field can be read; the caller gets the raw bytes and the fault.
    // The header faults found further down do not end the reading.
    if (in.size() < kHeaderLength) {
        AddFault(r, "запись короче заголовка: " + std::to_string(in.size()) + " байт");
        return r;
    }
    r.ver = static_cast<std::uint8_t>(in[0]);
    r.flags = static_cast<std::uint8_t>(in[1]);
    r.hlen = static_cast<std::uint8_t>(in[2]);
    r.len = Get16(in, 3);
    r.n = Get16(in, 5);
    r.clas = std::string(in.substr(7, 4));
    r.tip = std::string(in.substr(11, 4));
    if (r.len != in.size()) AddFault(r, "len=" + std::to_string(r.len) + ", а байт " + std::to_string(in.size()));
    if (r.hlen != kHeaderLength) AddFault(r, "hlen=" + std::to_string(r.hlen) + " вместо 15");
    if (r.ver < 1 || r.ver > 6) AddFault(r, "неизвестная версия " + std::to_string(r.ver));
    if (r.ver == 4 || r.ver == 5) {
        r.typeCode = Get16(in, 11);
        r.serviceCode = Get16(in, 13);
    }

    // Enciphered whole, the address block cannot be read here.
    const std::size_t dataAt = (r.flags & kFlagWholeEnciphered) ? kHeaderLength : DataOffset(r.ver);
    // All reads at fixed offsets below depend on this check. A version 3 record of 40 bytes stops
    // here, short of 89, with its header fields filled in and its data empty.
    if (in.size() < dataAt) {
        AddFault(r, "адресный блок версии " + std::to_string(r.ver) + " не помещается в " + std::to_string(in.size()) +
                        " байт");
        return r;
    }
    // Bytes enciphered as a whole are passed on in `data` just as they came.
    if (dataAt == kHeaderLength) {
        r.data = std::string(in.substr(kHeaderLength));
        return r;
    }
    switch (r.ver) {
        case 2:
            r.wservis = GetShortString(r, in, kV2Wservis, "wservis");
            r.server = GetShortString(r, in, kV2Server, "server");
            TakeCountedData(r, in, kV2L, kV2Data);
            break;
        case 3:
        case 6:
            r.wservis = GetShortString(r, in, kV3Wservis, "wservis");
            r.server = GetShortString(r, in, kV3Server, "server");
            r.clN = Get32(in, kV3ClN);
            r.clA = Get32(in, kV3ClA);
            r.sour = GetShortString(r, in, kV3Sour, "sour");
            r.sourN = Get32(in, kV3SourN);
            r.sourA = Get32(in, kV3SourA);
            if (r.ver == 6) r.dtip = static_cast<std::uint8_t>(in[kV6Dtip]);
            // dataAt is 89 for version 3 and 90 for version 6, so one branch serves both.
            TakeCountedData(r, in, kV3L, dataAt);
            break;
        case 4:
            r.server = GetShortString(r, in, kV4Server, "server");
            r.threadN = Get32(in, kV4ThreadN);
            r.threadA = Get32(in, kV4ThreadA);
            // Version 4 carries no data length: its data runs to the end of the record.
            r.data = std::string(in.substr(kV4Data));
            break;
        default: break;
    }
    return r;
}

// Which fields are shown depends on the version alone. A record still enciphered as a whole
// therefore shows empty names and zeros for its address block.
std::string RecordText(const Record& r) {
    std::string out = "clas=" + Printable(r.clas) + " tip=";
    if (r.ver == 4 || r.ver == 5)
        out += std::to_string(r.typeCode) + " " + std::to_string(r.serviceCode);
    else
        out += Printable(r.tip);
    char flags[8];
    std::snprintf(flags, sizeof flags, "%02X", r.flags);
    out += " ver=" + std::to_string(r.ver) + " flags=" + flags + " N=" + std::to_string(r.n) +
           " len=" + std::to_string(r.len);
    if (r.ver == 2 || r.ver == 3 || r.ver == 6)
        out += " wservis=" + r.wservis + " server=" + r.server + " l=" + std::to_string(r.l);
    if (r.ver == 3 || r.ver == 6)
        out += " cl=" + std::to_string(r.clN) + "-" + std::to_string(r.clA) + " sour=" + r.sour + "(" +
               std::to_string(r.sourN) + "-" + std::to_string(r.sourA) + ")";
    if (r.ver == 4)
        out += " server=" + r.server + " thread=" + std::to_string(r.threadN) + "-" + std::to_string(r.threadA);
    if (!r.fault.empty()) out += " НЕВЕРНА: " + r.fault;
    return out;
}

}  // namespace appserver
