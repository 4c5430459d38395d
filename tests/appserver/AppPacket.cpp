/*
 * Serialises and parses binary packets that hold a text and a table of typed, nullable fields. The
 * builder methods fill the first row, and the lookups read only that row. WritePacket lays out a
 * header, the text, the field descriptions and the rows, then puts in the checksum last;
 * ReadPacket checks lengths and checksum before it decodes the sections in the same order. Names
 * and the packet text are UTF-8 in memory, while string cells stay in code page 1251 until TextOf
 * converts them. Writing raises on oversized parts, whereas reading returns false with a reason.
 */
#include "tests/appserver/AppPacket.h"

#include "platform/TextCodec.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace appserver {

namespace {

constexpr std::string_view kLabel = "=UDSstruc=";
constexpr std::string_view kMeta = "=UDS_meta=";
constexpr std::string_view kRows = "=UDS_rset=";
// Label 10, text length 2, description length 2, rows length 4 and checksum 8 bytes make 26; the
// checksum therefore starts at 10 + 2 + 2 + 4 = 18.
constexpr std::size_t kHeader = 26;
constexpr std::size_t kChecksumAt = 18;
constexpr std::size_t kTextLimit = 64000;
// A value's length is read back as a signed 16-bit number whose negative values mean null, so
// 32767 is the longest that can be told from a null.
constexpr std::size_t kValueLimit = 32767;

void Put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

void Put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Little-endian: the loop starts at the highest byte, so 2C 01 gives 0x012C = 300. It checks no
// bounds; callers must make sure that the bytes are there, and at most four fit the result.
std::uint32_t Get(std::string_view in, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]);
    return v;
}

}  // namespace

void Packet::Add(PacketField field, std::optional<std::string> value) {
    fields.push_back(std::move(field));
    if (rows.empty()) rows.emplace_back();
    // Every row keeps one cell per field; rows after the first get a null in the new column.
    for (PacketRow& row : rows) row.resize(fields.size());
    rows.front().back() = std::move(value);
}

Packet& Packet::Text(const std::string& name, std::string_view utf8, std::uint16_t size) {
    Add({name, kPacketString, size, false}, Utf8ToCp1251(utf8));
    return *this;
}

Packet& Packet::Int(const std::string& name, std::int32_t value) {
    std::string bytes;
    Put32(bytes, static_cast<std::uint32_t>(value));
    Add({name, kPacketInteger, 0, false}, bytes);
    return *this;
}

Packet& Packet::Bool(const std::string& name, bool value) {
    std::string bytes;
    Put16(bytes, value ? 1 : 0);
    Add({name, kPacketBoolean, 0, false}, bytes);
    return *this;
}

Packet& Packet::Blob(const std::string& name, std::string_view bytes) {
    Add({name, kPacketBlob, 0, false}, std::string(bytes));
    return *this;
}

// The first field of that name wins. A null pointer means no row or no such field, while a null
// cell comes back as a pointer to an empty optional. The pointer goes into the row, so a later Add
// may invalidate it.
const std::optional<std::string>* Packet::Find(const std::string& name) const {
    if (rows.empty()) return nullptr;
    for (std::size_t i = 0; i < fields.size() && i < rows.front().size(); ++i)
        if (fields[i].name == name) return &rows.front()[i];
    return nullptr;
}

bool Packet::Has(const std::string& name) const {
    const auto* v = Find(name);
    return v && v->has_value();
}

std::string Packet::TextOf(const std::string& name) const {
    const auto* v = Find(name);
    return v && *v ? Cp1251ToUtf8(**v) : std::string();
}

std::int32_t Packet::IntOf(const std::string& name, std::int32_t otherwise) const {
    const auto* v = Find(name);
    if (!v || !*v || (*v)->size() < 4) return otherwise;
    return static_cast<std::int32_t>(Get(**v, 0, 4));
}

bool Packet::BoolOf(const std::string& name) const {
    const auto* v = Find(name);
    // Any non-zero byte counts as true, whatever the width of the value.
    return v && *v && std::any_of((*v)->begin(), (*v)->end(), [](char c) { return c != 0; });
}

std::string Packet::BlobOf(const std::string& name) const {
    const auto* v = Find(name);
    return v && *v ? **v : std::string();
}

