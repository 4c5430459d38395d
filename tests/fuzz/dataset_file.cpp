// Feeds arbitrary bytes to the dataset file loader. Binary inputs are tried twice: as
// they are, and with their checksum made right (as their version computes it), so that
// the fuzzer reaches the structure checks behind it. A file that loads is walked, read field by field and saved again.

#include "platform/dataset/Checksum.h"
#include "platform/dataset/ClientDataSet.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

void Exercise(const std::string& bytes) {
    TClientDataSet ds;
    try {
        std::stringstream in(bytes);
        ds.LoadFromStream(in);
    } catch (const std::runtime_error&) {
        return;  // refused: the expected answer to most inputs
    }
    int rows = 0;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        ++rows;
        for (int f = 0; f < ds.FieldCount(); ++f) (void)ds.Fields(f).AsString();
    }
    if (rows != ds.RecordCount()) __builtin_trap();
    for (int i = 0; i < ds.IndexDefs().Count(); ++i) {
        ds.SetIndexName(ds.IndexDefs()[i].name);
        ds.First();
    }
    std::stringstream bin, xml;
    ds.SaveToStream(bin);
    ds.SaveToStream(xml, TDataPacketFormat::dfXML);
    TClientDataSet again;
    std::stringstream back(bin.str());
    again.LoadFromStream(back);  // what was written must read back
    if (again.RecordCount() != rows) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Exercise(bytes);
    if (size > 12 && std::memcmp(data, "TCDS\r\n\x1A\n", 8) == 0) {
        std::string fixed = bytes;
        std::uint32_t crc = 0;
        if (data[8] == 1 && data[9] == 0) {
            crc = static_cast<std::uint32_t>(crc32_z(0, data, size - 4));
        } else {
            checksum::Pieces sum;
            sum.Add(data, size - 4);
            crc = sum.Value();
        }
        for (int k = 0; k < 4; ++k) fixed[size - 4 + k] = static_cast<char>((crc >> (8 * k)) & 0xFF);
        Exercise(fixed);
    }
    return 0;
}
