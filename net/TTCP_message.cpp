/*
 * Builds message records and reads them back under one layout per format version, 1 to 6. Writers
 * go through create_message, which fills the common header; the callers then add names, lengths
 * and data. Readers first check the record's own length fields against the bytes held, since the
 * offset and length of the data depend on the version and on hlen. The factory methods of
 * TTCP_message take version and flags from atomic members shared by the link, and the log helpers
 * turn a record into one line of text.
 */
#include "net/TTCP_message.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "foundation/DebugLog.h"
#include "platform/TextCodec.h"
#include "net/tuz_shared.h"

namespace {

constexpr int kHeader = static_cast<int>(kMsgHeaderLen);

// Where the data of a record lies, every length and offset checked against the record.
struct DataPlace {
    // Counted from the start of the record, not from the end of the header.
    std::int32_t offset = 0;
    // Can be zero or negative for versions 2, 3 and 6, where it is copied from the record; users
    // must test it before reading data.
    std::int32_t length = 0;
};

// The record's `len`, checked: at least a header and no longer than the bytes held.
std::int32_t CheckedLen(const TMessageRecord& r, const char* place) {
    const std::int32_t len = r.len();
    // The header test comes first, so the cast to an unsigned type never sees a negative number.
    // Spare bytes after len are accepted: 20 bytes held with len 18 pass, while len 21 raises.
    if (len < kHeader || static_cast<std::size_t>(len) > r.Size())
        throw std::runtime_error(std::string(place) + ": неверная длина записи " + std::to_string(len) + " (в памяти " +
                                 std::to_string(r.Size()) + " байт)");
    return len;
}

// The address block of the version ends at blockEnd: the record must hold it.
void NeedBlock(std::int32_t len, std::int32_t blockEnd, int ver, const char* place) {
    // Must run before a length field inside the block is read, otherwise a short record would be
    // read past its end.
    if (len < blockEnd)
        throw std::runtime_error(std::string(place) + ": запись версии " + std::to_string(ver) + " длиной " +
                                 std::to_string(len) + " короче адресного блока (" + std::to_string(blockEnd) + ")");
}

// A data length read from the record: the data must end inside the record.
void NeedData(std::int32_t len, std::int32_t offset, std::int32_t length, const char* place) {
    // Subtracts instead of adding offset and length, because a huge length from the record could
    // overflow the sum; offset is already known not to exceed len. With len 99 and offset 89, 10
    // bytes remain, so length 11 raises. Zero and negative lengths pass and mean no data to the
    // callers.
    if (length > 0 && length > len - offset)
        throw std::runtime_error(std::string(place) + ": длина данных " + std::to_string(length) +
                                 " больше остатка записи " + std::to_string(len - offset));
}

// Works from the outside in: len against the memory, hlen against len, the address block against
// len, and last the data length against what remains. Each step relies on the one before it, so
// the order matters.
DataPlace Place(const TMessageRecord& r, const char* place) {
    const int ver = r.ver();
    const std::int32_t len = CheckedLen(r, place);
    const std::int32_t hlen = r.hlen();
    // Keeps len - hlen from going negative below and keeps the data from starting inside the
    // common header.
    if (hlen < kHeader || hlen > len)
        throw std::runtime_error(std::string(place) + ": неверная длина заголовка " + std::to_string(hlen));
    DataPlace d;
    switch (ver) {
        // These versions have no length field here: the data is everything after the header. With
        // len 20 and hlen 15 that is 5 bytes at offset 15.
        case 1:
        case 5:
            d.offset = hlen;
            d.length = len - hlen;
            break;
        case 2:
            d.offset = hlen + 40;
            // The larger bound covers both the place where the data starts and the fixed end of
            // the block, so the length field read next lies inside the record.
            NeedBlock(len, std::max<std::int32_t>(d.offset, msgoff::data2), ver, place);
            d.length = r.I32(msgoff::l2);
            break;
        case 3:
            d.offset = hlen + 74;
            NeedBlock(len, std::max<std::int32_t>(d.offset, msgoff::data3), ver, place);
            d.length = r.I32(msgoff::l3);
            break;
        // No length field is read: the data is the rest after the block. With hlen 15 and len 50
        // it starts at 41 and is 9 bytes long.
        case 4:
            d.offset = hlen + 26;
            NeedBlock(len, d.offset, ver, place);
            d.length = len - d.offset;
            break;
        // Shares the length field of version 3, but its data starts one byte later after the
        // header.
        case 6:
            d.offset = hlen + 75;
            NeedBlock(len, std::max<std::int32_t>(d.offset, msgoff::data6), ver, place);
            d.length = r.I32(msgoff::l3);
            break;
        default: throw std::runtime_error(std::string(place) + ": неизвестный формат сообщения " + std::to_string(ver));
    }
    NeedData(len, d.offset, d.length, place);
    return d;
}

// Shows bit 0 first and then bits 4 to 7, leaving out bits 1 to 3: flags 0x11 gives "11000".
std::string FlagBits(std::uint8_t flags) {
    std::string s;
    for (int bit : {0, 4, 5, 6, 7}) s += (flags >> bit) & 1 ? '1' : '0';
    return s;
}

// The address block of the dump; only for records whose address block is plain.
std::string AddressText(const TMessageRecord& r, std::int32_t len) {
    const int ver = r.ver();
    // Tests against the len passed in, which the caller has already cut to the bytes held. An
    // incomplete block is reported as text instead of raising, so a damaged record can still be
    // logged.
    auto need = [&](std::size_t end) { return static_cast<std::size_t>(len) >= end; };
    std::string s;
    switch (ver) {
        case 2:
            if (!need(msgoff::data2)) return " (адресный блок неполон)";
            return " server=" + r.ShortStr(msgoff::server) + " wservis=" + r.ShortStr(msgoff::wservis) +
                   " l=" + std::to_string(r.I32(msgoff::l2));
        case 4:
            if (!need(msgoff::data4)) return " (адресный блок неполон)";
            return " server=" + r.ShortStr(msgoff::server4) +
                   " thread a(n)=" + std::to_string(r.I32(msgoff::thread_a)) + "(+" +
                   std::to_string(r.I32(msgoff::thread_n)) + ") ";
        case 3:
        case 6:
            if (!need(ver == 6 ? msgoff::data6 : msgoff::data3)) return " (адресный блок неполон)";
            s = " (cl=" + std::to_string(r.I32(msgoff::cl_n)) + "-" + std::to_string(r.I32(msgoff::cl_a)) + ")" +
                " sour=" + r.ShortStr(msgoff::sour) + "(" + std::to_string(r.I32(msgoff::sour_n)) + "-" +
                std::to_string(r.I32(msgoff::sour_a)) + ")";
            if (ver == 6) {
                const int dtip = r.U8(msgoff::dtip);
                s += " tip=" + std::to_string(dtip);
                if (dtip == 1) {
                    // A diagnostic line: show the text bytes that the record holds.
                    const std::int32_t l = r.I32(msgoff::l3);
                    // Cannot be negative, because the block test above has passed; std::clamp
                    // needs its upper bound to be no lower than 0. With room 10, a stored length
                    // of 500 shows 10 bytes and -1 shows none.
                    const std::int32_t room = len - static_cast<std::int32_t>(msgoff::data6);
                    s += " : " + r.Text(msgoff::data6, static_cast<std::size_t>(std::clamp(l, 0, room)));
                }
            }
            return s;
        default: return s;
    }
}

}  // namespace

