/*
 * Turns reads of arbitrary size into whole records for the sink. Cut first completes the record an
 * earlier read left in partial_, then CutWhole walks the remaining bytes in place, and the
 * unfinished tail goes back into partial_. Reads must therefore arrive in stream order.
 */
#include "net/TLinkRecordCutter.h"

#include <algorithm>

#include "net/TMessageRecord.h"

namespace {

// The bytes up to the end of a record's length field: before they are all there, nothing tells
// where the record ends.
constexpr std::size_t kLengthFieldEnd = msgoff::len + 2;

// Low byte first: 0x2C, 0x01 gives 300. The caller must already hold five bytes of the record.
std::size_t RecordLength(const std::uint8_t* record) { return record[msgoff::len] | (record[msgoff::len + 1] << 8); }

}  // namespace

bool TLinkRecordCutter::Cut(std::string_view incoming, const TRecordSink& sink, std::size_t& badLength) {
    const auto* in = reinterpret_cast<const std::uint8_t*>(incoming.data());
    std::size_t from = 0;
    if (!partial_.empty()) {
        // First the rest of the length field, then the rest of the record.
        std::size_t want = kLengthFieldEnd;
        // With 3 bytes kept of a 20-byte record, the passes take 2, then 15, then stop at 20.
        for (;;) {
            if (partial_.size() >= kLengthFieldEnd) {
                want = RecordLength(reinterpret_cast<const std::uint8_t*>(partial_.data()));
                if (want < kMsgHeaderLen) {
                    badLength = want;
                    partial_.clear();
                    return false;
                }
                if (partial_.size() == want) break;
            }
            const std::size_t take = std::min(want - partial_.size(), incoming.size() - from);
            if (take == 0) return true;  // still unfinished
            partial_.append(incoming.data() + from, take);
            from += take;
        }
        // This pointer is into partial_, cleared next, so the sink must copy what it keeps.
        sink(reinterpret_cast<const std::uint8_t*>(partial_.data()), partial_.size());
        partial_.clear();
    }
    std::size_t taken = 0;
    if (!CutWhole(in + from, incoming.size() - from, sink, taken, badLength)) return false;
    from += taken;
    partial_.assign(incoming.data() + from, incoming.size() - from);
    return true;
}

bool TLinkRecordCutter::CutWhole(const std::uint8_t* bytes, std::size_t size, const TRecordSink& sink,
                                 std::size_t& taken, std::size_t& badLength) {
    std::size_t offset = 0;
    while (size - offset >= kLengthFieldEnd) {
        const std::size_t len = RecordLength(bytes + offset);
        // A zero length would otherwise leave offset unchanged and loop forever.
        if (len < kMsgHeaderLen) {
            badLength = len;
            partial_.clear();
            return false;
        }
        // Keeps offset within size, so the unsigned subtraction cannot wrap.
        if (size - offset < len) break;
        sink(bytes + offset, len);
        offset += len;
    }
    taken = offset;
    return true;
}
