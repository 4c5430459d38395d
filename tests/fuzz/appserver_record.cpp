// The test server reads whatever the terminal writes: any byte stream, cut into any reads, must
// be cut into records without reading outside them, and whatever the writer builds must read back.
#include "tests/appserver/AppRecord.h"
#include "tests/appserver/RecordCutter.h"

#include "platform/TextCodec.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace appserver;

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

std::uint16_t Get16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// The stream in reads whose sizes the input's first byte chooses.
void CutStream(std::string_view input) {
    if (input.empty()) return;
    const std::size_t step = static_cast<unsigned char>(input[0]) % 23 + 1;
    const std::string_view stream = input.substr(1);
    RecordCutter cutter;
    std::string rebuilt;
    std::string record;
    bool lost = false;
    for (std::size_t at = 0; at < stream.size() && !lost; at += step) {
        cutter.Feed(stream.substr(at, step));
        for (;;) {
            const RecordCutter::Step s = cutter.Next(record);
            if (s == RecordCutter::Step::More) break;
            if (s == RecordCutter::Step::Impossible) {
                Require(cutter.Pending().size() >= 5 && cutter.PendingLength() < kHeaderLength);
                lost = true;
                break;
            }
            if (s == RecordCutter::Step::Misframed) {
                // A record's true extent runs to the header of the one numbered next: it came short
                // (keeping its number and class, perhaps not its whole header) or ran long.
                Require(record.size() >= RecordCutter::kClassEnd && record.size() != Get16(record, 3));
                const std::string_view next = cutter.Pending();
                Require(next.size() >= kHeaderLength && Get16(next, 5) == NextSequenceNumber(Get16(record, 5)));
            }
            if (s != RecordCutter::Step::Record) {
                // Stray bytes fill a gap before a header.
                Require(!record.empty());
                rebuilt += record;
                continue;
            }
            Require(record.size() >= kHeaderLength);
            const Record r = ReadRecord(record);
            Require(r.len == record.size());
            Require(r.bytes == record);
            Require(r.data.size() <= record.size());
            (void)RecordText(r);
            rebuilt += record;
        }
    }
    // What was cut plus what waits is what arrived, in order.
    if (!lost) Require(rebuilt + std::string(cutter.Pending()) == stream);
    (void)ReadRecord(stream);
}

// A record built from the input's bytes reads back with the same fields.
void RoundTrip(std::string_view input) {
    if (input.size() < 40) return;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(input[i]); };
    auto i32 = [&](std::size_t i) {
        return static_cast<std::int32_t>(byte(i) | (byte(i + 1) << 8) | (byte(i + 2) << 16) |
                                         (static_cast<std::uint32_t>(byte(i + 3)) << 24));
    };
    RecordSpec rs;
    rs.ver = static_cast<std::uint8_t>(byte(0) % 6 + 1);
    rs.flags = static_cast<std::uint8_t>(byte(1) & ~kFlagWholeEnciphered);
    rs.clas = std::string(input.substr(2, 4));
    rs.tip = std::string(input.substr(6, 4));
    rs.typeCode = static_cast<std::uint16_t>(byte(10) | (byte(11) << 8));
    rs.serviceCode = static_cast<std::uint16_t>(byte(12) | (byte(13) << 8));
    rs.clN = i32(14);
    rs.clA = i32(18);
    rs.sourN = i32(22);
    rs.sourA = i32(26);
    rs.threadN = i32(30);
    rs.threadA = i32(34);
    rs.dtip = byte(38);
    const std::size_t nameLength = byte(39) % 18;
    const std::string_view rest = input.substr(40);
    auto take = [&](std::size_t from, std::size_t count) {
        return from < rest.size() ? rest.substr(from, count) : std::string_view();
    };
    rs.server = Cp1251ToUtf8(take(0, nameLength));
    rs.wservis = Cp1251ToUtf8(take(nameLength / 2, nameLength));
    rs.sour = Cp1251ToUtf8(take(0, nameLength / 3));
    rs.data = std::string(take(nameLength, 60000));  // within the longest record
    const std::uint16_t n = static_cast<std::uint16_t>(byte(2) | (byte(3) << 8));

    const std::string bytes = EncodeRecord(rs, n);
    const Record r = ReadRecord(bytes);
    Require(r.fault.empty());
    Require(r.ver == rs.ver && r.flags == rs.flags && r.n == n && r.len == bytes.size());
    Require(r.clas == Field4(rs.clas));
    Require(r.data == rs.data);
    if (rs.ver == 4 || rs.ver == 5)
        Require(r.typeCode == rs.typeCode && r.serviceCode == rs.serviceCode);
    else
        Require(r.tip == Field4(rs.tip));
    if (rs.ver == 2 || rs.ver == 3 || rs.ver == 6)
        Require(r.server == rs.server && r.wservis == rs.wservis && r.l == static_cast<std::int32_t>(rs.data.size()));
    if (rs.ver == 3 || rs.ver == 6)
        Require(r.clN == rs.clN && r.clA == rs.clA && r.sour == rs.sour && r.sourN == rs.sourN && r.sourA == rs.sourA);
    if (rs.ver == 6) Require(r.dtip == rs.dtip);
    if (rs.ver == 4) Require(r.server == rs.server && r.threadN == rs.threadN && r.threadA == rs.threadA);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    CutStream(input);
    RoundTrip(input);
    return 0;
}
