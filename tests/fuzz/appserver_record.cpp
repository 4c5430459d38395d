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

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// The stream in reads whose sizes the input's first byte chooses.
void CutStream(std::string_view input)
{
    if (input.empty())
        return;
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
            if (s == RecordCutter::Step::More)
                break;
            if (s == RecordCutter::Step::Impossible) {
                Require(cutter.Pending().size() >= 5 && cutter.PendingLength() < kHeaderLength);
                lost = true;
                break;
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
    if (!lost)
        Require(rebuilt + std::string(cutter.Pending()) == stream);
    (void)ReadRecord(stream);
}

// A record built from the input's bytes reads back with the same fields.
void RoundTrip(std::string_view input)
{
    if (input.size() < 40)
        return;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(input[i]); };
    auto i32 = [&](std::size_t i) {
        return static_cast<std::int32_t>(byte(i) | (byte(i + 1) << 8) | (byte(i + 2) << 16) |
                                         (static_cast<std::uint32_t>(byte(i + 3)) << 24));
    };
    RecordSpec spec;
    spec.ver = static_cast<std::uint8_t>(byte(0) % 6 + 1);
    spec.flags = static_cast<std::uint8_t>(byte(1) & ~kFlagWholeEnciphered);
    spec.clas = std::string(input.substr(2, 4));
    spec.tip = std::string(input.substr(6, 4));
    spec.typeCode = static_cast<std::uint16_t>(byte(10) | (byte(11) << 8));
    spec.serviceCode = static_cast<std::uint16_t>(byte(12) | (byte(13) << 8));
    spec.clN = i32(14);
    spec.clA = i32(18);
    spec.sourN = i32(22);
    spec.sourA = i32(26);
    spec.threadN = i32(30);
    spec.threadA = i32(34);
    spec.dtip = byte(38);
    const std::size_t nameLength = byte(39) % 18;
    const std::string_view rest = input.substr(40);
    auto take = [&](std::size_t from, std::size_t count) {
        return from < rest.size() ? rest.substr(from, count) : std::string_view();
    };
    spec.server = Cp1251ToUtf8(take(0, nameLength));
    spec.wservis = Cp1251ToUtf8(take(nameLength / 2, nameLength));
    spec.sour = Cp1251ToUtf8(take(0, nameLength / 3));
    spec.data = std::string(take(nameLength, 60000));  // within the longest record
    const std::uint16_t n = static_cast<std::uint16_t>(byte(2) | (byte(3) << 8));

    const std::string bytes = EncodeRecord(spec, n);
    const Record r = ReadRecord(bytes);
    Require(r.fault.empty());
    Require(r.ver == spec.ver && r.flags == spec.flags && r.n == n && r.len == bytes.size());
    Require(r.clas == Field4(spec.clas));
    Require(r.data == spec.data);
    if (spec.ver == 4 || spec.ver == 5)
        Require(r.typeCode == spec.typeCode && r.serviceCode == spec.serviceCode);
    else
        Require(r.tip == Field4(spec.tip));
    if (spec.ver == 2 || spec.ver == 3 || spec.ver == 6)
        Require(r.server == spec.server && r.wservis == spec.wservis && r.l == static_cast<std::int32_t>(spec.data.size()));
    if (spec.ver == 3 || spec.ver == 6)
        Require(r.clN == spec.clN && r.clA == spec.clA && r.sour == spec.sour && r.sourN == spec.sourN &&
                r.sourA == spec.sourA);
    if (spec.ver == 6)
        Require(r.dtip == spec.dtip);
    if (spec.ver == 4)
        Require(r.server == spec.server && r.threadN == spec.threadN && r.threadA == spec.threadA);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    CutStream(input);
    RoundTrip(input);
    return 0;
}
