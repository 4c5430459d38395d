// Packets arrive from the network: whatever the bytes, the reader must answer or refuse
// without reading outside them, and a packet it accepts must write back to one it accepts
// again with the same rows.
#include "session/wire/uds_packet.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/dataset/ClientDataSet.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

// Most inputs would fail the checksum: the fuzzer's bytes are also read with the checksum
// made right, so that the sections behind it are explored.
std::string WithChecksum(const std::uint8_t* data, std::size_t size) {
    std::string p(reinterpret_cast<const char*>(data), size);
    TUdsHeader h;
    if (uds_read_header(reinterpret_cast<const std::uint8_t*>(p.data()), p.size(), h) != UDS_OK) return p;
    uds_checksum(reinterpret_cast<const std::uint8_t*>(p.data()), h.PacketLen(), h.checksum0, h.checksum1);
    uds_put_header(reinterpret_cast<std::uint8_t*>(p.data()), h);
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<TClientDataSet> ds;
    std::string text;
    (void)uds_packet_read(2, data, size, ds, text);
    Require(ds == nullptr || ds->Active());

    const std::string fixed = WithChecksum(data, size);
    for (int mode = 0; mode <= 2; ++mode) {
        const TUdsResult r = uds_packet_read(mode, fixed.data(), fixed.size(), ds, text);
        // A dataset exactly when a mode that gives one succeeded.
        Require((ds != nullptr) == (r == UDS_OK && mode != 0));
        if (r != UDS_OK || mode != 2) continue;
        const int rows = ds->RecordCount();
        std::string again;
        if (uds_packet_write(2, text, ds.get(), again) != UDS_OK) continue;  // e.g. a value grown by conversion
        std::unique_ptr<TClientDataSet> back;
        std::string text2;
        Require(uds_packet_read(2, again.data(), again.size(), back, text2) == UDS_OK);
        Require(back->RecordCount() == rows && back->FieldCount() == ds->FieldCount() && text2 == text);
    }
    return 0;
}