std::string WritePacket(const Packet& packet) {
    // Without fields the packet is its text alone.
    std::string meta(packet.fields.empty() ? std::string_view() : kMeta);
    for (const PacketField& f : packet.fields) {
        // The name's length goes into one byte. The cut comes after the conversion, when each
        // character is a single byte, so it cannot split one.
        const std::string name = Utf8ToCp1251(f.name).substr(0, 255);
        meta += static_cast<char>(f.type);
        Put16(meta, f.size);
        meta += static_cast<char>(f.required ? 1 : 0);
        meta += static_cast<char>(name.size());
        meta += name;
    }
    std::string rows(packet.fields.empty() ? std::string_view() : kRows);
    for (const PacketRow& row : packet.rows) {
        for (std::size_t i = 0; i < packet.fields.size(); ++i) {
            // A row shorter than the field list is filled up with nulls, since the reader expects
            // a value for every field.
            const std::optional<std::string>& value = i < row.size() ? row[i] : std::nullopt;
            if (!value) {
                Put16(rows, 0xFFFF);
                continue;
            }
            std::string bytes = *value;
            if (packet.fields[i].type == kPacketString) {
                // Trailing spaces are not kept: "ab  " goes out as "ab" plus a zero byte, length
                // 3. For an empty or all-space string the search gives npos, and npos + 1 wraps to
                // 0, which erases everything; the lone terminator then keeps it distinct from
                // null.
                bytes.erase(bytes.find_last_not_of(' ') + 1);
                bytes += '\0';
            }
            if (bytes.size() > kValueLimit)
                throw std::runtime_error("WritePacket: значение поля " + packet.fields[i].name + " длиннее 32767 байт");
            Put16(rows, static_cast<std::uint16_t>(bytes.size()));
            rows += bytes;
        }
    }
    const std::string text = Utf8ToCp1251(packet.text);
    if (text.size() > kTextLimit) throw std::runtime_error("WritePacket: текст длиннее 64000 байт");
    if (meta.size() > 0xFFFF) throw std::runtime_error("WritePacket: описание полей длиннее 65535 байт");
    std::string out(kLabel);
    Put16(out, static_cast<std::uint16_t>(text.size()));
    Put16(out, static_cast<std::uint16_t>(meta.size()));
    Put32(out, static_cast<std::uint32_t>(rows.size()));
    // Holds the checksum's place; the replacement below has the same eight bytes, so no offset
    // moves.
    out.append(8, '\0');
    out += text + meta + rows;
    const std::uint64_t h = PacketChecksum(out);
    std::string words;
    Put32(words, static_cast<std::uint32_t>(h));
    Put32(words, static_cast<std::uint32_t>(h >> 32));
    out.replace(kChecksumAt, 8, words);
    return out;
}

std::uint64_t PacketChecksum(std::string_view packet) {
    std::uint64_t h = 0;
    std::uint64_t c = 256;
    for (std::size_t i = 0; i < packet.size(); ++i) {
        // The checksum's own bytes count as zero, so the sum is the same before it is stored and
        // when a received packet is verified.
        const std::uint64_t b = i >= kChecksumAt && i < kChecksumAt + 8 ? 0 : static_cast<unsigned char>(packet[i]);
        const std::uint64_t u = c | b;
        c += 256;
        // The position is mixed in above the byte: a first byte 0x3D gives u = 317, a rotation of
        // (79 ^ 317) & 31 = 18, and h becomes 317 * 317 = 100489.
        const unsigned s = static_cast<unsigned>(((u >> 2) ^ u) & 31);
        // A zero rotation is skipped because shifting a 64-bit value by 64 is undefined.
        if (s != 0) h = (h << s) | (h >> (64 - s));
        h ^= u * u;
    }
    return ((h & 0xFFFFFFFFull) ^ (h >> 32)) | (h & 0xFFFFFFFF00000000ull);
}

