#pragma once
// One message record of the link to the application server: a flat block of bytes, little
// endian, with a 15-byte common header, an address block whose shape depends on the format
// version (1 to 6) and a data part. Records travel back to back, each delimited only by its
// own `len`, so every length and offset read from a received record is checked against the
// record before it is used: a malformed record is refused, never read out of bounds.
//
// Texts inside a record (kind, code, address names, text data) are code page 1251 bytes; the
// accessors below convert them to and from the program's UTF-8.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Sizes and limits of the record.
inline constexpr std::size_t kMsgHeaderLen = 15;
inline constexpr std::size_t kMsgMaxLen = 65535;   // `len` is 16 bits
inline constexpr std::size_t kShortStrField = 18;  // a length byte and up to 17 characters
inline constexpr std::size_t kShortStrMax = 17;

// `flags` bits.
inline constexpr std::uint8_t MSG_FLAG_ADDR_PLAIN = 0x01;  // the address block needs no deciphering
inline constexpr std::uint8_t MSG_FLAG_CRIPT_TELO = 0x10;  // the body is enciphered
inline constexpr std::uint8_t MSG_FLAG_NOTE = 0x20;        // shown in the header dump only
inline constexpr std::uint8_t MSG_FLAG_CRIPT_DATA = 0x40;  // the data of an addressed record is enciphered
inline constexpr std::uint8_t MSG_FLAG_CRIPT_ALL = 0x80;   // everything after the header is enciphered

// Field offsets from the first byte of the record.
namespace msgoff {
// Common header.
inline constexpr std::size_t ver = 0;
inline constexpr std::size_t flags = 1;
inline constexpr std::size_t hlen = 2;
inline constexpr std::size_t len = 3;
inline constexpr std::size_t N = 5;
inline constexpr std::size_t clas = 7;
inline constexpr std::size_t tip = 11;         // versions 4 and 5: message-type code
inline constexpr std::size_t tip_servis = 13;  // versions 4 and 5: service code
// Versions 2, 3 and 6.
inline constexpr std::size_t wservis = 15;
inline constexpr std::size_t server = 33;
inline constexpr std::size_t l2 = 51;  // data length of version 2
inline constexpr std::size_t data2 = 55;
// Versions 3 and 6.
inline constexpr std::size_t cl_n = 51;
inline constexpr std::size_t cl_a = 55;
inline constexpr std::size_t sour = 59;
inline constexpr std::size_t sour_n = 77;
inline constexpr std::size_t sour_a = 81;
inline constexpr std::size_t l3 = 85;  // data length of versions 3 and 6
inline constexpr std::size_t data3 = 89;
inline constexpr std::size_t dtip = 89;  // version 6: 1 = the data is text
inline constexpr std::size_t data6 = 90;
// Version 4.
inline constexpr std::size_t server4 = 15;
inline constexpr std::size_t thread_n = 33;
inline constexpr std::size_t thread_a = 37;
inline constexpr std::size_t data4 = 41;
}  // namespace msgoff

class TMessageRecord {
public:
    // A zero-filled record of total bytes.
    explicit TMessageRecord(std::size_t total);
    // A copy of size bytes (zero-filled when bytes is null).
    TMessageRecord(const void* bytes, std::size_t size);
    // A copy keeps the deciphered mark.
    TMessageRecord(const TMessageRecord& other) : TMessageRecord(other.Data(), other.Size()) {
        decipheredWhole_ = other.decipheredWhole_;
    }
    TMessageRecord& operator=(const TMessageRecord&) = delete;

    // Records are made on the socket's thread and freed on the user-interface thread at the
    // rate they arrive; their blocks are recycled through per-thread caches instead of going
    // back and forth through the allocator's locks.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;

    std::uint8_t* Data() noexcept { return data_; }
    const std::uint8_t* Data() const noexcept { return data_; }
    std::size_t Size() const noexcept { return size_; }
    std::string_view Bytes() const noexcept { return {reinterpret_cast<const char*>(data_), size_}; }

    // The common header. Reading a field that the record does not hold raises.
    std::uint8_t ver() const { return U8(msgoff::ver); }
    std::uint8_t flags() const { return U8(msgoff::flags); }
    std::uint8_t hlen() const { return U8(msgoff::hlen); }
    std::uint16_t len() const { return U16(msgoff::len); }
    std::uint16_t N() const { return U16(msgoff::N); }
    void set_flags(std::uint8_t value) { PutU8(msgoff::flags, value); }
    void set_N(std::uint16_t value) { PutU16(msgoff::N, value); }
    // The four characters of kind and code, blanks included.
    std::string clas() const { return Text(msgoff::clas, 4); }
    std::string tip() const { return Text(msgoff::tip, 4); }
    // Versions 4 and 5: the message-type code and the service code in place of the code text.
    std::uint16_t tip_soob() const { return U16(msgoff::tip); }
    std::uint16_t tip_servis() const { return U16(msgoff::tip_servis); }
    void set_tip_codes(std::uint16_t soob, std::uint16_t servis);

    // Little-endian access at an offset; an access beyond the record raises.
    std::uint8_t U8(std::size_t offset) const;
    std::uint16_t U16(std::size_t offset) const;
    std::int32_t I32(std::size_t offset) const;
    void PutU8(std::size_t offset, std::uint8_t value);
    void PutU16(std::size_t offset, std::uint16_t value);
    void PutI32(std::size_t offset, std::int32_t value);
    // count bytes at offset as UTF-8 text.
    std::string Text(std::size_t offset, std::size_t count) const;
    // A four-character field: the text's 1251 bytes, blank-padded to four, the first four kept.
    void PutCode(std::size_t offset, std::string_view text);
    // An 18-byte address-name field. A length byte over 17 is read as 17 (the field holds no
    // more); a longer name is cut to 17 characters when written.
    std::string ShortStr(std::size_t offset) const;
    void PutShortStr(std::size_t offset, std::string_view text);

    // Whether this terminal deciphered the record whole after it arrived. A mark of the object,
    // never read from the bytes: a `flags` bit that claims encipherment is the sender's word, so
    // the session trusts that bit only on a record that carries this mark. Copies keep it.
    bool deciphered_whole() const noexcept { return decipheredWhole_; }
    void set_deciphered_whole(bool value = true) noexcept { decipheredWhole_ = value; }

private:
    void Need(std::size_t offset, std::size_t count) const;

    // Most records are small: their bytes live in the record itself, so that a received record
    // costs one allocation, made on the socket's thread and freed on the user-interface thread.
    static constexpr std::size_t kInlineBytes = 256;
    std::size_t size_ = 0;
    std::unique_ptr<std::uint8_t[]> heap_;  // bytes of a larger record
    std::uint8_t* data_ = nullptr;          // inline_ or heap_
    bool decipheredWhole_ = false;
    std::uint8_t inline_[kInlineBytes];
};

// Records are owned by whoever holds the pointer.
using PMessageRecord = std::unique_ptr<TMessageRecord>;

// Whether bytes hold exactly one well-formed record header: at least 15 bytes, `len` equal to
// size, a version of 1 to 6 and `hlen` 15. The address block and the data are checked by
// their readers (they may still be enciphered here). error tells why not.
bool tuz_message_check(const void* bytes, std::size_t size, std::string& error);
// A new record holding a copy of bytes, or nothing (with the reason logged under "error") when
// tuz_message_check refuses them.
PMessageRecord tuz_message_from_bytes(const void* bytes, std::size_t size);
