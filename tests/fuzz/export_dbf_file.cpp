// Feeds arbitrary bytes to the dBASE reader as a table file (and, for its memo fields, as the
// memo file beside it): a head that parses is opened and every field of every record read. A
// refusal is a runtime_error; nothing may read past the file.
#include "export/tables/T_DBF.h"
#include "tests/fuzz/FuzzScratch.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

constexpr std::size_t kMaxInput = 1 << 16;
constexpr int kMaxRecords = 512;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    TDbfHeader head;
    std::string why;
    const bool parsed = ParseDbfHeader(bytes, head, why);
    static const std::string path = FuzzScratchFile("fuzz.DBF");
    static const std::string memo = FuzzScratchFile("fuzz.DBT");
    FuzzStore(path, bytes);
    FuzzStore(memo, bytes);  // the same bytes as a memo file
    T_DBF dbf;
    dbf.SetFileName(path);
    try {
        dbf.Open();
    } catch (const std::runtime_error&) {
        return 0;
    }
    if (!parsed) __builtin_trap();  // opened what the head parser refuses
    for (int r = 0; r < dbf.RecordCount() && r < kMaxRecords; ++r)
        for (int f = 0; f < static_cast<int>(dbf.OpenFields().size()); ++f) {
            try {
                (void)dbf.FieldText(r, f);
            } catch (const std::runtime_error&) {
                // a damaged memo or record: refused, the walk goes on
            }
        }
    return 0;
}