// The packet is reset first and filled as sections are decoded, so after a false return it may
// hold part of the content.
bool ReadPacket(std::string_view bytes, Packet& packet, std::string& fault) {
    packet = Packet{};
    if (bytes.size() < kHeader) {
        fault = "пакет короче заголовка: " + std::to_string(bytes.size());
        return false;
    }
    if (bytes.substr(0, kLabel.size()) != kLabel) {
        fault = "нет метки =UDSstruc=";
        return false;
    }
    const std::size_t l = Get(bytes, 10, 2);
    const std::size_t m = Get(bytes, 12, 2);
    const auto r = static_cast<std::int32_t>(Get(bytes, 14, 4));
    // Lengths are subtracted from what remains, not added to an offset: with 100 bytes, l = 10 and
    // m = 40, r may be at most 24. The earlier header check keeps the first subtraction from
    // wrapping.
    if (r < 0 || bytes.size() - kHeader < l + m || bytes.size() - kHeader - l - m < static_cast<std::size_t>(r)) {
        fault = "разделы длиннее пакета";
        return false;
    }
    // Bytes beyond the declared sections are ignored and do not enter the checksum.
    const std::string_view whole = bytes.substr(0, kHeader + l + m + static_cast<std::size_t>(r));
    const std::uint64_t h = PacketChecksum(whole);
    if (Get(whole, 18, 4) != static_cast<std::uint32_t>(h) || Get(whole, 22, 4) != (h >> 32)) {
        fault = "контрольная сумма не сходится";
        return false;
    }
    packet.text = Cp1251ToUtf8(whole.substr(kHeader, l));
    std::string_view meta = whole.substr(kHeader + l, m);
    if (meta.empty()) return true;
    if (meta.substr(0, kMeta.size()) != kMeta) {
        fault = "нет метки =UDS_meta=";
        return false;
    }
    for (std::size_t at = kMeta.size(); at < meta.size();) {
        // Five fixed bytes must remain before the name length at offset 4 may be read; only then
        // is the name itself checked.
        if (meta.size() - at < 5 || meta.size() - at - 5 < static_cast<unsigned char>(meta[at + 4])) {
            fault = "описание поля обрывается";
            return false;
        }
        PacketField f;
        f.type = static_cast<std::uint8_t>(meta[at]);
        f.size = static_cast<std::uint16_t>(Get(meta, at + 1, 2));
        f.required = meta[at + 3] != 0;
        const std::size_t n = static_cast<unsigned char>(meta[at + 4]);
        f.name = Cp1251ToUtf8(meta.substr(at + 5, n));
        packet.fields.push_back(std::move(f));
        at += 5 + n;
    }
    std::string_view rows = whole.substr(kHeader + l + m);
    if (rows.empty()) return true;
    if (rows.substr(0, kRows.size()) != kRows) {
        fault = "нет метки =UDS_rset=";
        return false;
    }
    // Without fields a row would consume no bytes and the loop below would never end.
    if (packet.fields.empty()) return true;
    // No row count is stored; rows follow one another until the section ends, each taking one
    // value per field.
    for (std::size_t at = kRows.size(); at < rows.size();) {
        PacketRow row;
        for (const PacketField& f : packet.fields) {
            if (rows.size() - at < 2) {
                fault = "строка обрывается";
                return false;
            }
            // The 0xFFFF written for a null reads as -1; a negative length has no bytes after it.
            const auto v = static_cast<std::int16_t>(Get(rows, at, 2));
            at += 2;
            if (v < 0) {
                row.emplace_back();
                continue;
            }
            if (rows.size() - at < static_cast<std::size_t>(v)) {
                fault = "значение длиннее раздела";
                return false;
            }
            std::string value(rows.substr(at, static_cast<std::size_t>(v)));
            at += static_cast<std::size_t>(v);
            // Drops the terminator that WritePacket appends; a string of length zero has none to
            // drop.
            if (f.type == kPacketString && !value.empty()) value.pop_back();
            row.push_back(std::move(value));
        }
        packet.rows.push_back(std::move(row));
    }
    return true;
}

// The tip is kept even when the data cannot be read. Exactly one row is required; absent or null
// texts become empty, and an absent nomer becomes -1.
bool ReadRequestFields(std::string_view tip, std::string_view data, RequestFields& fields) {
    fields = RequestFields{};
    fields.tip = std::string(tip);
    Packet packet;
    if (!ReadPacket(data, packet, fields.fault)) return false;
    if (packet.rows.size() != 1) {
        fields.fault = "в запросе строк: " + std::to_string(packet.rows.size());
        return false;
    }
    fields.table = packet.TextOf("table");
    fields.wservis = packet.TextOf("wservis");
    fields.param = packet.TextOf("param");
    fields.nomer = packet.IntOf("nomer", -1);
    return true;
}

}  // namespace appserver
