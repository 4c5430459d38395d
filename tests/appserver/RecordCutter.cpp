#include "tests/appserver/RecordCutter.h"

#include "tests/appserver/AppRecord.h"

namespace appserver {

namespace {

// The `len` field ends at byte 5 of a record.
constexpr std::size_t kLengthFieldEnd = 5;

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

RecordCutter::Step RecordCutter::Next(std::string& record) {
    if (Pending().size() < kLengthFieldEnd) return Step::More;
    const std::uint16_t len = PendingLength();
    if (len < kHeaderLength) return Step::Impossible;
    if (Pending().size() < len) return Step::More;
    record.assign(buffer_, start_, len);
    start_ += len;
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    return Step::Record;
}

std::string_view RecordCutter::Pending() const { return std::string_view(buffer_).substr(start_); }

std::uint16_t RecordCutter::PendingLength() const {
    const std::string_view pending = Pending();
    if (pending.size() < kLengthFieldEnd) return 0;
    return static_cast<std::uint16_t>(static_cast<unsigned char>(pending[3]) |
                                      (static_cast<unsigned char>(pending[4]) << 8));
}

}  // namespace appserver