PMessageRecord create_message(int size, std::string_view clas, std::string_view tip, int ver, std::uint8_t flags) {
    // Tested before the version, so a negative size gives null even with a version that would
    // otherwise raise.
    if (size < 0) return nullptr;
    if (ver < 1 || ver > 6)
        throw std::runtime_error("TTCP_message.create_message: неизвестная версия формата сообщения:" +
                                 std::to_string(ver));
    // Keeps the total within the 16-bit len field; without it the cast below would silently cut
    // the number.
    if (static_cast<std::size_t>(size) > kMsgMaxLen - kMsgHeaderLen)
        throw std::runtime_error("TTCP_message.create_message: сообщение длиннее " + std::to_string(kMsgMaxLen) +
                                 " байт: " + std::to_string(size + kMsgHeaderLen));
    auto r = std::make_unique<TMessageRecord>(static_cast<std::size_t>(size) + kMsgHeaderLen);
    r->PutU8(msgoff::ver, static_cast<std::uint8_t>(ver));
    r->PutU8(msgoff::flags, flags);
    r->PutU8(msgoff::hlen, static_cast<std::uint8_t>(kMsgHeaderLen));
    r->PutU16(msgoff::len, static_cast<std::uint16_t>(size + kHeader));
    r->PutCode(msgoff::clas, clas);
    r->PutCode(msgoff::tip, tip);
    return r;
}

// Both outputs are set before the length is tested, so a null result for a present record still
// comes with its offset and length. The pointer aims into the record and lives only as long as the
// record does.
const std::uint8_t* tuz_get_message_param(const TMessageRecord* record, std::int32_t& length, std::int32_t& offset) {
    if (!record) return nullptr;
    const DataPlace d = Place(*record, "tuz_get_message_param");
    length = d.length;
    offset = d.offset;
    // An empty version 1 record gives a pointer just past its last counted byte, which must not be
    // read. Other versions, 5 included, give null when empty.
    if (record->ver() != 1 && d.length <= 0) return nullptr;
    return record->Data() + d.offset;
}

