#include "tests/appserver/RecordCutter.h"

#include "tests/appserver/AppRecord.h"

namespace appserver {

namespace {

// The `len` field ends at byte 5 of a record, `N` at byte 7.
constexpr std::size_t kLengthFieldEnd = 5;
constexpr std::size_t kNumberAt = 5;

std::uint16_t Get16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// Whether the bytes there (as many as have arrived) can begin a header: a known format version
// and the header length 15.
bool CanBeginHeader(std::string_view bytes) {
    if (bytes.empty()) return true;
    const unsigned char ver = static_cast<unsigned char>(bytes[0]);
    if (ver < 1 || ver > 6) return false;
    return bytes.size() < 3 || static_cast<unsigned char>(bytes[2]) == kHeaderLength;
}

bool Printable(std::string_view text) {
    for (const char ch : text)
        if (ch < ' ' || ch > '~') return false;
    return true;
}

}  // namespace

void RecordCutter::Feed(std::string_view bytes) {
    // Taken-out bytes are dropped once they outweigh the rest, so the buffer moves each byte
    // only a bounded number of times.
    if (start_ > 0 && start_ >= buffer_.size() - start_) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes);
}

std::optional<std::size_t> RecordCutter::FindHeader(std::size_t from, std::size_t to, std::uint16_t n) const {
    const std::string_view pending = Pending();
    for (std::size_t at = from; at < to && at + kHeaderLength <= pending.size(); ++at) {
        const std::string_view header = pending.substr(at, kHeaderLength);
        if (CanBeginHeader(header) && Get16(header, 3) >= kHeaderLength && Get16(header, kNumberAt) == n &&
            Printable(header.substr(7, 4)))
            return at;
    }
    return std::nullopt;
}

RecordCutter::Step RecordCutter::Take(std::string& record, std::size_t size, Step step) {
    record.assign(buffer_, start_, size);
    start_ += size;
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    return step;
}

RecordCutter::Step RecordCutter::Next(std::string& record) {
    const std::string_view pending = Pending();
    if (pending.empty()) return Step::More;
    // Bytes that cannot begin a header, after a record: they belong to the record before, which
    // ran longer than its `len`, up to the header of the one numbered next.
    if (lastN_ && !CanBeginHeader(pending.substr(0, 3))) {
        const std::optional<std::size_t> next = FindHeader(1, std::string_view::npos, NextSequenceNumber(*lastN_));
        return next ? Take(record, *next, Step::Stray) : Step::More;
    }
    if (pending.size() < kLengthFieldEnd) return Step::More;
    const std::uint16_t len = PendingLength();
    if (len < kHeaderLength) return Step::Impossible;
    if (pending.size() < len) return Step::More;
    const std::uint16_t n = Get16(pending, kNumberAt);
    // The record numbered next begins inside this one's `len`: this one came short. Asked only
    // when bytes follow its `len`, so that a header found there is whole.
    std::optional<std::size_t> next;
    if (pending.size() > len) {
        next = FindHeader(kClassEnd, len, NextSequenceNumber(n));
    }
    if (!next && CanBeginHeader(pending.substr(len, 3))) {
        lastN_ = n;
        return Take(record, len, Step::Record);
    }
    // What follows the record's `len` is no header: the record ends where the next one's begins.
    if (!next) next = FindHeader(len, std::string_view::npos, NextSequenceNumber(n));
    if (!next) return Step::More;
    lastN_ = n;
    return Take(record, *next, Step::Misframed);
}

std::string_view RecordCutter::Pending() const { return std::string_view(buffer_).substr(start_); }

std::uint16_t RecordCutter::PendingLength() const {
    const std::string_view pending = Pending();
    if (pending.size() < kLengthFieldEnd) return 0;
    return Get16(pending, 3);
}

}  // namespace appserver
