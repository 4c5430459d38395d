// Records arrive from the network: whatever the bytes, the record check and every reader must
// answer or refuse without reading outside the record, and what they answer must lie inside it.
#include "net/TTCP_message.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    const bool good = tuz_message_check(data, size, error);
    Require(good == error.empty());
    // Readers are also given records that the check would refuse: a record in memory may have
    // been changed after it was checked.
    TMessageRecord record(data, size);
    if (size >= kMsgHeaderLen) {
        (void)tuz_message_header_text(&record);
        (void)tuz_message_tip_text(&record);
    }
    try {
        std::int32_t length = -1, offset = -1;
        const std::uint8_t* p = tuz_get_message_param(&record, length, offset);
        if (p) {
            Require(offset >= 0 && p == record.Data() + offset);
            Require(static_cast<std::size_t>(offset) + static_cast<std::size_t>(length > 0 ? length : 0) <=
                    record.Size());
        }
    } catch (const std::runtime_error&) {}
    if (size >= kMsgHeaderLen) (void)tuz_get_message_text(&record);
    try {
        if (size >= kMsgHeaderLen) {
            const PMessageRecord copy = tuz_copy_message(&record);
            Require(copy && copy->Size() == record.len());
        }
    } catch (const std::runtime_error&) {}
    if (good) Require(tuz_message_from_bytes(data, size) != nullptr);
    return 0;
}