std::uint8_t* tuz_get_message_param(TMessageRecord* record, std::int32_t& length, std::int32_t& offset) {
    // The cast to const picks the other overload; without it this function would call itself
    // forever. Removing const again is sound because the caller passed a record it may change.
    return const_cast<std::uint8_t*>(tuz_get_message_param(static_cast<const TMessageRecord*>(record), length, offset));
}

// Exceptions from the checks stop here: they are logged and the fallback text is returned, so
// callers need no handler for a malformed record.
std::string tuz_get_message_text(const TMessageRecord* record) {
    static const std::string kNone = "text not define";
    if (!record) return kNone;
    try {
        const int ver = record->ver();
        const std::string clas = record->clas();
        if (ver == 1 && (clas == "txt " || clas == "text")) {
            const DataPlace d = Place(*record, "tuz_get_message_text");
            return record->Text(static_cast<std::size_t>(d.offset), static_cast<std::size_t>(d.length));
        }
        // Reads at the fixed offset data6 and does not consult hlen. A zero or negative length
        // gives an empty string, not the fallback text.
        if (ver == 6) {
            const std::int32_t len = CheckedLen(*record, "tuz_get_message_text");
            NeedBlock(len, msgoff::data6, ver, "tuz_get_message_text");
            const std::int32_t l = record->I32(msgoff::l3);
            NeedData(len, msgoff::data6, l, "tuz_get_message_text");
            return l > 0 ? record->Text(msgoff::data6, static_cast<std::size_t>(l)) : std::string();
        }
    } catch (const std::exception& e) {
        WriteLog(1, 1, e.what(), "error");
    }
    return kNone;
}

// Reads the header without checking the record's size; tuz_message_header_text calls it only after
// its own size test.
std::string tuz_message_tip_text(const TMessageRecord* record) {
    if (!record) return "пустое сообщение";
    const int ver = record->ver();
    if (ver == 4 || ver == 5) return std::to_string(record->tip_soob()) + " " + std::to_string(record->tip_servis());
    return record->tip();
}

std::string tuz_message_header_text(const TMessageRecord* record) {
    if (!record) return "пустое сообщение";
    // Has to precede every field read below, since even the version lies in the header.
    if (record->Size() < kMsgHeaderLen) return "запись короче заголовка: " + std::to_string(record->Size());
    const TMessageRecord& r = *record;
    const std::uint8_t flags = r.flags();
    std::string s = "clas=" + r.clas() + " tip=" + tuz_message_tip_text(record) + " ver=" + std::to_string(r.ver());
    s += " " + FlagBits(flags);
    s += " N:" + std::to_string(r.N()) + " len=" + std::to_string(r.len());
    // Any one of these flags leaves the address out, as enciphered bytes would print as nonsense.
    // The length is cut to the memory held because this dump does not reject a wrong len.
    if (!(flags & (MSG_FLAG_CRIPT_TELO | MSG_FLAG_CRIPT_DATA | MSG_FLAG_CRIPT_ALL)))
        s += AddressText(r, std::min<std::int32_t>(r.len(), static_cast<std::int32_t>(r.Size())));
    return s;
}

bool tuz_message_is_cript_telo(const TMessageRecord* record) {
    return record && (record->flags() & MSG_FLAG_CRIPT_TELO);
}

// Copies by len, not by the memory size, so spare bytes after the record are dropped. The
// deciphered mark is carried over separately, because the copy is built from the bytes alone.
PMessageRecord tuz_copy_message(const TMessageRecord* record) {
    if (!record) return nullptr;
    const std::int32_t len = CheckedLen(*record, "tuz_copy_message");
    auto copy = std::make_unique<TMessageRecord>(record->Data(), static_cast<std::size_t>(len));
    copy->set_deciphered_whole(record->deciphered_whole());
    return copy;
}

// ---- TTCP_message -------------------------------------------------------------------------

void TTCP_message::Clear() {
    // Members are stored one by one, so a concurrent reader can see a half-cleared state. The
    // destroying mark is left alone: a factory being destroyed stays closed after a clear.
    version = 1;
    flags = 0;
    last_in_N = 0;
    last_out_N = 0;
    in_count = 0;
    out_count = 0;
    in_bytes = 0;
    out_bytes = 0;
    in_data_bytes = 0;
    out_data_bytes = 0;
    last_in_time = 0;
    keep_alive_sent_time = 0;
    reserved = 0;
    acknowledge_time = 0;
}

PMessageRecord TTCP_message::new_message(const TTCP_message* factory, int size, std::string_view clas,
                                         std::string_view tip) {
    // Static so that a null factory can be tested here before any member is touched.
    if (!factory || factory->destroying.load()) return nullptr;
    return create_message(size, clas, tip, factory->version.load(), factory->flags.load());
}

PMessageRecord TTCP_message::new_message(int size, std::string_view clas, std::string_view tip) const {
    return new_message(this, size, clas, tip);
}

