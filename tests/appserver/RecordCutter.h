#pragma once
// Cuts the byte stream of one connection into records by their own `len` field, and finds where
// a record truly ends when its sender wrote it shorter or longer than its `len` says.
//
// The 15-byte header stays readable even when the rest of a record is enciphered, and a sender
// numbers its records one after another. So a record is taken by its `len` unless the bytes that
// follow it cannot begin a header; then its true end is where the header of the record numbered
// next begins.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace appserver {

class RecordCutter {
public:
    enum class Step {
        Record,      // a whole record was taken out
        Misframed,   // a record whose bytes run to the next one's header, not to its `len`
        Stray,       // bytes after the record taken last, up to the next one's header
        More,        // the buffered bytes end inside a record (or inside its `len` field)
        Impossible,  // the next record's `len` is below the header length: the stream is lost
    };

    // A record that came short keeps at least its number and class: its end is looked for from
    // here on, so that a record cut short is never shorter than this.
    static constexpr std::size_t kClassEnd = 11;

    void Feed(std::string_view bytes);

    // Takes the next whole record (or, for Misframed and Stray, the bytes named) out into
    // `record`. After Impossible the stream cannot be cut any further and every later call
    // answers Impossible again.
    Step Next(std::string& record);

    // Bytes buffered and not yet taken out.
    std::string_view Pending() const;

    // The `len` of the record at the start of the buffer, when its field is complete (0 otherwise).
    std::uint16_t PendingLength() const;

private:
    // Where, from `from` and before `to`, a whole header of the record numbered `n` begins.
    std::optional<std::size_t> FindHeader(std::size_t from, std::size_t to, std::uint16_t n) const;
    Step Take(std::string& record, std::size_t size, Step step);

    std::string buffer_;
    std::size_t start_ = 0;               // first byte not yet taken out
    std::optional<std::uint16_t> lastN_;  // the number of the record taken last
};

}  // namespace appserver
