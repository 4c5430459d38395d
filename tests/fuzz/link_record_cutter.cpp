// The link's stream arrives in reads of any size: however it is cut, the records handed on
// must be exactly those that one pass over the whole stream finds, each as long as its own
// length field says, and an impossible length must stop the cutting at the same place.
#include "net/TLinkRecordCutter.h"
#include "net/TMessageRecord.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

// The records of the whole stream in one pass; ok is false when a length was impossible.
std::vector<std::string> Reference(const std::string& stream, bool& ok) {
    std::vector<std::string> records;
    std::size_t at = 0;
    ok = true;
    while (stream.size() - at >= msgoff::len + 2) {
        const std::size_t len = static_cast<std::uint8_t>(stream[at + msgoff::len]) |
                                (static_cast<std::uint8_t>(stream[at + msgoff::len + 1]) << 8);
        if (len < kMsgHeaderLen) {
            ok = false;
            break;
        }
        if (stream.size() - at < len) break;
        records.push_back(stream.substr(at, len));
        at += len;
    }
    return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte chooses the sizes of the reads; the rest is the stream.
    const unsigned seed = data[0];
    const std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);
    bool referenceOk = true;
    const std::vector<std::string> expected = Reference(stream, referenceOk);

    TLinkRecordCutter cutter;
    std::vector<std::string> got;
    const auto sink = [&](const std::uint8_t* record, std::size_t length) {
        Require(length >= kMsgHeaderLen);
        Require((record[msgoff::len] | (record[msgoff::len + 1] << 8)) == static_cast<int>(length));
        got.emplace_back(reinterpret_cast<const char*>(record), length);
    };
    std::size_t at = 0;
    std::size_t step = 0;
    bool ok = true;
    while (at < stream.size() && ok) {
        const std::size_t chunk = std::min<std::size_t>(1 + (seed * 31 + step * 7) % 23, stream.size() - at);
        std::size_t bad = 0;
        ok = cutter.Cut(std::string_view(stream).substr(at, chunk), sink, bad);
        if (!ok) Require(bad < kMsgHeaderLen && cutter.Pending() == 0);
        at += chunk;
        ++step;
    }
    Require(ok == referenceOk);
    Require(got == expected);
    return 0;
}