// The limit applies to the converted bytes, not to the UTF-8 input: "Да" is 4 bytes in UTF-8 and 2
// in CP1251, giving a record of 17 bytes. A factory being destroyed makes this raise instead of
// returning null.
PMessageRecord TTCP_message::create_text_message(std::string_view text) const {
    const std::string bytes = Utf8ToCp1251(text);
    if (bytes.size() > kMsgMaxLen - kMsgHeaderLen)
        throw std::runtime_error("TTCP_message.create_text_message: текст длиннее " +
                                 std::to_string(kMsgMaxLen - kMsgHeaderLen) + " байт: " + std::to_string(bytes.size()));
    PMessageRecord r = new_message(static_cast<int>(bytes.size()), "txt ", "");
    if (!r) throw std::runtime_error("TTCP_message.create_text_message: не создано сообщение ");
    if (!bytes.empty()) std::memcpy(r->Data() + kMsgHeaderLen, bytes.data(), bytes.size());
    return r;
}

// Turns the null of a factory being destroyed into an exception, so the caller always gets a
// record of exactly one header.
PMessageRecord TTCP_message::create_spetial_message(std::string_view clas, std::string_view tip) const {
    PMessageRecord r = new_message(0, clas, tip);
    if (!r) throw std::runtime_error("TTCP_message.create_spetial_message: не создано сообщение ");
    return r;
}

PMessageRecord TTCP_message::create_message3_from_array(std::string_view clas, std::string_view tip, std::int32_t l,
                                                        const void* data, std::string_view wservis,
                                                        std::string_view server) const {
    // A null pointer together with l 0 is valid and gives a record with an empty data part. This
    // test precedes the server test, so mismatched data gives null even when the server is blank.
    if (l < 0 || (data == nullptr) != (l == 0)) return nullptr;
    if (tuz_str_empty(server))
        throw std::runtime_error("TTCP_message.create_message3_from_array: не задан сервер назначения ");
    // Bounds l before 74 is added to it. The largest l is 65446, which makes a record of exactly
    // 65535 bytes.
    if (static_cast<std::size_t>(l) > kMsgMaxLen - msgoff::data3)
        throw std::runtime_error("TTCP_message.create_message3_from_array: данные длиннее " +
                                 std::to_string(kMsgMaxLen - msgoff::data3) + " байт: " + std::to_string(l));
    // Calls create_message directly, so the version is fixed at 3 and the destroying mark is not
    // consulted. The 74 is the address block between header and data: l 10 gives len 99, with data
    // in bytes 89 to 98.
    PMessageRecord r = create_message(l + 74, clas, tip, 3, flags.load());
    if (!r) throw std::runtime_error("TTCP_message.create_message3_from_array: не создано сообщение ");
    r->PutShortStr(msgoff::wservis, wservis);
    r->PutShortStr(msgoff::server, server);
    r->PutI32(msgoff::l3, l);
    if (l > 0) std::memcpy(r->Data() + msgoff::data3, data, static_cast<std::size_t>(l));
    return r;
}

std::uint16_t TTCP_message::next_number(std::uint16_t n) {
    // The sum is computed as int and the cast wraps it, so 65535 becomes 0 and then 1. 63999 gives
    // 64000, and 64000 gives 1.
    const auto next = static_cast<std::uint16_t>(n + 1);
    return next == 0 || next > kMsgMaxNumber ? 1 : next;
}

// Each counter is loaded on its own, so under traffic the figures may belong to slightly different
// moments.
std::string TTCP_message::stat_text() const {
    return "IN:" + std::to_string(in_count.load()) + ":" + std::to_string(in_bytes.load()) + ":" +
           std::to_string(in_data_bytes.load()) + "  OU:" + std::to_string(out_count.load()) + ":" +
           std::to_string(out_bytes.load()) + ":" + std::to_string(out_data_bytes.load());
}

void tuz_message_address(TMessageRecord* record, std::string_view server, std::string_view wservis, bool client) {
    if (!record || (record->ver() != 3 && record->ver() != 6)) return;
    record->PutShortStr(msgoff::server, server);
    record->PutI32(msgoff::cl_n, -1);
    record->PutI32(msgoff::cl_a, -1);
    record->PutShortStr(msgoff::wservis, wservis);
    record->PutShortStr(msgoff::sour, "");
    // Zero means the two source numbers stay as they are in the record; they are not cleared.
    std::int32_t source = 0;
    // Tested before client, so in version 3 the service "?" gives -3 even for a client's record.
    // In version 6 the same call with client set gives -2.
    if (record->ver() == 3 && wservis == "?")
        source = -3;
    else if (client)
        source = -2;
    if (source != 0) {
        record->PutI32(msgoff::sour_n, source);
        record->PutI32(msgoff::sour_a, source);
    }
}
