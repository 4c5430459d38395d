#pragma once
// Building and reading message records, and the record factory of one link: the format
// version and flags of new records, the sequence numbers of both directions and the traffic
// counters. The link's lock guards the sequence numbers and the counters while they change;
// the counters are atomic so that the statistics line can read them without it.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/TMessageRecord.h"
#include "platform/DateTime.h"

// The highest sequence number; the one after it is 1.
inline constexpr std::uint16_t kMsgMaxNumber = 64000;

// A new record of size bytes after the header, its common header filled (`N` and the rest
// zero); nothing for a negative size. Raises for a version outside 1..6 and for a record that
// would be longer than 65535 bytes.
PMessageRecord create_message(int size, std::string_view clas, std::string_view tip, int ver, std::uint8_t flags);

// Where the data of a record starts and how long it is, by version. Versions 2 to 6 answer the
// data only when the length is positive; version 1 answers the data position also when it is
// empty. Nothing, outputs untouched, for no record. Raises for an unknown version and for an
// address block, a data length or a data part that the record does not hold.
const std::uint8_t* tuz_get_message_param(const TMessageRecord* record, std::int32_t& length, std::int32_t& offset);
std::uint8_t* tuz_get_message_param(TMessageRecord* record, std::int32_t& length, std::int32_t& offset);
// The text a record carries: the data of a version-1 record of kind "txt " or "text", the
// text of a version-6 record; otherwise "text not define" (also, with an error logged, for a
// record whose data the record does not hold). The record stays its owner's.
std::string tuz_get_message_text(const TMessageRecord* record);
// The code as text: the two numbers of versions 4 and 5, otherwise the four characters.
std::string tuz_message_tip_text(const TMessageRecord* record);
// The one-line header dump of every log line about a record.
std::string tuz_message_header_text(const TMessageRecord* record);
// Bit 4 of `flags`: the body is enciphered.
bool tuz_message_is_cript_telo(const TMessageRecord* record);
// A new record holding the first `len` bytes, and the record's deciphered mark; nothing for no
// record. Raises when `len` is shorter than a header or longer than the record.
PMessageRecord tuz_copy_message(const TMessageRecord* record);

// Addresses a version-3 or version-6 record to a server for a service: `server`, `cl` -1, -1,
// `wservis`, `sour` empty; in version 3 `sour_n`, `sour_a` become -3, -3 for the service "?",
// else -2, -2 for a client's record; in version 6 -2, -2 for a client's record. Other versions
// are left as they are.
void tuz_message_address(TMessageRecord* record, std::string_view server, std::string_view wservis, bool client);

class TTCP_message {
public:
    TTCP_message() { Clear(); }
    virtual ~TTCP_message() { BeforeDestruction(); }
    TTCP_message(const TTCP_message&) = delete;
    TTCP_message& operator=(const TTCP_message&) = delete;

    // Version 1, flags 0, counters and times zero; before every new connection.
    void Clear();
    // From here on new_message answers nothing.
    void BeforeDestruction() { destroying.store(true); }

    // create_message with the factory's version and flags; nothing when there is no factory
    // or it is being destroyed.
    PMessageRecord new_message(int size, std::string_view clas, std::string_view tip) const;
    static PMessageRecord new_message(const TTCP_message* factory, int size, std::string_view clas,
                                      std::string_view tip);
    // Kind "txt ", blank code, the text's bytes as data at offset 15.
    PMessageRecord create_text_message(std::string_view text) const;
    // A record without data; the keep-alives "tcp "/"1   " and "tcp "/"2   ".
    PMessageRecord create_spetial_message(std::string_view clas, std::string_view tip) const;
    // A version-3 record whatever the factory's version: names at 15 and 33, `l` at 85 and
    // the data at 89; `cl` and `sour` are left zero for the caller. Nothing when exactly one
    // of data and l is missing, or for a negative l; raises for a blank server.
    PMessageRecord create_message3_from_array(std::string_view clas, std::string_view tip, std::int32_t l,
                                              const void* data, std::string_view wservis,
                                              std::string_view server) const;
    static std::string get_message_text(const TMessageRecord* record) { return tuz_get_message_text(record); }
    // n + 1, and 1 after 64000 (and after 65535: 0 is never a sequence number).
    static std::uint16_t next_number(std::uint16_t n);
    // "IN:count:bytes:data bytes  OU:count:bytes:data bytes".
    std::string stat_text() const;

    std::atomic<bool> destroying{false};
    std::atomic<std::uint8_t> version{1};
    std::atomic<std::uint8_t> flags{0};
    std::atomic<std::uint16_t> last_in_N{0};
    std::atomic<std::uint16_t> last_out_N{0};
    std::atomic<std::uint32_t> in_count{0};
    std::atomic<std::uint32_t> out_count{0};
    std::atomic<std::uint32_t> in_bytes{0};  // sum of `len`
    std::atomic<std::uint32_t> out_bytes{0};
    std::atomic<std::uint32_t> in_data_bytes{0};  // sum of `len` - `hlen`
    std::atomic<std::uint32_t> out_data_bytes{0};
    std::atomic<TDateTime> last_in_time{0};
    std::atomic<TDateTime> keep_alive_sent_time{0};  // 0 while no keep-alive probe is outstanding
    std::atomic<std::int32_t> reserved{0};
    std::atomic<TDateTime> acknowledge_time{0};
};
